#include "bluetooth/windows/radio.h"

#include <utility>

#include "bluetooth/windows/wsa_status.h"

namespace vexlo::windows {

Radio::~Radio() {
  if (handle_ != nullptr) ::CloseHandle(handle_);
}

Radio::Radio(Radio&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Radio& Radio::operator=(Radio&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

RadioProbe probeRadio(const BluetoothApi& api) {
  RadioProbe probe;
  BLUETOOTH_FIND_RADIO_PARAMS params{};
  params.dwSize = sizeof params;
  HANDLE radio = nullptr;
  ::SetLastError(ERROR_SUCCESS);
  const HBLUETOOTH_RADIO_FIND find = api.findFirstRadio(&params, &radio);
  const DWORD findError = ::GetLastError();
  if (find != nullptr) api.findRadioClose(find);
  if (find == nullptr || radio == nullptr) {
    probe.unavailable = BluetoothUnavailable{"BluetoothFindFirstRadio", kStatusNoDevice, win32ErrorText(findError)};
    return probe;
  }
  probe.radio.emplace(radio);
  // Any radio (NULL): one that takes connections is enough. A radio that is
  // switched off takes none. The call reads the radio's own scan state; a
  // radio whose owner turned off "Allow Bluetooth devices to connect to
  // this PC" (Windows 7 and 8) may answer the same while it could still
  // connect out: docs/windows.md lists it for the first session on a PC.
  if (api.isConnectable(nullptr) == FALSE) {
    probe.unavailable = BluetoothUnavailable{"BluetoothIsConnectable", kStatusOffline, "off"};
  }
  return probe;
}

}  // namespace vexlo::windows
