// The run's one conversation with the system bus: bluetoothd's objects
// (GetManagedObjects on org.bluez at "/"), and, when nothing owns org.bluez,
// whether the bus could start it. It happens on first use, under one
// deadline, on a connection of the tool's own that is closed when it ends.
// Everything the backend knows about adapters and devices comes from that
// single answer, read only as deep as it is asked about.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "bluetooth/bluez/dbus_connection.h"
#include "bluetooth/bluez/managed_objects.h"

namespace vexlo::bluez {

// The whole conversation, from connecting to the last reply, ends within
// this; bluetoothd answers in milliseconds, a bus that takes longer is stuck.
inline constexpr std::chrono::milliseconds kBusWait{5000};

// How the bus answered the question about bluetoothd's objects.
enum class BusAnswer {
  Objects,       // the objects (possibly none)
  NoBus,         // no system bus could be reached, or it did not answer in time
  AccessDenied,  // the bus's policy refuses us org.bluez
  NoService,     // nothing owns org.bluez
  Failed,        // any other error, or an answer of the wrong shape
};

class BluezBus {
 public:
  BusAnswer answer();
  // With BusAnswer::Objects; none otherwise.
  std::size_t adapterCount();
  const ManagedObjects& objects();
  // Whether the bus could start org.bluez on demand; asked with
  // BusAnswer::NoService only, false otherwise and on any error.
  bool bluezActivatable();

 private:
  void converse();

  bool asked_ = false;
  BusAnswer answer_ = BusAnswer::NoBus;
  std::optional<DbusReply> reply_;
  bool activatable_ = false;
  std::optional<std::size_t> adapterCount_;
  std::optional<ManagedObjects> objects_;
};

}  // namespace vexlo::bluez
