// The devices Windows remembers: the paired list, and one device by address.
//
// Both read what the system already holds; neither starts an inquiry, so
// neither reaches a device over the air.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/address/device_address.h"
#include "bluetooth/windows/bluetooth_api.h"

namespace vexlo::windows {

// One device as the system describes it, taken once.
struct DeviceFacts {
  address::DeviceAddress address;
  std::string name;  // UTF-8; empty when the system holds none
  std::uint32_t deviceClass = 0;
  bool connected = false;
  // Paired in Settings: the system remembers the device or holds a link key
  // for it. A device that was only seen by an inquiry is neither.
  bool paired = false;
};

DeviceFacts describeDevice(const BLUETOOTH_DEVICE_INFO& info);

// The remembered and authenticated devices of all radios, in the system's
// order. Connected devices the system knows nothing else about are left out.
std::vector<DeviceFacts> findPairedDevices(const BluetoothApi& api);

// What the radio knows about the address, or nothing when it knows nothing.
std::optional<DeviceFacts> lookUpDevice(const BluetoothApi& api, HANDLE radio, const address::DeviceAddress& address);

}  // namespace vexlo::windows
