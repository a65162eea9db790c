// bluetoothd's record cache: the key file's ServiceRecords section, and the
// files found under the adapter's and the device's addresses: only a small
// regular file, opened without waiting and without following a link, in a
// folder opened once per adapter.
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
#include "bluetooth/sdp/record.h"
#include "sdp_fixtures.h"

namespace vexlo::bluez {
namespace {

namespace testing = sdp::testing;

const sdp::Uuid128 kSerialPort = sdp::uuidFromShort(0x1101);

std::string compactHex(std::string_view spaced) {
  std::string hex;
  for (const char c : spaced) {
    if (c != ' ') hex += c;
  }
  return hex;
}

TEST(RecordCache, ReadsTheServiceRecordsSectionInFileOrder) {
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
    std::string storage = (std::filesystem::temp_directory_path() / "vexlo-storage-XXXXXX").string();
    if (::mkdtemp(storage.data()) == nullptr) throw std::runtime_error("mkdtemp");
    storage_ = storage;
    std::filesystem::create_directories(folder());
  }
  ~CacheFolder() { std::filesystem::remove_all(storage_); }
  CacheFolder(const CacheFolder&) = delete;
  CacheFolder& operator=(const CacheFolder&) = delete;

  std::string storage() const { return storage_.string(); }
  std::filesystem::path folder() const { return storage_ / "00:01:02:03:04:05" / "cache"; }

 private:
  std::filesystem::path storage_;
};

const address::DeviceAddress kAdapter{{0x00, 0x01, 0x02, 0x03, 0x04, 0x05}};
const address::DeviceAddress kDevice{{0x66, 0x22, 0x7d, 0xa1, 0xb2, 0xc3}};
constexpr const char* kDeviceFile = "66:22:7D:A1:B2:C3";

// A cache file with the serial-port record (channel 3), padded with comment
// lines to exactly `size` bytes.
std::string cacheFileOfSize(std::size_t size) {
  std::string text = "[ServiceRecords]\n0x00010005=" + compactHex(testing::kSerialPortRecord) + "\n";
  while (text.size() < size) {
    const std::size_t room = size - text.size();
    text += room == 1 ? std::string("\n") : "#" + std::string(std::min<std::size_t>(room - 2, 1000), '.') + "\n";
  }
  return text;
}

TEST(RecordCache, EachAdapterFolderOpenedOnceAndDevicesReadInIt) {
  const address::DeviceAddress otherAdapter{{0x00, 0x01, 0x02, 0x03, 0x04, 0x06}};
  const address::DeviceAddress otherDevice{{0x66, 0x22, 0x7d, 0xa1, 0xb2, 0xc4}};
  const CacheFolder storage;
  std::ofstream(storage.folder() / kDeviceFile) << cacheFileOfSize(0);
  std::vector<std::string> opened;
  RecordCache cache(storage.storage(), [&opened](const std::string& path) {
    opened.push_back(path);
    return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  });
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
    const CacheFolder storage;
    const std::filesystem::path path = storage.folder() / kDeviceFile;
    const std::filesystem::path beside = storage.folder() / "beside";
    switch (c.put) {
      case Put::File: std::ofstream(path) << cacheFileOfSize(c.size); break;
      case Put::LinkToFile:
        std::ofstream(beside) << cacheFileOfSize(c.size);
        std::filesystem::create_symlink(beside, path);
        break;
      case Put::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
      case Put::Folder: std::filesystem::create_directory(path); break;
    }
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
      EXPECT_EQ(records, std::nullopt);
    }
  }
}

}  // namespace
}  // namespace vexlo::bluez
