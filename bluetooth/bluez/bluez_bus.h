// The run's conversation with the system bus, on a connection of the tool's
// own, on first use and under one deadline. Asked first for the objects,
// it asks for bluetoothd's objects (GetManagedObjects on org.bluez at "/"),
// and everything the backend knows about adapters and devices comes from
// that single answer, read only as deep as it is asked about. Asked first
// for the adapters alone, it asks what does not grow with the devices: the
// children of /org/bluez (Introspect), where bluetoothd puts its adapters,
// then each child's org.bluez.Adapter1 properties (GetAll), all of those in
// one round trip; the objects, if asked for later, follow on the same
// connection. Either way, when nothing owns org.bluez, it asks whether the
// bus could start it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "bluetooth/bluez/dbus_connection.h"
#include "bluetooth/bluez/managed_objects.h"

namespace vexlo::bluez {

// The whole conversation, from connecting to the last reply, ends within
// this; bluetoothd answers in milliseconds, a bus that takes longer is stuck.
inline constexpr std::chrono::milliseconds kBusWait{5000};
// The most adapters taken from one Introspect answer (each costs a GetAll):
// far above any machine's, so that a hostile answer naming millions of
// children costs no more than this.
inline constexpr std::size_t kMostAdapters = 64;

// How the bus answered the first question to bluetoothd.
enum class BusAnswer {
  Objects,       // bluetoothd answered (with possibly no objects)
  NoBus,         // no system bus could be reached, or it did not answer in time
  AccessDenied,  // the bus's policy refuses us org.bluez
  NoService,     // nothing owns org.bluez
  Failed,        // any other error, or an answer of the wrong shape
};

class BluezBus {
 public:
  BusAnswer answer();
  // The answer with the number of adapters (none unless BusAnswer::Objects),
  // from the objects when they are already there, else by the lighter
  // question.
  struct Adapters {
    BusAnswer answer = BusAnswer::NoBus;
    std::size_t count = 0;
  };
  Adapters adapters();
  const ManagedObjects& objects();
  // The D-Bus error name of the first answer, when it was an error.
  const std::string& errorName() const { return errorName_; }
  // Whether the bus could start org.bluez on demand; asked with
  // BusAnswer::NoService only, false otherwise and on any error.
  bool bluezActivatable();

 private:
  // Connects and asks; false when no bus could be reached.
  bool open(SteadyClock::time_point deadline);
  void askObjects(SteadyClock::time_point deadline);
  void askAdapters();
  // Sets answer_ from a first answer that is an error, asking about
  // activation when nothing owns org.bluez.
  void settleError(const DbusReply& reply, SteadyClock::time_point deadline);
  // After a failed allocation: everything received is given back and the
  // bus counts as one that did not answer, as when any answer is missing.
  void forget();

  bool asked_ = false;
  BusAnswer answer_ = BusAnswer::NoBus;
  // Kept after the lighter question that bluetoothd answered, for the
  // objects; closed with the bus.
  std::optional<DbusConnection> connection_;
  std::optional<DbusReply> reply_;
  bool activatable_ = false;
  std::string errorName_;
  std::optional<std::size_t> adapterCount_;
  std::optional<ManagedObjects> objects_;
};

}  // namespace vexlo::bluez
