// What one GetManagedObjects answer of bluetoothd says about its adapters and
// devices, as plain values.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::bluez {

inline constexpr const char* kBluezService = "org.bluez";
inline constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
inline constexpr const char* kDeviceInterface = "org.bluez.Device1";

struct AdapterObject {
  std::string path;
  std::string address;
};

// A property that is missing, or of an unexpected type, is left at its
// default here.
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

// Reads an a{oa{sa{sv}}} reply. Returns 0, or a negative errno when the
// message is not of that shape.
int readManagedObjects(sd_bus_message* reply, ManagedObjects* out);

}  // namespace vexlo::bluez
