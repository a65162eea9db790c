/*
 * Gives the process layer's stop signal as an optional, so callers can test it and name it in one
 * step.
 */
#include "printing/stopped_by.h"

namespace vexlo {

std::optional<os::StopSignal> stopSignalCame() {
  const os::StopSignal signal = os::stopSignal();
  if (signal == os::StopSignal::kNone) return std::nullopt;
  return signal;
}

std::string stoppedBy(std::string_view what, os::StopSignal signal) {
  return std::string(what) + " stopped by " + std::string(os::stopSignalName(signal));
}

}  // namespace vexlo
