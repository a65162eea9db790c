// A wait as poll() takes it: whole milliseconds, rounded up so that a wait
// never ends just before the deadline it is for, and at most INT_MAX.
#pragma once

#include <algorithm>
#include <chrono>
#include <climits>

#include "bluetooth/deadline.h"

namespace vexlo::bluez {

inline int pollTimeout(SteadyDuration wait) {
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  return static_cast<int>(std::clamp<decltype(milliseconds)>(milliseconds, 0, INT_MAX));
}

}  // namespace vexlo::bluez
