// The names of the stop signals, the same on every system: the details name
// them as POSIX does.
#include "os/process.h"

namespace vexlo::os {

std::string_view stopSignalName(StopSignal signal) {
  switch (signal) {
    case StopSignal::kTerminate:
      return "SIGTERM";
    case StopSignal::kInterrupt:
      return "SIGINT";
    case StopSignal::kHangUp:
      return "SIGHUP";
    case StopSignal::kNone:
      break;
  }
  return "";
}

StopSignal stopSignalNamed(std::string_view name) {
  for (const StopSignal signal : {StopSignal::kTerminate, StopSignal::kInterrupt, StopSignal::kHangUp}) {
    if (name == stopSignalName(signal)) return signal;
  }
  return StopSignal::kNone;
}

}  // namespace vexlo::os
