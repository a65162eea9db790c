// The Platform on BlueZ: bluetoothd over the system bus for what it knows
// about adapters and devices, and the kernel's Bluetooth sockets for SDP,
// the baseband link and RFCOMM; for LE, bluetoothd's GATT objects
// (BluezLeCentral).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bluetooth/bluez/authorization_probe.h"
#include "bluetooth/bluez/bluez_bus.h"
#include "bluetooth/bluez/bluez_device.h"
#include "bluetooth/bluez/bluez_le_central.h"
#include "bluetooth/sdp/record_objects.h"
#include "bluetooth/bluez/record_cache.h"
#include "bluetooth/bluez/run_loop.h"
#include "bluetooth/platform.h"

namespace vexlo::bluez {

class BluezPlatform : public Platform {
 public:
  // rfkillClass: where the rfkill switches are (a test gives a folder of
  // its own).
  explicit BluezPlatform(std::string rfkillClass = std::string(kRfkillClass));

  std::optional<BluetoothUnavailable> bluetoothUnavailable() override;
  const SdpUuid* makeUuid16(std::uint16_t uuid16) override;
  std::optional<std::vector<PlatformObject*>> pairedDevices() override;
  Device* deviceWithAddressString(std::string_view address) override;
  Authorization authorization() override;
  Authorization authorizationAlone() override;
  void runLoopSlice(SteadyTime limit) override;
  SteadyTime steadyNow() override;
  LeCentral* le() override;
  std::string lastFailureCause() override;

 private:
  // The one device object for a snapshot entry, made on first use.
  BluezDevice* knownDevice(const DeviceObject& device, const address::DeviceAddress& address);
  BluezDevice* unknownDevice(const address::DeviceAddress& address);
  // Whether the adapter of a device looked up so far is powered off.
  bool askedDevicesAdapterPoweredOff();
  // The paired devices of the answer, in the order pairedDevices() gives.
  std::vector<PlatformObject*> pairedDeviceList();

  std::string rfkillClass_;
  // Declared first so that they outlive the devices that use them.
  RunLoop runLoop_;
  RecordCache recordCache_{std::string(kBluetoothStorage)};
  BluezBus bus_;
  std::vector<std::unique_ptr<sdp::UuidObject>> uuids_;
  // By object path for devices bluetoothd knows, by address text for others.
  std::map<std::string, std::unique_ptr<BluezDevice>, std::less<>> devices_;
  // Made on first use; it opens a bus connection of its own only when asked
  // for a device or a scan.
  std::unique_ptr<BluezLeCentral> le_;
};

}  // namespace vexlo::bluez
