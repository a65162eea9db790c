#include "printing/le_job_teardown.h"

namespace vexlo {

LeJobTeardown::~LeJobTeardown() {
  try {
    close();
  } catch (...) {
    // Nothing to do: the run's result is what is left to write.
  }
}

void LeJobTeardown::close() {
  if (!connection_) return;
  connection_ = false;
  device_.disconnect();
}

}  // namespace vexlo
