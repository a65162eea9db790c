// The SDP records bluetoothd keeps for a device it has seen, in its storage
// file <storage>/<adapter>/cache/<device>, section [ServiceRecords], one
// "0xHANDLE=HEX" line per record with the record's data element in hex.
// The files are readable by root only; for anyone else there are none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/address/device_address.h"
#include "bluetooth/sdp/record.h"

namespace vexlo::bluez {

inline constexpr std::string_view kBluetoothStorage = "/var/lib/bluetooth";

// The records in the text of a cache file, in the file's order. A line that
// does not hold one well-formed record is left out; a file without the
// section holds no records (an empty list, not nothing).
std::vector<sdp::Record> parseCachedRecords(std::string_view fileText);

std::string cacheFilePath(std::string_view storage, const address::DeviceAddress& adapter, const address::DeviceAddress& device);

// The records of the file, or nothing when it cannot be read.
std::optional<std::vector<sdp::Record>> readCachedRecords(const std::string& path);

}  // namespace vexlo::bluez
