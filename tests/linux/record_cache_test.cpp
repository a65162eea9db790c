// bluetoothd's record cache: the key file's ServiceRecords section, and the
// file found under the adapter's and the device's addresses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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

TEST(RecordCache, FileUnderTheAdapterAndDeviceAddresses) {
  const address::DeviceAddress adapter{{0x00, 0x01, 0x02, 0x03, 0x04, 0x05}};
  const address::DeviceAddress device{{0x66, 0x22, 0x7d, 0xa1, 0xb2, 0xc3}};
  EXPECT_EQ(cacheFilePath(kBluetoothStorage, adapter, device),
            "/var/lib/bluetooth/00:01:02:03:04:05/cache/66:22:7D:A1:B2:C3");

  std::string folder = (std::filesystem::temp_directory_path() / "vexlo-cache-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string path = folder + "/record";
  EXPECT_EQ(readCachedRecords(path), std::nullopt);  // no file: nothing, not an empty list
  {
    std::ofstream out(path);
    out << "[ServiceRecords]\n0x00010005=" << compactHex(testing::kSerialPortRecord) << "\n";
  }
  const auto records = readCachedRecords(path);
  std::remove(path.c_str());
  ::rmdir(folder.c_str());
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ(sdp::rfcommChannel((*records)[0]), std::optional<std::uint8_t>(3));
}

TEST(RecordCache, EachAdapterFolderOpenedOnceAndDevicesReadInIt) {
  const address::DeviceAddress adapter{{0x00, 0x01, 0x02, 0x03, 0x04, 0x05}};
  const address::DeviceAddress otherAdapter{{0x00, 0x01, 0x02, 0x03, 0x04, 0x06}};
  const address::DeviceAddress device{{0x66, 0x22, 0x7d, 0xa1, 0xb2, 0xc3}};
  const address::DeviceAddress otherDevice{{0x66, 0x22, 0x7d, 0xa1, 0xb2, 0xc4}};
  std::string storage = (std::filesystem::temp_directory_path() / "vexlo-storage-XXXXXX").string();
  ASSERT_NE(::mkdtemp(storage.data()), nullptr);
  const std::filesystem::path folder = std::filesystem::path(storage) / "00:01:02:03:04:05" / "cache";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "66:22:7D:A1:B2:C3") << "[ServiceRecords]\n0x00010005="
                                               << compactHex(testing::kSerialPortRecord) << "\n";
  RecordCache cache(storage);
  const auto records = cache.records(adapter, device);
  const auto missingDevice = cache.records(adapter, otherDevice);
  const auto missingAdapter = cache.records(otherAdapter, device);
  std::filesystem::remove_all(storage);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ(sdp::rfcommChannel((*records)[0]), std::optional<std::uint8_t>(3));
  EXPECT_EQ(missingDevice, std::nullopt);
  EXPECT_EQ(missingAdapter, std::nullopt);
}

}  // namespace
}  // namespace vexlo::bluez
