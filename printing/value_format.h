// The two small shapers of values inside results.
#pragma once

#include <cstdint>
#include <string>

#include "bluetooth/platform.h"

namespace vexlo {

// "0x" and eight lower-case hex digits of the status's 32 bits, so a negative
// status shows its two's-complement bits.
std::string hex(IOReturn status);

// Whole milliseconds from start to now, truncated toward zero. Steady-clock
// instants, so a step of the time of day during a run counts for nothing; a
// start after now (which that clock cannot show) gives 0, never a negative
// timing.
std::int64_t elapsedMs(SteadyTime start, SteadyTime now);

}  // namespace vexlo
