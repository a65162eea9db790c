// The one way the tool waits: run the platform's run loop in short slices
// until a condition holds or a time limit has passed.
#pragma once

#include <chrono>
#include <functional>

#include "bluetooth/deadline.h"
#include "bluetooth/platform.h"

namespace vexlo {

inline constexpr std::chrono::milliseconds kPumpSlice{50};

// Waits at most `wait` from the call, in slices of at most kPumpSlice. The
// condition is evaluated before each slice and not after the last one; a
// wait of 0 or less returns at once without evaluating it. The deadline
// follows the platform's steady clock and is passed when the clock is no
// longer strictly earlier than it, so setting the time of day back cannot
// stretch a wait. A wait too long for the clock saturates: it lasts until
// the condition holds. A stop signal ends the wait too: once one has come, no
// further slice is run, and a wait that begins after it runs none.
void pump(Platform& platform, SteadyDuration wait, const std::function<bool()>& until);

}  // namespace vexlo
