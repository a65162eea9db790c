/*
 * Checks address texts and brings them to a common spelling. isWellFormedAddress() is strict,
 * while addressDigits() refuses nothing and keeps characters that are neither digits nor
 * separators.
 */
#include "bluetooth/sim/address_text.h"

#include "bluetooth/address/address_text.h"

namespace vexlo::sim {
namespace {

using address::isHexDigit;

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool isWellFormedAddress(std::string_view text) {
  constexpr std::size_t kLength = 17;  // "00-11-22-aa-bb-cc"
  if (text.size() != kLength) return false;
  const char separator = text[2];
  if (separator != '-' && separator != ':') return false;
  // Separators belong at 2, 5, 8, 11 and 14, and each must equal the first: "00-11:22-aa-bb-cc"
  // fails at index 5.
  for (std::size_t i = 0; i < kLength; ++i) {
    const bool separatorPlace = i % 3 == 2;
    if (separatorPlace ? text[i] != separator : !isHexDigit(text[i])) return false;
  }
  return true;
}

std::string addressDigits(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c != '-' && c != ':') digits += lowered(c);
  }
  return digits;
}

std::string canonicalAddress(std::string_view text) { return address::normalizedAddress(text); }

}  // namespace vexlo::sim
