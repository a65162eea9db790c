#include "bluetooth/windows/device_search.h"

#include <cwchar>

#include "bluetooth/windows/bluetooth_address.h"
#include "os/windows/wide_text.h"

namespace vexlo::windows {
namespace {

BLUETOOTH_DEVICE_INFO emptyInfo() {
  BLUETOOTH_DEVICE_INFO info{};
  info.dwSize = sizeof info;  // any other size is ERROR_REVISION_MISMATCH
  return info;
}

}  // namespace

DeviceFacts describeDevice(const BLUETOOTH_DEVICE_INFO& info) {
  DeviceFacts facts;
  facts.address = fromBthAddress(info.Address.ullLong);
  // The name fills the array when it is as long as the array: no NUL then.
  const std::size_t length = ::wcsnlen(info.szName, BLUETOOTH_MAX_NAME_SIZE);
  facts.name = os::utf8FromWide(std::wstring_view(info.szName, length));
  facts.deviceClass = info.ulClassofDevice;
  facts.connected = info.fConnected != FALSE;
  // Every authenticated device is also remembered, but a remembered one need
  // not be authenticated: the flag of a link key is the paired state.
  facts.paired = info.fAuthenticated != FALSE;
  return facts;
}

std::vector<DeviceFacts> findPairedDevices(const BluetoothApi& api) {
  BLUETOOTH_DEVICE_SEARCH_PARAMS params{};
  params.dwSize = sizeof params;
  params.fReturnAuthenticated = TRUE;
  params.fReturnRemembered = TRUE;
  params.fReturnConnected = TRUE;
  params.fReturnUnknown = FALSE;
  params.fIssueInquiry = FALSE;  // what the system holds, no new inquiry
  params.cTimeoutMultiplier = 0;
  params.hRadio = nullptr;       // every radio

  std::vector<DeviceFacts> devices;
  BLUETOOTH_DEVICE_INFO info = emptyInfo();
  const HBLUETOOTH_DEVICE_FIND find = api.findFirstDevice(&params, &info);
  if (find == nullptr) return devices;
  do {
    DeviceFacts facts = describeDevice(info);
    if (facts.paired) devices.push_back(std::move(facts));
    info = emptyInfo();
  } while (api.findNextDevice(find, &info) != FALSE);
  api.findDeviceClose(find);
  return devices;
}

std::optional<DeviceFacts> lookUpDevice(const BluetoothApi& api, HANDLE radio, const address::DeviceAddress& address,
                                        DWORD* error) {
  BLUETOOTH_DEVICE_INFO info = emptyInfo();
  info.Address.ullLong = bthAddress(address);
  // ERROR_NOT_FOUND for an address the radio has never met (and for the
  // all-zero address); the other errors mean the same to the tool.
  const DWORD result = api.getDeviceInfo(radio, &info);
  if (result != ERROR_SUCCESS) {
    if (error != nullptr) *error = result;
    return std::nullopt;
  }
  return describeDevice(info);
}

}  // namespace vexlo::windows
