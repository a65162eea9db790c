// A reference for how the JSON writer shows text that is not valid UTF-8:
// each maximal subpart of an ill-formed sequence becomes one U+FFFD, as the
// Unicode standard recommends (and as Python's errors="replace" does).
//
// It is built differently from the writer on purpose: instead of tables of
// byte ranges, it enumerates every scalar value, encodes it, and keeps every
// prefix that some encoding starts with. A maximal subpart is then simply the
// longest such prefix at a position that is not a whole encoding.
#pragma once

#include <string>
#include <string_view>

namespace vexlo::fuzz {

// text with every maximal ill-formed subpart replaced by EF BF BD.
std::string replaceInvalidUtf8(std::string_view text);

// True when text is valid UTF-8 throughout.
bool isValidUtf8(std::string_view text);

}  // namespace vexlo::fuzz
