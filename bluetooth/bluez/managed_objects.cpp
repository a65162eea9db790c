/*
 * Reads bluetoothd's object tree into lists of adapters and devices, or only counts the adapters.
 * Both go through readObjects(), which walks the objects, and readObject(), which walks the
 * interfaces of one; Depth decides whether devices are read. Each level takes the end offset of
 * its array before reading the contents, so the walk can go on behind something it could not read.
 */
#include "bluetooth/bluez/managed_objects.h"

#include <string_view>

#include "bluetooth/bluez/dbus_properties.h"

namespace vexlo::bluez {
namespace {

// How deep an object is read: every interface, or adapters alone.
enum class Depth { Everything, AdaptersOnly };

}  // namespace

// Outside the unnamed namespace because the LE reader fills its adapters with it too, so a change
// here affects both object lists.
bool readAdapterEntries(DbusReader properties, AdapterObject* adapter) {
  return readProperties(properties, [&](std::string_view name, std::string_view contents, DbusReader& value) {
    if (name == "Address") return readText(value, contents, 's', &adapter->address);
    if (name == "Powered") {
      // Decoded into a local so that adapter->powered stays empty, meaning unknown, unless a real
      // boolean was read.
      bool powered = false;
      if (contents != "b" || !value.boolean(&powered)) return false;
      adapter->powered = powered;
      return true;
    }
    return false;
  });
}

namespace {

bool readDevice(DbusReader properties, DeviceObject* device) {
  return readProperties(properties, [&](std::string_view name, std::string_view contents, DbusReader& value) {
    if (name == "Address") return readText(value, contents, 's', &device->address);
    if (name == "Adapter") return readText(value, contents, 'o', &device->adapterPath);
    if (name == "Name") {
      std::string text;
      if (!readText(value, contents, 's', &text)) return false;
      device->name = std::move(text);
      return true;
    }
    // The type is compared first, so a value of another type is not decoded and the flag keeps its
    // default of false.
    if (name == "Paired") return contents == "b" && value.boolean(&device->paired);
    if (name == "Connected") return contents == "b" && value.boolean(&device->connected);
    if (name == "Class") {
      std::uint32_t deviceClass = 0;
      if (contents != "u" || !value.uint32(&deviceClass)) return false;
      device->deviceClass = deviceClass;
      return true;
    }
    return false;
  });
}

// One object's a{sa{sv}} into out; false, and out as it was, when an entry
// cannot be framed or read.
bool readObject(DbusReader interfaces, std::string_view path, Depth depth, ManagedObjects* out) {
  // Lengths at entry, to which dropObject() cuts the lists back so that only this object's
  // additions are lost.
  const std::size_t adapters = out->adapters.size();
  const std::size_t devices = out->devices.size();
  const auto dropObject = [&] {
    out->adapters.resize(adapters);
    out->devices.resize(devices);
    return false;
  };
  while (!interfaces.atEnd()) {
    std::string_view interface;
    std::size_t end = 0;
    if (!interfaces.align(8) || !interfaces.string(&interface) || !interfaces.arrayStart(8, &end)) {
      return dropObject();
    }
    const DbusReader properties = interfaces.until(end);
    if (interface == kAdapterInterface) {
      AdapterObject& adapter = out->adapters.emplace_back(AdapterObject{std::string(path), {}, std::nullopt});
      if (!readAdapterEntries(properties, &adapter)) return dropObject();
    } else if (interface == kDeviceInterface && depth == Depth::Everything) {
      DeviceObject& device = out->devices.emplace_back();
      device.path = std::string(path);
      if (!readDevice(properties, &device)) return dropObject();
    }
    // Also the way past interfaces that were not read, such as a device at Depth::AdaptersOnly.
    if (!interfaces.seek(end)) return dropObject();
  }
  return true;
}

ManagedObjects readObjects(DbusReader body, Depth depth) {
  ManagedObjects objects;
  // An answer cut short still holds the objects that came before the cut.
  std::uint32_t length = 0;
  if (!body.uint32(&length) || !body.align(8)) return objects;
  DbusReader entries = body.until(body.offset() + length);
  while (!entries.atEnd()) {
    std::string_view path;
    std::size_t interfacesEnd = 0;
    if (!entries.align(8) || !entries.string(&path) || !entries.arrayStart(8, &interfacesEnd)) break;
    // An object whose path is no text is as unreadable as a broken one.
    if (isDbusUtf8(path)) readObject(entries.until(interfacesEnd), path, depth, &objects);
    // Starts from the object's own end offset, so an object dropped halfway does not disturb the
    // next.
    if (!entries.seek(interfacesEnd)) break;
  }
  return objects;
}

}  // namespace

ManagedObjects readManagedObjects(DbusReader body) { return readObjects(body, Depth::Everything); }

// The body holds properties only, so the caller supplies the path they belong to.
std::optional<AdapterObject> readAdapterProperties(DbusReader body, std::string_view path) {
  std::size_t end = 0;
  if (!body.arrayStart(8, &end)) return std::nullopt;
  AdapterObject adapter{std::string(path), {}, std::nullopt};
  if (!readAdapterEntries(body.until(end), &adapter)) return std::nullopt;
  return adapter;
}

// Adapters are still read in full, so one that readManagedObjects() would drop for its broken
// properties is not counted either.
std::size_t countAdapters(DbusReader body) { return readObjects(body, Depth::AdaptersOnly).adapters.size(); }

}  // namespace vexlo::bluez
