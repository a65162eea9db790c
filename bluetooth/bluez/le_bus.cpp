/*
 * Shares one system-bus connection between calls that wait for their reply and calls answered
 * through the run loop. open() subscribes to signals, takes the first set of objects and only then
 * joins the run loop. From there handle() reads the socket and passes each message to dispatch(),
 * which sends signals to the listener and replies, matched by serial, to the handlers in pending_.
 * Messages kept during callNow() take the same path, because deadline() then asks for a slice at
 * once.
 */
#include "bluetooth/bluez/le_bus.h"

#include <array>

namespace vexlo::bluez {
namespace {

// bluetoothd's property changes under its own objects, and its objects
// coming and going; sent by org.bluez only, which the bus checks.
constexpr std::string_view kPropertiesRule =
    "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
    "path_namespace='/org/bluez'";
// Names no member, so InterfacesAdded and InterfacesRemoved both match.
constexpr std::string_view kObjectsRule =
    "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager'";

MethodCall addMatch(std::string_view rule) {
  return {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch", false, rule};
}

}  // namespace

LeBus::LeBus(RunLoop& runLoop, LeSignalListener& listener) : runLoop_(runLoop), listener_(listener) {}

// The run loop holds this object's address after open(), so it must outlive this object and let go
// of it here.
LeBus::~LeBus() { runLoop_.remove(this); }

bool LeBus::open() {
  if (asked_) return connection_.has_value();
  // Set before the attempt, so a failed open is not tried again: later calls only report whether a
  // connection is held.
  asked_ = true;
  const SteadyClock::time_point deadline = SteadyClock::now() + kBusWait;
  connection_ = DbusConnection::open(unixSocketAddresses(systemBusAddress()), deadline);
  if (!connection_) return false;
  connection_->keepOtherMessages();
  // The match rules come before GetManagedObjects, so that a change made after the answer was
  // built arrives as a signal instead of being missed.
  const std::array<MethodCall, 3> calls{
      addMatch(kPropertiesRule), addMatch(kObjectsRule),
      MethodCall{kBluezService, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", true, std::nullopt}};
  const std::optional<std::vector<DbusReply>> replies = connection_->callAll(calls, deadline);
  if (!replies || (*replies)[0].isError() || (*replies)[1].isError() || (*replies)[2].isError() ||
      (*replies)[2].header().signature != kManagedObjectsSignature) {
    if (replies) {
      for (const DbusReply& reply : *replies) {
        if (reply.isError()) {
          cause_ = std::string(reply.header().errorName);
          break;
        }
      }
    }
    connection_.reset();
    return false;
  }
  objects_ = readLeObjects((*replies)[2].body());
  runLoop_.add(this);
  return true;
}

bool LeBus::callLater(const MethodCall& call, ReplyHandler handler) {
  if (!open()) return false;
  const std::uint32_t serial = connection_->send(call, SteadyClock::now() + kBusWait);
  if (serial == 0) return false;
  pending_[serial] = std::move(handler);
  return true;
}

std::optional<DbusReply> LeBus::callNow(const MethodCall& call) {
  if (!open()) return std::nullopt;
  return connection_->call(call, SteadyClock::now() + kBusWait);
}

sockets::NativeSocket LeBus::pollSocket() const {
  return connection_ ? connection_->descriptor() : sockets::kNoSocket;
}

std::optional<SteadyTime> LeBus::deadline() const {
  // Messages kept while a call waited are handled in the next slice at
  // once: nothing on the socket would wake it for them.
  if (connection_ && connection_->holdsMessages()) return SteadyTime::min();
  return std::nullopt;
}

void LeBus::handle(sockets::Readiness ready, SteadyTime) {
  if (!connection_) return;
  // The end of the stream is only noted here; messages that came before it are still dispatched
  // below, ahead of the teardown.
  const bool ended = (ready & (sockets::kReadable | sockets::kFailed)) != 0 && !connection_->receiveNow();
  while (connection_) {
    std::optional<DbusReply> message = connection_->nextMessage();
    if (!message) break;
    dispatch(*message);
  }
  if (connection_ && (ended || connection_->broken())) {
    // The bus is gone: nothing more will be answered. The waits of the
    // core end at their bounds.
    runLoop_.remove(this);
    // The handlers are dropped without being called.
    pending_.clear();
    connection_.reset();
  }
}

void LeBus::dispatch(const DbusReply& message) {
  const ReceivedMessage header = message.header();
  if (header.type == kSignal) {
    listener_.signalled(message);
    return;
  }
  if (header.type != kMethodReturn && header.type != kErrorReply) return;
  const auto found = pending_.find(header.replySerial);
  if (found == pending_.end()) return;
  // Taken out of the map before it runs, so a handler runs at most once and may itself use
  // callLater().
  ReplyHandler handler = std::move(found->second);
  pending_.erase(found);
  handler(message);
}

}  // namespace vexlo::bluez
