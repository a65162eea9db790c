/*
 * Rewrites address text character by character without checking that it is an address, so the
 * length stays the same and malformed input comes back with only its separators and letter case
 * changed.
 */
#include "bluetooth/address/address_text.h"

namespace vexlo::address {

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string normalizedAddress(std::string_view typed) {
  std::string text(typed);
  for (char& c : text) {
    if (c == ':') c = '-';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string prettyAddress(std::string_view text) {
  std::string pretty(text);
  for (char& c : pretty) {
    if (c == '-') c = ':';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return pretty;
}

}  // namespace vexlo::address
