// One conversation with a D-Bus bus over a Unix socket: connect, the SASL
// EXTERNAL handshake, Hello, then method calls and their replies, all on
// one non-blocking socket and each step bounded by the caller's deadline.
// The tool asks and leaves; it listens for nothing, so whatever else the
// bus sends (signals such as NameAcquired) is read and dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/bluez/dbus_address.h"
#include "bluetooth/bluez/dbus_message.h"
#include "bluetooth/bluez/receive_buffer.h"
#include "os/unique_fd.h"

namespace vexlo::bluez {

using SteadyClock = std::chrono::steady_clock;

// A method return or an error reply, whole.
struct DbusReply {
  ReceiveBuffer bytes;
  std::string_view message() const { return bytes.bytes(); }
  bool isError() const;
  // The header; always readable for a reply handed out.
  ReceivedMessage header() const;
};

class DbusConnection {
 public:
  // Connects to the first address that takes the connection and queues the
  // handshake; nothing is waited for yet. Nothing when no address connects
  // by the deadline. An address whose listener's backlog is full is tried
  // again until then, but never before the ones after it have been.
  static std::optional<DbusConnection> open(const std::vector<UnixSocketAddress>& addresses,
                                            SteadyClock::time_point deadline);

  // Sends the call (after whatever is queued) and waits for its reply.
  // Nothing when the bus does not answer by the deadline, breaks the
  // connection, or sends what is not D-Bus.
  std::optional<DbusReply> call(const MethodCall& call, SteadyClock::time_point deadline);
  // Sends all the calls at once and waits for every reply, so that they
  // cost one round trip between them: the replies in the calls' order,
  // whatever order they come in. Nothing, as for call(), when any is missing.
  std::optional<std::vector<DbusReply>> callAll(std::span<const MethodCall> calls, SteadyClock::time_point deadline);

 private:
  explicit DbusConnection(os::UniqueFd socket);
  bool flush(SteadyClock::time_point deadline);
  // Reads more bytes into received_; false on end, error or the deadline.
  bool receive(SteadyClock::time_point deadline);
  bool awaitHandshake(SteadyClock::time_point deadline);

  os::UniqueFd socket_;
  std::string outgoing_;
  ReceiveBuffer received_;
  bool authenticated_ = false;
  std::uint32_t lastSerial_ = 0;
};

}  // namespace vexlo::bluez
