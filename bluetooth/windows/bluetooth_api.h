// The Bluetooth calls of bthprops.cpl, loaded when the tool starts rather
// than imported by the executable.
//
// A load-time import would let Windows refuse to start the tool on a system
// that lacks the file (a server installation without the Bluetooth
// feature), and the caller would get no result line at all. Loaded at run
// time, a missing file is simply a system without Bluetooth.
//
// The calls are reached through this table of pointers only, so that the
// tests can stand in for the system: several of the calls end the process
// under an emulator without Bluetooth.
#pragma once

#include <optional>

#include "bluetooth/platform.h"
#include "bluetooth/windows/win32_headers.h"

namespace vexlo::windows {

struct BluetoothApi {
  decltype(&::BluetoothFindFirstRadio) findFirstRadio = nullptr;
  decltype(&::BluetoothFindRadioClose) findRadioClose = nullptr;
  decltype(&::BluetoothIsConnectable) isConnectable = nullptr;
  decltype(&::BluetoothFindFirstDevice) findFirstDevice = nullptr;
  decltype(&::BluetoothFindNextDevice) findNextDevice = nullptr;
  decltype(&::BluetoothFindDeviceClose) findDeviceClose = nullptr;
  decltype(&::BluetoothGetDeviceInfo) getDeviceInfo = nullptr;
};

// Every call above, or why not: the file or one of its calls is missing.
struct BluetoothApiLoad {
  std::optional<BluetoothApi> api;
  // When api is empty: the step that failed, kStatusUnsupported and its
  // Win32 code ("LoadLibraryExW(bthprops.cpl)", "ERROR_MOD_NOT_FOUND 126").
  BluetoothUnavailable failure;
};

// The library stays loaded until the process ends.
BluetoothApiLoad loadBluetoothApi();

}  // namespace vexlo::windows
