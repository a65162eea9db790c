#include "printing/elapsed_ms.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace vexlo {

std::int64_t elapsedMs(SteadyTime start, SteadyTime now) {
  if (now <= start) return 0;
  // Milliseconds as a double, straight from the integer tick count, so that a
  // whole number of milliseconds stays whole.
  const double ms = std::chrono::duration<double, std::milli>(now - start).count();
  // Beyond the range of the result there is no meaningful answer; clamp
  // rather than invoke undefined behaviour.
  constexpr double kLimit = 9.2e18;
  if (!(ms < kLimit)) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::trunc(ms));
}

}  // namespace vexlo
