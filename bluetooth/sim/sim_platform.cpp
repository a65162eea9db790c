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
  if (description.le) le_.emplace(simulation_, std::move(description.leDevices));
  // A signal at 0 has come before the run asks anything.
  simulation_.signals.raiseDue(now(), simulation_.trace);
}

SimPlatform::~SimPlatform() {
  try {
    writePrinterSummaries();
  } catch (...) {
    // The run's line is out already; a trace short of its summaries is all
    // that is lost.
  }
}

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

Authorization SimPlatform::authorization() {
  simulation_.trace.line(now(), "authorization").integer("result", authorization_);
  return authorizationFromCode(authorization_);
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

void SimPlatform::runLoopSlice(SteadyTime limit) { sliceTo(simulation_.clock.virtualTimeOf(limit)); }

void SimPlatform::sliceTo(VirtualTime limit) {
  EventQueue& events = simulation_.events;
  VirtualClock& clock = simulation_.clock;
  if (events.empty() || events.nextDue() > clock.now()) {
    VirtualTime until = events.empty() ? limit : std::min(limit, events.nextDue());
    // A stop signal ends the wait where it comes, as it wakes a real one.
    if (const auto signal = simulation_.signals.nextDue()) until = std::min(until, *signal);
    clock.advanceTo(until);
  }
  simulation_.signals.raiseDue(clock.now(), simulation_.trace);
  std::optional<EventQueue::Event> event;
  if (!events.empty() && events.nextDue() <= clock.now()) event = events.takeNext();
  // The slice's line goes out before the line of the callback it delivers.
  simulation_.trace.line(now(), "runLoopSlice")
      .ms("limit", limit)
      .text("handled", event ? std::optional<std::string_view>(event->name) : std::nullopt);
  if (event) event->deliver();
}

bool SimPlatform::passOverIdleSlices(SteadyTime deadline, SteadyDuration slice) {
  EventQueue& events = simulation_.events;
  VirtualClock& clock = simulation_.clock;
  const VirtualTime step = std::chrono::duration_cast<VirtualTime>(slice);
  if (step <= VirtualTime::zero()) return false;
  const VirtualTime start = clock.now();
  // The wait ends with the first slice that reaches its deadline; one for
  // an instant past the end of time ends there.
  const VirtualTime end = clock.virtualTimeOf(deadline);
  // What comes next: an event, or a stop signal, which ends a slice as an
  // event does.
  std::optional<VirtualTime> next;
  if (!events.empty()) next = events.nextDue();
  if (const auto signal = simulation_.signals.nextDue(); signal && (!next || *signal < *next)) next = signal;
  const bool eventFirst = next && *next < end;
  // An event due now is the next slice's to deliver.
  if (eventFirst && *next <= start) return false;
  // At the end of time no slice can move the clock on to the deadline.
  if (end <= start) return true;
  // The slices from start: the first `idle` end before the next event and
  // before the deadline, so they deliver nothing and the pump runs another;
  // the one after them delivers the event or ends the wait.
  const VirtualTime stop = eventFirst ? *next : end;
  const VirtualTime::rep span = (stop - start).count();
  const VirtualTime::rep idle = span / step.count() - (span % step.count() == 0 ? 1 : 0);
  if (idle <= kSlicesShownOneByOne) return false;
  clock.advanceTo(start + step * idle);
  simulation_.trace.line(now(), "passOverIdleSlices").ms("deadline", end).integer("slices", idle);
  if (eventFirst) return false;
  // The wait's last slice, to where the pump would have set its limit.
  sliceTo(saturatingAdd(now(), step));
  return true;
}

void SimPlatform::writePrinterSummaries() {
  if (le_) {
    for (const auto& device : le_->devices()) {
      if (!device->everConnected()) continue;
      char hash[17];
      std::snprintf(hash, sizeof hash, "%016" PRIx64, device->printer().fnv1a64());
      simulation_.trace.line(now(), "printerSummary", device->traceDevice())
          .integer("bytes", static_cast<std::int64_t>(device->printer().bytesReceived()))
          .integer("writes", static_cast<std::int64_t>(device->writesTakenIn()))
          .integer("lost", static_cast<std::int64_t>(device->bytesLost()))
          .text("fnv1a64", hash);
    }
  }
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
