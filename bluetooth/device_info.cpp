#include "bluetooth/device_info.h"

#include <algorithm>

namespace vexlo {

bool isPrinterClass(Device& device) {
  if (device.deviceClassMajor() != kMajorClassImaging) return false;
  return (device.deviceClassMinor() & kMinorImagingPrinterBit) != 0;
}

std::string prettyAddress(Device& device) {
  std::string text = device.addressString().value_or("");
  for (char& c : text) {
    if (c == '-') c = ':';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace vexlo
