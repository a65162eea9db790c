// A service record of this backend: a thin shell over the parsed record.
#pragma once

#include "bluetooth/sdp/record.h"
#include "bluetooth/platform.h"

namespace vexlo::bluez {

class BluezServiceRecord : public ServiceRecord {
 public:
  explicit BluezServiceRecord(sdp::Record record) : record_(std::move(record)) {}
  const sdp::Record& record() const { return record_; }

  // 0 and the channel when the record has one; otherwise a non-zero status
  // and *channelID untouched.
  IOReturn getRFCOMMChannelID(std::uint8_t* channelID) override;

 private:
  sdp::Record record_;
};

}  // namespace vexlo::bluez
