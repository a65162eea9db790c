#include "printing/job_teardown.h"

namespace vexlo {

JobTeardown::~JobTeardown() {
  try {
    close();
  } catch (...) {
    // Nothing to do: the run's result is what is left to write.
  }
}

void JobTeardown::close() {
  if (RfcommChannel* channel = channel_) {
    channel_ = nullptr;
    channel->closeChannel();
  }
  if (connection_) {
    connection_ = false;
    device_.closeConnection();
  }
}

}  // namespace vexlo
