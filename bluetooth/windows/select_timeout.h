// A wait as select() takes it: rounded up to whole microseconds, so that a
// wait never ends just before the deadline it is for, and a day at most
// (timeval's seconds are a 32-bit long); every caller takes the wait again
// after a select() that ran out.
#pragma once

#include <algorithm>
#include <chrono>

#include "bluetooth/deadline.h"
#include "bluetooth/windows/win32_headers.h"

namespace vexlo::windows {

inline timeval selectTimeout(SteadyDuration wait) {
  const auto capped = std::clamp<SteadyDuration>(wait, SteadyDuration::zero(), std::chrono::hours(24));
  const auto micro = std::chrono::ceil<std::chrono::microseconds>(capped).count();
  timeval timeout{};
  timeout.tv_sec = static_cast<long>(micro / 1000000);
  timeout.tv_usec = static_cast<long>(micro % 1000000);
  return timeout;
}

}  // namespace vexlo::windows
