// The device address as Windows holds it: one 48-bit number, BTH_ADDR,
// whose most significant byte is the first pair of the written address.
#pragma once

#include <cstdint>

#include "bluetooth/address/device_address.h"

namespace vexlo::windows {

std::uint64_t bthAddress(const address::DeviceAddress& address);

// The low 48 bits of value as an address; the upper 16 are ignored.
address::DeviceAddress fromBthAddress(std::uint64_t value);

}  // namespace vexlo::windows
