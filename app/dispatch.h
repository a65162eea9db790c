// Start-up after standard output is set: the shared values, then one command.
#pragma once

#include <string>
#include <vector>

#include "bluetooth/platform.h"
#include "output/result.h"

namespace vexlo {

inline constexpr std::string_view kUsage =
    "usage: vexlo-btprint auth | list | print <address> <file> [--channel N] [--status-wait ms]";

// args are the process arguments without the program path. The run's result,
// to be written as its one line.
Result dispatch(Platform& platform, const std::vector<std::string>& args);

}  // namespace vexlo
