// The address the macOS backend hands to +[IOBluetoothDevice
// deviceWithAddress:]: the caller's text, read by the tool's one address
// parser, as the six bytes of BluetoothDeviceAddress.data in the order the
// text shows them; and the texts that are no address (null from the
// backend, a bad address from the core).
#include <gtest/gtest.h>

#include "bluetooth/macos/framework_address.h"

namespace vexlo::macos {
namespace {

struct AddressCase {
  const char* text;
  FrameworkAddress bytes;
};

const AddressCase kAddresses[] = {
    // The form the core hands to the backend, and the one it reports.
    {"00-11-22-aa-bb-cc", {0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc}},
    // The forms a caller types: colons, upper case, mixed.
    {"00:11:22:AA:BB:CC", {0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc}},
    {"66:22:7d:A1-b2-C3", {0x66, 0x22, 0x7d, 0xa1, 0xb2, 0xc3}},
    // The first pair is data[0], not data[5].
    {"01-02-03-04-05-06", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}},
    {"ff-ff-ff-ff-ff-ff", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
    {"00-00-00-00-00-00", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
};

TEST(MacosFrameworkAddress, BytesInTextOrder) {
  for (const AddressCase& c : kAddresses) {
    const std::optional<FrameworkAddress> bytes = frameworkAddress(c.text);
    ASSERT_TRUE(bytes.has_value()) << c.text;
    EXPECT_EQ(*bytes, c.bytes) << c.text;
  }
}

const char* const kNoAddresses[] = {
    "",
    "00-11-22-aa-bb",         // five pairs
    "00-11-22-aa-bb-cc-dd",   // seven
    "00-11-22-aa-bb-c",       // a digit short
    "00-11-22-aa-bb-ccc",     // a digit over
    "0011.22aa.bbcc",         // another notation
    "001122aabbcc",           // no separators
    "00 11 22 aa bb cc",      // spaces
    "00-11-22-aa-bb-cg",      // not hex
    " 00-11-22-aa-bb-cc",     // surrounding space
    "00-11-22-aa-bb-cc\n",
    "printer",
};

TEST(MacosFrameworkAddress, RefusesWhatIsNoAddress) {
  for (const char* text : kNoAddresses) EXPECT_FALSE(frameworkAddress(text).has_value()) << '"' << text << '"';
  // A NUL inside the text is no address either, though the rest would be.
  using namespace std::string_view_literals;
  EXPECT_FALSE(frameworkAddress("00-11-22-aa-bb-c\0"sv).has_value());
}

}  // namespace
}  // namespace vexlo::macos
