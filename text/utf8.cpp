/*
 * Checks UTF-8 one sequence at a time: the lead byte sets how many bytes must follow and narrows
 * the range of the first of them, and the whole-text check advances by each returned length until
 * the text is used up or a 0 comes back.
 */
#include "text/utf8.h"

namespace vexlo::text {

std::size_t utf8SequenceLength(std::string_view text, std::size_t* invalid) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 are refused as leads because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    *invalid = 1;
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    // For E2 82 41 the loop fails at i = 2, so *invalid becomes 2 and the 41 is not counted as
    // part of the bad prefix.
    const bool inRange = i < text.size() && byte(i) >= (i == 1 ? low : 0x80) && byte(i) <= (i == 1 ? high : 0xBF);
    if (!inRange) {
      *invalid = i;
      return 0;
    }
  }
  return need + 1;
}

bool isValidUtf8(std::string_view text) {
  while (!text.empty()) {
    std::size_t invalid = 0;
    const std::size_t length = utf8SequenceLength(text, &invalid);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

}  // namespace vexlo::text
