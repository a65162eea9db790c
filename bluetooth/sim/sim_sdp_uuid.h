// The SDP UUID objects the simulated stack makes.
#pragma once

#include <cstdint>

#include "bluetooth/platform.h"

namespace vexlo::sim {

inline constexpr std::uint16_t kSerialPortUuid16 = 0x1101;

class SimSdpUuid : public SdpUuid {
 public:
  explicit SimSdpUuid(std::uint16_t value) : value_(value) {}
  std::uint16_t value() const { return value_; }

 private:
  std::uint16_t value_;
};

}  // namespace vexlo::sim
