// The Bluetooth calls of bthprops.cpl, loaded when the tool starts rather
// than imported by the executable.
//
// A load-time import would let Windows refuse to start the tool on a system
// that lacks the file (a server installation without the Bluetooth
// feature), and the caller would get no result line at all. Loaded at run
// time, a missing file is simply a system without Bluetooth.
#pragma once

#include <optional>

#include "bluetooth/windows/win32_headers.h"

namespace vexlo::windows {

struct BluetoothApi {
  decltype(&::BluetoothFindFirstRadio) findFirstRadio = nullptr;
  decltype(&::BluetoothFindRadioClose) findRadioClose = nullptr;
  decltype(&::BluetoothFindFirstDevice) findFirstDevice = nullptr;
  decltype(&::BluetoothFindNextDevice) findNextDevice = nullptr;
  decltype(&::BluetoothFindDeviceClose) findDeviceClose = nullptr;
  decltype(&::BluetoothGetDeviceInfo) getDeviceInfo = nullptr;
};

// Every call above, or nothing when the file or any one of them is missing.
// The library stays loaded until the process ends.
std::optional<BluetoothApi> loadBluetoothApi();

}  // namespace vexlo::windows
