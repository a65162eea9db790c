// The Platform on Windows: the paired devices that bthprops.cpl reports, SDP
// records through Winsock's Bluetooth lookup, and RFCOMM over Winsock.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/platform.h"
#include "bluetooth/windows/bluetooth_api.h"
#include "bluetooth/windows/radio.h"
#include "bluetooth/windows/run_loop.h"
#include "bluetooth/windows/service_lookup.h"
#include "bluetooth/windows/windows_device.h"
#include "bluetooth/windows/wsa_status.h"
#include "bluetooth/sdp/record_objects.h"
#include "bluetooth/windows/winsock_session.h"

namespace vexlo::windows {

class WindowsPlatform : public Platform {
 public:
  WindowsPlatform() = default;

  // No stack, no radio, or no radio that takes connections (radio.h).
  std::optional<BluetoothUnavailable> bluetoothUnavailable() override;
  // The Winsock or Win32 code of the connect, channel or write step that
  // failed last, as "WSAETIMEDOUT 10060".
  std::string lastFailureCause() override;

  const SdpUuid* makeUuid16(std::uint16_t uuid16) override;
  std::optional<std::vector<PlatformObject*>> pairedDevices() override;
  Device* deviceWithAddressString(std::string_view address) override;
  Authorization authorization() override;
  void runLoopSlice(SteadyTime limit) override;
  SteadyTime steadyNow() override;

 private:
  // The Bluetooth calls and the first radio, looked for once, on first use.
  LocalBluetooth localBluetooth();
  WindowsDevice* deviceFor(const address::DeviceAddress& address, std::optional<DeviceFacts> facts);

  WinsockSession winsock_;
  // Declared before the devices, whose channels are in it.
  RunLoop runLoop_;
  // Declared before the devices, whose queries it delivers; a query still
  // running when the platform goes is abandoned (service_lookup.h).
  LiveLookups lookups_;
  FailureRecord failures_;
  bool probed_ = false;
  std::optional<BluetoothApi> api_;
  std::optional<Radio> radio_;
  // Why Bluetooth is unavailable, found with the radio.
  std::optional<BluetoothUnavailable> unavailable_;
  std::vector<std::unique_ptr<sdp::UuidObject>> uuids_;
  // By address text: one object per device for the whole run.
  std::map<std::string, std::unique_ptr<WindowsDevice>, std::less<>> devices_;
};

}  // namespace vexlo::windows
