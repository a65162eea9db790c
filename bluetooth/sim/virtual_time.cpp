/*
 * Adds durations without overflow and converts between nanoseconds and decimal milliseconds, using
 * integers for the text so that no digit is lost.
 */
#include "bluetooth/sim/virtual_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vexlo::sim {

Duration saturatingAdd(Duration a, Duration b) {
  const Duration::rep limit = kEndOfTime.count();
  // Clamping both operands first keeps limit - y and -limit - y below from overflowing, even for
  // Duration::max().
  const Duration::rep x = std::max(-limit, std::min(limit, a.count()));
  const Duration::rep y = std::max(-limit, std::min(limit, b.count()));
  // Compared before adding: two operands near the limit would overflow.
  if (y > 0 && x > limit - y) return kEndOfTime;
  if (y < 0 && x < -limit - y) return -kEndOfTime;
  return Duration{x + y};
}

Duration fromMs(double ms) { return Duration{std::llround(ms * 1e6)}; }

std::string msText(Duration duration) {
  const std::int64_t ns = duration.count();
  const std::int64_t whole = ns / 1'000'000;
  std::int64_t fraction = ns % 1'000'000;
  std::string text;
  // For -500000 ns whole is 0, which carries no sign, so the minus is written separately to give
  // -0.5.
  if (ns < 0) text += '-';
  text += std::to_string(whole < 0 ? -whole : whole);
  if (fraction == 0) return text;
  if (fraction < 0) fraction = -fraction;
  char digits[8];
  // Padding keeps the place value: 1050000 ns leaves 50000, printed as 050000 and trimmed to give
  // 1.05.
  std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(fraction));
  std::string decimals(digits);
  while (decimals.back() == '0') decimals.pop_back();
  return text + "." + decimals;
}

}  // namespace vexlo::sim
