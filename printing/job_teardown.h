// What a print run opened, closed the same way on every path: the channel
// first, then the connection, each at most once; on success, on each failure
// and when an exception unwinds the job.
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

  // The run's openConnection succeeded.
  void connectionOpened() { connection_ = true; }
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
