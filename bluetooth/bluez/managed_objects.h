// What one GetManagedObjects answer of bluetoothd says about its adapters and
// devices, as plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/bluez/dbus_reader.h"

namespace vexlo::bluez {

inline constexpr const char* kBluezService = "org.bluez";
inline constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
inline constexpr const char* kDeviceInterface = "org.bluez.Device1";
// The reply's body: object path to interface name to properties.
inline constexpr const char* kManagedObjectsSignature = "a{oa{sa{sv}}}";

struct AdapterObject {
  std::string path;
  std::string address;
  // Powered, when the answer holds it as a boolean.
  std::optional<bool> powered;
};

// A property that is missing, of an unexpected type, or that cannot be
// read, is left at its default here.
struct DeviceObject {
  std::string path;
  std::string address;
  std::optional<std::string> name;
  bool paired = false;
  bool connected = false;
  std::optional<std::uint32_t> deviceClass;
  std::string adapterPath;
};

struct ManagedObjects {
  std::vector<AdapterObject> adapters;
  std::vector<DeviceObject> devices;
};

// Reads a body of kManagedObjectsSignature. What cannot be read is left out
// and the rest kept: a property value that is not what D-Bus allows loses
// that property; an entry whose framing is broken loses its object, since
// its other properties may be missing with it; when an object's own framing
// is broken, nothing after it can be found.
ManagedObjects readManagedObjects(DbusReader body);

// One adapter's properties, a body of a{sv} (GetAll on org.bluez.Adapter1),
// read as an adapter object of GetManagedObjects is: nothing when their
// framing is broken, which there would lose the object.
std::optional<AdapterObject> readAdapterProperties(DbusReader body, std::string_view path);

// The entries of one adapter's a{sv} (after the array's length) into
// adapter; false when an entry cannot be framed.
bool readAdapterEntries(DbusReader properties, AdapterObject* adapter);

// How many objects of the body are adapters, with the same rules; devices
// are stepped over by their lengths, unread.
std::size_t countAdapters(DbusReader body);

}  // namespace vexlo::bluez
