// The local Bluetooth radio. Whether there is one, and whether it is on,
// decides everything else the backend may do: several of the system's
// Bluetooth calls need one, and on a system without Bluetooth some of them
// do not fail but end the process.
#pragma once

#include <optional>

#include "bluetooth/platform.h"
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

// What the system showed of its radios.
struct RadioProbe {
  // The first radio, when there is one (also when it is switched off: the
  // system still knows its paired devices then).
  std::optional<Radio> radio;
  // Empty while a print can reach a printer; otherwise why it cannot:
  // - no radio: "BluetoothFindFirstRadio", kStatusNoDevice and the Win32
  //   code (ERROR_NO_MORE_ITEMS 259 on a PC without an adapter,
  //   ERROR_CALL_NOT_IMPLEMENTED 120 on a stack without the call);
  // - a radio, but none that takes connections (switched off in Settings,
  //   or in airplane mode): "BluetoothIsConnectable", kStatusOffline, "off".
  std::optional<BluetoothUnavailable> unavailable;
};

// Asks for the first radio and, only when there is one, whether any radio
// takes connections (the second call ends the process on a system without
// Bluetooth).
RadioProbe probeRadio(const BluetoothApi& api);

}  // namespace vexlo::windows
