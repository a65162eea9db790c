// Windows speaks UTF-16 in every "W" call; the tool speaks UTF-8. These two
// conversions are the only crossing between them.
#pragma once

#include <string>
#include <string_view>

namespace vexlo::os {

// UTF-8 of UTF-16 text. An unpaired surrogate becomes U+FFFD, so the result
// is always valid UTF-8.
std::string utf8FromWide(std::wstring_view text);

// UTF-16 of UTF-8 text. Ill-formed bytes become U+FFFD.
std::wstring wideFromUtf8(std::string_view text);

}  // namespace vexlo::os
