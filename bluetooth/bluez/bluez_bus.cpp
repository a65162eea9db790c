#include "bluetooth/bluez/bluez_bus.h"

#include <cstdlib>
#include <string_view>

namespace vexlo::bluez {
namespace {

constexpr MethodCall kGetManagedObjects{kBluezService, "/", "org.freedesktop.DBus.ObjectManager",
                                        "GetManagedObjects",
                                        // The tool only looks: it does not start bluetoothd.
                                        true};
constexpr MethodCall kListActivatableNames{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           "ListActivatableNames", false};

BusAnswer answerForError(std::string_view name) {
  if (name == "org.freedesktop.DBus.Error.AccessDenied") return BusAnswer::AccessDenied;
  if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner") {
    return BusAnswer::NoService;
  }
  return BusAnswer::Failed;
}

DbusReader bodyOf(const DbusReply& reply) {
  const ReceivedMessage header = reply.header();
  return DbusReader(reply.message(), header.bigEndian, header.bodyOffset, reply.message().size());
}

bool namesHoldBluez(const DbusReply& reply) {
  if (reply.isError() || reply.header().signature != "as") return false;
  DbusReader body = bodyOf(reply);
  std::size_t end = 0;
  if (!body.arrayStart(4, &end)) return false;
  DbusReader names = body.until(end);
  std::string_view name;
  while (names.string(&name)) {
    if (name == kBluezService) return true;
  }
  return false;
}

std::string_view systemBusAddress() {
  // secure_getenv: a privileged run does not take its bus from the caller.
  const char* address = ::secure_getenv("DBUS_SYSTEM_BUS_ADDRESS");
  return address != nullptr ? std::string_view(address) : kDefaultSystemBusAddress;
}

}  // namespace

void BluezBus::converse() {
  asked_ = true;
  const SteadyClock::time_point deadline = SteadyClock::now() + kBusWait;
  std::optional<DbusConnection> connection = DbusConnection::open(unixSocketAddresses(systemBusAddress()), deadline);
  if (!connection) return;
  std::optional<DbusReply> reply = connection->call(kGetManagedObjects, deadline);
  if (!reply) return;
  if (reply->isError()) {
    answer_ = answerForError(reply->header().errorName);
    if (answer_ == BusAnswer::NoService) {
      const std::optional<DbusReply> names = connection->call(kListActivatableNames, deadline);
      activatable_ = names && namesHoldBluez(*names);
    }
    return;
  }
  if (reply->header().signature != kManagedObjectsSignature) {
    answer_ = BusAnswer::Failed;
    return;
  }
  answer_ = BusAnswer::Objects;
  reply_ = std::move(reply);
}

BusAnswer BluezBus::answer() {
  if (!asked_) converse();
  return answer_;
}

std::size_t BluezBus::adapterCount() {
  if (!adapterCount_) {
    if (objects_) {
      adapterCount_ = objects_->adapters.size();
    } else {
      adapterCount_ = answer() == BusAnswer::Objects ? countAdapters(bodyOf(*reply_)) : 0;
    }
  }
  return *adapterCount_;
}

const ManagedObjects& BluezBus::objects() {
  if (!objects_) objects_ = answer() == BusAnswer::Objects ? readManagedObjects(bodyOf(*reply_)) : ManagedObjects{};
  return *objects_;
}

bool BluezBus::bluezActivatable() {
  answer();
  return activatable_;
}

}  // namespace vexlo::bluez
