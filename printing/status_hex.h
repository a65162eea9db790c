// A platform status as every detail shows it.
#pragma once

#include <string>

#include "bluetooth/platform.h"

namespace vexlo {

// "0x" and eight lower-case hex digits of the status's 32 bits, so a negative
// status shows its two's-complement bits.
std::string hex(IOReturn status);

}  // namespace vexlo
