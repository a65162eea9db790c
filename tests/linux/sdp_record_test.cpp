// Reading SDP data elements and records from bytes that may be hostile, and
// the two facts the tool takes from a record.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bluetooth/bluez/record_cache.h"
#include "bluetooth/sdp/data_element.h"
#include "bluetooth/sdp/record.h"
#include "hex_bytes.h"

namespace vexlo::bluez {
namespace {

using testing::hexBytes;

// Tests the path from raw SDP bytes to the two facts taken from a record: its RFCOMM channel and
// whether it lists a service class. Bytes become a DataElement, an element becomes a Record, and
// rfcommChannel and hasServiceClass are asked about that. The later tests feed the same records
// through bluetoothd's cache, first as the text of a key file, then as files on disk looked up by
// adapter and device address. CacheFolder gives such a test its own temporary storage tree, whose
// folder and file names must match kAdapter and kDevice.
const sdp::Uuid128 kSerialPort = sdp::uuidFromShort(0x1101);

std::vector<std::uint8_t> text(std::string_view s) { return {s.begin(), s.end()}; }

TEST(SdpDataElement, ReadsEveryType) {
  struct Case {
    // Rows may leave off trailing fields; the defaults then state that the parser leaves those
    // members zero or empty.
    std::string hex;
    sdp::ElementType type;
    std::uint64_t value = 0;
    // Width in bytes for integers and 1 for booleans; texts, URLs and sequences leave it 0.
    std::uint8_t size = 0;
    std::vector<std::uint8_t> bytes = {};
    // Counts direct members only.
    std::size_t children = 0;
  };
  // The first byte holds the type in its top five bits and a size index in the low three. 0x09 is
  // type 1, index 1: an unsigned integer of 2 bytes. Indexes 5, 6 and 7 mean that a length of 1, 2
  // or 4 bytes follows, so 0x35 and 0x36 both start a sequence. A 16-byte integer does not fit
  // value and goes to bytes, signed values keep their raw bits (0x80, not -128), and any nonzero
  // boolean, here 05, reads as 1.
  const Case cases[] = {
      {"00", sdp::ElementType::Nil},
      {"08 ff", sdp::ElementType::UnsignedInt, 0xff, 1},
      {"09 12 34", sdp::ElementType::UnsignedInt, 0x1234, 2},
      {"0a 00 01 00 05", sdp::ElementType::UnsignedInt, 0x00010005, 4},
      {"0b 01 02 03 04 05 06 07 08", sdp::ElementType::UnsignedInt, 0x0102030405060708, 8},
      {"0c 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f", sdp::ElementType::UnsignedInt, 0, 16,
       hexBytes("00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f")},
      {"10 80", sdp::ElementType::SignedInt, 0x80, 1},
      {"13 ff ff ff ff ff ff ff fe", sdp::ElementType::SignedInt, 0xfffffffffffffffe, 8},
      {"25 03 41 42 43", sdp::ElementType::Text, 0, 0, text("ABC")},
      {"26 00 02 41 42", sdp::ElementType::Text, 0, 0, text("AB")},
      {"27 00 00 00 01 41", sdp::ElementType::Text, 0, 0, text("A")},
      {"25 00", sdp::ElementType::Text},
      {"28 00", sdp::ElementType::Boolean, 0, 1},
      {"28 05", sdp::ElementType::Boolean, 1, 1},
      {"35 00", sdp::ElementType::Sequence},
      {"35 04 08 01 28 01", sdp::ElementType::Sequence, 0, 0, {}, 2},
      {"36 00 02 08 01", sdp::ElementType::Sequence, 0, 0, {}, 1},
      {"3d 02 08 01", sdp::ElementType::Alternative, 0, 0, {}, 1},
      {"45 01 61", sdp::ElementType::Url, 0, 0, text("a")},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes = hexBytes(c.hex);
    std::size_t consumed = 0;
    const std::optional<sdp::DataElement> element = sdp::parseDataElement(bytes, &consumed);
    // Stops the test here on failure, since the checks below dereference the element.
    ASSERT_TRUE(element) << c.hex;
    EXPECT_EQ(consumed, bytes.size()) << c.hex;
    EXPECT_EQ(element->type, c.type) << c.hex;
    EXPECT_EQ(element->value, c.value) << c.hex;
    EXPECT_EQ(element->size, c.size) << c.hex;
    EXPECT_EQ(element->bytes, c.bytes) << c.hex;
    EXPECT_EQ(element->children.size(), c.children) << c.hex;
  }
}

TEST(SdpDataElement, UuidsOfEverySizeCompareEqual) {
  // The 16-bit and 32-bit forms stand for the Bluetooth base UUID with their value in its first
  // four bytes, so 0x1101 equals the 128-bit form spelled out last.
  for (const char* hex : {"19 11 01", "1a 00 00 11 01", "1c 00 00 11 01 00 00 10 00 80 00 00 80 5f 9b 34 fb"}) {
    const std::optional<sdp::DataElement> element = sdp::parseWholeDataElement(hexBytes(hex));
    ASSERT_TRUE(element) << hex;
    EXPECT_TRUE(sdp::isUuid(*element, kSerialPort)) << hex;
  }
  // Another base: the same first four bytes do not make it the same UUID.
  const auto vendor = sdp::parseWholeDataElement(hexBytes("1c 00 00 11 01 00 00 10 00 80 00 00 80 5f 9b 34 fc"));
  ASSERT_TRUE(vendor);
  EXPECT_FALSE(sdp::isUuid(*vendor, kSerialPort));
}

// Builds `depth` sequences, each holding the next, around an empty one.
std::vector<std::uint8_t> nested(int depth) {
  // Depth 1 is this empty sequence alone, which is why the loop starts at 1.
  std::vector<std::uint8_t> bytes = {0x35, 0x00};
  for (int i = 1; i < depth; ++i) {
    // A two-byte length, high byte first, because the content soon outgrows 255 bytes. Each level
    // adds three bytes: depth 5000 makes 2 + 4999 * 3 = 14999, still well below the 65535 this
    // form can state.
    std::vector<std::uint8_t> outer = {0x36, static_cast<std::uint8_t>(bytes.size() >> 8),
                                       static_cast<std::uint8_t>(bytes.size())};
    outer.insert(outer.end(), bytes.begin(), bytes.end());
    bytes = std::move(outer);
  }
  return bytes;
}

TEST(SdpDataElement, RefusesMalformedBytes) {
  // Most rows declare more bytes than they have or use a size index their type does not allow. In
  // "35 02 09 00 01" the missing byte does exist in the input but lies outside the sequence, so a
  // member must be bounded by its parent and not by the whole input.
  const char* const cases[] = {
      "",                          // nothing
      "08",                        // UINT8 without its byte
      "0b 01 02 03",               // UINT64 cut short
      "0d 01",                     // integer with a length index
      "01",                        // nil with a size
      "18 00",                     // 1-byte UUID
      "1b 00 00 00 00 00 00 00 00",  // 8-byte UUID
      "1c 00 01",                  // 128-bit UUID cut short
      "20 41",                     // text without a length
      "25 05 41 42",               // text longer than what is left
      "27 ff ff ff ff 41",         // a 4-byte length far beyond the bytes
      "26 00",                     // a 2-byte length cut short
      "29 00",                     // boolean with a size
      "28",                        // boolean without its byte
      "48 00",                     // type 9: reserved
      "f8",                        // type 31: reserved
      "35 03 08 01",               // sequence longer than what is left
      "35 02 09 00 01",            // a member reaching past its sequence
      "35 03 08 01 48",            // a bad member
  };
  for (const char* hex : cases) {
    std::size_t consumed = 0;
    EXPECT_FALSE(sdp::parseDataElement(hexBytes(hex), &consumed)) << hex;
  }
}

TEST(SdpDataElement, WholeMeansNothingAfterIt) {
  const std::vector<std::uint8_t> bytes = hexBytes("08 01 ff");
  std::size_t consumed = 0;
  ASSERT_TRUE(sdp::parseDataElement(bytes, &consumed));
  EXPECT_EQ(consumed, 2u);
  // The same bytes are refused here only because ff is left over after the two-byte element.
  EXPECT_FALSE(sdp::parseWholeDataElement(bytes));
}

TEST(SdpDataElement, NestingIsLimited) {
  // The outermost sequence and sdp::kMaxElementNesting levels inside it.
  EXPECT_TRUE(sdp::parseWholeDataElement(nested(sdp::kMaxElementNesting + 1)));
  // One level deeper than the last accepted depth, which pins the limit exactly.
  EXPECT_FALSE(sdp::parseWholeDataElement(nested(sdp::kMaxElementNesting + 2)));
  // All lengths in these bytes are correct, so depth is the only ground for refusing them; the
  // parser must say no rather than run out of stack.
  EXPECT_FALSE(sdp::parseWholeDataElement(nested(5000)));
}

TEST(SdpRecord, ChannelAndServiceClass) {
  struct Case {
    const char* name;
    std::string record;
    // Empty when no channel could be read, which differs from a channel of 0.
    std::optional<std::uint8_t> channel;
    bool serialPort;
  };
  // A record is a sequence of attribute ID and value pairs: 09 00 01 introduces the service
  // classes, 09 00 04 the protocol descriptors. The channel is the 8-bit integer right after the
  // RFCOMM UUID 19 00 03, so 08 09 gives channel 9; a 16-bit value or one placed before the UUID
  // gives none. With alternatives the search goes on past a list without RFCOMM, and channel 0 is
  // handed on as it is, without a range check.
  const Case cases[] = {
      {"Serial Port record", std::string(testing::kSerialPortRecord), 3, true},
      {"PnP record", std::string(testing::kPnpRecord), std::nullopt, false},
      {"class in 128-bit form, channel 9",
       "35 2d 09 00 01 35 11 1c 00 00 11 01 00 00 10 00 80 00 00 80 5f 9b 34 fb"
       " 09 00 04 35 0c 35 03 19 01 00 35 05 19 00 03 08 09 09 01 00 25 01 50",
       9, true},
      {"class in 32-bit form among others", "35 0d 09 00 01 35 08 19 12 00 1a 00 00 11 01", std::nullopt, true},
      {"classes as an alternative", "35 0b 09 00 01 3d 06 19 12 00 19 11 01", std::nullopt, true},
      {"channel as a 16-bit value", "35 12 09 00 04 35 0d 35 03 19 01 00 35 06 19 00 03 09 00 03", std::nullopt,
       false},
      {"RFCOMM without a channel", "35 0f 09 00 04 35 0a 35 03 19 01 00 35 03 19 00 03", std::nullopt, false},
      {"channel before the RFCOMM UUID", "35 0c 09 00 04 35 07 35 05 08 04 19 00 03", std::nullopt, false},
      {"descriptor lists as an alternative, the second with RFCOMM 6",
       "35 1a 09 00 04 3d 15 35 05 35 03 19 01 00 35 0c 35 03 19 01 00 35 05 19 00 03 08 06", 6, false},
      {"RFCOMM channel 0", "35 11 09 00 04 35 0c 35 03 19 01 00 35 05 19 00 03 08 00", 0, false},
      {"no attributes", "35 00", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const std::optional<sdp::DataElement> element = sdp::parseWholeDataElement(hexBytes(c.record));
    ASSERT_TRUE(element) << c.name;
    const std::optional<sdp::Record> record = sdp::recordFromElement(*element);
    ASSERT_TRUE(record) << c.name;
    EXPECT_EQ(sdp::rfcommChannel(*record), c.channel) << c.name;
    EXPECT_EQ(sdp::hasServiceClass(*record, kSerialPort), c.serialPort) << c.name;
  }
}

TEST(SdpRecord, OnlyAttributePairsMakeARecord) {
  // Each row is a well-formed element, so it is recordFromElement that has to refuse it: IDs must
  // be 16-bit unsigned integers, each followed by a value.
  const char* const cases[] = {
      "08 01",                    // not a sequence
      "35 03 09 00 01",           // an ID without a value
      "35 05 0a 00 00 00 01",     // a 32-bit ID
      "35 04 08 01 08 02",        // an 8-bit ID
      "35 05 19 00 01 08 01",     // a UUID as ID
  };
  for (const char* hex : cases) {
    const std::optional<sdp::DataElement> element = sdp::parseWholeDataElement(hexBytes(hex));
    EXPECT_FALSE(element && sdp::recordFromElement(*element)) << hex;
  }
  // Several records in one answer, in order.
  const auto records = sdp::parseAttributeLists(testing::twoRecordLists());
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  EXPECT_TRUE(sdp::hasServiceClass((*records)[0], kSerialPort));
  EXPECT_FALSE(sdp::hasServiceClass((*records)[1], kSerialPort));
}

// The fixtures are spaced for reading, while a cache line with a blank inside its hex is left out,
// so the blanks must go first.
std::string compactHex(std::string_view spaced) {
  std::string hex;
  for (const char c : spaced) {
    if (c != ' ') hex += c;
  }
  return hex;
}

TEST(RecordCache, ReadsTheServiceRecordsSectionInFileOrder) {
  // Only lines between [ServiceRecords] and the next section count; the valid records placed
  // before and after it would raise the count if they were read. The PnP line, handle 0x00010006,
  // stands before 0x00010005, so the result shows file order and not handle order. It also ends in
  // CRLF, which must not spoil its hex.
  const std::string file = "[General]\n"
                           "Name=Counter\n"
                           "0x00010009=" + compactHex(testing::kSerialPortRecord) + "\n"  // another section
                           "\n"
                           "[ServiceRecords]\n"
                           "# a key file may hold comments\n"
                           "0x00010006=" + compactHex(testing::kPnpRecord) + "\r\n"
                           "0x00010007=3539\n"            // cut short: left out
                           "0x00010008=35 00\n"           // a blank inside: left out
                           "0x0001000b=zz\n"              // not hex: left out
                           "0x0001000c=350\n"             // odd length: left out
                           "0x00010005 = " + compactHex(testing::kSerialPortRecord) + "\n"  // blanks around "="
                           "[Attributes]\n"
                           "0x0001=" + compactHex(testing::kSerialPortRecord) + "\n";
  const std::vector<sdp::Record> records = parseCachedRecords(file);
  // Four of the section's six records are damaged; each is dropped by itself without ending the
  // read.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_FALSE(sdp::hasServiceClass(records[0], kSerialPort));
  EXPECT_EQ(sdp::rfcommChannel(records[0]), std::nullopt);
  EXPECT_TRUE(sdp::hasServiceClass(records[1], kSerialPort));
  EXPECT_EQ(sdp::rfcommChannel(records[1]), std::optional<std::uint8_t>(3));
  // A device bluetoothd has seen but not browsed: no records, yet a list.
  EXPECT_TRUE(parseCachedRecords("[General]\nName=x\n").empty());
}

// A private storage folder with one adapter's cache folder in it, removed
// with the fixture.
class CacheFolder {
 public:
  CacheFolder() {
    // mkdtemp replaces the six X characters in place, so it needs a writable string that ends in
    // them.
    std::string storage = (std::filesystem::temp_directory_path() / "vexlo-storage-XXXXXX").string();
    if (::mkdtemp(storage.data()) == nullptr) throw std::runtime_error("mkdtemp");
    // Must be set before folder() is called, which builds on it.
    storage_ = storage;
    std::filesystem::create_directories(folder());
  }
  ~CacheFolder() { std::filesystem::remove_all(storage_); }
  // A copy would remove the same tree in its destructor while the other object still uses it.
  CacheFolder(const CacheFolder&) = delete;
  CacheFolder& operator=(const CacheFolder&) = delete;

  std::string storage() const { return storage_.string(); }
  // The folder name is kAdapter written out; change both together.
  std::filesystem::path folder() const { return storage_ / "00:01:02:03:04:05" / "cache"; }

 private:
  std::filesystem::path storage_;
};

const address::DeviceAddress kAdapter{{0x00, 0x01, 0x02, 0x03, 0x04, 0x05}};
const address::DeviceAddress kDevice{{0x66, 0x22, 0x7d, 0xa1, 0xb2, 0xc3}};
// kDevice as bluetoothd names the file: upper-case hex with colons.
constexpr const char* kDeviceFile = "66:22:7D:A1:B2:C3";

// A cache file with the serial-port record (channel 3), padded with comment
// lines to exactly `size` bytes.
std::string cacheFileOfSize(std::size_t size) {
  std::string text = "[ServiceRecords]\n0x00010005=" + compactHex(testing::kSerialPortRecord) + "\n";
  while (text.size() < size) {
    const std::size_t room = size - text.size();
    // A comment line takes at least two bytes, "#" and the newline, so a single missing byte is
    // filled with an empty line. Otherwise a line adds at most 1002 bytes and never more than
    // room: with 1003 missing, one full line leaves 1 for the last newline. A size below that of
    // the record itself returns the text unpadded.
    text += room == 1 ? std::string("\n") : "#" + std::string(std::min<std::size_t>(room - 2, 1000), '.') + "\n";
  }
  return text;
}

TEST(RecordCache, EachAdapterFolderOpenedOnceAndDevicesReadInIt) {
  const address::DeviceAddress otherAdapter{{0x00, 0x01, 0x02, 0x03, 0x04, 0x06}};
  const address::DeviceAddress otherDevice{{0x66, 0x22, 0x7d, 0xa1, 0xb2, 0xc4}};
  const CacheFolder storage;
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // cache reads it.
  std::ofstream(storage.folder() / kDeviceFile) << cacheFileOfSize(0);
  std::vector<std::string> opened;
  // Stands in for the cache's own way of opening folders and notes each path, so that the test can
  // count the opens.
  RecordCache cache(storage.storage(), [&opened](const std::string& path) {
    opened.push_back(path);
    // For the missing adapter this returns -1, and the cache has to remember that failure too.
    return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  });
  // Five lookups over two adapters: the repeats show that neither a found folder nor a missing one
  // is opened again, and that a missing device does not disturb later reads.
  const auto records = cache.records(kAdapter, kDevice);
  const auto missingDevice = cache.records(kAdapter, otherDevice);
  const auto again = cache.records(kAdapter, kDevice);
  const auto missingAdapter = cache.records(otherAdapter, kDevice);
  const auto missingAgain = cache.records(otherAdapter, otherDevice);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ(sdp::rfcommChannel((*records)[0]), std::optional<std::uint8_t>(3));
  EXPECT_EQ(missingDevice, std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), 1u);
  EXPECT_EQ(missingAdapter, std::nullopt);
  EXPECT_EQ(missingAgain, std::nullopt);
  // Once per adapter, the one that is missing too, under the storage path.
  EXPECT_EQ(opened, (std::vector<std::string>{storage.storage() + "/00:01:02:03:04:05/cache",
                                              storage.storage() + "/00:01:02:03:04:06/cache"}));
}

TEST(RecordCache, ReadsOnlyASmallRegularFileUnderTheName) {
  enum class Put { File, LinkToFile, Fifo, Folder };
  struct Case {
    const char* label;
    Put put;
    // Zero means the bare record without padding.
    std::size_t size;  // of the file, or of the file the link names
    bool read;
  };
  const Case cases[] = {
      {"a small file", Put::File, 0, true},
      {"a file of exactly 1 MiB", Put::File, 1024 * 1024, true},
      {"a file one byte over 1 MiB", Put::File, 1024 * 1024 + 1, false},
      {"a link to a small file", Put::LinkToFile, 0, false},
      // Opened blocking, the FIFO would hold the run until a writer came.
      {"a FIFO", Put::Fifo, 0, false},
      {"a folder", Put::Folder, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new folder for each case, as they all put something under the same name.
    const CacheFolder storage;
    const std::filesystem::path path = storage.folder() / kDeviceFile;
    const std::filesystem::path beside = storage.folder() / "beside";
    switch (c.put) {
      case Put::File: std::ofstream(path) << cacheFileOfSize(c.size); break;
      case Put::LinkToFile:
        // The target is a readable cache file in the same folder, so the link alone can be the
        // reason for refusing it.
        std::ofstream(beside) << cacheFileOfSize(c.size);
        std::filesystem::create_symlink(beside, path);
        break;
      case Put::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
      case Put::Folder: std::filesystem::create_directory(path); break;
    }
    // Makes sure the padding hit the size exactly; one byte off and the two rows around 1 MiB
    // would no longer test the limit.
    if (c.put == Put::File && c.size > 0) {
      ASSERT_EQ(std::filesystem::file_size(path), c.size);
    }
    RecordCache cache(storage.storage());
    const auto records = cache.records(kAdapter, kDevice);
    if (c.read) {
      ASSERT_TRUE(records);
      ASSERT_EQ(records->size(), 1u);
      EXPECT_EQ(sdp::rfcommChannel((*records)[0]), std::optional<std::uint8_t>(3));
    } else {
      // A refused file looks just like a missing one to the caller: no list at all, rather than an
      // empty list.
      EXPECT_EQ(records, std::nullopt);
    }
  }
}

}  // namespace
}  // namespace vexlo::bluez
