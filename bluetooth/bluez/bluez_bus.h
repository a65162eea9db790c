// The system bus, opened on first use, and the one GetManagedObjects answer
// of a run. Everything the backend knows about adapters and devices comes
// from that single answer, taken the first time anything asks.
#pragma once

#include <optional>

#include "bluetooth/bluez/managed_objects.h"
#include "bluetooth/bluez/run_loop.h"
#include "bluetooth/bluez/sd_bus_handles.h"

namespace vexlo::bluez {

// How the bus answered the question about bluetoothd's objects.
enum class BusAnswer {
  Objects,       // the objects (possibly none)
  NoBus,         // no system bus could be reached
  AccessDenied,  // the bus's policy refuses us org.bluez
  NoService,     // nothing owns org.bluez
  Failed,        // any other error, or an answer of the wrong shape
};

struct BusSnapshot {
  BusAnswer answer = BusAnswer::NoBus;
  ManagedObjects objects;
};

class BluezBus : public PollSource {
 public:
  explicit BluezBus(RunLoop& runLoop);
  ~BluezBus() override;
  BluezBus(const BluezBus&) = delete;
  BluezBus& operator=(const BluezBus&) = delete;

  const BusSnapshot& snapshot();
  // Whether the bus could start org.bluez on demand; false on any error.
  bool bluezActivatable();

  void prepare() override;
  int pollFd() const override;
  short pollEvents() const override;
  std::optional<SteadyTime> deadline() const override;
  void handle(short revents, SteadyTime now) override;

 private:
  sd_bus* bus();
  void drain();

  RunLoop& runLoop_;
  bool opened_ = false;
  BusHandle bus_;
  std::optional<BusSnapshot> snapshot_;
};

}  // namespace vexlo::bluez
