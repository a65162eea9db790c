#include "bluetooth/bluez/managed_objects.h"

#include <functional>
#include <string_view>

namespace vexlo::bluez {
namespace {

// Every sd-bus step returns a negative errno on failure, which is passed on.
#define VEXLO_TRY(expression)                             \
  do {                                                    \
    if (const int r_ = (expression); r_ < 0) return r_;   \
  } while (0)

// The contents signature of the variant the reader stands before.
int variantContents(sd_bus_message* m, std::string_view* contents) {
  char type = 0;
  const char* signature = nullptr;
  VEXLO_TRY(sd_bus_message_peek_type(m, &type, &signature));
  *contents = signature != nullptr ? signature : "";
  return 0;
}

int readString(sd_bus_message* m, const char* signature, std::string* out, bool* read) {
  std::string_view contents;
  VEXLO_TRY(variantContents(m, &contents));
  if (contents != signature) return sd_bus_message_skip(m, "v");
  const char* text = nullptr;
  VEXLO_TRY(sd_bus_message_read(m, "v", signature, &text));
  *out = text != nullptr ? text : "";
  if (read != nullptr) *read = true;
  return 0;
}

int readBoolean(sd_bus_message* m, bool* out) {
  std::string_view contents;
  VEXLO_TRY(variantContents(m, &contents));
  if (contents != "b") return sd_bus_message_skip(m, "v");
  int value = 0;
  VEXLO_TRY(sd_bus_message_read(m, "v", "b", &value));
  *out = value != 0;
  return 0;
}

int readUint32(sd_bus_message* m, std::optional<std::uint32_t>* out) {
  std::string_view contents;
  VEXLO_TRY(variantContents(m, &contents));
  if (contents != "u") return sd_bus_message_skip(m, "v");
  std::uint32_t value = 0;
  VEXLO_TRY(sd_bus_message_read(m, "v", "u", &value));
  *out = value;
  return 0;
}

// Walks one a{sv}: for each entry, `property` reads the variant of a name it
// knows and returns 1, or returns 0 to have it skipped.
int readProperties(sd_bus_message* m, const std::function<int(std::string_view)>& property) {
  VEXLO_TRY(sd_bus_message_enter_container(m, 'a', "{sv}"));
  for (;;) {
    const int entered = sd_bus_message_enter_container(m, 'e', "sv");
    VEXLO_TRY(entered);
    if (entered == 0) break;
    const char* name = nullptr;
    VEXLO_TRY(sd_bus_message_read(m, "s", &name));
    const int handled = property(name != nullptr ? name : "");
    VEXLO_TRY(handled);
    if (handled == 0) VEXLO_TRY(sd_bus_message_skip(m, "v"));
    VEXLO_TRY(sd_bus_message_exit_container(m));
  }
  return sd_bus_message_exit_container(m);
}

int readAdapter(sd_bus_message* m, AdapterObject* adapter) {
  return readProperties(m, [&](std::string_view name) {
    if (name != "Address") return 0;
    const int r = readString(m, "s", &adapter->address, nullptr);
    return r < 0 ? r : 1;
  });
}

int readDevice(sd_bus_message* m, DeviceObject* device) {
  return readProperties(m, [&](std::string_view name) -> int {
    int r = 0;
    if (name == "Address") {
      r = readString(m, "s", &device->address, nullptr);
    } else if (name == "Name") {
      bool present = false;
      std::string text;
      r = readString(m, "s", &text, &present);
      if (present) device->name = std::move(text);
    } else if (name == "Paired") {
      r = readBoolean(m, &device->paired);
    } else if (name == "Connected") {
      r = readBoolean(m, &device->connected);
    } else if (name == "Class") {
      r = readUint32(m, &device->deviceClass);
    } else if (name == "Adapter") {
      r = readString(m, "o", &device->adapterPath, nullptr);
    } else {
      return 0;
    }
    return r < 0 ? r : 1;
  });
}

// One object: its path and a{sa{sv}}, interface name to properties.
int readObject(sd_bus_message* m, ManagedObjects* out) {
  const char* path = nullptr;
  VEXLO_TRY(sd_bus_message_read(m, "o", &path));
  VEXLO_TRY(sd_bus_message_enter_container(m, 'a', "{sa{sv}}"));
  for (;;) {
    const int entered = sd_bus_message_enter_container(m, 'e', "sa{sv}");
    VEXLO_TRY(entered);
    if (entered == 0) break;
    const char* interface = nullptr;
    VEXLO_TRY(sd_bus_message_read(m, "s", &interface));
    const std::string_view name = interface != nullptr ? interface : "";
    if (name == kAdapterInterface) {
      AdapterObject adapter{path, {}};
      VEXLO_TRY(readAdapter(m, &adapter));
      out->adapters.push_back(std::move(adapter));
    } else if (name == kDeviceInterface) {
      DeviceObject device;
      device.path = path;
      VEXLO_TRY(readDevice(m, &device));
      out->devices.push_back(std::move(device));
    } else {
      VEXLO_TRY(sd_bus_message_skip(m, "a{sv}"));
    }
    VEXLO_TRY(sd_bus_message_exit_container(m));
  }
  return sd_bus_message_exit_container(m);
}

#undef VEXLO_TRY

}  // namespace

int readManagedObjects(sd_bus_message* reply, ManagedObjects* out) {
  ManagedObjects objects;
  int r = sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}");
  if (r < 0) return r;
  for (;;) {
    r = sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}");
    if (r < 0) return r;
    if (r == 0) break;
    if ((r = readObject(reply, &objects)) < 0) return r;
    if ((r = sd_bus_message_exit_container(reply)) < 0) return r;
  }
  if ((r = sd_bus_message_exit_container(reply)) < 0) return r;
  *out = std::move(objects);
  return 0;
}

}  // namespace vexlo::bluez
