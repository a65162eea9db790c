#include "bluetooth/sim/virtual_clock.h"

#include <algorithm>

namespace vexlo::sim {

WallTime VirtualClock::wallNow() const {
  Duration shown = now_;
  for (const WallClockStep& step : steps_) {
    if (step.at <= now_) shown = saturatingAdd(shown, step.by);
  }
  return kWallEpoch + std::chrono::duration_cast<WallTime::duration>(shown);
}

VirtualTime VirtualClock::virtualTimeOf(SteadyTime instant) const {
  using std::chrono::nanoseconds;
  // Compared before subtracting, so that the extreme instants (a limit of
  // SteadyTime::max(), say) cannot overflow.
  const SteadyTime earliest = kSteadyOrigin - kEndOfTime;
  const SteadyTime latest = kSteadyOrigin + kEndOfTime;
  if (instant <= earliest) return -kEndOfTime;
  if (instant >= latest) return kEndOfTime;
  return std::chrono::duration_cast<nanoseconds>(instant - kSteadyOrigin);
}

}  // namespace vexlo::sim
