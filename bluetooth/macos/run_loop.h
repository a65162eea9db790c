// The main thread's run loop, where IOBluetooth delivers every callback.
// The platform's runLoopSlice() and the backend's own waits (a chunk's
// write completion, the pause before a second channel open) all run it
// here, the same way. Included by .mm files only.
#pragma once

#include "bluetooth/macos/frameworks.h"

namespace vexlo::macos {

// The clock of every wait in the backend, the platform's steadyNow().
SteadyTime steadyNow();

// One slice: handles one event that is ready, or waits for one until limit.
void runLoopSlice(SteadyTime limit);

// Runs the loop in slices until deadline, delivering what comes; a stop
// signal ends it after the slice it came in.
void runLoopUntil(SteadyTime deadline);

}  // namespace vexlo::macos
