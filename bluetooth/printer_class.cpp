/*
 * Decides from two class numbers; other minor bits are ignored, so 0x30 passes.
 */
#include "bluetooth/printer_class.h"

namespace vexlo {

bool isPrinterClass(Device& device) {
  if (device.deviceClassMajor() != kMajorClassImaging) return false;
  return (device.deviceClassMinor() & kMinorImagingPrinterBit) != 0;
}

}  // namespace vexlo
