// The SDP records bluetoothd keeps for a device it has seen, in its storage
// file <storage>/<adapter>/cache/<device>, section [ServiceRecords], one
// "0xHANDLE=HEX" line per record with the record's data element in hex.
// The files are readable by root only; for anyone else there are none.
#pragma once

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

// The records in the text of a cache file, in the file's order. A line that
// does not hold one well-formed record is left out; a file without the
// section holds no records (an empty list, not nothing).
std::vector<sdp::Record> parseCachedRecords(std::string_view fileText);

std::string cacheFilePath(std::string_view storage, const address::DeviceAddress& adapter, const address::DeviceAddress& device);

// The records of the file, or nothing when it cannot be read.
std::optional<std::vector<sdp::Record>> readCachedRecords(const std::string& path);

// The cache as one run reads it: each adapter's cache folder is opened once
// and every device's file inside it, so that listing a thousand devices
// walks the storage path once per adapter, and a folder this process may
// not enter (anyone but root) costs one failed open in all.
class RecordCache {
 public:
  explicit RecordCache(std::string storage) : storage_(std::move(storage)) {}

  // The records of the device's file, or nothing when it cannot be read.
  std::optional<std::vector<sdp::Record>> records(const address::DeviceAddress& adapter,
                                                  const address::DeviceAddress& device);

 private:
  std::string storage_;
  // By adapter address text; an invalid descriptor for a folder that could
  // not be opened.
  std::map<std::string, os::UniqueFd, std::less<>> folders_;
};

}  // namespace vexlo::bluez
