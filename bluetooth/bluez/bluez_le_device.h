// An LE device as bluetoothd's objects show it: its Device1 properties
// (kept up to date by the central from bluetoothd's signals), the connect
// with its services, and writes and notifications on its GATT
// characteristics, each a call to bluetoothd.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/bluez/bluez_gatt_service.h"
#include "bluetooth/bluez/le_bus.h"
#include "bluetooth/bluez/le_objects.h"
#include "bluetooth/le_central.h"

namespace vexlo::bluez {

class BluezLeDevice : public LeDevice {
 public:
  // properties: the central's entry for the device, which outlives it.
  BluezLeDevice(LeBus& bus, std::string path, const LeDeviceProperties& properties);

  std::string addressString() override;
  std::string addressType() override;
  std::optional<std::string> name() override;
  std::optional<std::int64_t> rssi() override;
  std::vector<std::string> advertisedServices() override;

  IOReturn connect(std::shared_ptr<LeDeviceDelegate> delegate) override;
  bool isConnected() override;
  std::vector<GattService*> services() override;
  std::uint16_t attMtu() override;
  IOReturn startNotify(GattCharacteristic* characteristic) override;
  IOReturn writeValue(GattCharacteristic* characteristic, const std::uint8_t* data, std::size_t length,
                      GattWriteType type) override;
  void disconnect() override;

  // From the central, after it laid a change of Device1 over the properties.
  void propertiesChanged(const LeDeviceProperties& change);
  // A change of one of the device's characteristics (a notified Value).
  void characteristicChanged(std::string_view path, const ChangedProperties& change);
  // bluetoothd dropped the device's object.
  void removed();

 private:
  enum class Step { Idle, Connecting, Resolving, Loading, Connected, Failed };
  // The Connect (or ConnectDevice) reply.
  void connectAnswered(const DbusReply& reply, bool dualMode);
  // Once the connect returned and the services are resolved: the GATT
  // objects, then leConnected().
  void loadWhenResolved();
  void servicesLoaded(const DbusReply& reply);
  void connectFailed(IOReturn status);
  IOReturn failedCall(const DbusReply& reply);
  BluezGattCharacteristic* characteristicAt(std::string_view path);

  LeBus& bus_;
  std::string path_;
  const LeDeviceProperties& properties_;
  std::shared_ptr<LeDeviceDelegate> delegate_;
  Step step_ = Step::Idle;
  bool connectReturned_ = false;
  std::vector<std::unique_ptr<BluezGattService>> services_;
  std::uint16_t mtu_ = 0;
};

}  // namespace vexlo::bluez
