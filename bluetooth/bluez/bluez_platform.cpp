#include "bluetooth/bluez/bluez_platform.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "bluetooth/bluez/authorization_probe.h"
#include "bluetooth/bluez/authorization_rule.h"

namespace vexlo {

std::unique_ptr<Platform> openPlatform() { return std::make_unique<bluez::BluezPlatform>(); }

}  // namespace vexlo

namespace vexlo::bluez {
namespace {

std::optional<address::DeviceAddress> adapterAddress(const ManagedObjects& objects, const std::string& adapterPath) {
  for (const AdapterObject& adapter : objects.adapters) {
    if (adapter.path == adapterPath) return address::parseDeviceAddress(adapter.address);
  }
  return std::nullopt;
}

}  // namespace

BluezPlatform::BluezPlatform(std::string rfkillClass) : rfkillClass_(std::move(rfkillClass)) {}

const SdpUuid* BluezPlatform::makeUuid16(std::uint16_t uuid16) {
  uuids_.push_back(std::make_unique<sdp::UuidObject>(sdp::uuidFromShort(uuid16)));
  return uuids_.back().get();
}

BluezDevice* BluezPlatform::knownDevice(const DeviceObject& device, const address::DeviceAddress& address) {
  std::unique_ptr<BluezDevice>& slot = devices_[device.path];
  if (!slot) {
    slot = std::make_unique<BluezDevice>(runLoop_, recordCache_, address, device,
                                         adapterAddress(bus_.objects(), device.adapterPath));
  }
  return slot.get();
}

BluezDevice* BluezPlatform::unknownDevice(const address::DeviceAddress& address) {
  // The key cannot collide with an object path, which starts with '/'.
  std::unique_ptr<BluezDevice>& slot = devices_[address::dashedLowerText(address)];
  if (!slot) slot = std::make_unique<BluezDevice>(runLoop_, recordCache_, address, std::nullopt, std::nullopt);
  return slot.get();
}

std::optional<std::vector<PlatformObject*>> BluezPlatform::pairedDevices() {
  if (bus_.answer() != BusAnswer::Objects) return std::nullopt;
  // A list that cannot be held is no answer, as a bus that did not answer.
  try {
    return pairedDeviceList();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::vector<PlatformObject*> BluezPlatform::pairedDeviceList() {
  std::vector<const DeviceObject*> paired;
  for (const DeviceObject& device : bus_.objects().devices) {
    if (device.paired && address::parseDeviceAddress(device.address)) paired.push_back(&device);
  }
  // bluetoothd sends its objects in no promised order; by object path the
  // list is the same on every run (adapter first, then device address).
  std::sort(paired.begin(), paired.end(), [](const DeviceObject* a, const DeviceObject* b) { return a->path < b->path; });
  std::vector<PlatformObject*> list;
  for (const DeviceObject* device : paired) list.push_back(knownDevice(*device, *address::parseDeviceAddress(device->address)));
  return list;
}

Device* BluezPlatform::deviceWithAddressString(std::string_view text) {
  // The address is only ever compared with bluetoothd's answer, never made
  // into an object path.
  const std::optional<address::DeviceAddress> address = address::parseDeviceAddress(text);
  if (!address) return nullptr;
  // The same device can sit under two adapters; a paired entry wins, then
  // the first by object path.
  const DeviceObject* best = nullptr;
  for (const DeviceObject& device : bus_.objects().devices) {
    if (address::parseDeviceAddress(device.address) != address) continue;
    const bool better = best == nullptr || (device.paired && !best->paired) ||
                        (device.paired == best->paired && device.path < best->path);
    if (better) best = &device;
  }
  if (best == nullptr) return unknownDevice(*address);
  return knownDevice(*best, *address);
}

Authorization BluezPlatform::authorization() {
  return authorizationFromCode(decideAuthorization(gatherAuthorizationFacts(bus_, DevicesFollow::Yes)));
}

Authorization BluezPlatform::authorizationAlone() {
  return authorizationFromCode(decideAuthorization(gatherAuthorizationFacts(bus_, DevicesFollow::No)));
}

std::optional<BluetoothUnavailable> BluezPlatform::bluetoothUnavailable() {
  // Memory that cannot be had for the facts leaves Bluetooth as usable:
  // the print then fails at whatever step the shortage reaches.
  try {
    AvailabilityFacts facts = gatherAvailabilityFacts(bus_, rfkillClass_);
    facts.askedDevicesAdapterPoweredOff = askedDevicesAdapterPoweredOff();
    return decideAvailability(facts);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

bool BluezPlatform::askedDevicesAdapterPoweredOff() {
  // The devices this run has looked up that bluetoothd knows sit under
  // their adapter's object path ("/org/bluez/hci0/dev_..."): a print asks
  // for one. A machine with several adapters may have the printer's own
  // switched off while another is on.
  if (bus_.answer() != BusAnswer::Objects) return false;
  for (const auto& [key, device] : devices_) {
    const std::size_t slash = key.rfind('/');
    if (key.empty() || key.front() != '/' || slash == 0 || slash == std::string::npos) continue;
    const std::string_view adapterPath = std::string_view(key).substr(0, slash);
    for (const AdapterObject& adapter : bus_.objects().adapters) {
      if (adapter.path == adapterPath && adapter.powered == false) return true;
    }
  }
  return false;
}

void BluezPlatform::runLoopSlice(SteadyTime limit) { runLoop_.runSlice(limit); }

LeCentral* BluezPlatform::le() {
  if (!le_) le_ = std::make_unique<BluezLeCentral>(runLoop_);
  return le_.get();
}

// Only the LE part names a cause (bluetoothd's D-Bus error); the Classic
// part's details carry the status alone.
std::string BluezPlatform::lastFailureCause() { return le_ ? le_->lastFailureCause() : std::string(); }

SteadyTime BluezPlatform::steadyNow() { return std::chrono::steady_clock::now(); }

}  // namespace vexlo::bluez
