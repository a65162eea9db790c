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
  // Paired as Windows' own settings show it: the system holds a link key
  // for the device (fAuthenticated). A device that is only remembered (seen
  // by an inquiry, or a pairing that never completed) is not paired.
  bool paired = false;
};

DeviceFacts describeDevice(const BLUETOOTH_DEVICE_INFO& info);

// The paired (authenticated) devices of all radios, in the system's order.
// Remembered or connected devices without a link key are left out.
std::vector<DeviceFacts> findPairedDevices(const BluetoothApi& api);

// What the radio knows about the address, or nothing when it knows nothing;
// then *error, when given, is the system's code (ERROR_NOT_FOUND for an
// address the radio has never met).
std::optional<DeviceFacts> lookUpDevice(const BluetoothApi& api, HANDLE radio, const address::DeviceAddress& address,
                                        DWORD* error = nullptr);

}  // namespace vexlo::windows
