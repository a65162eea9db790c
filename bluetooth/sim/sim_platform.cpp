#include "bluetooth/sim/sim_platform.h"

#include <cinttypes>
#include <cstdio>

#include "bluetooth/sim/address_text.h"

namespace vexlo::sim {

SimPlatform::SimPlatform(WorldDescription description, Trace trace)
    : simulation_{VirtualClock(std::move(description.wallClockSteps)), EventQueue(), std::move(trace),
                  SignalSchedule(std::move(description.signals))},
      authorization_(description.authorization),
      bluetooth_(description.bluetooth),
      sppUuid_(description.sppUuid),
      pairedList_(description.pairedList) {
  for (DeviceListEntry& entry : description.devices) {
    if (auto* device = std::get_if<DeviceDescription>(&entry)) {
      const bool paired = device->paired;
      std::optional<std::string> traceName = device->address;
      devices_.push_back(std::make_unique<SimDevice>(simulation_, std::move(*device), std::move(traceName)));
      if (paired) paired_.push_back(devices_.back().get());
    } else {
      otherObjects_.push_back(std::make_unique<OtherObject>());
      paired_.push_back(otherObjects_.back().get());
    }
  }
  // A signal at 0 has come before the run asks anything.
  simulation_.signals.raiseDue(now(), simulation_.trace);
}

SimPlatform::~SimPlatform() { writePrinterSummaries(); }

const SdpUuid* SimPlatform::makeUuid16(std::uint16_t uuid16) {
  const SimSdpUuid* uuid = nullptr;
  if (sppUuid_) {
    std::unique_ptr<SimSdpUuid>& made = uuids_[uuid16];
    if (!made) made = std::make_unique<SimSdpUuid>(uuid16);
    uuid = made.get();
  }
  simulation_.trace.line(now(), "makeUuid16").integer("uuid", uuid16).boolean("result", uuid != nullptr);
  return uuid;
}

std::optional<std::vector<PlatformObject*>> SimPlatform::pairedDevices() {
  TraceLine line = simulation_.trace.line(now(), "pairedDevices");
  if (!pairedList_) {
    line.null("count");
    return std::nullopt;
  }
  line.integer("count", static_cast<std::int64_t>(paired_.size()));
  return paired_;
}

Device* SimPlatform::deviceWithAddressString(std::string_view address) {
  TraceLine line = simulation_.trace.line(now(), "deviceWithAddressString");
  line.text("address", address);
  if (!isWellFormedAddress(address)) {
    line.text("found", "none");
    return nullptr;
  }
  const std::string digits = addressDigits(address);
  for (const auto& device : devices_) {
    const std::optional<std::string>& known = device->description().address;
    if (known && addressDigits(*known) == digits) {
      line.text("found", "device");
      return device.get();
    }
  }
  line.text("found", "unknown");
  unknownDevices_.push_back(
      std::make_unique<SimDevice>(simulation_, unknownDevice(canonicalAddress(address)), std::string(address)));
  return unknownDevices_.back().get();
}

std::int64_t SimPlatform::authorization() {
  simulation_.trace.line(now(), "authorization").integer("result", authorization_);
  return authorization_;
}

std::optional<BluetoothUnavailable> SimPlatform::bluetoothUnavailable() {
  std::optional<BluetoothUnavailable> unavailable;
  if (bluetooth_ == BluetoothState::Off) unavailable = BluetoothUnavailable{"powerState", kStatusOffline, "off"};
  if (bluetooth_ == BluetoothState::None) {
    unavailable = BluetoothUnavailable{"hostController", kStatusNoDevice, "no controller"};
  }
  simulation_.trace.line(now(), "bluetoothUnavailable")
      .text("result", unavailable ? std::optional<std::string_view>(unavailable->cause) : std::nullopt);
  return unavailable;
}

void SimPlatform::runLoopSlice(SteadyTime limit) {
  EventQueue& events = simulation_.events;
  VirtualClock& clock = simulation_.clock;
  if (events.empty() || events.nextDue() > clock.now()) {
    VirtualTime until = clock.virtualTimeOf(limit);
    if (!events.empty()) until = std::min(until, events.nextDue());
    // A stop signal ends the wait where it comes, as it wakes a real one.
    if (const auto signal = simulation_.signals.nextDue()) until = std::min(until, *signal);
    clock.advanceTo(until);
  }
  simulation_.signals.raiseDue(clock.now(), simulation_.trace);
  std::optional<EventQueue::Event> event;
  if (!events.empty() && events.nextDue() <= clock.now()) event = events.takeNext();
  // The slice's line goes out before the line of the callback it delivers.
  simulation_.trace.line(now(), "runLoopSlice")
      .ms("limit", clock.virtualTimeOf(limit))
      .text("handled", event ? std::optional<std::string_view>(event->name) : std::nullopt);
  if (event) event->deliver();
}

void SimPlatform::writePrinterSummaries() {
  for (const auto& device : devices_) {
    for (const auto& channel : device->channels()) {
      if (!channel->live()) continue;
      char hash[17];
      std::snprintf(hash, sizeof hash, "%016" PRIx64, channel->printer().fnv1a64());
      simulation_.trace.line(now(), "printerSummary", device->traceDevice())
          .integer("bytes", static_cast<std::int64_t>(channel->printer().bytesReceived()))
          .integer("writes", static_cast<std::int64_t>(channel->successfulWrites()))
          .text("fnv1a64", hash);
    }
  }
}

}  // namespace vexlo::sim
