/*
 * Checks two helpers on their own: the strict reading of a signed 64-bit decimal number, and the
 * delegate that gathers the bytes a channel delivers. The delegate is driven by direct calls with
 * a null channel, so no platform or run loop takes part.
 */
#include <gtest/gtest.h>

#include "printing/channel_delegate.h"
#include "printing/print_options.h"

namespace vexlo {
namespace {

TEST(ParseInteger, SignAndAsciiDigitsWithin64Bits) {
  // The pairs at the ends of the range are one apart: 9223372036854775807 is read as INT64_MAX,
  // while 9223372036854775808 must give no value rather than wrap or clamp.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"5", 5},
      {"+5", 5},
      {"-5", -5},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5.0", std::nullopt},
      {"0x10", std::nullopt},
      {"+-5", std::nullopt},
      {"\xd9\xa5", std::nullopt},  // an Arabic-Indic digit is no ASCII digit
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parseInteger(text), value) << '"' << text << '"';
}

TEST(ChannelDelegate, RecordsBytesInOrderAndTheCloseOnce) {
  ChannelDelegate delegate;
  EXPECT_TRUE(delegate.received().empty());
  EXPECT_FALSE(delegate.closed());
  const std::uint8_t two[] = {1, 2};
  const std::uint8_t three[] = {3, 4, 5};
  delegate.rfcommChannelData(nullptr, two, 2);
  // A valid pointer with length 0 must add nothing, so 3, 4, 5 come only from the later call.
  delegate.rfcommChannelData(nullptr, three, 0);
  delegate.rfcommChannelData(nullptr, nullptr, 4);  // no pointer: nothing to append
  delegate.rfcommChannelData(nullptr, three, 3);
  delegate.rfcommChannelClosed(nullptr);
  delegate.rfcommChannelClosed(nullptr);
  EXPECT_TRUE(delegate.closed());
  delegate.rfcommChannelData(nullptr, two, 1);  // after the close: still kept
  EXPECT_EQ(delegate.received(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 1}));
  EXPECT_TRUE(delegate.closed());
}

}  // namespace
}  // namespace vexlo
