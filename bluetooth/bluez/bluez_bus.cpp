#include "bluetooth/bluez/bluez_bus.h"

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/bluez/child_nodes.h"

namespace vexlo::bluez {
namespace {

constexpr MethodCall kGetManagedObjects{kBluezService, "/", "org.freedesktop.DBus.ObjectManager",
                                        "GetManagedObjects",
                                        // The tool only looks: it does not start bluetoothd.
                                        true, std::nullopt};
// bluetoothd's adapters are its children (hci0, hci1, ...); its devices sit
// one level further down, so this answer does not grow with them.
constexpr std::string_view kAdaptersParent = "/org/bluez";
constexpr MethodCall kIntrospectAdaptersParent{kBluezService, kAdaptersParent, "org.freedesktop.DBus.Introspectable",
                                               "Introspect", true, std::nullopt};
constexpr MethodCall kListActivatableNames{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           "ListActivatableNames", false, std::nullopt};

BusAnswer answerForError(std::string_view name) {
  if (name == "org.freedesktop.DBus.Error.AccessDenied") return BusAnswer::AccessDenied;
  if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner") {
    return BusAnswer::NoService;
  }
  return BusAnswer::Failed;
}

bool namesHoldBluez(const DbusReply& reply) {
  if (reply.isError() || reply.header().signature != "as") return false;
  DbusReader body = reply.body();
  std::size_t end = 0;
  if (!body.arrayStart(4, &end)) return false;
  DbusReader names = body.until(end);
  std::string_view name;
  while (names.string(&name)) {
    if (name == kBluezService) return true;
  }
  return false;
}

}  // namespace

bool BluezBus::open(SteadyClock::time_point deadline) {
  connection_ = DbusConnection::open(unixSocketAddresses(systemBusAddress()), deadline);
  return connection_.has_value();
}

void BluezBus::settleError(const DbusReply& reply, SteadyClock::time_point deadline) {
  answer_ = answerForError(reply.header().errorName);
  errorName_ = std::string(reply.header().errorName);
  if (answer_ == BusAnswer::NoService) {
    const std::optional<DbusReply> names = connection_->call(kListActivatableNames, deadline);
    activatable_ = names && namesHoldBluez(*names);
  }
}

void BluezBus::askObjects(SteadyClock::time_point deadline) {
  std::optional<DbusReply> reply = connection_->call(kGetManagedObjects, deadline);
  if (!reply) return;
  if (reply->isError()) {
    settleError(*reply, deadline);
    return;
  }
  if (reply->header().signature != kManagedObjectsSignature) {
    answer_ = BusAnswer::Failed;
    return;
  }
  answer_ = BusAnswer::Objects;
  reply_ = std::move(reply);
}

void BluezBus::askAdapters() {
  asked_ = true;
  const SteadyClock::time_point deadline = SteadyClock::now() + kBusWait;
  if (!open(deadline)) return;
  const std::optional<DbusReply> children = connection_->call(kIntrospectAdaptersParent, deadline);
  std::string_view xml;
  if (children && children->isError()) settleError(*children, deadline);
  if (!children || children->isError()) {
    connection_.reset();
    return;
  }
  if (children->header().signature != "s" || !children->body().string(&xml)) {
    answer_ = BusAnswer::Failed;
    connection_.reset();
    return;
  }
  // The XML is only searched for names made of path characters, so it
  // needs no UTF-8 check of its own.
  std::vector<std::string> paths;
  for (const std::string_view name : childNodeNames(xml, kMostAdapters)) paths.push_back(std::string(kAdaptersParent) + "/" + std::string(name));
  std::vector<MethodCall> calls;
  for (const std::string& path : paths) {
    calls.push_back({kBluezService, path, "org.freedesktop.DBus.Properties", "GetAll", true, kAdapterInterface});
  }
  const std::optional<std::vector<DbusReply>> replies = connection_->callAll(calls, deadline);
  if (!replies) {
    // bluetoothd did not finish answering in time: as with no answer at all.
    connection_.reset();
    return;
  }
  // A child that is no adapter answers with an error (no such interface).
  std::size_t count = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const DbusReply& reply = (*replies)[i];
    if (!reply.isError() && reply.header().signature == "a{sv}" && readAdapterProperties(reply.body(), paths[i])) {
      ++count;
    }
  }
  answer_ = BusAnswer::Objects;
  adapterCount_ = count;
}

void BluezBus::forget() {
  connection_.reset();
  reply_.reset();
  answer_ = BusAnswer::NoBus;
  activatable_ = false;
  adapterCount_ = 0;
  objects_.emplace();
}

BusAnswer BluezBus::answer() {
  if (!asked_) {
    asked_ = true;
    try {
      const SteadyClock::time_point deadline = SteadyClock::now() + kBusWait;
      if (open(deadline)) askObjects(deadline);
      connection_.reset();
    } catch (const std::bad_alloc&) {
      forget();
    }
  }
  return answer_;
}

BluezBus::Adapters BluezBus::adapters() {
  try {
    if (!asked_) askAdapters();
    if (!adapterCount_) {
      if (objects_) {
        adapterCount_ = objects_->adapters.size();
      } else {
        adapterCount_ = reply_ ? countAdapters(reply_->body()) : 0;
      }
    }
  } catch (const std::bad_alloc&) {
    forget();
  }
  return {answer_, *adapterCount_};
}

const ManagedObjects& BluezBus::objects() {
  if (!objects_) {
    try {
      if (answer() == BusAnswer::Objects && !reply_ && connection_) {
        // After the lighter question, on its connection. The wait is a new
        // one: the caller may have done other work in between (print reads
        // its file), and this bus has just answered.
        std::optional<DbusReply> reply = connection_->call(kGetManagedObjects, SteadyClock::now() + kBusWait);
        connection_.reset();
        if (reply && !reply->isError() && reply->header().signature == kManagedObjectsSignature) reply_ = std::move(reply);
      }
      objects_ = reply_ ? readManagedObjects(reply_->body()) : ManagedObjects{};
    } catch (const std::bad_alloc&) {
      forget();
    }
  }
  return *objects_;
}

bool BluezBus::bluezActivatable() {
  answer();
  return activatable_;
}

}  // namespace vexlo::bluez
