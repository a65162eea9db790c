/*
 * Keeps a world's signals sorted by moment and walks them once with the index raised_, so that
 * nextDue() and raiseDue() both start at the first one left.
 */
#include "bluetooth/sim/signal_schedule.h"

#include <algorithm>

namespace vexlo::sim {

SignalSchedule::SignalSchedule(std::vector<ScheduledSignal> signals) : signals_(std::move(signals)) {
  std::stable_sort(signals_.begin(), signals_.end(),
                   [](const ScheduledSignal& a, const ScheduledSignal& b) { return a.at < b.at; });
}

std::optional<VirtualTime> SignalSchedule::nextDue() const {
  if (raised_ == signals_.size()) return std::nullopt;
  return signals_[raised_].at;
}

void SignalSchedule::raiseDue(VirtualTime now, Trace& trace) {
  while (raised_ < signals_.size() && signals_[raised_].at <= now) {
    // The index moves on before the signal is raised, so none is raised twice.
    const ScheduledSignal& due = signals_[raised_++];
    // The line is out before the signal: a second one ends the process.
    trace.line(now, "signal").text("name", os::stopSignalName(due.signal));
    os::raiseStopSignal(due.signal);
  }
}

}  // namespace vexlo::sim
