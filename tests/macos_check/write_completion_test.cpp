// The wait for one asynchronous chunk write on macOS, on a clock the test
// holds: completed, failed with the framework's status, closed under it,
// timed out at the bound and not a moment earlier; and completions that
// name no pending chunk (another chunk's, a late one) change nothing.
#include <gtest/gtest.h>

#include "bluetooth/macos/write_completion.h"

namespace vexlo::macos {
namespace {

using std::chrono::milliseconds;

const SteadyTime kStart{std::chrono::hours(1)};

// What happens while one chunk waits, at a time after it was handed over.
enum class Event { kComplete, kCompleteOther, kClose, kNothing };

struct WaitCase {
  const char* what;
  Event event;
  IOReturn completionStatus;  // for kComplete and kCompleteOther
  milliseconds at;            // when the wait is asked
  std::optional<IOReturn> outcome;
};

const WaitCase kCases[] = {
    {"taken in", Event::kComplete, kStatusSuccess, milliseconds(5), kStatusSuccess},
    {"failed with the framework's status", Event::kComplete, kStatusIOError, milliseconds(5), kStatusIOError},
    {"a completion counts even once the bound has passed", Event::kComplete, kStatusSuccess, milliseconds(60000),
     kStatusSuccess},
    {"the channel closed under it", Event::kClose, 0, milliseconds(5), kStatusNotOpen},
    {"closed, and later than the bound", Event::kClose, 0, milliseconds(20000), kStatusNotOpen},
    {"still waiting", Event::kNothing, 0, milliseconds(0), std::nullopt},
    {"still waiting just before the bound", Event::kNothing, 0, milliseconds(9999), std::nullopt},
    {"timed out at the bound", Event::kNothing, 0, milliseconds(10000), kStatusTimeout},
    {"timed out after it", Event::kNothing, 0, milliseconds(30000), kStatusTimeout},
    {"another chunk's completion is not this one's", Event::kCompleteOther, kStatusSuccess, milliseconds(5),
     std::nullopt},
    {"another chunk's completion, then the bound", Event::kCompleteOther, kStatusSuccess, milliseconds(10000),
     kStatusTimeout},
};

TEST(MacosWriteCompletion, Table) {
  for (const WaitCase& c : kCases) {
    WriteCompletion wait;
    const std::uintptr_t refcon = wait.begin(kStart);
    switch (c.event) {
      case Event::kComplete: wait.completed(refcon, c.completionStatus); break;
      case Event::kCompleteOther: wait.completed(refcon + 1, c.completionStatus); break;
      case Event::kClose: wait.closed(); break;
      case Event::kNothing: break;
    }
    EXPECT_EQ(wait.outcome(kStart + c.at), c.outcome) << c.what;
  }
}

TEST(MacosWriteCompletion, TheBoundIsTenSecondsFromEachChunk) {
  EXPECT_EQ(kWriteProgressBound, std::chrono::seconds(10));
  WriteCompletion wait;
  wait.begin(kStart);
  EXPECT_EQ(wait.deadline(), kStart + std::chrono::seconds(10));
  // The next chunk, handed over later, gets its own full bound.
  const SteadyTime later = kStart + std::chrono::seconds(9);
  wait.begin(later);
  EXPECT_EQ(wait.deadline(), later + std::chrono::seconds(10));
  EXPECT_EQ(wait.outcome(kStart + std::chrono::seconds(10)), std::nullopt);
}

TEST(MacosWriteCompletion, EachChunkHasItsOwnNonZeroRefcon) {
  WriteCompletion wait;
  const std::uintptr_t first = wait.begin(kStart);
  const std::uintptr_t second = wait.begin(kStart);
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, 0u);
  EXPECT_NE(first, second);
  // The first chunk's completion, late, is not the second's.
  wait.completed(first, kStatusSuccess);
  EXPECT_EQ(wait.outcome(kStart), std::nullopt);
  wait.completed(second, kStatusSuccess);
  EXPECT_EQ(wait.outcome(kStart), kStatusSuccess);
}

TEST(MacosWriteCompletion, NothingCountsOnceTheWaitIsOver) {
  WriteCompletion wait;
  const std::uintptr_t refcon = wait.begin(kStart);
  ASSERT_EQ(wait.outcome(kStart + std::chrono::seconds(10)), kStatusTimeout);
  wait.end();
  // The timed-out chunk's completion comes after all: it is ignored.
  wait.completed(refcon, kStatusSuccess);
  wait.closed();
  EXPECT_EQ(wait.outcome(kStart + std::chrono::seconds(11)), std::nullopt);
  // Only the first completion of a chunk counts.
  const std::uintptr_t next = wait.begin(kStart);
  wait.completed(next, kStatusIOError);
  wait.completed(next, kStatusSuccess);
  EXPECT_EQ(wait.outcome(kStart), kStatusIOError);
}

TEST(MacosWriteCompletion, ANewChunkForgetsTheLastOnesEnd) {
  WriteCompletion wait;
  const std::uintptr_t first = wait.begin(kStart);
  wait.completed(first, kStatusIOError);
  wait.closed();
  wait.begin(kStart);
  EXPECT_EQ(wait.outcome(kStart), std::nullopt);
}

}  // namespace
}  // namespace vexlo::macos
