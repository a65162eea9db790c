// The run loop of a socket backend: the sources it waits on, the
// completions left for it, and one slice as Platform::runLoopSlice() defines
// it. The wait itself is the system's (poll() on Linux, select() on
// Windows): a backend's run loop supplies waitForReady() and nothing else.
//
// A slice:
// 1. runs the completions posted before it began, in the order they were
//    posted (one posted by them waits for the next slice);
// 2. waits on the sources' sockets until one is ready, or until the earlier
//    of the limit and the sources' own deadlines; not at all when a
//    completion ran, when a stop signal has come (the backend's wait ends on
//    one that comes during it), or when that time has passed already, so
//    that a slice with a limit in the past still takes in what is ready now;
// 3. hands each source that is ready, or whose deadline has passed, to its
//    handle(), in the order the sources were added; one removed meanwhile
//    (by another source's handle()) is skipped; then returns.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "bluetooth/deadline.h"
#include "bluetooth/sockets/readiness.h"

namespace vexlo::sockets {

class PollSource {
 public:
  virtual ~PollSource() = default;
  // The socket to wait on, or kNoSocket for none, and what to wait for
  // (kReadable or kWritable).
  virtual NativeSocket pollSocket() const = 0;
  virtual Readiness wanted() const = 0;
  // When the source wants to be handled even if nothing arrives.
  virtual std::optional<SteadyTime> deadline() const { return std::nullopt; }
  // What the wait saw on the socket; 0 when only the deadline has passed.
  virtual void handle(Readiness ready, SteadyTime now) = 0;
};

// One socket of a wait: the system's wait fills in `ready`.
struct WaitEntry {
  NativeSocket socket = kNoSocket;
  Readiness wanted = 0;
  Readiness ready = 0;
};

class RunLoop {
 public:
  virtual ~RunLoop() = default;

  // A source stays in the loop until it is removed; it must be removed
  // before it is destroyed. Adding one twice keeps its first place.
  void add(PollSource* source);
  void remove(PollSource* source);

  // Runs the completion at the start of the next slice.
  void post(std::function<void()> completion);

  void runSlice(SteadyTime limit);

 protected:
  // Waits up to `wait` (0: not at all) until a socket of `entries` is ready
  // and fills in what each one shows. With no entries it simply lasts the
  // wait. A wait that fails leaves every `ready` at 0 and must not return
  // at once over and over: the slice is then empty.
  virtual void waitForReady(std::span<WaitEntry> entries, SteadyDuration wait) = 0;
  // The clock of the deadlines; tests may move it.
  virtual SteadyTime now() const { return SteadyClock::now(); }

 private:
  struct Entry {
    PollSource* source;
    std::uint64_t serial;
  };
  bool stillAdded(const Entry& entry) const;

  std::vector<Entry> entries_;
  std::uint64_t nextSerial_ = 1;
  std::vector<std::function<void()>> posted_;
};

}  // namespace vexlo::sockets
