// The two parts of a Class of Device value that the tool reads.
#pragma once

#include <cstdint>

#include "bluetooth/windows/win32_headers.h"

namespace vexlo::windows {

struct DeviceClassParts {
  std::uint32_t major = 0;  // bits 8-12
  std::uint32_t minor = 0;  // bits 2-7
};

// Windows reports the whole Class of Device; the tool's printer test wants
// the major class and the six minor bits on their own, split the way the
// platform's own macros split them. (Only the service bits would need care:
// mingw-w64's COD_SERVICE_MASK differs from Windows' value, and the tool
// reads none of them.)
inline DeviceClassParts splitDeviceClass(std::uint32_t deviceClass) {
  const ULONG cod = deviceClass;
  return {static_cast<std::uint32_t>(GET_COD_MAJOR(cod)), static_cast<std::uint32_t>(GET_COD_MINOR(cod))};
}

}  // namespace vexlo::windows
