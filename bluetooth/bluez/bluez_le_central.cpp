/*
 * Follows bluetoothd's LE devices on one adapter and passes what its signals say to the scan
 * delegate and to the device objects. ready() takes the snapshot once and picks the adapter; until
 * then signalled() drops what it receives. known_ holds the merged properties by object path, and
 * devices_ holds the objects handed out, which deviceAt() creates on first need. Pointers to those
 * objects stay owned by the central.
 */
#include "bluetooth/bluez/bluez_le_central.h"

#include <array>

#include "bluetooth/address/device_address.h"
#include "bluetooth/bluez/dbus_error_status.h"
#include "bluetooth/bluez/dbus_writer.h"

namespace vexlo::bluez {
namespace {

// hci2 before hci10: by length first, then by text.
bool pathBefore(const std::string& a, const std::string& b) {
  // As plain text "/org/bluez/hci10" would sort before "/org/bluez/hci2", since '1' is less than
  // '2'.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

BluezLeCentral::BluezLeCentral(RunLoop& runLoop) : bus_(runLoop, *this) {}

bool BluezLeCentral::ready() {
  if (!bus_.open()) return false;
  // The snapshot is read once and the choice of adapter stands from then on. A bus that does not
  // open leaves read_ false, so a later call tries again.
  if (read_) return !adapterPath_.empty();
  read_ = true;
  const LeObjects& objects = bus_.objects();
  for (const AdapterObject& adapter : objects.adapters) {
    if (adapter.powered != true) continue;
    if (adapterPath_.empty() || pathBefore(adapter.path, adapterPath_)) adapterPath_ = adapter.path;
  }
  // This has to follow the adapter loop: adopt() drops devices of any adapter but adapterPath_,
  // and drops them all while that is empty.
  for (const auto& [path, properties] : objects.devices) adopt(path, properties);
  return !adapterPath_.empty();
}

void BluezLeCentral::adopt(const std::string& path, const LeDeviceProperties& properties) {
  if (adapterPath_.empty() || properties.adapterPath != adapterPath_) return;
  merge(known_[path], properties);
}

BluezLeDevice* BluezLeCentral::deviceAt(const std::string& path) {
  const auto entry = known_.find(path);
  if (entry == known_.end()) return nullptr;
  std::unique_ptr<BluezLeDevice>& slot = devices_[path];
  if (!slot) slot = std::make_unique<BluezLeDevice>(bus_, path, entry->second);
  return slot.get();
}

LeDevice* BluezLeCentral::knownDevice(std::string_view text) {
  const std::optional<address::DeviceAddress> wanted = address::parseDeviceAddress(text);
  if (!wanted || !ready()) return nullptr;
  for (const auto& [path, properties] : known_) {
    // Both sides are parsed, so the two spellings need not match; a stored address that does not
    // parse equals no wanted one.
    if (properties.address && address::parseDeviceAddress(*properties.address) == wanted) return deviceAt(path);
  }
  return nullptr;
}

IOReturn BluezLeCentral::startScan(std::shared_ptr<LeScanDelegate> delegate) {
  if (!ready()) return kStatusOffline;
  DbusWriter filter;
  const std::array<DbusOption, 2> options{DbusOption{"Transport", std::string_view("le")},
                                          DbusOption{"DuplicateData", false}};
  filter.options(options);
  MethodCall setFilter{kBluezService, adapterPath_, kAdapterInterface, "SetDiscoveryFilter", false, std::nullopt};
  setFilter.signature = "a{sv}";
  setFilter.body = filter.bytes();
  // The filter has to be in place before discovery starts, so a failed SetDiscoveryFilter returns
  // before StartDiscovery is sent.
  for (const MethodCall& call :
       {setFilter, MethodCall{kBluezService, adapterPath_, kAdapterInterface, "StartDiscovery", false, std::nullopt}}) {
    const std::optional<DbusReply> reply = bus_.callNow(call);
    if (!reply) return kStatusTimeout;
    if (reply->isError()) {
      bus_.setCause(std::string(reply->header().errorName));
      return statusForDbusError(reply->header().errorName);
    }
  }
  // Stored once both calls have succeeded, because signalled() reports to scan_ and stopScan()
  // sends nothing without it.
  scan_ = std::move(delegate);
  return kStatusSuccess;
}

void BluezLeCentral::stopScan() {
  if (!scan_) return;
  // Cleared before the call, so a signal handled from here on finds no delegate to report to.
  scan_.reset();
  bus_.callNow({kBluezService, adapterPath_, kAdapterInterface, "StopDiscovery", false, std::nullopt});
}

BluezLeDevice* BluezLeCentral::owningDevice(std::string_view path) {
  for (const auto& [devicePath, device] : devices_) {
    // The slash test keeps a device at ".../dev_1" from claiming ".../dev_10/service1"; the length
    // test before it keeps the index in range.
    if (path.size() > devicePath.size() && path.substr(0, devicePath.size()) == devicePath &&
        path[devicePath.size()] == '/') {
      return device.get();
    }
  }
  return nullptr;
}

void BluezLeCentral::signalled(const DbusReply& message) {
  if (!read_ || adapterPath_.empty()) return;
  const ReceivedMessage header = message.header();
  const std::string path(header.path);
  if (header.member == "PropertiesChanged") {
    const std::optional<ChangedProperties> changed = readPropertiesChanged(message.body());
    if (!changed) return;
    if (changed->interface == kGattCharacteristicInterface) {
      if (BluezLeDevice* device = owningDevice(path)) device->characteristicChanged(path, *changed);
      return;
    }
    if (changed->interface != kDeviceInterface) return;
    const auto entry = known_.find(path);
    if (entry == known_.end()) return;
    // Merged before anyone is told, so known_ already holds the new values when the device and the
    // scan delegate react.
    merge(entry->second, changed->device);
    if (const auto device = devices_.find(path); device != devices_.end()) {
      device->second->propertiesChanged(changed->device);
    }
    // A change counts as a sighting when it carries an RSSI; a new name alone reports nothing to
    // the scan.
    if (scan_ && changed->device.rssi) scan_->leDeviceFound(deviceAt(path));
  } else if (header.member == "InterfacesAdded") {
    LeObjects added;
    if (!readInterfacesAdded(message.body(), &added)) return;
    for (const auto& [addedPath, properties] : added.devices) {
      adopt(addedPath, properties);
      // adopt() keeps other adapters' devices out of known_, so this test leaves them unreported.
      if (scan_ && known_.count(addedPath) != 0) scan_->leDeviceFound(deviceAt(addedPath));
    }
  } else if (header.member == "InterfacesRemoved") {
    const std::optional<RemovedInterfaces> removed = readInterfacesRemoved(message.body());
    if (!removed || !removed->device) return;
    // The entries in known_ and devices_ stay, so pointers handed out earlier remain valid.
    if (const auto device = devices_.find(removed->path); device != devices_.end()) device->second->removed();
  }
}

}  // namespace vexlo::bluez
