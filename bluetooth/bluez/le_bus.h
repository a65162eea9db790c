// The LE part's conversation with bluetoothd: a system-bus connection of
// its own, opened on first use, that listens to bluetoothd's signals and
// sits in the run loop, so that replies to the calls it sent without
// waiting and the signals reach their receivers from within a slice.
//
// Every call it waits for is bounded (kBusWait); so is every send. What
// waits for the far end (a connect, a write request's confirmation) is a
// call sent without waiting, bounded by the core's waits.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "bluetooth/bluez/bluez_bus.h"
#include "bluetooth/bluez/dbus_connection.h"
#include "bluetooth/bluez/le_objects.h"
#include "bluetooth/bluez/run_loop.h"

namespace vexlo::bluez {

// Receiver of bluetoothd's signals.
class LeSignalListener {
 public:
  virtual ~LeSignalListener() = default;
  virtual void signalled(const DbusReply& message) = 0;
};

class LeBus : private PollSource {
 public:
  LeBus(RunLoop& runLoop, LeSignalListener& listener);
  ~LeBus() override;
  LeBus(const LeBus&) = delete;
  LeBus& operator=(const LeBus&) = delete;

  // Connects, asks the bus for bluetoothd's signals and bluetoothd for its
  // objects; once. False when that failed (then and on every later call).
  bool open();
  // bluetoothd's objects as the first answer gave them.
  const LeObjects& objects() const { return objects_; }

  using ReplyHandler = std::function<void(const DbusReply&)>;
  // Sends the call; its reply goes to the handler from within a slice.
  // False when it could not be sent.
  bool callLater(const MethodCall& call, ReplyHandler handler);
  // Sends the call and waits for its reply, at most kBusWait; nothing when
  // none came. Signals and other replies meanwhile are kept for the loop.
  std::optional<DbusReply> callNow(const MethodCall& call);

  // The D-Bus error name of the last call that failed, for the details.
  const std::string& cause() const { return cause_; }
  void setCause(std::string cause) { cause_ = std::move(cause); }

 private:
  sockets::NativeSocket pollSocket() const override;
  sockets::Readiness wanted() const override { return sockets::kReadable; }
  std::optional<SteadyTime> deadline() const override;
  void handle(sockets::Readiness ready, SteadyTime now) override;
  void dispatch(const DbusReply& message);

  RunLoop& runLoop_;
  LeSignalListener& listener_;
  bool asked_ = false;
  std::optional<DbusConnection> connection_;
  LeObjects objects_;
  std::map<std::uint32_t, ReplyHandler> pending_;
  std::string cause_;
};

}  // namespace vexlo::bluez
