// The `print` command's checks before any connection: the arguments, the
// permission, the file, the address, whether Bluetooth is usable at all and
// the pairing, in this order.
#pragma once

#include <string>
#include <vector>

#include "bluetooth/platform.h"
#include "output/result.h"

namespace vexlo {

inline constexpr std::string_view kPrintUsage = "print <address> <file> [--channel N] [--status-wait ms]";

// Runs the checks and goes on into the print job; the first failure, or the
// job's result.
Result printCommand(Platform& platform, const std::vector<std::string>& args, const SdpUuid* sppUUID);

}  // namespace vexlo
