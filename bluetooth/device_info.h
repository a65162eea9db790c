// Two facts about a device that every command shows the same way.
#pragma once

#include <string>

#include "bluetooth/platform.h"

namespace vexlo {

inline constexpr std::uint32_t kMajorClassImaging = 6;
inline constexpr std::uint32_t kMinorImagingPrinterBit = 0x20;

// Imaging major class with the Printer bit among its minor bits. The minor
// class is asked only for an Imaging device.
bool isPrinterClass(Device& device);

// The device's address as results show it (address::prettyAddress); "" when
// it has none.
std::string prettyAddress(Device& device);

}  // namespace vexlo
