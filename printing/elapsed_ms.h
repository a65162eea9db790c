// The timings of results: whole milliseconds between two instants.
#pragma once

#include <cstdint>

#include "bluetooth/deadline.h"

namespace vexlo {

// Whole milliseconds from start to now, truncated toward zero. Steady-clock
// instants, so a step of the time of day during a run counts for nothing; a
// start after now (which that clock cannot show) gives 0, never a negative
// timing.
std::int64_t elapsedMs(SteadyTime start, SteadyTime now);

}  // namespace vexlo
