// How a failure names the stop signal that ended its step, in one form for
// every step: "<what> stopped by SIGTERM" ("openConnection stopped by
// SIGTERM", "writeSync stopped by SIGINT at 990/2048").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "os/process.h"

namespace vexlo {

// The stop signal that came, or nothing.
std::optional<os::StopSignal> stopSignalCame();

// "<what> stopped by <signal's name>".
std::string stoppedBy(std::string_view what, os::StopSignal signal);

}  // namespace vexlo
