// The LE part's D-Bus messages: the bodies the tool writes (WriteValue's
// bytes and options, the discovery filter), byte for byte, and what it reads
// from bluetoothd's answers and signals (GATT objects, notified values,
// device changes), and the table of bluetoothd's error names.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bluetooth/bluez/dbus_error_status.h"
#include "bluetooth/bluez/dbus_message.h"
#include "bluetooth/bluez/dbus_reader.h"
#include "bluetooth/bluez/dbus_writer.h"
#include "bluetooth/bluez/le_objects.h"
#include "printing/status_hex.h"

namespace vexlo::bluez {
namespace {

// Checks the little-endian D-Bus bytes that DbusWriter and marshalMethodCall produce, then what
// the readers make of such bytes. Written bodies go through hexOf, so a mismatch shows as readable
// hex. For the other direction, Body assembles answers and signals by hand, independently of
// DbusWriter, and its reader() passes them to readLeObjects, readPropertiesChanged and
// readInterfacesRemoved. Padding is counted from the start of each Body, and every begin() needs
// its end() before reader() is called. The last test maps D-Bus error names to status codes.
std::string hexOf(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out.push_back(kDigits[(static_cast<unsigned char>(c) >> 4) & 0xf]);
    out.push_back(kDigits[static_cast<unsigned char>(c) & 0xf]);
  }
  return out;
}

TEST(DbusWriter, WriteValueBodyByteForByte) {
  DbusWriter body;
  const std::uint8_t data[] = {1, 2, 3};
  body.byteArray(data, sizeof data);
  const std::array<DbusOption, 1> options{DbusOption{"type", std::string_view("command")}};
  // The byte array ends at offset 7, so one padding byte brings the next length to offset 8. The
  // entry starts at 16: key 4+5 bytes, signature 3, string 4+8, together the 24 in the length
  // field. The four padding bytes before the entry are not counted.
  body.options(options);
  // ay: length 3, the bytes; a{sv}: length 24, padding to 8, the entry
  // "type" -> <s "command">.
  EXPECT_EQ(hexOf(body.bytes()),
            "03000000" "010203" "00" "18000000" "00000000" "04000000" "7479706500" "017300"
            "07000000" "636f6d6d616e6400");
}

TEST(DbusWriter, OptionsOfBothKindsAndNone) {
  DbusWriter filter;
  const std::array<DbusOption, 2> options{DbusOption{"Transport", std::string_view("le")},
                                          DbusOption{"DuplicateData", false}};
  // The first entry is 27 bytes long and needs 5 of padding before the second, which must start on
  // a multiple of 8. The second takes 28, as a D-Bus boolean fills four bytes, so the length is 32
  // + 28 = 60, or 0x3c.
  filter.options(options);
  EXPECT_EQ(hexOf(filter.bytes()),
            "3c000000" "00000000"
            "09000000" "5472616e73706f727400" "017300" "000000" "02000000" "6c6500"
            "0000000000"
            "0d000000" "4475706c69636174654461746100" "016200" "000000" "00000000");
  DbusWriter empty;
  // Even an empty array is padded to its element alignment: four length bytes and four of padding.
  empty.options({});
  EXPECT_EQ(hexOf(empty.bytes()), "0000000000000000");
}

TEST(DbusWriter, ACallWithABodyReadsBack) {
  DbusWriter body;
  const std::uint8_t data[] = {0x10, 0x04, 0x01};
  body.byteArray(data, sizeof data);
  const std::array<DbusOption, 1> options{DbusOption{"type", std::string_view("request")}};
  body.options(options);
  MethodCall call{"org.bluez", "/org/bluez/hci0/dev_C0_11_22_33_44_10/service000a/char000b",
                  "org.bluez.GattCharacteristic1", "WriteValue"};
  // The signature has to name the body's types in the order they were written, since the receiver
  // decodes the body by it.
  call.signature = "aya{sv}";
  call.body = body.bytes();
  const std::string message = marshalMethodCall(call, 7);
  ASSERT_EQ(messageLength(message), message.size());
  const std::optional<ReceivedMessage> header = readMessageHeader(message);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->signature, "aya{sv}");
  EXPECT_EQ(header->member, "WriteValue");
  EXPECT_EQ(header->interface, "org.bluez.GattCharacteristic1");
  // The body starts on a multiple of 8 within the message, so padding worked out for the body
  // alone still fits when it is read in place.
  DbusReader reader(message, false, header->bodyOffset, message.size());
  std::string_view bytes;
  ASSERT_TRUE(reader.byteArray(&bytes));
  EXPECT_EQ(bytes, std::string_view("\x10\x04\x01", 3));
  // Steps over the whole options array; the atEnd() check then shows that its length led exactly
  // to the end of the message.
  EXPECT_TRUE(reader.skipOne("a{sv}"));
  EXPECT_TRUE(reader.atEnd());
}

// Builds little-endian D-Bus bodies by hand, for the readers.
class Body {
 public:
  // Adds nothing when already aligned; with 5 bytes written, pad(4) adds 3. The alignment must not
  // be zero.
  Body& pad(std::size_t alignment) {
    while (out_.size() % alignment != 0) out_.push_back('\0');
    return *this;
  }
  Body& u32(std::uint32_t value) {
    pad(4);
    // Lowest byte first: 0x0102 becomes 02 01 00 00. Booleans are written through here too, as 0
    // or 1.
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return *this;
  }
  Body& u16(std::uint16_t value) {
    pad(2);
    out_.push_back(static_cast<char>(value & 0xff));
    out_.push_back(static_cast<char>(value >> 8));
    return *this;
  }
  // The length leaves out the closing NUL: "le" is 02 00 00 00, two letters and 00. Object paths
  // share this layout, so the tests use it for them as well.
  Body& str(std::string_view text) {
    u32(static_cast<std::uint32_t>(text.size()));
    out_.append(text);
    out_.push_back('\0');
    return *this;
  }
  // Unlike a string, a signature has a one-byte length and no alignment.
  Body& sig(std::string_view text) {
    out_.push_back(static_cast<char>(text.size()));
    out_.append(text);
    out_.push_back('\0');
    return *this;
  }
  Body& byte(std::uint8_t value) {
    out_.push_back(static_cast<char>(value));
    return *this;
  }
  // An array: its length is filled in by end().
  Body& begin(std::size_t elementAlignment) {
    u32(0);
    // Taken after u32() has padded, so it points at the length field itself, wherever the padding
    // put it.
    starts_.push_back(out_.size() - 4);
    pad(elementAlignment);
    // Noted after the padding, because an array's length does not count the bytes between the
    // length field and the first element.
    elements_.push_back(out_.size());
    return *this;
  }
  // Closes the innermost open array by writing its length over the zero left by begin(). For
  // strings({"Name"}) that is 4 + 4 + 1 = 9. Calling it without an open array would read from
  // empty vectors.
  Body& end() {
    const auto length = static_cast<std::uint32_t>(out_.size() - elements_.back());
    for (int i = 0; i < 4; ++i) out_[starts_.back() + static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xff);
    starts_.pop_back();
    elements_.pop_back();
    return *this;
  }
  // A dict entry's key and the variant's signature.
  Body& entry(std::string_view key, std::string_view type) { return pad(8).str(key).sig(type); }
  Body& strings(std::initializer_list<std::string_view> items) {
    begin(4);
    for (const std::string_view item : items) str(item);
    return end();
  }
  DbusReader reader() const { return DbusReader(out_, false, 0, out_.size()); }

 private:
  std::string out_;
  // Offsets of the length fields of arrays still open, innermost last; elements_ grows and shrinks
  // in step with it.
  std::vector<std::size_t> starts_;
  std::vector<std::size_t> elements_;
};

constexpr std::string_view kDevice = "/org/bluez/hci0/dev_C0_11_22_33_44_10";
constexpr std::string_view kService = "/org/bluez/hci0/dev_C0_11_22_33_44_10/service000a";
constexpr std::string_view kWrite = "/org/bluez/hci0/dev_C0_11_22_33_44_10/service000a/char000b";

TEST(LeObjects, ManagedObjectsWithDevicesAndGattObjects) {
  Body body;
  // Three levels of arrays follow: objects, the interfaces of each, and the properties of each
  // interface. All hold dict entries, hence the alignment of 8 at every level, and each level
  // needs its own end().
  body.begin(8);
  body.pad(8).str("/org/bluez/hci0").begin(8);
  body.pad(8).str("org.bluez.Adapter1").begin(8).entry("Address", "s").str("00:01:02:03:04:05");
  body.entry("Powered", "b").u32(1).end();
  body.end();
  body.pad(8).str(kDevice).begin(8);
  body.pad(8).str("org.bluez.Device1").begin(8);
  body.entry("Address", "s").str("C0:11:22:33:44:10").entry("AddressType", "s").str("random");
  // RSSI is a signed 16-bit value: -58 is written as 0xffc6, and the reader must bring back the
  // sign.
  body.entry("RSSI", "n").u16(static_cast<std::uint16_t>(-58)).entry("Connected", "b").u32(0);
  body.entry("UUIDs", "as").strings({"000018f0-0000-1000-8000-00805f9b34fb"});
  body.entry("Adapter", "o").str("/org/bluez/hci0").end();
  body.end();
  body.pad(8).str(kService).begin(8);
  body.pad(8).str("org.bluez.GattService1").begin(8).entry("UUID", "s").str("000018f0-0000-1000-8000-00805f9b34fb");
  body.entry("Device", "o").str(kDevice).entry("Primary", "b").u32(1).end();
  body.end();
  body.pad(8).str(kWrite).begin(8);
  body.pad(8).str("org.bluez.GattCharacteristic1").begin(8);
  body.entry("UUID", "s").str("00002af1-0000-1000-8000-00805f9b34fb").entry("Service", "o").str(kService);
  body.entry("Flags", "as").strings({"write", "write-without-response"});
  body.entry("MTU", "q").u16(185).end();
  body.end();
  body.end();

  const LeObjects objects = readLeObjects(body.reader());
  ASSERT_EQ(objects.adapters.size(), 1u);
  EXPECT_EQ(objects.adapters[0].powered, true);
  ASSERT_EQ(objects.devices.size(), 1u);
  const LeDeviceProperties& device = objects.devices[0].second;
  EXPECT_EQ(objects.devices[0].first, kDevice);
  EXPECT_EQ(device.address, "C0:11:22:33:44:10");
  EXPECT_EQ(device.addressType, "random");
  EXPECT_EQ(device.rssi, -58);
  EXPECT_EQ(device.connected, false);
  // The body sends Connected as 0 but has no ServicesResolved at all.
  EXPECT_FALSE(device.servicesResolved);
  EXPECT_FALSE(device.deviceClass);
  EXPECT_EQ(device.adapterPath, "/org/bluez/hci0");
  ASSERT_TRUE(device.uuids);
  EXPECT_EQ(*device.uuids, std::vector<std::string>{"000018f0-0000-1000-8000-00805f9b34fb"});
  ASSERT_EQ(objects.services.size(), 1u);
  EXPECT_EQ(objects.services[0].devicePath, kDevice);
  ASSERT_EQ(objects.characteristics.size(), 1u);
  EXPECT_EQ(objects.characteristics[0].servicePath, kService);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(objects.characteristics[0].flags, (std::vector<std::string>{"write", "write-without-response"}));
  EXPECT_EQ(objects.characteristics[0].mtu, 185);
}

TEST(LeObjects, ANotifiedValueAndDeviceChanges) {
  Body value;
  // The first end() closes the byte array, the second the dict of changed properties.
  value.str("org.bluez.GattCharacteristic1").begin(8).entry("Value", "ay").begin(1).byte(0x12).byte(0).end().end();
  // The signal ends with a list of invalidated property names, which must be there even when
  // empty.
  value.strings({});
  const std::optional<ChangedProperties> notified = readPropertiesChanged(value.reader());
  ASSERT_TRUE(notified);
  EXPECT_EQ(notified->interface, "org.bluez.GattCharacteristic1");
  // The explicit length keeps the zero byte, at which a plain literal would stop.
  EXPECT_EQ(notified->value, std::string("\x12\0", 2));

  Body device;
  device.str("org.bluez.Device1").begin(8).entry("Connected", "b").u32(0).entry("ServicesResolved", "b").u32(0);
  device.entry("RSSI", "n").u16(static_cast<std::uint16_t>(-90)).end().strings({"Name"});
  const std::optional<ChangedProperties> changed = readPropertiesChanged(device.reader());
  ASSERT_TRUE(changed);
  EXPECT_FALSE(changed->value);
  EXPECT_EQ(changed->device.connected, false);
  EXPECT_EQ(changed->device.rssi, -90);

  LeDeviceProperties held;
  held.name = "LE Printer";
  held.connected = true;
  // Only what the change carried replaces held values: Connected turns false, while the name stays
  // although the signal listed Name as invalidated.
  merge(held, changed->device);
  EXPECT_EQ(held.name, "LE Printer");
  EXPECT_EQ(held.connected, false);
  EXPECT_EQ(held.servicesResolved, false);

  // A value of the wrong type is passed over, the change kept.
  Body wrong;
  wrong.str("org.bluez.GattCharacteristic1").begin(8).entry("Value", "s").str("x").end().strings({});
  const std::optional<ChangedProperties> passed = readPropertiesChanged(wrong.reader());
  ASSERT_TRUE(passed);
  EXPECT_FALSE(passed->value);
}

TEST(LeObjects, InterfacesRemovedNamesTheDevice) {
  Body removed;
  // Device1 comes second, so the whole list has to be searched.
  removed.str(kDevice).strings({"org.freedesktop.DBus.Properties", "org.bluez.Device1"});
  const std::optional<RemovedInterfaces> read = readInterfacesRemoved(removed.reader());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->path, kDevice);
  EXPECT_TRUE(read->device);
  Body gattOnly;
  gattOnly.str(kService).strings({"org.bluez.GattService1"});
  // The path lies below the device's, but only a service interface went away, so the device itself
  // does not count as removed.
  EXPECT_FALSE(readInterfacesRemoved(gattOnly.reader())->device);
}

TEST(DbusErrorStatus, EveryRowOfTheTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"org.bluez.Error.NotPermitted", "0xe00002c1"},
      {"org.bluez.Error.NotAuthorized", "0xe00002c1"},
      {"org.freedesktop.DBus.Error.AccessDenied", "0xe00002c1"},
      {"org.bluez.Error.NotSupported", "0xe00002c7"},
      {"org.freedesktop.DBus.Error.UnknownMethod", "0xe00002c7"},
      {"org.bluez.Error.InProgress", "0xe00002d5"},
      {"org.bluez.Error.NotReady", "0xe00002d7"},
      {"org.bluez.Error.DoesNotExist", "0xe00002c0"},
      {"org.freedesktop.DBus.Error.UnknownObject", "0xe00002c0"},
      {"org.bluez.Error.NotConnected", "0xe00002cd"},
      {"org.bluez.Error.InvalidArguments", "0xe00002c2"},
      {"org.bluez.Error.InvalidValueLength", "0xe00002c2"},
      {"org.bluez.Error.InvalidOffset", "0xe00002c2"},
      {"org.freedesktop.DBus.Error.NoReply", "0xe00002d6"},
      {"org.freedesktop.DBus.Error.Timeout", "0xe00002d6"},
      {"org.bluez.Error.Failed", "0xe00002bc"},
      {"org.bluez.Error.AlreadyExists", "0xe00002bc"},
      {"", "0xe00002bc"},
  };
  // Compared as hex text so that a failure prints the code in the form used in the table; the name
  // tells which row failed.
  for (const auto& [name, status] : cases) EXPECT_EQ(hex(statusForDbusError(name)), status) << name;
}

}  // namespace
}  // namespace vexlo::bluez
