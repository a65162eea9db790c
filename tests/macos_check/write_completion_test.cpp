// The wait for one asynchronous chunk write on macOS, on a clock the test
// holds: completed, failed with the framework's status, closed under it
// (after a short grace for a completion queued behind the close), timed out
// at the bound and not a moment earlier; and completions that name no
// pending chunk (another chunk's, a late one) change nothing.
#include <gtest/gtest.h>

#include "bluetooth/macos/write_completion.h"

namespace vexlo::macos {
namespace {

using std::chrono::milliseconds;

const SteadyTime kStart{std::chrono::hours(1)};

// What happens while one chunk waits, 5 ms after it was handed over (or at
// eventAt where a case says so).
enum class Event { kComplete, kCompleteOther, kClose, kCloseThenComplete, kNothing };

struct WaitCase {
  const char* what;
  Event event;
  IOReturn completionStatus;  // for the events with a completion
  milliseconds at;            // when the wait is asked
  std::optional<IOReturn> outcome;
  milliseconds eventAt = milliseconds(5);
};

const WaitCase kCases[] = {
    {"taken in", Event::kComplete, kStatusSuccess, milliseconds(5), kStatusSuccess},
    {"failed with the framework's status", Event::kComplete, kStatusIOError, milliseconds(5), kStatusIOError},
    {"a completion counts even once the bound has passed", Event::kComplete, kStatusSuccess, milliseconds(60000),
     kStatusSuccess},
    {"closed: the grace for a queued completion", Event::kClose, 0, milliseconds(104), std::nullopt},
    {"closed: the grace is over", Event::kClose, 0, milliseconds(105), kStatusNotOpen},
    {"closed, and later than the bound", Event::kClose, 0, milliseconds(20000), kStatusNotOpen},
    {"closed just before the bound: the close, not a timeout", Event::kClose, 0, milliseconds(10000), kStatusNotOpen,
     milliseconds(9990)},
    {"closed, then the completion came in the grace: written", Event::kCloseThenComplete, kStatusSuccess,
     milliseconds(500), kStatusSuccess},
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
      case Event::kClose: wait.closed(kStart + c.eventAt); break;
      case Event::kCloseThenComplete:
        wait.closed(kStart + c.eventAt);
        wait.completed(refcon, c.completionStatus);
        break;
      case Event::kNothing: break;
    }
    EXPECT_EQ(wait.outcome(kStart + c.at), c.outcome) << c.what;
  }
}

TEST(MacosWriteCompletion, AfterACloseTheWaitEndsWithTheGrace) {
  EXPECT_EQ(kClosedCompletionGrace, milliseconds(100));
  WriteCompletion wait;
  wait.begin(kStart);
  wait.closed(kStart + milliseconds(40));
  EXPECT_EQ(wait.deadline(), kStart + milliseconds(140));
  // Only the first sight of the close counts.
  wait.closed(kStart + milliseconds(90));
  EXPECT_EQ(wait.deadline(), kStart + milliseconds(140));
  // Near the bound, the bound stays the end.
  WriteCompletion late;
  late.begin(kStart);
  late.closed(kStart + milliseconds(9950));
  EXPECT_EQ(late.deadline(), kStart + std::chrono::seconds(10));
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
  wait.closed(kStart + std::chrono::seconds(11));
  EXPECT_EQ(wait.outcome(kStart + std::chrono::seconds(12)), std::nullopt);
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
  wait.closed(kStart);
  wait.begin(kStart + std::chrono::seconds(1));
  EXPECT_EQ(wait.outcome(kStart + std::chrono::seconds(2)), std::nullopt);
  EXPECT_EQ(wait.deadline(), kStart + std::chrono::seconds(11));
}

}  // namespace
}  // namespace vexlo::macos
