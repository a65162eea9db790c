// What an LE print opened, closed the same way on every path: the
// connection (or the connect under way) that this run started, at most once.
// A link that was up before the run is another program's and stays up.
#pragma once

#include "bluetooth/le_central.h"

namespace vexlo {

class LeJobTeardown {
 public:
  explicit LeJobTeardown(LeDevice& device) : device_(device) {}
  // Closes what is still open; a failure while closing is swallowed.
  ~LeJobTeardown();
  LeJobTeardown(const LeJobTeardown&) = delete;
  LeJobTeardown& operator=(const LeJobTeardown&) = delete;

  // The run's connect started; linkWasUp is what isConnected() said before.
  void connectStarted(bool linkWasUp) { connection_ = !linkWasUp; }
  void close();

 private:
  LeDevice& device_;
  bool connection_ = false;
};

}  // namespace vexlo
