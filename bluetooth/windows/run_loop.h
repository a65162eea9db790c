// The backend's run loop: one WSAPoll() over every open socket per slice,
// and the completions that calls made outside a slice have left for it.
//
// A slice first delivers the completions posted before it began, in the
// order they were posted, and then returns without waiting; with none, it
// waits on the sockets until the slice's limit and handles each one that is
// ready, in the order they were added.
#pragma once

#include <functional>
#include <vector>

#include "bluetooth/platform.h"
#include "bluetooth/windows/win32_headers.h"

namespace vexlo::windows {

class PollSource {
 public:
  virtual ~PollSource() = default;
  virtual SOCKET pollSocket() const = 0;
  virtual short pollEvents() const = 0;
  // revents as WSAPoll() gave them.
  virtual void handle(short revents) = 0;
};

class RunLoop {
 public:
  // A source stays in the loop until it is removed; it must be removed
  // before it is destroyed.
  void add(PollSource* source);
  void remove(PollSource* source);

  // Runs the completion from the next slice.
  void post(std::function<void()> completion);

  void runSlice(SteadyTime limit);

 private:
  std::vector<PollSource*> sources_;
  std::vector<std::function<void()>> posted_;
};

}  // namespace vexlo::windows
