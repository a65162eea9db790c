// The one UTF-8 validator: where each sequence ends, and how much of an
// ill-formed one a single U+FFFD stands for.
#include <gtest/gtest.h>

#include <string>

#include "text/utf8.h"

namespace vexlo::text {
namespace {

TEST(Utf8, SequenceLengthsAndTheIllFormedPrefixes) {
  // (bytes, sequence length, ill-formed prefix when the length is 0)
  const std::tuple<std::string, std::size_t, std::size_t> cases[] = {
      {"a", 1, 0},
      {"\x7f", 1, 0},
      {"\xc2\x80", 2, 0},
      {"\xdf\xbf", 2, 0},
      {"\xe0\xa0\x80", 3, 0},
      {"\xed\x9f\xbf", 3, 0},
      {"\xef\xbf\xbf", 3, 0},
      {"\xf0\x90\x80\x80", 4, 0},
      {"\xf4\x8f\xbf\xbf", 4, 0},
      {"\x80", 0, 1},                // a continuation byte alone
      {"\xc0\x80", 0, 1},            // overlong lead
      {"\xc1\xbf", 0, 1},
      {"\xe0\x9f\x80", 0, 1},        // overlong three-byte form
      {"\xed\xa0\x80", 0, 1},        // a surrogate
      {"\xf4\x90\x80\x80", 0, 1},    // above U+10FFFF
      {"\xf5\x80\x80\x80", 0, 1},
      {"\xe2\x82", 0, 2},            // cut short
      {"\xf0\x9f\x98", 0, 3},
      {"\xf0\x9f\x98" "a", 0, 3},
  };
  for (const auto& [bytes, length, invalid] : cases) {
    std::size_t prefix = 0;
    EXPECT_EQ(utf8SequenceLength(bytes, &prefix), length) << testing::PrintToString(bytes);
    if (length == 0) {
      EXPECT_EQ(prefix, invalid) << testing::PrintToString(bytes);
    }
    EXPECT_EQ(isValidUtf8(bytes), length == bytes.size()) << testing::PrintToString(bytes);
  }
  EXPECT_TRUE(isValidUtf8(""));
  EXPECT_TRUE(isValidUtf8("영수증 프린터 🧾"));
  EXPECT_FALSE(isValidUtf8("영수증\xff"));
}

}  // namespace
}  // namespace vexlo::text
