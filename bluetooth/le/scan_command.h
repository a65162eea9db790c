// The `scan` command: an LE discovery of a few seconds, and the devices it
// found, printers or not.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/platform.h"
#include "output/result.h"

namespace vexlo {

inline constexpr std::string_view kScanUsage = "scan [--seconds N], N a whole number of seconds from 1 to 30";
inline constexpr std::chrono::seconds kDefaultScanTime{5};
inline constexpr std::chrono::seconds kShortestScanTime{1};
inline constexpr std::chrono::seconds kLongestScanTime{30};

// args: "scan", then nothing or "--seconds" and N.
Result scanCommand(Platform& platform, const std::vector<std::string>& args);

}  // namespace vexlo
