#include "bluetooth/windows/windows_platform.h"

#include <chrono>
#include <set>

#include "bluetooth/windows/device_search.h"
#include "bluetooth/windows/permission_mapping.h"

namespace vexlo {

std::unique_ptr<Platform> openPlatform() { return std::make_unique<windows::WindowsPlatform>(); }

}  // namespace vexlo

namespace vexlo::windows {

LocalBluetooth WindowsPlatform::localBluetooth() {
  if (!probed_) {
    probed_ = true;
    BluetoothApiLoad load = loadBluetoothApi();
    if (!load.api) {
      unavailable_ = std::move(load.failure);
    } else {
      api_ = load.api;
      RadioProbe probe = probeRadio(*api_);
      radio_ = std::move(probe.radio);
      unavailable_ = std::move(probe.unavailable);
    }
  }
  LocalBluetooth bluetooth;
  // Without a radio the calls are not offered at all: some of them end the
  // process instead of failing on a system that has no Bluetooth.
  if (api_ && radio_) {
    bluetooth.api = &*api_;
    bluetooth.radio = radio_->handle();
  }
  return bluetooth;
}

const SdpUuid* WindowsPlatform::makeUuid16(std::uint16_t uuid16) {
  uuids_.push_back(std::make_unique<sdp::UuidObject>(sdp::uuidFromShort(uuid16)));
  return uuids_.back().get();
}

WindowsDevice* WindowsPlatform::deviceFor(const address::DeviceAddress& address, std::optional<DeviceFacts> facts) {
  std::unique_ptr<WindowsDevice>& slot = devices_[address::dashedLowerText(address)];
  if (!slot) {
    slot = std::make_unique<WindowsDevice>(runLoop_, lookups_, failures_, localBluetooth(), address, std::move(facts));
  }
  return slot.get();
}

std::optional<std::vector<PlatformObject*>> WindowsPlatform::pairedDevices() {
  const LocalBluetooth bluetooth = localBluetooth();
  if (!bluetooth.present()) return std::nullopt;
  std::vector<PlatformObject*> list;
  std::set<std::string> listed;
  for (DeviceFacts& facts : findPairedDevices(*bluetooth.api)) {
    // With two radios the system can name one device twice; the first wins.
    const address::DeviceAddress address = facts.address;
    if (!listed.insert(address::dashedLowerText(address)).second) continue;
    list.push_back(deviceFor(address, std::move(facts)));
  }
  return list;
}

Device* WindowsPlatform::deviceWithAddressString(std::string_view text) {
  const std::optional<address::DeviceAddress> address = address::parseDeviceAddress(text);
  if (!address) return nullptr;
  if (auto known = devices_.find(address::dashedLowerText(*address)); known != devices_.end()) {
    return known->second.get();
  }
  // A well-formed address always gives a device; one the radio does not
  // know (or any address on a system without a radio) is simply not paired.
  const LocalBluetooth bluetooth = localBluetooth();
  std::optional<DeviceFacts> facts;
  if (bluetooth.present()) facts = lookUpDevice(*bluetooth.api, bluetooth.radio, *address);
  return deviceFor(*address, std::move(facts));
}

Authorization WindowsPlatform::authorization() {
  const LocalBluetooth bluetooth = localBluetooth();
  return authorizationFromCode(authorizationFor(bluetooth.api != nullptr, bluetooth.present()));
}

std::optional<BluetoothUnavailable> WindowsPlatform::bluetoothUnavailable() {
  localBluetooth();
  return unavailable_;
}

std::string WindowsPlatform::lastFailureCause() { return failures_.lastCause(); }

void WindowsPlatform::runLoopSlice(SteadyTime limit) {
  // An SDP answer that has come is one ready event: the slice delivers it
  // and returns, as it does with a posted completion.
  if (lookups_.deliverFinished() > 0) return;
  runLoop_.runSlice(limit);
}

SteadyTime WindowsPlatform::steadyNow() { return std::chrono::steady_clock::now(); }

}  // namespace vexlo::windows
