// The operations a device, its records and its channel offer, by the names
// the world file's "costMs" and the trace use: the method names of the
// platform interface.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "bluetooth/sim/virtual_time.h"

namespace vexlo::sim {

enum class DeviceOperation : std::size_t {
  name,
  addressString,
  isPaired,
  isConnected,
  deviceClassMajor,
  deviceClassMinor,
  getServiceRecordForUUID,
  services,
  getRFCOMMChannelID,
  performSDPQuery,
  openConnection,
  closeConnection,
  openRFCOMMChannelSync,
  isOpen,
  getMTU,
  writeSync,
  closeChannel,
};

inline constexpr std::size_t kDeviceOperationCount = 17;

inline constexpr std::array<std::string_view, kDeviceOperationCount> kDeviceOperationNames = {
    "name",
    "addressString",
    "isPaired",
    "isConnected",
    "deviceClassMajor",
    "deviceClassMinor",
    "getServiceRecordForUUID",
    "services",
    "getRFCOMMChannelID",
    "performSDPQuery",
    "openConnection",
    "closeConnection",
    "openRFCOMMChannelSync",
    "isOpen",
    "getMTU",
    "writeSync",
    "closeChannel",
};

constexpr std::string_view operationName(DeviceOperation operation) {
  return kDeviceOperationNames[static_cast<std::size_t>(operation)];
}

// The operation with that name, or nothing.
std::optional<DeviceOperation> operationNamed(std::string_view name);

// The virtual time each operation of one device costs; 0 unless the world
// says otherwise.
class OperationCosts {
 public:
  Duration of(DeviceOperation operation) const { return costs_[static_cast<std::size_t>(operation)]; }
  void set(DeviceOperation operation, Duration cost) { costs_[static_cast<std::size_t>(operation)] = cost; }

 private:
  std::array<Duration, kDeviceOperationCount> costs_{};
};

}  // namespace vexlo::sim
