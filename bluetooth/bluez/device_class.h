// The two parts of a Class of Device value that the tool reads.
#pragma once

#include <cstdint>

namespace vexlo::bluez {

struct DeviceClassParts {
  std::uint32_t major = 0;  // bits 8-12
  std::uint32_t minor = 0;  // bits 2-7
};

// bluetoothd reports the whole 24-bit Class value; the tool's printer test
// wants the major class and the six minor bits on their own.
constexpr DeviceClassParts splitDeviceClass(std::uint32_t deviceClass) {
  return {(deviceClass >> 8) & 0x1f, (deviceClass >> 2) & 0x3f};
}

}  // namespace vexlo::bluez
