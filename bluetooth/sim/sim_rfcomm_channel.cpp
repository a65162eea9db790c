/*
 * Plays one RFCOMM channel against virtual time. The constructor of a live channel turns the
 * printer's timed sends and close into queue events, and writeSync adds status replies and a close
 * by byte count. Whether the printer has closed is judged by comparing printerCloses_ with the
 * clock, not by whether the close event has run, so writes are refused from that instant even if
 * the delegate has yet to hear of it. The event callbacks hold a bare this, so the channel must
 * outlive them.
 */
#include "bluetooth/sim/sim_rfcomm_channel.h"

#include "bluetooth/sim/sim_device.h"

namespace vexlo::sim {

SimRfcommChannel::SimRfcommChannel(SimDevice& device, std::shared_ptr<RfcommChannelDelegate> delegate, bool live)
    : device_(device),
      rfcomm_(device.description().rfcomm),
      printerDescription_(device.description().printer),
      delegate_(std::move(delegate)),
      live_(live),
      // The hash is only ever shown in the trace; without one, it is not
      // worth a multiplication per byte.
      printer_(printerDescription_.keepReceived, device.simulation().trace.enabled()) {
  if (!live_) return;
  const VirtualTime opened = device_.simulation().clock.now();
  for (const TimedSend& send : printerDescription_.sends) scheduleData(saturatingAdd(opened, send.at), send.bytes);
  if (printerDescription_.closeAt) printerClosesAt(saturatingAdd(opened, *printerDescription_.closeAt));
  // A limit of 0 is met before any byte arrives. writeSync tests the limit just after a delivery,
  // so without this line the channel would still take one write.
  if (printerDescription_.closeAfterBytes == 0u) printerClosesAt(opened);
}

bool SimRfcommChannel::isOpen() {
  TraceLine line = device_.perform(DeviceOperation::isOpen);
  const bool open = live_ ? !closedByTool_ && !closedByPrinter() : rfcomm_.isOpen && !closedByTool_;
  line.boolean("result", open);
  return open;
}

std::uint16_t SimRfcommChannel::getMTU() {
  TraceLine line = device_.perform(DeviceOperation::getMTU);
  line.integer("result", rfcomm_.mtu);
  return rfcomm_.mtu;
}

IOReturn SimRfcommChannel::writeSync(const void* data, std::uint16_t length) {
  bool cutShort = false;
  TraceLine line = device_.performBlocking(DeviceOperation::writeSync, &cutShort);
  // Aborted and refused calls count too, so writeFailAtCall = 2 means the second call even when
  // the first was cut short. An empty writeFailAtCall equals no count.
  ++writeCalls_;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  IOReturn status = kStatusSuccess;
  bool delivered = false;
  if (cutShort) {
    // Nothing of it reached the printer.
    status = kStatusAborted;
  } else if (!live_ || closedByTool_ || closedByPrinter()) {
    status = kStatusNotOpen;
  } else if (rfcomm_.writeFailAtCall == writeCalls_) {
    status = rfcomm_.writeFailStatus;
  } else if (bytes == nullptr && length > 0) {
    status = kStatusBadArgument;
  } else {
    delivered = true;
    ++successfulWrites_;
    const std::size_t requests = printer_.receive(bytes, length);
    if (requests > 0 && !printerDescription_.statusReply.empty()) {
      const VirtualTime due = saturatingAdd(device_.simulation().clock.now(), printerDescription_.replyAfter);
      for (std::size_t i = 0; i < requests; ++i) scheduleData(due, printerDescription_.statusReply);
    }
    // The write that crosses the limit is still taken whole: with a limit of 100, two writes of 60
    // bytes both succeed, the count reaches 120, and the next one finds the channel closed.
    if (printerDescription_.closeAfterBytes && printer_.bytesReceived() >= *printerDescription_.closeAfterBytes) {
      printerClosesAt(device_.simulation().clock.now());
    }
  }
  line.integer("length", length).integer("status", status);
  if (delivered && printerDescription_.keepReceived) line.hex("data", bytes, length);
  return status;
}

void SimRfcommChannel::closeChannel() {
  TraceLine line = device_.perform(DeviceOperation::closeChannel);
  // The tool's own close is not reported back to its delegate.
  closedByTool_ = true;
}

bool SimRfcommChannel::closedByPrinter() const {
  return printerCloses_ && *printerCloses_ <= device_.simulation().clock.now();
}

void SimRfcommChannel::printerClosesAt(VirtualTime at) {
  // The earliest close wins and is reported once: a close planned for 500 ms gives way to one at
  // 200 ms, whose event replaces the queued one.
  if (printerCloses_ && *printerCloses_ <= at) return;
  if (closedEvent_) device_.simulation().events.cancel(*closedEvent_);
  printerCloses_ = at;
  closedEvent_ = device_.simulation().events.schedule(at, "rfcommChannelClosed", [this] { deliverClosed(); });
}

void SimRfcommChannel::scheduleData(VirtualTime due, std::vector<std::uint8_t> bytes) {
  device_.simulation().events.schedule(due, "rfcommChannelData",
                                       [this, bytes = std::move(bytes)] { deliverData(bytes); });
}

void SimRfcommChannel::deliverData(const std::vector<std::uint8_t>& bytes) {
  device_.traceEvent("rfcommChannelData").hex("data", bytes.data(), bytes.size());
  if (delegate_) delegate_->rfcommChannelData(this, bytes.data(), bytes.size());
}

void SimRfcommChannel::deliverClosed() {
  closedEvent_.reset();
  device_.traceEvent("rfcommChannelClosed");
  if (delegate_) delegate_->rfcommChannelClosed(this);
}

}  // namespace vexlo::sim
