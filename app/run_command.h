// One run of the tool: the command, then its one line, whatever happens.
#pragma once

#include <string>
#include <vector>

#include "bluetooth/platform.h"

namespace vexlo {

// Runs the command args name (the process arguments without the program
// path) and writes its result as the run's one line. Any exception out of
// the command, a failed allocation anywhere in the run among them, ends in
// the fallback line instead, written without allocating.
void runCommand(Platform& platform, const std::vector<std::string>& args) noexcept;

}  // namespace vexlo
