// The stop signals a world sends to the tool (its "signals" member): each is
// raised for real, with the system's own call, when virtual time reaches its
// moment, so that the tool's handler runs as for a signal from outside. A
// signal the trace shows went before the line of the call or slice in which
// it came.
#pragma once

#include <optional>
#include <vector>

#include "bluetooth/sim/trace.h"
#include "bluetooth/sim/virtual_time.h"
#include "bluetooth/sim/world_description.h"

namespace vexlo::sim {

class SignalSchedule {
 public:
  SignalSchedule() = default;
  // In the order of their moments; those at one moment in the world's order.
  explicit SignalSchedule(std::vector<ScheduledSignal> signals);

  // The moment of the next signal not raised yet.
  std::optional<VirtualTime> nextDue() const;
  // Raises, in order, every signal due by now, each after its trace line
  // {"op":"signal","name":...}. The second one ends the process.
  void raiseDue(VirtualTime now, Trace& trace);

 private:
  std::vector<ScheduledSignal> signals_;
  std::size_t raised_ = 0;
};

}  // namespace vexlo::sim
