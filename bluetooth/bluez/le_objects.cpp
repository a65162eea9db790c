/*
 * Turns the bodies of bluetoothd's answers and signals about LE devices and GATT objects into
 * plain values. A full answer is walked object by object in readLeObjects(), and each object
 * interface by interface in readObject(), which an InterfacesAdded signal also goes through. The
 * small readers at the top check a property's type signature before they decode it. readDevice()
 * serves both full objects and PropertiesChanged signals, and since it leaves absent properties
 * empty, merge() can lay its result over earlier knowledge.
 */
#include "bluetooth/bluez/le_objects.h"

#include "bluetooth/bluez/dbus_properties.h"

namespace vexlo::bluez {
namespace {

// The strings are gathered aside and moved to out at the end, so one unreadable item leaves the
// earlier list whole instead of half replaced. The 4 is the alignment of a D-Bus string, which
// begins with a 32-bit length.
bool readStrings(DbusReader& value, std::string_view contents, std::vector<std::string>* out) {
  std::size_t end = 0;
  if (contents != "as" || !value.arrayStart(4, &end)) return false;
  DbusReader items = value.until(end);
  std::vector<std::string> strings;
  while (!items.atEnd()) {
    std::string_view text;
    if (!items.string(&text) || !isDbusUtf8(text)) return false;
    strings.emplace_back(text);
  }
  *out = std::move(strings);
  return true;
}

template <typename T>
bool readOptionalText(DbusReader& value, std::string_view contents, char type, std::optional<T>* out) {
  // Read into a local first: after a failed read the optional is as it was, not set to an empty or
  // partial text.
  std::string text;
  if (!readText(value, contents, type, &text)) return false;
  *out = std::move(text);
  return true;
}

bool readBoolean(DbusReader& value, std::string_view contents, std::optional<bool>* out) {
  bool flag = false;
  if (contents != "b" || !value.boolean(&flag)) return false;
  *out = flag;
  return true;
}

bool readMtu(DbusReader& value, std::string_view contents, std::optional<std::uint16_t>* out) {
  std::uint16_t mtu = 0;
  if (contents != "q" || !value.uint16(&mtu)) return false;
  *out = mtu;
  return true;
}

// Fills only the properties present with the expected type. An optional left empty means "not
// said", which is what merge() relies on.
bool readDevice(DbusReader properties, LeDeviceProperties* device) {
  return readProperties(properties, [&](std::string_view name, std::string_view contents, DbusReader& value) {
    if (name == "Address") return readOptionalText(value, contents, 's', &device->address);
    if (name == "AddressType") return readOptionalText(value, contents, 's', &device->addressType);
    if (name == "Name") return readOptionalText(value, contents, 's', &device->name);
    if (name == "Adapter") return readOptionalText(value, contents, 'o', &device->adapterPath);
    if (name == "Connected") return readBoolean(value, contents, &device->connected);
    if (name == "ServicesResolved") return readBoolean(value, contents, &device->servicesResolved);
    if (name == "RSSI") {
      std::uint16_t rssi = 0;
      // D-Bus type n is a signed 16-bit number, read here as its raw bits and then cast: 0xFFC4 is
      // 65476 unsigned and becomes -60.
      if (contents != "n" || !value.uint16(&rssi)) return false;
      device->rssi = static_cast<std::int16_t>(rssi);
      return true;
    }
    if (name == "UUIDs") {
      std::vector<std::string> uuids;
      if (!readStrings(value, contents, &uuids)) return false;
      device->uuids = std::move(uuids);
      return true;
    }
    if (name == "Class") {
      std::uint32_t deviceClass = 0;
      if (contents != "u" || !value.uint32(&deviceClass)) return false;
      device->deviceClass = deviceClass;
      return true;
    }
    return false;
  });
}

bool readService(DbusReader properties, GattServiceObject* service) {
  return readProperties(properties, [&](std::string_view name, std::string_view contents, DbusReader& value) {
    if (name == "UUID") return readText(value, contents, 's', &service->uuid);
    if (name == "Device") return readText(value, contents, 'o', &service->devicePath);
    return false;
  });
}

bool readCharacteristic(DbusReader properties, GattCharacteristicObject* characteristic) {
  return readProperties(properties, [&](std::string_view name, std::string_view contents, DbusReader& value) {
    if (name == "UUID") return readText(value, contents, 's', &characteristic->uuid);
    if (name == "Service") return readText(value, contents, 'o', &characteristic->servicePath);
    if (name == "Flags") return readStrings(value, contents, &characteristic->flags);
    if (name == "MTU") return readMtu(value, contents, &characteristic->mtu);
    return false;
  });
}

// One object's a{sa{sv}} into out; false, and out as it was, when an entry
// cannot be framed or read.
bool readObject(DbusReader interfaces, std::string_view path, LeObjects* out) {
  // The list lengths at entry serve as the undo point. If out holds three devices and this object
  // adds a fourth before a later entry proves broken, dropObject() cuts the list back to three,
  // and objects from earlier calls stay.
  const struct {
    std::size_t adapters, devices, services, characteristics;
  } sizes{out->adapters.size(), out->devices.size(), out->services.size(), out->characteristics.size()};
  const auto dropObject = [&] {
    out->adapters.resize(sizes.adapters);
    out->devices.resize(sizes.devices);
    out->services.resize(sizes.services);
    out->characteristics.resize(sizes.characteristics);
    return false;
  };
  while (!interfaces.atEnd()) {
    std::string_view interface;
    std::size_t end = 0;
    // Each dictionary entry starts on an 8-byte boundary, so the padding must be skipped before
    // the interface name is read.
    if (!interfaces.align(8) || !interfaces.string(&interface) || !interfaces.arrayStart(8, &end)) {
      return dropObject();
    }
    const DbusReader properties = interfaces.until(end);
    // Stays true for an interface not handled below, which is then stepped over by its length and
    // does not cost the object its other interfaces.
    bool read = true;
    if (interface == kAdapterInterface) {
      AdapterObject& adapter = out->adapters.emplace_back(AdapterObject{std::string(path), {}, std::nullopt});
      read = readAdapterEntries(properties, &adapter);
    } else if (interface == kDeviceInterface) {
      auto& device = out->devices.emplace_back(std::string(path), LeDeviceProperties{});
      read = readDevice(properties, &device.second);
    } else if (interface == kGattServiceInterface) {
      GattServiceObject& service = out->services.emplace_back();
      service.path = std::string(path);
      read = readService(properties, &service);
    } else if (interface == kGattCharacteristicInterface) {
      GattCharacteristicObject& characteristic = out->characteristics.emplace_back();
      characteristic.path = std::string(path);
      read = readCharacteristic(properties, &characteristic);
    }
    // Moves to the end of this interface's properties by the offset from arrayStart(), whether or
    // not they were read.
    if (!read || !interfaces.seek(end)) return dropObject();
  }
  return true;
}

}  // namespace

// A change can replace a property but not clear one: with an rssi of -60 known, a change that
// holds only connected leaves the -60 in place. A new uuids list replaces the old one whole; the
// two are not joined.
void merge(LeDeviceProperties& into, const LeDeviceProperties& change) {
  if (change.address) into.address = change.address;
  if (change.addressType) into.addressType = change.addressType;
  if (change.name) into.name = change.name;
  if (change.adapterPath) into.adapterPath = change.adapterPath;
  if (change.rssi) into.rssi = change.rssi;
  if (change.uuids) into.uuids = change.uuids;
  if (change.connected) into.connected = change.connected;
  if (change.servicesResolved) into.servicesResolved = change.servicesResolved;
  if (change.deviceClass) into.deviceClass = change.deviceClass;
}

LeObjects readLeObjects(DbusReader body) {
  LeObjects objects;
  std::uint32_t length = 0;
  // An array's length does not count the padding before its first element, so the reader is
  // aligned before the end is worked out: a length of 40 at offset 0 is followed by padding up to
  // 8, and the entries end at 48.
  if (!body.uint32(&length) || !body.align(8)) return objects;
  DbusReader entries = body.until(body.offset() + length);
  while (!entries.atEnd()) {
    std::string_view path;
    std::size_t interfacesEnd = 0;
    if (!entries.align(8) || !entries.string(&path) || !entries.arrayStart(8, &interfacesEnd)) break;
    // The result is ignored on purpose: a failed object has already been taken out of objects, and
    // the seek below still finds the next one.
    if (isDbusUtf8(path)) readObject(entries.until(interfacesEnd), path, &objects);
    if (!entries.seek(interfacesEnd)) break;
  }
  return objects;
}

// Appends without looking for the same path in out, so a caller that passes a filled LeObjects can
// end up with two entries for one object.
bool readInterfacesAdded(DbusReader body, LeObjects* out) {
  std::string_view path;
  std::size_t end = 0;
  if (!body.string(&path) || !isDbusUtf8(path) || !body.arrayStart(8, &end)) return false;
  return readObject(body.until(end), path, out);
}

std::optional<RemovedInterfaces> readInterfacesRemoved(DbusReader body) {
  std::string_view path;
  std::size_t end = 0;
  // The array holds strings, not dictionary entries, hence an alignment of 4 where the other
  // bodies use 8.
  if (!body.string(&path) || !isDbusUtf8(path) || !body.arrayStart(4, &end)) return std::nullopt;
  RemovedInterfaces removed{std::string(path), false};
  DbusReader names = body.until(end);
  while (!names.atEnd()) {
    std::string_view name;
    // One unreadable name discards the whole answer, even when Device1 was already found.
    if (!names.string(&name)) return std::nullopt;
    if (name == kDeviceInterface) removed.device = true;
  }
  return removed;
}

// For an interface other than the two handled, the result carries the interface name alone, so the
// caller must check it before using the other fields.
std::optional<ChangedProperties> readPropertiesChanged(DbusReader body) {
  std::string_view interface;
  std::size_t end = 0;
  if (!body.string(&interface) || !body.arrayStart(8, &end)) return std::nullopt;
  ChangedProperties changed;
  changed.interface = std::string(interface);
  const DbusReader properties = body.until(end);
  bool read = true;
  if (interface == kDeviceInterface) {
    read = readDevice(properties, &changed.device);
  } else if (interface == kGattCharacteristicInterface) {
    read = readProperties(properties, [&](std::string_view name, std::string_view contents, DbusReader& value) {
      if (name == "MTU") return readMtu(value, contents, &changed.mtu);
      if (name != "Value" || contents != "ay") return false;
      std::string_view bytes;
      if (!value.byteArray(&bytes)) return false;
      // Raw bytes, not text: the length comes from the view, so zero bytes are kept. An empty
      // notification gives a value that is set but empty, distinct from no Value at all.
      changed.value = std::string(bytes);
      return true;
    });
  }
  if (!read) return std::nullopt;
  return changed;
}

}  // namespace vexlo::bluez
