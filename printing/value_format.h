// The two small shapers of values inside results.
#pragma once

#include <cstdint>
#include <string>

#include "bluetooth/platform.h"

namespace vexlo {

// "0x" and eight lower-case hex digits of the status's 32 bits, so a negative
// status shows its two's-complement bits.
std::string hex(IOReturn status);

// Whole milliseconds from start to now, truncated toward zero. Wall-clock
// instants: when the time of day is set back the result can be negative, and
// it is reported so.
std::int64_t elapsedMs(WallTime start, WallTime now);

}  // namespace vexlo
