/*
 * Alternates the condition check with one run-loop slice, so that callbacks delivered in a slice
 * can make the next check true.
 */
#include "bluetooth/pump.h"

#include "os/process.h"

namespace vexlo {

void pump(Platform& platform, SteadyDuration wait, const std::function<bool()>& until) {
  const SteadyTime deadline = deadlineAfter(platform.steadyNow(), wait);
  if (!(platform.steadyNow() < deadline)) return;
  for (;;) {
    if (until() || os::stopSignal() != os::StopSignal::kNone) return;
    if (platform.passOverIdleSlices(deadline, kPumpSlice)) return;
    platform.runLoopSlice(platform.steadyNow() + kPumpSlice);
    // No result tells why the wait ended; the caller has to look at its own state.
    if (!(platform.steadyNow() < deadline)) return;
  }
}

}  // namespace vexlo
