// Address texts: the lookup's form and the results' form, and the hex digits.
#include <gtest/gtest.h>

#include "bluetooth/address/address_text.h"

namespace vexlo::address {
namespace {

TEST(AddressText, TheLookupsFormAndTheResultsFormChangeOnlySeparatorsAndCase) {
  // (typed, normalized, pretty)
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"00:11:22:AA:BB:CC", "00-11-22-aa-bb-cc", "00:11:22:AA:BB:CC"},
      {"00-11-22-aA-Bb-cC", "00-11-22-aa-bb-cc", "00:11:22:AA:BB:CC"},
      {"zz", "zz", "ZZ"},
      {"", "", ""},
      {"\xc3\x84:\xc3\xa4", "\xc3\x84-\xc3\xa4", "\xc3\x84:\xc3\xa4"},  // bytes beyond ASCII stay as they are
  };
  for (const auto& [typed, normalized, pretty] : cases) {
    EXPECT_EQ(normalizedAddress(typed), normalized) << typed;
    EXPECT_EQ(prettyAddress(typed), pretty) << typed;
  }
}

TEST(AddressText, HexDigitsOfEitherCaseAndNothingElse) {
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    int expected = -1;
    if (c >= '0' && c <= '9') expected = c - '0';
    if (c >= 'a' && c <= 'f') expected = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') expected = c - 'A' + 10;
    EXPECT_EQ(hexDigitValue(ch), expected) << c;
    EXPECT_EQ(isHexDigit(ch), expected >= 0) << c;
  }
}

}  // namespace
}  // namespace vexlo::address
