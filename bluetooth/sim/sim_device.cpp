/*
 * Plays one device from its description, in virtual time. Plain calls go through perform(), which
 * spends the operation's cost, raises the signals due and starts the trace line; the two opening
 * calls go through performBlocking(), which a stop signal can cut short. Clock, signals, events
 * and trace are shared through the Simulation. Records and channels are handed out as raw pointers
 * to objects the device owns, and a finished SDP query may replace the current records.
 */
#include "bluetooth/sim/sim_device.h"

#include <algorithm>

#include "bluetooth/sim/sim_service_record.h"
#include "bluetooth/sim/sim_sdp_uuid.h"
#include "os/process.h"

namespace vexlo::sim {

// connected_ starts as a copy that opening and closing the connection change; description_ keeps
// the world's starting state.
SimDevice::SimDevice(Simulation& simulation, DeviceDescription description, std::optional<std::string> traceName)
    : simulation_(simulation),
      description_(std::move(description)),
      // Spelt out only for a trace: a large world without one skips it.
      traceDevice_(simulation.trace.enabled() ? Trace::quoted(traceName) : std::string()),
      connected_(description_.connected) {
  holdSppRecord(description_.sppRecord);
  holdServices(description_.services);
}

// The order sets the trace: if the cost takes the clock from 10 to 15, a signal due at 12 is
// raised at 15 and its line comes before the operation's.
TraceLine SimDevice::perform(DeviceOperation operation) {
  simulation_.clock.spend(description_.costs.of(operation));
  simulation_.signals.raiseDue(simulation_.clock.now(), simulation_.trace);
  return simulation_.trace.line(simulation_.clock.now(), operationName(operation), traceDevice_);
}

// Goes from signal to signal up to a fixed end. Begun at 10 with a cost of 100 and a signal due at
// 40, the call stops at 40 if the process noted the signal, and otherwise runs on to 110. A signal
// due exactly at the end still counts.
TraceLine SimDevice::performBlocking(DeviceOperation operation, bool* cutShort) {
  VirtualClock& clock = simulation_.clock;
  const VirtualTime end = saturatingAdd(clock.now(), description_.costs.of(operation));
  *cutShort = false;
  // A signal the process ignores (its parent said so) cuts nothing short.
  for (std::optional<VirtualTime> signal; !*cutShort && (signal = simulation_.signals.nextDue()) && *signal <= end;) {
    clock.advanceTo(*signal);
    // Raising uses up the signal just reached, so nextDue() moves on and the loop ends.
    simulation_.signals.raiseDue(clock.now(), simulation_.trace);
    *cutShort = os::stopSignal() != os::StopSignal::kNone;
  }
  if (!*cutShort) clock.advanceTo(end);
  return simulation_.trace.line(clock.now(), operationName(operation), traceDevice_);
}

TraceLine SimDevice::traceEvent(std::string_view name) {
  return simulation_.trace.line(simulation_.clock.now(), name, traceDevice_);
}

std::optional<std::string> SimDevice::name() {
  perform(DeviceOperation::name).text("result", description_.name);
  return description_.name;
}

std::optional<std::string> SimDevice::addressString() {
  perform(DeviceOperation::addressString).text("result", description_.address);
  return description_.address;
}

bool SimDevice::isPaired() {
  perform(DeviceOperation::isPaired).boolean("result", description_.paired);
  return description_.paired;
}

bool SimDevice::isConnected() {
  perform(DeviceOperation::isConnected).boolean("result", connected_);
  return connected_;
}

std::uint32_t SimDevice::deviceClassMajor() {
  perform(DeviceOperation::deviceClassMajor).integer("result", description_.classMajor);
  return description_.classMajor;
}

std::uint32_t SimDevice::deviceClassMinor() {
  perform(DeviceOperation::deviceClassMinor).integer("result", description_.classMinor);
  return description_.classMinor;
}

ServiceRecord* SimDevice::getServiceRecordForUUID(const SdpUuid* uuid) {
  TraceLine line = perform(DeviceOperation::getServiceRecordForUUID);
  // The world's records are Serial Port Profile records; a lookup without a
  // UUID, or for another service class, finds nothing.
  const auto* known = dynamic_cast<const SimSdpUuid*>(uuid);
  ServiceRecord* record = known != nullptr && known->value() == kSerialPortUuid16 ? sppRecord_ : nullptr;
  // known is null both without a UUID and for one that is not a SimSdpUuid; the trace shows null
  // for either.
  if (known != nullptr) {
    line.integer("uuid", known->value());
  } else {
    line.null("uuid");
  }
  line.boolean("result", record != nullptr);
  return record;
}

// No list and an empty list differ: the first is traced as a null count, the second as 0.
std::optional<std::vector<PlatformObject*>> SimDevice::services() {
  TraceLine line = perform(DeviceOperation::services);
  if (services_) {
    line.integer("count", static_cast<std::int64_t>(services_->size()));
  } else {
    line.null("count");
  }
  return services_;
}

IOReturn SimDevice::performSDPQuery(std::shared_ptr<SdpQueryTarget> target) {
  TraceLine line = perform(DeviceOperation::performSDPQuery);
  const SdpQueryDescription& query = description_.sdpQuery;
  line.integer("status", query.startStatus);
  if (query.startStatus != kStatusSuccess) return query.startStatus;
  if (!query.completeAfter) {
    // Held so that the target of a query that never completes stays alive, though it is not
    // called.
    unansweredQueries_.push_back(std::move(target));
    return kStatusSuccess;
  }
  // Counted from after the call's own cost: begun at 0 with a cost of 2 and completeAfter 10, the
  // answer is due at 12.
  const VirtualTime due = saturatingAdd(simulation_.clock.now(), *query.completeAfter);
  // The event captures this, so the device must still exist when it runs.
  simulation_.events.schedule(due, "sdpQueryComplete", [this, target = std::move(target)] { completeQuery(target); });
  return kStatusSuccess;
}

// The records are replaced before the target is called, so it already finds the new ones. This
// happens whatever query.status says.
void SimDevice::completeQuery(const std::shared_ptr<SdpQueryTarget>& target) {
  const SdpQueryDescription& query = description_.sdpQuery;
  if (query.replacesSppRecord) holdSppRecord(query.sppRecord);
  if (query.replacesServices) holdServices(query.services);
  traceEvent("sdpQueryComplete").integer("status", query.status);
  if (target) target->sdpQueryComplete(this, query.status);
}

IOReturn SimDevice::openConnection() {
  bool cutShort = false;
  TraceLine line = performBlocking(DeviceOperation::openConnection, &cutShort);
  const IOReturn status = cutShort ? kStatusAborted : description_.connectStatus;
  // A failed or aborted attempt leaves connected_ as it was.
  if (status == kStatusSuccess) connected_ = true;
  line.integer("status", status);
  return status;
}

IOReturn SimDevice::openRFCOMMChannelSync(RfcommChannel** channel, std::uint8_t channelID,
                                          std::shared_ptr<RfcommChannelDelegate> delegate) {
  bool cutShort = false;
  TraceLine line = performBlocking(DeviceOperation::openRFCOMMChannelSync, &cutShort);
  const RfcommDescription& rfcomm = description_.rfcomm;
  // Without a list every channel listens; with one, even an empty one, only the channels in it do.
  const bool listening =
      !rfcomm.listenChannels || std::find(rfcomm.listenChannels->begin(), rfcomm.listenChannels->end(), channelID) !=
                                    rfcomm.listenChannels->end();
  // An abort outranks a channel that does not listen, and that outranks the world's openStatus.
  const IOReturn status = cutShort ? kStatusAborted : listening ? rfcomm.openStatus : kStatusError;
  const bool returnsChannel = !cutShort && listening && rfcomm.returnsChannel;
  if (returnsChannel) {
    // A channel can be returned along with a failure status, but then it is not live.
    const bool live = status == kStatusSuccess && rfcomm.isOpen;
    channels_.push_back(std::make_unique<SimRfcommChannel>(*this, std::move(delegate), live));
    // The caller's pointer is left untouched when no channel is returned.
    if (channel != nullptr) *channel = channels_.back().get();
  }
  line.integer("channel", channelID).integer("status", status).boolean("returnedChannel", returnsChannel);
  return status;
}

void SimDevice::closeConnection() {
  TraceLine line = perform(DeviceOperation::closeConnection);
  connected_ = false;
}

// A replaced record stays in heldObjects_, so pointers handed out earlier do not dangle after a
// query brings a new one.
void SimDevice::holdSppRecord(const std::optional<RecordDescription>& sppRecord) {
  sppRecord_ = nullptr;
  if (!sppRecord) return;
  auto record = std::make_unique<SimServiceRecord>(*this, *sppRecord, std::nullopt);
  sppRecord_ = record.get();
  heldObjects_.push_back(std::move(record));
}

void SimDevice::holdServices(const ServiceList& services) {
  services_.reset();
  if (!services) return;
  services_.emplace();
  for (std::size_t i = 0; i < services->size(); ++i) {
    if (const auto* record = std::get_if<RecordDescription>(&(*services)[i])) {
      // The record is given its position in the list; the one from holdSppRecord() has none.
      heldObjects_.push_back(std::make_unique<SimServiceRecord>(*this, *record, i));
    } else {
      heldObjects_.push_back(std::make_unique<OtherObject>());
    }
    services_->push_back(heldObjects_.back().get());
  }
}

}  // namespace vexlo::sim
