// What every part of the running world shares: its clock, its pending
// callbacks and its trace. The SimPlatform owns one; devices, records and channels
// refer to it.
#pragma once

#include "bluetooth/sim/event_queue.h"
#include "bluetooth/sim/trace.h"
#include "bluetooth/sim/virtual_clock.h"

namespace vexlo::sim {

struct Simulation {
  VirtualClock clock;
  EventQueue events;
  Trace trace;
};

}  // namespace vexlo::sim
