// The one rule for a backend without Bluetooth Low Energy: `scan` and
// `print --transport le` are refused as arguments this system cannot serve.
#pragma once

#include <optional>
#include <string_view>

#include "bluetooth/platform.h"
#include "output/result.h"

namespace vexlo {

inline constexpr std::string_view kLeNotAvailable = "LE printing is not available on this system yet";

// The BAD_ARGS failure when the platform has no LE central, else nothing.
std::optional<Result> leUnavailable(Platform& platform);

}  // namespace vexlo
