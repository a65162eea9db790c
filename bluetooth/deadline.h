// The one clock of every wait and timing, and the arithmetic of deadlines.
//
// Waits are std::chrono durations of this clock, deadlines its time points.
// A wait too long for the clock saturates at the last instant it can show,
// so a huge wait lasts "until the condition holds" instead of wrapping into
// the past.
#pragma once

#include <chrono>

namespace vexlo {

using SteadyClock = std::chrono::steady_clock;
using SteadyTime = SteadyClock::time_point;
using SteadyDuration = SteadyClock::duration;

// now + wait, saturated at SteadyTime::max(); a wait of 0 or less is now.
template <class Rep, class Period>
constexpr SteadyTime deadlineAfter(SteadyTime now, std::chrono::duration<Rep, Period> wait) {
  if (wait <= wait.zero()) return now;
  const auto room = SteadyTime::max() - now;
  // Compared in the wait's own unit first, so that a wait of many years in
  // hours cannot overflow on its way into clock ticks.
  if (wait >= std::chrono::duration_cast<std::chrono::duration<Rep, Period>>(room)) return SteadyTime::max();
  const auto ticks = std::chrono::duration_cast<SteadyDuration>(wait);
  return ticks >= room ? SteadyTime::max() : now + ticks;
}

// The wait in the clock's own ticks, saturated at the longest wait the clock
// can show; a wait of 0 or less is 0.
template <class Rep, class Period>
constexpr SteadyDuration clockDuration(std::chrono::duration<Rep, Period> wait) {
  if (wait <= wait.zero()) return SteadyDuration::zero();
  if (wait >= std::chrono::duration_cast<std::chrono::duration<Rep, Period>>(SteadyDuration::max())) {
    return SteadyDuration::max();
  }
  return std::chrono::duration_cast<SteadyDuration>(wait);
}

// What is left of the wait for deadline at now; never negative.
constexpr SteadyDuration timeLeft(SteadyTime now, SteadyTime deadline) {
  return now < deadline ? deadline - now : SteadyDuration::zero();
}

}  // namespace vexlo
