#include "bluetooth/pump.h"

#include <cmath>

namespace vexlo {
namespace {

// now + seconds, saturated at the largest representable instant.
SteadyTime deadlineAfter(SteadyTime now, double seconds) {
  using Ticks = SteadyTime::duration;
  const double room = std::chrono::duration<double>(SteadyTime::max() - now).count();
  if (std::isnan(seconds) || seconds <= 0) return now;
  if (seconds >= room - 1.0) return SteadyTime::max();
  return now + std::chrono::duration_cast<Ticks>(std::chrono::duration<double>(seconds));
}

}  // namespace

void pump(Platform& platform, double seconds, const std::function<bool()>& until) {
  const SteadyTime deadline = deadlineAfter(platform.steadyNow(), seconds);
  if (!(platform.steadyNow() < deadline)) return;
  for (;;) {
    if (until()) return;
    if (platform.passOverIdleSlices(deadline, kPumpSlice)) return;
    platform.runLoopSlice(platform.steadyNow() + kPumpSlice);
    if (!(platform.steadyNow() < deadline)) return;
  }
}

}  // namespace vexlo
