/*
 * Plays one LE device by turning each request into an immediate status and a later callback from
 * the event queue. connect leads to linkUp, which starts the printer's timed sends; startNotify
 * picks the characteristic that answers go out on; writeValue feeds the printer and schedules its
 * answers. Pending callbacks are tracked in linkEvents_, so that a drop or a disconnect can cancel
 * them together. Notifications need both a link and a delivered leNotifyStarted, so a client
 * connects, then starts notifying, then writes.
 */
#include "bluetooth/sim/sim_le_device.h"

#include <algorithm>
#include <cstring>

#include "bluetooth/address/address_text.h"

namespace vexlo::sim {

SimLeDevice::SimLeDevice(Simulation& simulation, LeDeviceDescription description)
    : simulation_(simulation),
      description_(std::move(description)),
      traceDevice_(simulation.trace.enabled() ? Trace::quoted(description_.address) : std::string()),
      connected_(description_.connected),
      printer_(description_.printer.keepReceived, simulation.trace.enabled()) {
  for (const GattServiceDescription& service : description_.services) {
    // Built from description_, not from the constructor's parameter, which has been moved from by
    // now: each service keeps a reference to its description.
    services_.push_back(std::make_unique<SimGattService>(service));
  }
}

TraceLine SimLeDevice::trace(std::string_view op) {
  return simulation_.trace.line(simulation_.clock.now(), op, traceDevice_);
}

std::string SimLeDevice::addressString() {
  std::string address = address::prettyAddress(description_.address);
  trace("addressString").text("result", address);
  return address;
}

std::string SimLeDevice::addressType() { return description_.addressType; }

std::optional<std::string> SimLeDevice::name() {
  trace("name").text("result", description_.name);
  return description_.name;
}

std::optional<std::int64_t> SimLeDevice::rssi() { return description_.rssi; }

std::vector<std::string> SimLeDevice::advertisedServices() { return description_.advertisedServices; }

bool SimLeDevice::isConnected() {
  trace("isConnected").boolean("result", connected_);
  return connected_;
}

void SimLeDevice::scheduleOnLink(VirtualTime due, std::string_view name, std::function<void()> deliver) {
  linkEvents_.push_back(simulation_.events.schedule(due, name, std::move(deliver)));
}

// Returns success in every case; the real outcome comes with leConnected. If the link is down and
// the world gives no connectAfter, that callback never comes, and the caller has to time out by
// itself.
IOReturn SimLeDevice::connect(std::shared_ptr<LeDeviceDelegate> delegate) {
  trace("connect").integer("status", kStatusSuccess);
  delegate_ = std::move(delegate);
  const VirtualTime now = simulation_.clock.now();
  if (connected_) {
    // Up already (another program's link): the stack answers at once.
    scheduleOnLink(now, "leConnected", [this] {
      trace("leConnected").integer("status", kStatusSuccess);
      if (delegate_) delegate_->leConnected(this, kStatusSuccess);
    });
  } else if (description_.connectAfter) {
    scheduleOnLink(saturatingAdd(now, *description_.connectAfter), "leConnected",
                   [this] { linkUp(description_.connectStatus); });
  }
  return kStatusSuccess;
}

void SimLeDevice::linkUp(IOReturn status) {
  if (status == kStatusSuccess) {
    connected_ = true;
    everConnected_ = true;
    const VirtualTime now = simulation_.clock.now();
    // Send times count from the moment the link comes up: with the link up at 200 ms, a send at 50
    // ms is due at 250 ms.
    for (const TimedSend& send : description_.printer.sends) notifyAnswer(saturatingAdd(now, send.at), send.bytes);
    if (description_.printer.closeAt) {
      scheduleOnLink(saturatingAdd(now, *description_.printer.closeAt), "leDisconnected",
                     [this] { linkDrops(simulation_.clock.now()); });
    }
    // True only for an explicit zero, as an empty optional never equals 0. The drop cancels the
    // sends just scheduled, but leDisconnected is only queued, so leConnected below still goes out
    // first.
    if (description_.printer.closeAfterBytes == 0u) linkDrops(now);
  }
  trace("leConnected").integer("status", status);
  if (delegate_) delegate_->leConnected(this, status);
}

// Starts the drop once; further calls change nothing. From here on startNotify and writeValue are
// refused through linkDropping_, while connected_ stays true until the queued leDisconnected event
// runs.
void SimLeDevice::linkDrops(VirtualTime at) {
  if (linkDropping_) return;
  linkDropping_ = true;
  for (const EventQueue::Ticket& ticket : linkEvents_) simulation_.events.cancel(ticket);
  linkEvents_.clear();
  simulation_.events.schedule(at, "leDisconnected", [this] {
    connected_ = false;
    notifying_ = nullptr;
    trace("leDisconnected");
    if (delegate_) delegate_->leDisconnected(this);
  });
}

std::vector<GattService*> SimLeDevice::services() {
  std::vector<GattService*> found;
  if (connected_) {
    for (const auto& service : services_) found.push_back(service.get());
  }
  trace("services").integer("count", static_cast<std::int64_t>(found.size()));
  return found;
}

std::uint16_t SimLeDevice::attMtu() {
  trace("attMtu").integer("result", description_.attMtu);
  return description_.attMtu;
}

// Compares pointers without following them, so null or another device's characteristic is simply
// not found. Callers rely on this before they ask for properties().
bool SimLeDevice::owns(const GattCharacteristic* characteristic) const {
  for (const auto& service : services_) {
    for (GattCharacteristic* own : service->characteristics()) {
      if (own == characteristic) return true;
    }
  }
  return false;
}

IOReturn SimLeDevice::startNotify(GattCharacteristic* characteristic) {
  TraceLine line = trace("startNotify");
  IOReturn status = kStatusSuccess;
  if (!connected_ || linkDropping_) {
    status = kStatusNotOpen;
  } else if (!owns(characteristic)) {
    status = kStatusBadArgument;
  } else if (const GattProperties p = characteristic->properties(); !p.notify && !p.indicate) {
    status = kStatusUnsupported;
  }
  if (characteristic != nullptr) line.text("uuid", characteristic->uuid());
  line.integer("status", status);
  if (status != kStatusSuccess) return status;
  scheduleOnLink(saturatingAdd(simulation_.clock.now(), description_.notifyAfter), "leNotifyStarted",
                 [this, characteristic] {
                   // Set when the event is delivered, not when startNotify returns, so answers due
                   // in between are dropped. One characteristic notifies at a time: a later start
                   // replaces it.
                   notifying_ = characteristic;
                   trace("leNotifyStarted").integer("status", kStatusSuccess);
                   if (delegate_) delegate_->leNotifyStarted(characteristic, kStatusSuccess);
                 });
  return kStatusSuccess;
}

void SimLeDevice::notifyAnswer(VirtualTime due, std::vector<std::uint8_t> bytes) {
  // The check is made at delivery: an answer due at 30 ms is discarded, not held back, if
  // notifications start at 50 ms.
  scheduleOnLink(due, "leNotified", [this, bytes = std::move(bytes)] {
    // Nothing is notified before notifications are on.
    if (notifying_ == nullptr) return;
    trace("leNotified").hex("data", bytes.data(), bytes.size());
    if (delegate_) delegate_->leNotified(notifying_, bytes.data(), bytes.size());
  });
}

// Checks link, ownership, write type and data in that order, and the first failure sets the
// status. A refused write changes no counter and schedules nothing.
IOReturn SimLeDevice::writeValue(GattCharacteristic* characteristic, const std::uint8_t* data, std::size_t length,
                                 GattWriteType type) {
  TraceLine line = trace("writeValue");
  const bool request = type == GattWriteType::Request;
  IOReturn status = kStatusSuccess;
  if (!connected_ || linkDropping_) {
    status = kStatusNotOpen;
  } else if (!owns(characteristic)) {
    status = kStatusBadArgument;
  } else if (const GattProperties p = characteristic->properties(); request ? !p.write : !p.writeWithoutResponse) {
    status = kStatusUnsupported;
  } else if (data == nullptr && length > 0) {
    status = kStatusBadArgument;
  }
  line.text("type", request ? "request" : "command").integer("length", static_cast<std::int64_t>(length));
  if (status != kStatusSuccess) {
    line.integer("status", status);
    return status;
  }
  const std::optional<std::uint64_t>& room = description_.commandDropAfterBytes;
  // Only commands use up the room, and a lost one uses none. With room for 100 and 90 taken, a
  // 20-byte command is lost (110 > 100), yet a 10-byte one after it still fits exactly.
  const bool lost = !request && room && commandBytes_ + length > *room;
  std::size_t requests = 0;
  if (lost) {
    bytesLost_ += length;
    // A lost write is answered only if it is exactly the status request; one embedded in longer
    // data is not looked for. The length is compared first, so memcmp stays within both buffers.
    const bool statusRequest =
        length == sizeof kStatusRequestBytes && std::memcmp(data, kStatusRequestBytes, length) == 0;
    requests = statusRequest ? 1 : 0;
  } else {
    ++writesTakenIn_;
    if (!request) commandBytes_ += length;
    requests = printer_.receive(data, length);
  }
  line.integer("status", status).boolean("lost", lost);
  if (!lost && description_.printer.keepReceived) line.hex("data", data, length);
  const VirtualTime now = simulation_.clock.now();
  if (requests > 0 && !description_.printer.statusReply.empty()) {
    for (std::size_t i = 0; i < requests; ++i) {
      notifyAnswer(saturatingAdd(now, description_.printer.replyAfter), description_.printer.statusReply);
    }
  }
  if (request) {
    scheduleOnLink(saturatingAdd(now, description_.writeResponseAfter), "leWriteComplete", [this, characteristic] {
      trace("leWriteComplete").integer("status", kStatusSuccess);
      if (delegate_) delegate_->leWriteComplete(characteristic, kStatusSuccess);
    });
  }
  // Comes after the answers and leWriteComplete are scheduled, so the drop cancels them too: the
  // write that reaches the limit returns success, but its completion never arrives.
  if (description_.printer.closeAfterBytes && printer_.bytesReceived() >= *description_.printer.closeAfterBytes) {
    linkDrops(now);
  }
  return kStatusSuccess;
}

// Takes effect at once and schedules no leDisconnected of its own. Cancelling the link's events
// keeps late answers and completions from reaching the delegate, which stays set.
void SimLeDevice::disconnect() {
  trace("disconnect");
  connected_ = false;
  notifying_ = nullptr;
  for (const EventQueue::Ticket& ticket : linkEvents_) simulation_.events.cancel(ticket);
  linkEvents_.clear();
}

}  // namespace vexlo::sim
