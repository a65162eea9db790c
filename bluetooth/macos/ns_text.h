// Text between the core's std::string and Foundation's NSString.
// Included by .mm files only.
#pragma once

#include "bluetooth/macos/frameworks.h"

#include <optional>
#include <string>
#include <string_view>

namespace vexlo::macos {

// The UTF-8 text of a string, or nothing when the framework gave nil.
std::optional<std::string> textOf(NSString* string);

// An NSString for UTF-8 text, or nil when the bytes are not UTF-8.
NSString* nsStringFrom(std::string_view text);

}  // namespace vexlo::macos
