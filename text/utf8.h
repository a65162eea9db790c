// UTF-8 as RFC 3629 allows it: no overlong forms, no surrogates, nothing
// above U+10FFFF. The one validator of the tool's text.
#pragma once

#include <cstddef>
#include <string_view>

namespace vexlo::text {

// The length of the valid UTF-8 sequence at the start of text (1 for an
// ASCII byte), or 0 when there is none; then *invalid is the length of the
// maximal ill-formed prefix that one U+FFFD stands for (at least 1). text
// must not be empty.
std::size_t utf8SequenceLength(std::string_view text, std::size_t* invalid);

// Whether the whole text is valid UTF-8.
bool isValidUtf8(std::string_view text);

}  // namespace vexlo::text
