#include "bluetooth/windows/radio.h"

#include <utility>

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

std::optional<Radio> openFirstRadio(const BluetoothApi& api) {
  BLUETOOTH_FIND_RADIO_PARAMS params{};
  params.dwSize = sizeof params;
  HANDLE radio = nullptr;
  const HBLUETOOTH_RADIO_FIND find = api.findFirstRadio(&params, &radio);
  if (find == nullptr) return std::nullopt;
  api.findRadioClose(find);
  if (radio == nullptr) return std::nullopt;
  return Radio(radio);
}

}  // namespace vexlo::windows
