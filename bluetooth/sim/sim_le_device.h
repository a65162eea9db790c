// A Bluetooth Low Energy device of the simulated world: its advertising,
// the connect and the discovery of its services, notifications and writes,
// and the printer behind its characteristics (the same VirtualPrinter as a
// Classic channel's). Every callback goes through the event queue, so that
// it arrives from a run-loop slice at its virtual time.
//
// The printer answers a status request by notifying its answer
// characteristic, once notifications are on. Write commands beyond
// commandDropAfterBytes are lost, as a full receive buffer loses them; a
// status request among them is still answered, since a printer handles
// real-time requests as they arrive, buffer or not. The link drops at the
// printer's closeAtMs after the connect or once it took in closeAfterBytes;
// from then on nothing reaches it and it notifies nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/le_central.h"
#include "bluetooth/sim/event_queue.h"
#include "bluetooth/sim/sim_gatt_service.h"
#include "bluetooth/sim/simulation.h"
#include "bluetooth/sim/virtual_printer.h"
#include "bluetooth/sim/world_description.h"

namespace vexlo::sim {

class SimLeDevice : public LeDevice {
 public:
  SimLeDevice(Simulation& simulation, LeDeviceDescription description);

  std::string addressString() override;
  std::string addressType() override;
  std::optional<std::string> name() override;
  std::optional<std::int64_t> rssi() override;
  std::vector<std::string> advertisedServices() override;
  IOReturn connect(std::shared_ptr<LeDeviceDelegate> delegate) override;
  bool isConnected() override;
  std::vector<GattService*> services() override;
  std::uint16_t attMtu() override;
  IOReturn startNotify(GattCharacteristic* characteristic) override;
  IOReturn writeValue(GattCharacteristic* characteristic, const std::uint8_t* data, std::size_t length,
                      GattWriteType type) override;
  void disconnect() override;

  const LeDeviceDescription& description() const { return description_; }
  const std::string& traceDevice() const { return traceDevice_; }
  // Whether a connect of this run ever came up: the printer summary's.
  bool everConnected() const { return everConnected_; }
  const VirtualPrinter& printer() const { return printer_; }
  std::uint64_t writesTakenIn() const { return writesTakenIn_; }
  std::uint64_t bytesLost() const { return bytesLost_; }

 private:
  TraceLine trace(std::string_view op);
  // Schedules a callback of the link; the tool's disconnect cancels it.
  void scheduleOnLink(VirtualTime due, std::string_view name, std::function<void()> deliver);
  void linkUp(IOReturn status);
  void linkDrops(VirtualTime at);
  void notifyAnswer(VirtualTime due, std::vector<std::uint8_t> bytes);
  bool owns(const GattCharacteristic* characteristic) const;

  Simulation& simulation_;
  LeDeviceDescription description_;
  std::string traceDevice_;
  std::vector<std::unique_ptr<SimGattService>> services_;
  std::shared_ptr<LeDeviceDelegate> delegate_;
  bool connected_;
  bool everConnected_ = false;
  bool linkDropping_ = false;
  GattCharacteristic* notifying_ = nullptr;
  std::vector<EventQueue::Ticket> linkEvents_;
  VirtualPrinter printer_;
  std::uint64_t commandBytes_ = 0;
  std::uint64_t writesTakenIn_ = 0;
  std::uint64_t bytesLost_ = 0;
};

}  // namespace vexlo::sim
