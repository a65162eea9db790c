// A service record of this backend: one record of an SDP lookup's answer,
// parsed from the blob the system returned.
#pragma once

#include "bluetooth/platform.h"
#include "bluetooth/sdp/record.h"

namespace vexlo::windows {

class WindowsServiceRecord : public ServiceRecord {
 public:
  explicit WindowsServiceRecord(sdp::Record record) : record_(std::move(record)) {}
  const sdp::Record& record() const { return record_; }

  // 0 and the channel when the record has one; otherwise kStatusNotFound
  // and *channelID untouched.
  IOReturn getRFCOMMChannelID(std::uint8_t* channelID) override;

 private:
  sdp::Record record_;
};

}  // namespace vexlo::windows
