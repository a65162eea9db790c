// The local Bluetooth radio. Whether there is one decides everything else
// the backend may do: several of the system's Bluetooth calls need one, and
// on a system without Bluetooth some of them do not fail but end the process.
#pragma once

#include <optional>

#include "bluetooth/windows/bluetooth_api.h"

namespace vexlo::windows {

// A handle to the first radio the system reports; closed with its owner.
class Radio {
 public:
  explicit Radio(HANDLE handle) : handle_(handle) {}
  ~Radio();
  Radio(Radio&& other) noexcept;
  Radio& operator=(Radio&& other) noexcept;
  Radio(const Radio&) = delete;
  Radio& operator=(const Radio&) = delete;

  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// The first radio, or nothing when the system reports none (no adapter, or
// a stack that has no such call: ERROR_NO_MORE_ITEMS and
// ERROR_CALL_NOT_IMPLEMENTED alike).
std::optional<Radio> openFirstRadio(const BluetoothApi& api);

}  // namespace vexlo::windows
