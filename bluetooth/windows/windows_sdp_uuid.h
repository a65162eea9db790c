// An SDP UUID of this backend: a thin shell over the 128-bit value.
#pragma once

#include "bluetooth/platform.h"
#include "bluetooth/sdp/uuid.h"

namespace vexlo::windows {

class WindowsSdpUuid : public SdpUuid {
 public:
  explicit WindowsSdpUuid(const sdp::Uuid128& uuid) : uuid_(uuid) {}
  const sdp::Uuid128& uuid() const { return uuid_; }

 private:
  sdp::Uuid128 uuid_;
};

}  // namespace vexlo::windows
