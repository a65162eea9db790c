// What a print run opened, closed the same way on every path: the channel
// first, then the connection, each at most once; on success, on each failure
// and when an exception unwinds the job. Only what this run opened is
// closed: a baseband link that was up before the run (another application's,
// a job a moment earlier) is left as it was, since closing it can drop the
// whole device, other programs' channels included.
#pragma once

#include "bluetooth/platform.h"

namespace vexlo {

class JobTeardown {
 public:
  explicit JobTeardown(Device& device) : device_(device) {}
  // Closes what is still open. A failure while closing is swallowed here:
  // the run's line matters more than a close that did not happen.
  ~JobTeardown();
  JobTeardown(const JobTeardown&) = delete;
  JobTeardown& operator=(const JobTeardown&) = delete;

  // The run's openConnection succeeded; linkWasUp is what isConnected()
  // said just before it. A link that was up already is not the run's.
  void connectionOpened(bool linkWasUp) { connection_ = !linkWasUp; }
  // The channel is open and the run's to close.
  void channelOpened(RfcommChannel& channel) { channel_ = &channel; }

  // Closes the channel, then the connection, when they are open; afterwards
  // nothing is open.
  void close();

 private:
  Device& device_;
  RfcommChannel* channel_ = nullptr;
  bool connection_ = false;
};

}  // namespace vexlo
