// The small platform objects of this backend: an SDP UUID and a service
// record, each a thin shell over the parsed value.
#pragma once

#include "bluetooth/linux/sdp_record.h"
#include "bluetooth/linux/sdp_uuid.h"
#include "bluetooth/platform.h"

namespace vexlo::bluez {

class LinuxSdpUuid : public SdpUuid {
 public:
  explicit LinuxSdpUuid(const Uuid128& uuid) : uuid_(uuid) {}
  const Uuid128& uuid() const { return uuid_; }

 private:
  Uuid128 uuid_;
};

class LinuxServiceRecord : public ServiceRecord {
 public:
  explicit LinuxServiceRecord(SdpRecord record) : record_(std::move(record)) {}
  const SdpRecord& record() const { return record_; }

  // 0 and the channel when the record has one; otherwise a non-zero status
  // and *channelID untouched.
  IOReturn getRFCOMMChannelID(std::uint8_t* channelID) override;

 private:
  SdpRecord record_;
};

}  // namespace vexlo::bluez
