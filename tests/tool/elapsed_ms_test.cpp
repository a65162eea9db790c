#include <gtest/gtest.h>

#include <chrono>

#include "printing/elapsed_ms.h"

namespace vexlo {
namespace {

TEST(ElapsedMs, TruncatesTowardZeroAndIsNeverNegative) {
  using std::chrono::microseconds;
  const SteadyTime start = SteadyTime{} + std::chrono::hours(24 * 365 * 56);
  const std::pair<microseconds, std::int64_t> cases[] = {
      {microseconds(2500), 2},     // 2.5 ms in the past
      {microseconds(-2500), 0},    // 2.5 ms in the future: no timing is negative
      {std::chrono::hours(-1), 0},
      {microseconds(1999), 1},     // 1.999 ms
      {microseconds(400), 0},
      {microseconds(120000), 120},
      {microseconds(0), 0},
  };
  for (const auto& [since, ms] : cases) EXPECT_EQ(elapsedMs(start, start + since), ms) << since.count();
}

}  // namespace
}  // namespace vexlo
