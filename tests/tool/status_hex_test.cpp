/*
 * Checks that a signed 32-bit status prints as 0x and eight hex digits of its two's-complement
 * bits: -1 gives 0xffffffff, and 255 keeps its leading zeros.
 */
#include <gtest/gtest.h>

#include <limits>

#include "printing/status_hex.h"

namespace vexlo {
namespace {

TEST(Hex, EightLowerCaseDigitsOfThe32Bits) {
  const std::pair<IOReturn, const char*> cases[] = {
      {0, "0x00000000"},
      {255, "0x000000ff"},
      {-1, "0xffffffff"},
      {static_cast<IOReturn>(0xe00002c2u), "0xe00002c2"},
      {std::numeric_limits<IOReturn>::min(), "0x80000000"},
      {std::numeric_limits<IOReturn>::max(), "0x7fffffff"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(hex(status), text);
}

}  // namespace
}  // namespace vexlo
