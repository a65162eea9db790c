// One conversation with a D-Bus bus over a Unix socket: connect, the SASL
// EXTERNAL handshake, Hello, then method calls and their replies, all on
// one non-blocking socket and each step bounded by the caller's deadline.
// For `list` and `auth` the tool asks and leaves: whatever else the bus
// sends (signals such as NameAcquired) is read and dropped. An LE print
// also listens: it sends calls without waiting and takes their replies and
// bluetoothd's signals as they come (nextMessage()), from its run loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/bluez/dbus_address.h"
#include "bluetooth/bluez/dbus_message.h"
#include "bluetooth/bluez/dbus_reader.h"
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
  // A reader of the body.
  DbusReader body() const;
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

  // Sends the call (after whatever is queued), waiting for room in the
  // socket until the deadline, and does not wait for the reply: its serial,
  // or 0 when it could not be sent.
  std::uint32_t send(const MethodCall& call, SteadyClock::time_point deadline);
  int descriptor() const { return socket_.get(); }
  // From now on the messages that come during call() and callAll() other
  // than their replies are kept for nextMessage(), the first kMostKept of
  // them, instead of being dropped.
  void keepOtherMessages() { keepOthers_ = true; }
  // Whether a whole message waits for nextMessage() (kept that way, or
  // received after a call's reply in the same read).
  bool holdsMessages() const;
  // Takes in what the socket holds now, without waiting; false when the
  // connection has ended or broken.
  bool receiveNow();
  // The next whole message received and not handed out yet, in the order
  // they came; nothing when none is whole (or the bytes are not D-Bus).
  std::optional<DbusReply> nextMessage();
  // Whether nextMessage() met bytes that are not D-Bus: nothing more can
  // be read from this connection.
  bool broken() const { return broken_; }

  // Far more than an LE print's signals between two of its calls.
  static constexpr std::size_t kMostKept = 4096;

 private:
  explicit DbusConnection(os::UniqueFd socket);
  bool flush(SteadyClock::time_point deadline);
  // Reads more bytes into received_; false on end, error or the deadline.
  bool receive(SteadyClock::time_point deadline);
  bool awaitHandshake(SteadyClock::time_point deadline);
  enum class Cut { Message, NeedMore, Broken };
  // Cuts the first whole message off what was received.
  Cut cutMessage(DbusReply* out);

  os::UniqueFd socket_;
  std::string outgoing_;
  ReceiveBuffer received_;
  bool authenticated_ = false;
  bool keepOthers_ = false;
  bool broken_ = false;
  std::deque<DbusReply> kept_;
  std::uint32_t lastSerial_ = 0;
};

}  // namespace vexlo::bluez
