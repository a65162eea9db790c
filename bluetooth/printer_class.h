// Whether a device's class makes it a printer, as `list` shows it.
#pragma once

#include <cstdint>

#include "bluetooth/platform.h"

namespace vexlo {

inline constexpr std::uint32_t kMajorClassImaging = 6;
inline constexpr std::uint32_t kMinorImagingPrinterBit = 0x20;

// Imaging major class with the Printer bit among its minor bits. The minor
// class is asked only for an Imaging device.
bool isPrinterClass(Device& device);

}  // namespace vexlo
