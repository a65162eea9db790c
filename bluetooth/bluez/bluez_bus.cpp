#include "bluetooth/bluez/bluez_bus.h"

#include <cstdlib>
#include <cstring>

namespace vexlo::bluez {
namespace {

// bluetoothd answers in milliseconds; a bus that takes longer is stuck.
constexpr std::uint64_t kCallTimeoutMicroseconds = 5'000'000;
// sd-bus says "no timeout" with UINT64_MAX; anything near it is as good as
// none and would not fit the steady clock.
constexpr std::uint64_t kLatestMicroseconds = std::uint64_t{1} << 60;

BusAnswer answerForError(const BusError& error) {
  if (error.hasName("org.freedesktop.DBus.Error.AccessDenied")) return BusAnswer::AccessDenied;
  if (error.hasName("org.freedesktop.DBus.Error.ServiceUnknown") ||
      error.hasName("org.freedesktop.DBus.Error.NameHasNoOwner")) {
    return BusAnswer::NoService;
  }
  // No error name at all: the call never reached a bus.
  return error.isSet() ? BusAnswer::Failed : BusAnswer::NoBus;
}

BusSnapshot askForObjects(sd_bus* bus) {
  BusSnapshot snapshot;
  if (bus == nullptr) return snapshot;
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus, &raw, kBluezService, "/", "org.freedesktop.DBus.ObjectManager",
                                     "GetManagedObjects") < 0) {
    snapshot.answer = BusAnswer::Failed;
    return snapshot;
  }
  const MessageHandle call(raw);
  // The tool only looks: it does not start bluetoothd when it is not running.
  sd_bus_message_set_auto_start(call.get(), 0);
  BusError error;
  sd_bus_message* rawReply = nullptr;
  if (sd_bus_call(bus, call.get(), kCallTimeoutMicroseconds, error.get(), &rawReply) < 0) {
    snapshot.answer = answerForError(error);
    return snapshot;
  }
  const MessageHandle reply(rawReply);
  snapshot.answer = readManagedObjects(reply.get(), &snapshot.objects) < 0 ? BusAnswer::Failed : BusAnswer::Objects;
  return snapshot;
}

}  // namespace

BluezBus::BluezBus(RunLoop& runLoop) : runLoop_(runLoop) {}

BluezBus::~BluezBus() { runLoop_.remove(this); }

sd_bus* BluezBus::bus() {
  if (!opened_) {
    opened_ = true;
    sd_bus* raw = nullptr;
    if (sd_bus_open_system(&raw) >= 0) {
      bus_.reset(raw);
      runLoop_.add(this);
    }
  }
  return bus_.get();
}

const BusSnapshot& BluezBus::snapshot() {
  if (!snapshot_) snapshot_ = askForObjects(bus());
  return *snapshot_;
}

bool BluezBus::bluezActivatable() {
  sd_bus* connection = bus();
  if (connection == nullptr) return false;
  char** acquired = nullptr;
  char** activatable = nullptr;
  if (sd_bus_list_names(connection, &acquired, &activatable) < 0) return false;
  bool found = false;
  for (char** names : {acquired, activatable}) {
    if (names == nullptr) continue;
    for (char** name = names; *name != nullptr; ++name) {
      if (names == activatable && std::strcmp(*name, kBluezService) == 0) found = true;
      std::free(*name);
    }
    std::free(names);
  }
  return found;
}

void BluezBus::drain() {
  // Messages sd-bus has already read do not wake poll(), so they are
  // processed (and, as the tool subscribes to nothing, dropped) until none
  // is left.
  int processed = 0;
  while (bus_ && (processed = sd_bus_process(bus_.get(), nullptr)) > 0) {
  }
  // A connection that broke would wake every poll from now on; the run's
  // snapshot is already taken, so the bus simply leaves the loop.
  if (processed < 0) runLoop_.remove(this);
}

void BluezBus::prepare() { drain(); }

int BluezBus::pollFd() const { return bus_ ? sd_bus_get_fd(bus_.get()) : -1; }

short BluezBus::pollEvents() const {
  const int events = bus_ ? sd_bus_get_events(bus_.get()) : 0;
  return static_cast<short>(events > 0 ? events : 0);
}

std::optional<SteadyTime> BluezBus::deadline() const {
  std::uint64_t usec = 0;
  if (!bus_ || sd_bus_get_timeout(bus_.get(), &usec) < 0 || usec > kLatestMicroseconds) return std::nullopt;
  // sd-bus counts on CLOCK_MONOTONIC, which is the steady clock here.
  const std::chrono::microseconds since(static_cast<std::chrono::microseconds::rep>(usec));
  return SteadyTime(std::chrono::duration_cast<SteadyTime::duration>(since));
}

void BluezBus::handle(short /*revents*/, SteadyTime /*now*/) { drain(); }

}  // namespace vexlo::bluez
