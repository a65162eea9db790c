// A device's address as every result shows it.
#pragma once

#include <string>

#include "bluetooth/address/address_text.h"
#include "bluetooth/platform.h"

namespace vexlo {

// The device's address text in the results' form (address::prettyAddress);
// "" when the device has none.
inline std::string prettyAddress(Device& device) {
  return address::prettyAddress(device.addressString().value_or(""));
}

}  // namespace vexlo
