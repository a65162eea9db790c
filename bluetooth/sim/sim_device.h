// A Bluetooth Classic device of the simulated world: its name, address and
// class, the SDP records the stack holds for it, the SDP query that brings
// them up to date, its baseband connection and the RFCOMM channels opened to
// it. Every operation first spends the virtual time the world gives it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/platform.h"
#include "bluetooth/sim/sim_rfcomm_channel.h"
#include "bluetooth/sim/simulation.h"
#include "bluetooth/sim/world_description.h"

namespace vexlo::sim {

// Something in a platform list that is neither a device nor a service
// record: what a world's {"notADevice": true} and "notARecord" stand for.
class OtherObject : public PlatformObject {};

class SimDevice : public Device {
 public:
  // traceName: what the trace calls the device (its address as the world
  // gives it, or the text an unknown device was looked up by).
  SimDevice(Simulation& simulation, DeviceDescription description, std::optional<std::string> traceName);

  std::optional<std::string> name() override;
  std::optional<std::string> addressString() override;
  bool isPaired() override;
  bool isConnected() override;
  std::uint32_t deviceClassMajor() override;
  std::uint32_t deviceClassMinor() override;
  ServiceRecord* getServiceRecordForUUID(const SdpUuid* uuid) override;
  std::optional<std::vector<PlatformObject*>> services() override;
  IOReturn performSDPQuery(std::shared_ptr<SdpQueryTarget> target) override;
  IOReturn openConnection() override;
  IOReturn openRFCOMMChannelSync(RfcommChannel** channel, std::uint8_t channelID,
                                 std::shared_ptr<RfcommChannelDelegate> delegate) override;
  void closeConnection() override;

  // For the device's records and channels: spends the operation's cost and
  // starts its trace line. A stop signal due within the cost is raised when
  // virtual time reaches it; the operation goes on to its end.
  TraceLine perform(DeviceOperation operation);
  // The same for a call that blocks until the far end answers (a connect, a
  // channel's open, a write): a stop signal due within its cost cuts it
  // short there, as it ends a real one's wait, and *cutShort says so; one
  // that the process ignores does not.
  TraceLine performBlocking(DeviceOperation operation, bool* cutShort);
  // Starts the trace line of a callback the run loop delivers now.
  TraceLine traceEvent(std::string_view name);

  Simulation& simulation() { return simulation_; }
  const DeviceDescription& description() const { return description_; }
  // Every channel opened to the device, in opening order.
  const std::vector<std::unique_ptr<SimRfcommChannel>>& channels() const { return channels_; }
  // The trace's "device" member, as JSON text.
  const std::string& traceDevice() const { return traceDevice_; }

 private:
  // The records the stack now holds. Records handed out before stay valid.
  void holdSppRecord(const std::optional<RecordDescription>& sppRecord);
  void holdServices(const ServiceList& services);
  void completeQuery(const std::shared_ptr<SdpQueryTarget>& target);

  Simulation& simulation_;
  DeviceDescription description_;
  std::string traceDevice_;
  bool connected_;
  // Owns every record and list element ever handed out.
  std::vector<std::unique_ptr<PlatformObject>> heldObjects_;
  ServiceRecord* sppRecord_ = nullptr;
  std::optional<std::vector<PlatformObject*>> services_;
  // Targets of queries that never complete: the stack keeps them forever.
  std::vector<std::shared_ptr<SdpQueryTarget>> unansweredQueries_;
  std::vector<std::unique_ptr<SimRfcommChannel>> channels_;
};

}  // namespace vexlo::sim
