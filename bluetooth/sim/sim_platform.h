// The simulated Bluetooth world as the platform: what the tool talks to when
// it runs as vexlo-btprint-sim, and what the tests build in-process.
//
// It holds the world file's devices (paired or not), the things in the
// paired list that are not devices, the devices made up for unknown
// addresses, and the Simulation they share. The run loop delivers the
// pending callbacks one per slice, moving virtual time forward to each.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "bluetooth/platform.h"
#include "bluetooth/sim/sim_device.h"
#include "bluetooth/sim/sim_le_central.h"
#include "bluetooth/sim/sim_sdp_uuid.h"
#include "bluetooth/sim/simulation.h"
#include "bluetooth/sim/world_description.h"

namespace vexlo::sim {

class SimPlatform : public Platform {
 public:
  SimPlatform(WorldDescription description, Trace trace);
  // Writes the printer summaries into the trace.
  ~SimPlatform() override;
  SimPlatform(const SimPlatform&) = delete;
  SimPlatform& operator=(const SimPlatform&) = delete;

  // Null when the world says the stack has no LE ("le": false).
  LeCentral* le() override { return le_ ? &*le_ : nullptr; }
  const SdpUuid* makeUuid16(std::uint16_t uuid16) override;
  std::optional<std::vector<PlatformObject*>> pairedDevices() override;
  Device* deviceWithAddressString(std::string_view address) override;
  Authorization authorization() override;
  std::optional<BluetoothUnavailable> bluetoothUnavailable() override;
  void runLoopSlice(SteadyTime limit) override;
  // Up to kSlicesShownOneByOne idle slices in a row are left to the pump, so
  // that the trace shows each; a longer run of them is passed over at once,
  // as one trace line, and so is the wait's last slice when it ends the
  // wait: a huge wait takes no real time and leaves a short trace.
  bool passOverIdleSlices(SteadyTime deadline, SteadyDuration slice) override;
  static constexpr std::int64_t kSlicesShownOneByOne = 1200;
  // The time of day of the world, which the tool never reads: its steps
  // (wallClockSteps) show that no timing follows it.
  WallTime wallNow() const { return simulation_.clock.wallNow(); }
  SteadyTime steadyNow() override { return simulation_.clock.steadyNow(); }
  // The simulator shows integrators the Mac's exact lines.
  std::string_view thisMachinePhrase() override { return "이 맥에"; }

  VirtualTime now() const { return simulation_.clock.now(); }
  // The world file's devices, in file order.
  const std::vector<std::unique_ptr<SimDevice>>& devices() const { return devices_; }

 private:
  void writePrinterSummaries();
  // One slice of the run loop, to a limit in virtual time.
  void sliceTo(VirtualTime limit);

  Simulation simulation_;
  std::int64_t authorization_;
  BluetoothState bluetooth_;
  bool sppUuid_;
  bool pairedList_;
  std::vector<std::unique_ptr<SimDevice>> devices_;
  std::vector<std::unique_ptr<PlatformObject>> otherObjects_;
  std::vector<PlatformObject*> paired_;
  std::vector<std::unique_ptr<SimDevice>> unknownDevices_;
  std::map<std::uint16_t, std::unique_ptr<SimSdpUuid>> uuids_;
  std::optional<SimLeCentral> le_;
};

}  // namespace vexlo::sim
