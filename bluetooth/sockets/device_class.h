// The two parts of a Class of Device value that the tool reads, for the
// backends that are handed the whole 24-bit value (bluetoothd's Class,
// Windows' ulClassofDevice).
#pragma once

#include <cstdint>

namespace vexlo::sockets {

struct DeviceClassParts {
  std::uint32_t major = 0;  // bits 8-12
  std::uint32_t minor = 0;  // bits 2-7
};

// The tool's printer test wants the major class and the six minor bits on
// their own; the service bits (13-23) and the format bits (0-1) are not read.
constexpr DeviceClassParts splitDeviceClass(std::uint32_t deviceClass) {
  return {(deviceClass >> 8) & 0x1f, (deviceClass >> 2) & 0x3f};
}

}  // namespace vexlo::sockets
