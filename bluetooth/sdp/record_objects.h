// The platform objects of a backend that parses SDP itself: a service
// record and a UUID, each a thin shell over the parsed value. The Linux and
// the Windows backends hand these to the core.
#pragma once

#include <cstdint>
#include <utility>

#include "bluetooth/platform.h"
#include "bluetooth/sdp/record.h"
#include "bluetooth/sdp/uuid.h"

namespace vexlo::sdp {

class RecordObject : public ServiceRecord {
 public:
  explicit RecordObject(Record record) : record_(std::move(record)) {}
  const Record& record() const { return record_; }

  // 0 and the channel when the record has one; otherwise kStatusNotFound
  // and *channelID untouched.
  IOReturn getRFCOMMChannelID(std::uint8_t* channelID) override;

 private:
  Record record_;
};

class UuidObject : public SdpUuid {
 public:
  explicit UuidObject(const Uuid128& uuid) : uuid_(uuid) {}
  const Uuid128& uuid() const { return uuid_; }

 private:
  Uuid128 uuid_;
};

}  // namespace vexlo::sdp
