// The SDP records bluetoothd keeps for a device it has seen, in its storage
// file <storage>/<adapter>/cache/<device>, section [ServiceRecords], one
// "0xHANDLE=HEX" line per record with the record's data element in hex.
// The files are readable by root only; for anyone else there are none.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/address/device_address.h"
#include "bluetooth/sdp/record.h"
#include "os/unique_fd.h"

namespace vexlo::bluez {

inline constexpr std::string_view kBluetoothStorage = "/var/lib/bluetooth";
// A cache file holds a few kilobytes; one larger than this is not
// bluetoothd's and is not read.
inline constexpr std::size_t kLargestCacheFile = std::size_t{1024} * 1024;

// The records in the text of a cache file, in the file's order. A line that
// does not hold one well-formed record is left out; a file without the
// section holds no records (an empty list, not nothing).
std::vector<sdp::Record> parseCachedRecords(std::string_view fileText);

// The cache as one run reads it: each adapter's cache folder is opened once
// and every device's file inside it, so that listing a thousand devices
// walks the storage path once per adapter, and a folder this process may
// not enter (anyone but root) costs one failed open in all.
//
// A device's file is read only when it is a regular file of at most
// kLargestCacheFile bytes, opened without following a symbolic link and
// without waiting (a FIFO put there would otherwise hold the run for ever).
// Whatever else stands under the name is read as no file.
class RecordCache {
 public:
  // Opens an adapter's cache folder, given its whole path: a descriptor, or
  // -1. The default opens it as a place to open files in (O_PATH); a test
  // can count the opens.
  using FolderOpener = std::function<int(const std::string& path)>;

  explicit RecordCache(std::string storage, FolderOpener openFolder = {});

  // The records of the device's file, or nothing when it cannot be read.
  std::optional<std::vector<sdp::Record>> records(const address::DeviceAddress& adapter,
                                                  const address::DeviceAddress& device);

 private:
  std::string storage_;
  FolderOpener openFolder_;
  // By adapter address text; an invalid descriptor for a folder that could
  // not be opened.
  std::map<std::string, os::UniqueFd, std::less<>> folders_;
};

}  // namespace vexlo::bluez
