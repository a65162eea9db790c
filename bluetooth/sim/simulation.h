// What every part of the running world shares: its clock, its pending
// callbacks, its trace and the stop signals it sends. The SimPlatform owns one; devices, records and channels
// refer to it.
#pragma once

#include "bluetooth/sim/event_queue.h"
#include "bluetooth/sim/signal_schedule.h"
#include "bluetooth/sim/trace.h"
#include "bluetooth/sim/virtual_clock.h"

namespace vexlo::sim {

struct Simulation {
  VirtualClock clock;
  EventQueue events;
  Trace trace;
  SignalSchedule signals;
};

}  // namespace vexlo::sim
