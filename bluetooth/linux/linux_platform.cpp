#include "bluetooth/linux/linux_platform.h"

#include <algorithm>
#include <chrono>

#include "bluetooth/linux/authorization_probe.h"
#include "bluetooth/linux/authorization_rule.h"

namespace vexlo {

std::unique_ptr<Platform> openPlatform() { return std::make_unique<bluez::LinuxPlatform>(); }

}  // namespace vexlo

namespace vexlo::bluez {
namespace {

std::optional<DeviceAddress> adapterAddress(const ManagedObjects& objects, const std::string& adapterPath) {
  for (const BluezAdapter& adapter : objects.adapters) {
    if (adapter.path == adapterPath) return parseDeviceAddress(adapter.address);
  }
  return std::nullopt;
}

}  // namespace

LinuxPlatform::LinuxPlatform() : bus_(runLoop_) {}

const SdpUuid* LinuxPlatform::makeUuid16(std::uint16_t uuid16) {
  uuids_.push_back(std::make_unique<LinuxSdpUuid>(uuidFromShort(uuid16)));
  return uuids_.back().get();
}

LinuxDevice* LinuxPlatform::knownDevice(const BluezDevice& device, const DeviceAddress& address) {
  std::unique_ptr<LinuxDevice>& slot = devices_[device.path];
  if (!slot) {
    slot = std::make_unique<LinuxDevice>(runLoop_, address, device,
                                         adapterAddress(bus_.snapshot().objects, device.adapterPath));
  }
  return slot.get();
}

LinuxDevice* LinuxPlatform::unknownDevice(const DeviceAddress& address) {
  // The key cannot collide with an object path, which starts with '/'.
  std::unique_ptr<LinuxDevice>& slot = devices_[dashedLowerText(address)];
  if (!slot) slot = std::make_unique<LinuxDevice>(runLoop_, address, std::nullopt, std::nullopt);
  return slot.get();
}

std::optional<std::vector<PlatformObject*>> LinuxPlatform::pairedDevices() {
  const BusSnapshot& snapshot = bus_.snapshot();
  if (snapshot.answer != BusAnswer::Objects) return std::nullopt;
  std::vector<const BluezDevice*> paired;
  for (const BluezDevice& device : snapshot.objects.devices) {
    if (device.paired && parseDeviceAddress(device.address)) paired.push_back(&device);
  }
  // bluetoothd sends its objects in no promised order; by object path the
  // list is the same on every run (adapter first, then device address).
  std::sort(paired.begin(), paired.end(), [](const BluezDevice* a, const BluezDevice* b) { return a->path < b->path; });
  std::vector<PlatformObject*> list;
  for (const BluezDevice* device : paired) list.push_back(knownDevice(*device, *parseDeviceAddress(device->address)));
  return list;
}

Device* LinuxPlatform::deviceWithAddressString(std::string_view text) {
  // The address is only ever compared with bluetoothd's answer, never made
  // into an object path.
  const std::optional<DeviceAddress> address = parseDeviceAddress(text);
  if (!address) return nullptr;
  const BusSnapshot& snapshot = bus_.snapshot();
  // The same device can sit under two adapters; a paired entry wins, then
  // the first by object path.
  const BluezDevice* best = nullptr;
  for (const BluezDevice& device : snapshot.objects.devices) {
    if (parseDeviceAddress(device.address) != address) continue;
    const bool better = best == nullptr || (device.paired && !best->paired) ||
                        (device.paired == best->paired && device.path < best->path);
    if (better) best = &device;
  }
  if (best == nullptr) return unknownDevice(*address);
  return knownDevice(*best, *address);
}

std::int64_t LinuxPlatform::authorization() { return decideAuthorization(gatherAuthorizationFacts(bus_)); }

void LinuxPlatform::runLoopSlice(SteadyTime limit) { runLoop_.runSlice(limit); }

WallTime LinuxPlatform::wallNow() { return std::chrono::system_clock::now(); }

SteadyTime LinuxPlatform::steadyNow() { return std::chrono::steady_clock::now(); }

}  // namespace vexlo::bluez
