// The D-Bus client's bytes: the calls it sends, the headers and the
// GetManagedObjects bodies it reads, what it keeps of a body it cannot read
// whole, and the bus addresses it understands. Byte-exact fixtures.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/bluez/dbus_address.h"
#include "bluetooth/bluez/dbus_message.h"
#include "bluetooth/bluez/dbus_reader.h"
#include "bluetooth/bluez/managed_objects.h"
#include "sdp_fixtures.h"

namespace vexlo::bluez {
namespace {

std::string bytesOf(std::string_view hex) {
  const std::vector<std::uint8_t> bytes = sdp::testing::hexBytes(hex);
  return std::string(bytes.begin(), bytes.end());
}

// GetManagedObjects on org.bluez at "/", serial 2, without auto-start.
constexpr std::string_view kGetManagedObjectsCall =
    "6c 01 02 01 00000000 02000000 72000000"                                // header, 114 bytes of fields
    " 01 01 6f 00 01000000 2f 00 000000000000"                               // path "/"
    " 02 01 73 00 22000000 6f72672e667265656465736b746f702e444275732e4f626a6563744d616e61676572 00 0000000000"
    " 03 01 73 00 11000000 4765744d616e616765644f626a65637473 00 000000000000"    // member
    " 06 01 73 00 09000000 6f72672e626c75657a 00 000000000000";              // destination "org.bluez"

// GetAll("org.bluez.Adapter1") on /org/bluez/hci0, serial 2, without
// auto-start: the one call with an argument, so a signature field and a body.
constexpr std::string_view kGetAllCall =
    "6c 01 02 01 17000000 02000000 6f000000"                                 // 23 bytes of body, 111 of fields
    " 01 01 6f 00 0f000000 2f6f72672f626c75657a2f68636930 00"                 // path
    " 02 01 73 00 1f000000 6f72672e667265656465736b746f702e444275732e50726f70657274696573 00"
    " 03 01 73 00 06000000 476574416c6c 00 00"                                // member "GetAll"
    " 06 01 73 00 09000000 6f72672e626c75657a 00 000000000000"                // destination
    " 08 01 67 00 01 73 00 00"                                                // signature "s", header padding
    " 12000000 6f72672e626c75657a2e4164617074657231 00";                      // "org.bluez.Adapter1"

// A body of a{oa{sa{sv}}}: hci0 with its Address, then one device with
// Address, Name "P" U+FFFE, Paired, Class and Adapter.
constexpr std::string_view kBody =
    "34010000 00000000"                                                      // 308 bytes of entries
    " 0f000000 2f6f72672f626c75657a2f68636930 00"                            // "/org/bluez/hci0"
    " 46000000"                                                              // its interfaces
    " 12000000 6f72672e626c75657a2e4164617074657231 00 00 26000000 00000000"  // Adapter1, 38 bytes
    " 07000000 41646472657373 00 01 73 00 00"                                // "Address" s
    " 11000000 30303a30313a30323a30333a30343a3035 00 0000"                   // "00:01:02:03:04:05"
    " 16000000 2f6f72672f626c75657a2f686369302f6465765f3636 00 00"          // "/org/bluez/hci0/dev_66"
    " b4000000"                                                              // its interfaces (offset 132)
    " 11000000 6f72672e626c75657a2e446576696365 31 00 0000"                  // Device1
    " 94000000 00000000"
    " 07000000 41646472657373 00 01 73 00 00"
    " 11000000 36363a32323a37443a41313a42323a4333 00 0000"                   // "66:22:7D:A1:B2:C3"
    " 04000000 4e616d65 00 01 73 00 04000000 50 efbfbe 00 000000"            // "Name": 50 at 224
    " 06000000 506169726564 00 01 62 00 00 00 01000000 00000000"             // "Paired": 1 at 248
    " 05000000 436c617373 00 01 75 00 000000 80060400 00000000"              // "Class" (u at 267)
    " 07000000 41646170746572 00 01 6f 00 00 0f000000 2f6f72672f626c75657a2f68636930 00";

std::string patched(std::string body, std::size_t at, char byte) {
  body[at] = byte;
  return body;
}

ManagedObjects read(const std::string& body) { return readManagedObjects(DbusReader(body, false, 0, body.size())); }

TEST(DbusMessage, TheCallIsExactlyTheseBytes) {
  const std::string call =
      marshalMethodCall({"org.bluez", "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", true, std::nullopt}, 2);
  EXPECT_EQ(call, bytesOf(kGetManagedObjectsCall));
  EXPECT_EQ(messageLength(call), call.size());
  EXPECT_EQ(messageLength(call.substr(0, 15)), 0u);
}

TEST(DbusMessage, ACallWithOneStringArgument) {
  const std::string call = marshalMethodCall(
      {"org.bluez", "/org/bluez/hci0", "org.freedesktop.DBus.Properties", "GetAll", true, "org.bluez.Adapter1"}, 2);
  EXPECT_EQ(call, bytesOf(kGetAllCall));
  EXPECT_EQ(messageLength(call), call.size());
  const std::optional<ReceivedMessage> header = readMessageHeader(call);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->signature, "s");
  EXPECT_EQ(header->bodyOffset, 128u);
}

TEST(DbusMessage, AnErrorReplyInEitherByteOrder) {
  // An error to serial 2: reply serial (5, u), error name (4, s), no body.
  const std::string little = bytesOf(
      "6c 03 01 01 00000000 07000000 32000000"
      " 05 01 75 00 02000000"
      " 04 01 73 00 21000000 6f72672e667265656465736b746f702e444275732e4572726f722e4661696c6564 00 000000000000");
  std::string big = little;
  // The same message big-endian: each 32-bit word reversed.
  big[0] = 'B';
  for (const std::size_t word : {4u, 8u, 12u, 20u, 28u}) {
    std::swap(big[word], big[word + 3]);
    std::swap(big[word + 1], big[word + 2]);
  }
  for (const std::string& message : {little, big}) {
    const std::optional<ReceivedMessage> header = readMessageHeader(message);
    ASSERT_TRUE(header) << (message[0] == 'B' ? "big-endian" : "little-endian");
    EXPECT_EQ(header->type, kErrorReply);
    EXPECT_EQ(header->replySerial, 2u);
    EXPECT_EQ(header->errorName, "org.freedesktop.DBus.Error.Failed");
    EXPECT_EQ(header->bodyOffset, message.size());
  }
  // What is not D-Bus: another byte-order mark, another protocol version, a
  // length beyond the largest message.
  EXPECT_FALSE(messageLength(patched(little, 0, 'x')));
  EXPECT_FALSE(messageLength(patched(little, 3, 2)));
  EXPECT_FALSE(messageLength(patched(little, 7, '\x7f')));
  EXPECT_FALSE(readMessageHeader(little.substr(0, little.size() - 1)));
}

TEST(ManagedObjectsReader, ReadsEveryPropertyItKnows) {
  const ManagedObjects objects = read(bytesOf(kBody));
  ASSERT_EQ(objects.adapters.size(), 1u);
  EXPECT_EQ(objects.adapters[0].path, "/org/bluez/hci0");
  EXPECT_EQ(objects.adapters[0].address, "00:01:02:03:04:05");
  ASSERT_EQ(objects.devices.size(), 1u);
  const DeviceObject& device = objects.devices[0];
  EXPECT_EQ(device.path, "/org/bluez/hci0/dev_66");
  EXPECT_EQ(device.address, "66:22:7D:A1:B2:C3");
  EXPECT_EQ(device.name, "P\xef\xbf\xbe");  // a noncharacter is a character to D-Bus
  EXPECT_TRUE(device.paired);
  EXPECT_EQ(device.deviceClass, 0x040680u);
  EXPECT_EQ(device.adapterPath, "/org/bluez/hci0");
}

TEST(ManagedObjectsReader, DropsOnlyWhatCannotBeRead) {
  const std::string body = bytesOf(kBody);
  struct Case {
    const char* what;
    std::string body;
    std::size_t adapters;
    std::size_t devices;
    bool named;
    bool paired;
  };
  const Case cases[] = {
      {"a name that is not UTF-8 loses the name", patched(body, 225, '\xff'), 1, 1, false, true},
      {"a name with a NUL inside loses the name", patched(body, 225, '\0'), 1, 1, false, true},
      {"a boolean of 2 loses that property", patched(body, 248, 2), 1, 1, true, false},
      {"a type D-Bus has not loses the device", patched(body, 267, 'z'), 1, 0, false, false},
      {"an interface list longer than the answer loses the device", patched(body, 132, '\xff'), 1, 0, false, false},
      {"an answer cut short keeps what came before", body.substr(0, 200), 1, 0, false, false},
      {"an answer cut short in its first object has nothing", body.substr(0, 40), 0, 0, false, false},
      {"no body at all", "", 0, 0, false, false},
  };
  for (const Case& c : cases) {
    const ManagedObjects objects = read(c.body);
    EXPECT_EQ(objects.adapters.size(), c.adapters) << c.what;
    ASSERT_EQ(objects.devices.size(), c.devices) << c.what;
    if (c.devices == 0) continue;
    EXPECT_EQ(objects.devices[0].name.has_value(), c.named) << c.what;
    EXPECT_EQ(objects.devices[0].paired, c.paired) << c.what;
    EXPECT_EQ(objects.devices[0].address, "66:22:7D:A1:B2:C3") << c.what;
  }
}

TEST(ManagedObjectsReader, CountingAdaptersReadsNoDevice) {
  const std::string body = bytesOf(kBody);
  EXPECT_EQ(countAdapters(DbusReader(body, false, 0, body.size())), 1u);
  // A device's properties are stepped over, so a bad one changes nothing.
  const std::string broken = patched(body, 267, 'z');
  EXPECT_EQ(countAdapters(DbusReader(broken, false, 0, broken.size())), 1u);
}

TEST(ManagedObjectsReader, OneAdaptersPropertiesAsGetAllSendsThem) {
  // hci0's Adapter1 properties from kBody (its 38 bytes at 64), behind the
  // array length that GetAll's a{sv} body starts with; offset 4 keeps the
  // entries 8-aligned as in a message whose body starts at a multiple of 8.
  const std::string entries = bytesOf(kBody).substr(64, 38);
  const std::string body = bytesOf("00000000 26000000") + entries;
  const std::optional<AdapterObject> adapter = readAdapterProperties(DbusReader(body, false, 4, body.size()), "/org/bluez/hci0");
  ASSERT_TRUE(adapter);
  EXPECT_EQ(adapter->path, "/org/bluez/hci0");
  EXPECT_EQ(adapter->address, "00:01:02:03:04:05");
  // No properties is still an adapter; framing that does not fit is none.
  const std::string none = bytesOf("00000000 00000000");
  EXPECT_TRUE(readAdapterProperties(DbusReader(none, false, 4, none.size()), "/org/bluez/hci1"));
  EXPECT_FALSE(readAdapterProperties(DbusReader(body, false, 4, body.size() - 1), "/org/bluez/hci0"));
  EXPECT_FALSE(readAdapterProperties(DbusReader(patched(body, 20, 'z'), false, 4, body.size()), "/org/bluez/hci0"));
}

TEST(DbusMessage, TheLargestMessageIs128MiB) {
  // A header that announces a body: fixed header 16 bytes, no fields, so the
  // whole message is 16 + body bytes.
  const auto announcing = [](std::uint32_t body) {
    std::string header = bytesOf("6c 02 01 01 00000000 01000000 00000000");
    for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>((body >> (8 * i)) & 0xff);
    return header;
  };
  constexpr std::uint32_t kMiB = 1u << 20;
  EXPECT_EQ(messageLength(announcing(128 * kMiB - 16)), std::optional<std::size_t>(128 * kMiB));
  EXPECT_EQ(messageLength(announcing(128 * kMiB - 15)), std::nullopt);
  EXPECT_EQ(messageLength(announcing(128 * kMiB)), std::nullopt);
  EXPECT_EQ(messageLength(announcing(512 * kMiB)), std::nullopt);
}

TEST(DbusAddress, UnixSocketsInOrder) {
  struct Case {
    const char* addresses;
    std::vector<std::pair<std::string, bool>> sockets;
  };
  const Case cases[] = {
      {"unix:path=/run/dbus/system_bus_socket", {{"/run/dbus/system_bus_socket", false}}},
      {"unix:abstract=bus%2done,guid=0123", {{"bus-one", true}}},
      {"tcp:host=localhost,port=1;unix:path=/a%20b", {{"/a b", false}}},
      {"unix:path=/a;unix:path=/b", {{"/a", false}, {"/b", false}}},
      {"unix:path=/a,abstract=b", {}},
      {"unix:path=%zz", {}},
      // A NUL would cut the path short: the entry is refused, not truncated,
      // and the next one still counts.
      {"unix:path=/run/evil%00/x;unix:path=/b", {{"/b", false}}},
      {"unix:abstract=%00", {}},
      {"unix:path=/a%2", {}},
      {"unix:path=", {}},
      {"unix:guid=0123", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, bool>> got;
    for (const UnixSocketAddress& address : unixSocketAddresses(c.addresses)) {
      got.emplace_back(address.path, address.abstract);
    }
    EXPECT_EQ(got, c.sockets) << c.addresses;
  }
}

}  // namespace
}  // namespace vexlo::bluez
