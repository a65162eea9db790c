// The LE central of the simulated world: the LE devices in range, the ones
// the stack already knows, and scans that report each advertising device
// once, its advertiseAfterMs after the scan started.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "bluetooth/le_central.h"
#include "bluetooth/sim/event_queue.h"
#include "bluetooth/sim/sim_le_device.h"
#include "bluetooth/sim/simulation.h"
#include "bluetooth/sim/world_description.h"

namespace vexlo::sim {

class SimLeCentral : public LeCentral {
 public:
  SimLeCentral(Simulation& simulation, std::vector<LeDeviceDescription> devices);

  LeDevice* knownDevice(std::string_view address) override;
  IOReturn startScan(std::shared_ptr<LeScanDelegate> delegate) override;
  void stopScan() override;

  // The world file's LE devices, in file order.
  const std::vector<std::unique_ptr<SimLeDevice>>& devices() const { return devices_; }

 private:
  Simulation& simulation_;
  std::vector<std::unique_ptr<SimLeDevice>> devices_;
  std::shared_ptr<LeScanDelegate> scanDelegate_;
  std::vector<EventQueue::Ticket> reports_;
};

}  // namespace vexlo::sim
