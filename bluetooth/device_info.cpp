/*
 * Classifies and labels a device through its own accessors; under major class 6, minor 0x24 passes
 * the printer test and 0x10 fails.
 */
#include "bluetooth/device_info.h"

#include "bluetooth/address/address_text.h"

namespace vexlo {

bool isPrinterClass(Device& device) {
  if (device.deviceClassMajor() != kMajorClassImaging) return false;
  return (device.deviceClassMinor() & kMinorImagingPrinterBit) != 0;
}

std::string prettyAddress(Device& device) { return address::prettyAddress(device.addressString().value_or("")); }

}  // namespace vexlo
