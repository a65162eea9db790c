// The world's clocks. Virtual time starts at 0 and moves only forward, when
// an operation spends its cost or the run loop waits for the next event. The
// steady clock is a fixed origin plus virtual time; the time of day is a
// fixed date plus virtual time plus every wall-clock step that has happened.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

#include "bluetooth/platform.h"
#include "bluetooth/sim/virtual_time.h"
#include "bluetooth/sim/world_description.h"

namespace vexlo::sim {

// The time of day, which a world can step back and forth; the tool itself
// never reads it.
using WallTime = std::chrono::system_clock::time_point;

// Where the steady clock stands at virtual time 0: an arbitrary fixed
// instant, a day after the clock's epoch.
inline constexpr SteadyTime kSteadyOrigin{std::chrono::hours(24)};
// The steady clock can show every virtual time, with a day to spare at the end.
static_assert(std::chrono::duration_cast<SteadyDuration>(kEndOfTime) <=
              SteadyTime::max() - kSteadyOrigin - std::chrono::hours(24));
// The time of day at virtual time 0 before any step: 2025-01-01 00:00:00 UTC.
inline constexpr WallTime kWallEpoch{std::chrono::seconds(1'735'689'600)};

class VirtualClock {
 public:
  explicit VirtualClock(std::vector<WallClockStep> steps) : steps_(std::move(steps)) {}

  VirtualTime now() const { return now_; }
  // Moves the clock on by a cost; at the end of time it stays there.
  void spend(Duration cost) { now_ = saturatingAdd(now_, cost); }
  // Moves the clock to t when t is later; never back.
  void advanceTo(VirtualTime t) {
    if (t > now_) now_ = std::min(t, kEndOfTime);
  }

  SteadyTime steadyNow() const { return kSteadyOrigin + now_; }
  WallTime wallNow() const;
  // The virtual time at which the steady clock shows `instant`, held within
  // the range of virtual time.
  VirtualTime virtualTimeOf(SteadyTime instant) const;

 private:
  VirtualTime now_{0};
  std::vector<WallClockStep> steps_;
};

}  // namespace vexlo::sim
