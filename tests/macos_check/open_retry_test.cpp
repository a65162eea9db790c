// Whether the macOS backend opens the RFCOMM channel once more: only after
// a quick first failure that looks like the first moments of a process
// (success with no open channel, "not ready", busy), and never a third
// time.
#include <gtest/gtest.h>

#include "bluetooth/macos/open_retry.h"

namespace vexlo::macos {
namespace {

using std::chrono::milliseconds;

// The HCI "page timeout" as an IOKit status can carry it; any status not
// named by the rule behaves the same.
constexpr IOReturn kPageTimeout = 0x04;

struct RetryCase {
  const char* what;
  OpenAttempt attempt;
  bool failed;
  bool retry;
};

OpenAttempt attempt(IOReturn status, bool channel, bool open, milliseconds took, int number = 1) {
  return OpenAttempt{status, channel, open, took, number};
}

const RetryCase kCases[] = {
    {"opened", attempt(kStatusSuccess, true, true, milliseconds(40)), false, false},
    {"success with no channel: dropped", attempt(kStatusSuccess, false, false, milliseconds(3)), true, true},
    {"success with a channel that is not open", attempt(kStatusSuccess, true, false, milliseconds(3)), true, true},
    {"not ready", attempt(kStatusNotReady, false, false, milliseconds(20)), true, true},
    {"not ready, with a channel object", attempt(kStatusNotReady, true, false, milliseconds(20)), true, true},
    {"busy", attempt(kStatusBusy, false, false, milliseconds(20)), true, true},
    {"just under the quick bound", attempt(kStatusSuccess, false, false, milliseconds(999)), true, true},
    {"at the quick bound: a real answer", attempt(kStatusSuccess, false, false, milliseconds(1000)), true, false},
    {"not ready, but slow", attempt(kStatusNotReady, false, false, milliseconds(5000)), true, false},
    {"a general failure", attempt(kStatusError, false, false, milliseconds(20)), true, false},
    {"no device", attempt(kStatusNoDevice, false, false, milliseconds(20)), true, false},
    {"timed out", attempt(kStatusTimeout, false, false, milliseconds(20)), true, false},
    {"refused or paged out", attempt(kPageTimeout, false, false, milliseconds(20)), true, false},
    {"an error status although a channel is open", attempt(kStatusError, true, true, milliseconds(20)), true, false},
    {"the retry is never retried", attempt(kStatusSuccess, false, false, milliseconds(3), 2), true, false},
    {"nor is a retry that was not ready", attempt(kStatusNotReady, false, false, milliseconds(3), 2), true, false},
};

TEST(MacosOpenRetry, Table) {
  for (const RetryCase& c : kCases) {
    EXPECT_EQ(openFailed(c.attempt), c.failed) << c.what;
    EXPECT_EQ(retryChannelOpen(c.attempt), c.retry) << c.what;
  }
}

TEST(MacosOpenRetry, Bounds) {
  EXPECT_EQ(kOpenRetryPause, milliseconds(300));
  EXPECT_EQ(kQuickOpenFailure, std::chrono::seconds(1));
  EXPECT_EQ(static_cast<std::uint32_t>(kStatusNotReady), 0xe00002d8u);
}

}  // namespace
}  // namespace vexlo::macos
