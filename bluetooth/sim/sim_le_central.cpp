/*
 * Looks up LE devices the stack already knows and plays out scans over the world's devices. A scan
 * puts one leDeviceFound event on the shared queue for each advertising device, and the event
 * hands that device to the current delegate when it runs. Stopping cancels those events and
 * releases the delegate.
 */
#include "bluetooth/sim/sim_le_central.h"

#include "bluetooth/sim/address_text.h"

namespace vexlo::sim {

SimLeCentral::SimLeCentral(Simulation& simulation, std::vector<LeDeviceDescription> devices)
    : simulation_(simulation) {
  for (LeDeviceDescription& device : devices) {
    devices_.push_back(std::make_unique<SimLeDevice>(simulation_, std::move(device)));
  }
}

LeDevice* SimLeCentral::knownDevice(std::string_view address) {
  TraceLine line = simulation_.trace.line(simulation_.clock.now(), "knownDevice");
  line.text("address", address);
  const std::string digits = addressDigits(address);
  for (const auto& device : devices_) {
    if (device->description().known && addressDigits(device->description().address) == digits) {
      line.boolean("found", true);
      return device.get();
    }
  }
  line.boolean("found", false);
  return nullptr;
}

IOReturn SimLeCentral::startScan(std::shared_ptr<LeScanDelegate> delegate) {
  simulation_.trace.line(simulation_.clock.now(), "startScan").integer("status", kStatusSuccess);
  // Must run before the new delegate is stored: it clears scanDelegate_ and cancels the earlier
  // scan's reports, which would otherwise reach the new delegate.
  stopScan();
  scanDelegate_ = std::move(delegate);
  const VirtualTime now = simulation_.clock.now();
  for (const auto& owned : devices_) {
    SimLeDevice* device = owned.get();
    // Without advertiseAfter a device is never reported. With 300 ms, in a scan started at 1000
    // ms, it is due at 1300 ms.
    if (!device->description().advertiseAfter) continue;
    reports_.push_back(simulation_.events.schedule(
        saturatingAdd(now, *device->description().advertiseAfter), "leDeviceFound", [this, device] {
          simulation_.trace.line(simulation_.clock.now(), "leDeviceFound", device->traceDevice());
          if (scanDelegate_) scanDelegate_->leDeviceFound(device);
        }));
  }
  return kStatusSuccess;
}

void SimLeCentral::stopScan() {
  if (!scanDelegate_) return;
  simulation_.trace.line(simulation_.clock.now(), "stopScan");
  for (const EventQueue::Ticket& ticket : reports_) simulation_.events.cancel(ticket);
  reports_.clear();
  scanDelegate_.reset();
}

}  // namespace vexlo::sim
