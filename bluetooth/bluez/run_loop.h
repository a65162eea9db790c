// The backend's run loop: one poll() over every open source per slice.
//
// Sources are the system bus connection (when it is open), each open RFCOMM
// channel and each SDP query in progress. A slice handles every source that
// is ready when poll() returns, in the order the sources were added, and
// also every source whose own deadline has passed; then it returns. With
// nothing ready it waits until the slice's limit.
#pragma once

#include <poll.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "bluetooth/platform.h"

namespace vexlo::bluez {

class PollSource {
 public:
  virtual ~PollSource() = default;
  // Called at the start of every slice, before the descriptors are read
  // (the bus drains what it has buffered here).
  virtual void prepare() {}
  // The descriptor to wait on, or -1 for none, and the events wanted.
  virtual int pollFd() const = 0;
  virtual short pollEvents() const = 0;
  // When the source wants to be handled even if nothing arrives.
  virtual std::optional<SteadyTime> deadline() const { return std::nullopt; }
  // revents as poll() gave them; 0 when only the deadline has passed.
  virtual void handle(short revents, SteadyTime now) = 0;
};

class RunLoop {
 public:
  // A source stays in the loop until it is removed; it must be removed
  // before it is destroyed.
  void add(PollSource* source);
  void remove(PollSource* source);

  void runSlice(SteadyTime limit);

 private:
  struct Entry {
    PollSource* source;
    std::uint64_t serial;
  };
  bool stillAdded(const Entry& entry) const;

  std::vector<Entry> entries_;
  std::uint64_t nextSerial_ = 1;
};

}  // namespace vexlo::bluez
