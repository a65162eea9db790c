#include "printing/value_format.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vexlo {

std::string hex(IOReturn status) {
  std::array<char, 11> text{};
  std::snprintf(text.data(), text.size(), "0x%08x", static_cast<unsigned>(static_cast<std::uint32_t>(status)));
  return std::string(text.data(), 10);
}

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
