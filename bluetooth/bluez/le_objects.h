// What bluetoothd says about LE devices and their GATT objects, from a
// GetManagedObjects answer and from the signals that change it, as plain
// values. Every property is optional, so that a change carrying a few of
// them can be laid over what is known (merge()).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/bluez/dbus_reader.h"
#include "bluetooth/bluez/managed_objects.h"

namespace vexlo::bluez {

inline constexpr const char* kGattServiceInterface = "org.bluez.GattService1";
inline constexpr const char* kGattCharacteristicInterface = "org.bluez.GattCharacteristic1";

struct LeDeviceProperties {
  std::optional<std::string> address;
  std::optional<std::string> addressType;
  std::optional<std::string> name;
  std::optional<std::string> adapterPath;
  std::optional<std::int16_t> rssi;
  std::optional<std::vector<std::string>> uuids;
  std::optional<bool> connected;
  std::optional<bool> servicesResolved;
  // A Class of Device: bluetoothd has seen the device over Classic.
  std::optional<std::uint32_t> deviceClass;
};

struct GattServiceObject {
  std::string path;
  std::string uuid;
  std::string devicePath;
};

struct GattCharacteristicObject {
  std::string path;
  std::string uuid;
  std::string servicePath;
  std::vector<std::string> flags;
  std::optional<std::uint16_t> mtu;
};

struct LeObjects {
  std::vector<AdapterObject> adapters;
  std::vector<std::pair<std::string, LeDeviceProperties>> devices;
  std::vector<GattServiceObject> services;
  std::vector<GattCharacteristicObject> characteristics;
};

// Lays the properties `change` holds over `into`.
void merge(LeDeviceProperties& into, const LeDeviceProperties& change);

// A GetManagedObjects body (a{oa{sa{sv}}}), read with the rules of
// readManagedObjects(): what cannot be read is left out, the rest kept.
LeObjects readLeObjects(DbusReader body);

// An InterfacesAdded body (o, a{sa{sv}}): the object's interfaces read into
// out as one more object of it. False when it cannot be framed.
bool readInterfacesAdded(DbusReader body, LeObjects* out);

// An InterfacesRemoved body (o, as): the path, and whether Device1 is among
// the interfaces removed.
struct RemovedInterfaces {
  std::string path;
  bool device = false;
};
std::optional<RemovedInterfaces> readInterfacesRemoved(DbusReader body);

// A PropertiesChanged body (s, a{sv}, as) of Device1 or GattCharacteristic1.
struct ChangedProperties {
  std::string interface;
  LeDeviceProperties device;
  // A characteristic's new Value: what the peer notified.
  std::optional<std::string> value;
  std::optional<std::uint16_t> mtu;
};
std::optional<ChangedProperties> readPropertiesChanged(DbusReader body);

}  // namespace vexlo::bluez
