// Text from Foundation's NSString to the core's std::string.
// Included by .mm files only.
#pragma once

#include "bluetooth/macos/frameworks.h"

#include <optional>
#include <string>

namespace vexlo::macos {

// The UTF-8 text of a string, or nothing when the framework gave nil.
std::optional<std::string> textOf(NSString* string);

}  // namespace vexlo::macos
