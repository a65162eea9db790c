// The wait for one chunk written with -writeAsync:length:refcon:.
//
// -writeSync:length: has no time limit: while the printer holds off flow
// control (paper out in the middle of a job, a stalled device) it blocks for
// as long as that lasts, and the run never writes its line. The backend
// writes each chunk asynchronously instead and waits for the framework's
// rfcommChannelWriteComplete:refcon:status: in run-loop slices, for at most
// kWriteProgressBound from the moment the chunk was handed over: a chunk
// that is not taken in that long is a failed write, with kStatusTimeout.
//
// The refcon is a number that names the chunk, never a pointer: a
// completion that comes after its wait has ended (or one for some other
// chunk) names no pending chunk and is ignored, and nothing it carries is
// ever read as memory.
//
// Plain C++ on a clock the caller passes in, so that the rule is tested on
// any machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "bluetooth/deadline.h"
#include "bluetooth/status.h"

namespace vexlo::macos {

// How long one chunk may wait for its completion: the bound the Linux
// tool has for a write that makes no progress.
inline constexpr std::chrono::seconds kWriteProgressBound{10};

// How long a completion may still come after the channel was seen closed:
// a printer that takes the last chunk and closes at once has the chunk's
// completion queued behind the close, and that chunk was written.
inline constexpr std::chrono::milliseconds kClosedCompletionGrace{100};

class WriteCompletion {
 public:
  // A new chunk is handed over at now; returns its refcon. Whatever the
  // previous chunk still waited for is forgotten.
  std::uintptr_t begin(SteadyTime now);
  // The framework's completion of the chunk named by refcon.
  void completed(std::uintptr_t refcon, IOReturn status);
  // The channel was seen closed at now under the pending chunk (the first
  // time counts).
  void closed(SteadyTime now);
  // The chunk's status once it is known at now: its completion's status,
  // kStatusNotOpen once kClosedCompletionGrace has passed since the
  // channel closed without one, kStatusTimeout once the bound has passed.
  // Nothing while the wait goes on.
  std::optional<IOReturn> outcome(SteadyTime now) const;
  // The wait is over, whatever ended it: from now on no completion counts,
  // not even a late one for this chunk.
  void end() { pending_ = 0; }
  // When the pending chunk's wait ends at the latest: the bound, or the
  // end of the grace after a close.
  SteadyTime deadline() const;

 private:
  std::uintptr_t lastRefcon_ = 0;
  // 0 while no chunk waits.
  std::uintptr_t pending_ = 0;
  std::optional<IOReturn> status_;
  std::optional<SteadyTime> closedAt_;
  SteadyTime deadline_{};
};

}  // namespace vexlo::macos
