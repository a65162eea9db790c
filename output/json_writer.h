// The JSON text of a result: one compact object, keys in byte order at every
// level, strings as UTF-8 with '"', '\' and '/' escaped behind a backslash and
// control characters escaped. Text that is not valid UTF-8 has each invalid
// sequence written as U+FFFD, so the line always parses.
#pragma once

#include <string>
#include <string_view>

#include "output/result.h"

namespace vexlo {

std::string toJson(const Result& result);

// Appends text as a JSON string literal, quotes included.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace vexlo
