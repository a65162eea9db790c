#include "bluetooth/macos/run_loop.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "os/process.h"

namespace vexlo::macos {
namespace {

// The longest one slice waits, so that a wait's condition is looked at
// again soon after a callback changed it.
constexpr std::chrono::milliseconds kLongestSlice{50};

}  // namespace

SteadyTime steadyNow() { return std::chrono::steady_clock::now(); }

// Callbacks arrive on the main thread's run loop, in the default mode. The
// pool drains whatever the framework autoreleased while handling them.
void runLoopSlice(SteadyTime limit) {
  @autoreleasepool {
    const double seconds = std::chrono::duration<double>(timeLeft(steadyNow(), limit)).count();
    const BOOL ran = [[NSRunLoop currentRunLoop] runMode:NSDefaultRunLoopMode
                                              beforeDate:[NSDate dateWithTimeIntervalSinceNow:seconds]];
    // A loop with no source attached returns NO at once: nothing can be
    // delivered then, so the slice sleeps instead of spinning.
    if (ran == NO) std::this_thread::sleep_until(std::min(limit, steadyNow() + kLongestSlice));
  }
}

void runLoopUntil(SteadyTime deadline) {
  // A stop signal cannot wake the run loop: it is looked at between slices.
  for (SteadyTime now = steadyNow(); now < deadline && os::stopSignal() == os::StopSignal::kNone; now = steadyNow()) {
    runLoopSlice(std::min(deadline, now + kLongestSlice));
  }
}

}  // namespace vexlo::macos
