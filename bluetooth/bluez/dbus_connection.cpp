#include "bluetooth/bluez/dbus_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "os/process.h"

namespace vexlo::bluez {
namespace {

// A server's answer to AUTH is one short line.
constexpr std::size_t kLongestAuthLine = 512;

// Waits for events on fd until the deadline; false when it passes first, a
// stop signal came (the bus gave no answer, as far as the run can wait) or
// poll fails.
bool waitFor(int fd, short events, SteadyClock::time_point deadline) {
  for (;;) {
    if (os::stopSignal() != os::StopSignal::kNone) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return false;
    pollfd entries[2] = {{fd, events, 0}, {os::stopSignalDescriptor(), POLLIN, 0}};
    const int ready = ::poll(entries, entries[1].fd >= 0 ? 2 : 1,
                             static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
    if (ready > 0 && entries[0].revents != 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

enum class Attempt { Connected, Busy, Failed };

// One attempt to connect to the address. Busy: its listener's backlog is
// full, which a Unix socket says with EAGAIN; it has to be asked again, as
// poll() cannot tell when there is room.
Attempt connectOnce(const UnixSocketAddress& address, SteadyClock::time_point deadline, os::UniqueFd* out) {
  sockaddr_un target{};
  target.sun_family = AF_UNIX;
  const std::size_t room = sizeof target.sun_path - (address.abstract ? 1 : 0);
  if (address.path.size() >= room + (address.abstract ? 1 : 0)) return Attempt::Failed;
  char* name = target.sun_path + (address.abstract ? 1 : 0);
  std::memcpy(name, address.path.data(), address.path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (address.abstract ? 1 : 0) +
                                             address.path.size() + (address.abstract ? 0 : 1));
  os::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return Attempt::Failed;
  for (;;) {
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), length) == 0) break;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return Attempt::Busy;
    if (errno != EINPROGRESS || !waitFor(socket.get(), POLLOUT, deadline)) return Attempt::Failed;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) < 0 || error != 0) return Attempt::Failed;
    break;
  }
  *out = std::move(socket);
  return Attempt::Connected;
}

// The first address, in order, that takes a connection by the deadline. An
// address whose backlog is full is asked again only after the others have
// been, so that it cannot take the whole wait from one behind it that
// answers; one that fails otherwise is not asked again.
os::UniqueFd connectToFirst(const std::vector<UnixSocketAddress>& addresses, SteadyClock::time_point deadline) {
  std::vector<bool> worthAsking(addresses.size(), true);
  for (;;) {
    bool anyBusy = false;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      if (!worthAsking[i]) continue;
      os::UniqueFd socket;
      const Attempt attempt = connectOnce(addresses[i], deadline, &socket);
      if (attempt == Attempt::Connected) return socket;
      if (attempt == Attempt::Busy) {
        anyBusy = true;
      } else {
        worthAsking[i] = false;
      }
    }
    if (!anyBusy || SteadyClock::now() >= deadline || os::stopSignal() != os::StopSignal::kNone) return {};
    ::usleep(5'000);
  }
}

std::string hexOf(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    out.push_back(kDigits[(static_cast<unsigned char>(c) >> 4) & 0xf]);
    out.push_back(kDigits[static_cast<unsigned char>(c) & 0xf]);
  }
  return out;
}

}  // namespace

bool DbusReply::isError() const { return header().type == kErrorReply; }

ReceivedMessage DbusReply::header() const { return readMessageHeader(message()).value_or(ReceivedMessage{}); }

DbusReader DbusReply::body() const {
  const ReceivedMessage read = header();
  return DbusReader(message(), read.bigEndian, read.bodyOffset, message().size());
}

DbusConnection::DbusConnection(os::UniqueFd socket) : socket_(std::move(socket)) {}

std::optional<DbusConnection> DbusConnection::open(const std::vector<UnixSocketAddress>& addresses,
                                                   SteadyClock::time_point deadline) {
  os::UniqueFd socket = connectToFirst(addresses, deadline);
  if (!socket.valid()) return std::nullopt;
  DbusConnection connection(std::move(socket));
  // EXTERNAL: the bus reads who we are from the socket; we name the same
  // user. BEGIN and Hello follow at once, as the protocol allows, so that
  // the whole handshake costs no round trip of its own.
  connection.outgoing_.push_back('\0');
  connection.outgoing_ += "AUTH EXTERNAL " + hexOf(std::to_string(::geteuid())) + "\r\nBEGIN\r\n";
  connection.outgoing_ += marshalMethodCall({"org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "Hello", false, std::nullopt},
                                            ++connection.lastSerial_);
  return connection;
}

bool DbusConnection::flush(SteadyClock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < outgoing_.size()) {
    const ssize_t wrote = ::send(socket_.get(), outgoing_.data() + sent, outgoing_.size() - sent, MSG_NOSIGNAL);
    if (wrote > 0) {
      sent += static_cast<std::size_t>(wrote);
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(socket_.get(), POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  outgoing_.clear();
  return true;
}

bool DbusConnection::receive(SteadyClock::time_point deadline) {
  // Checked first, so that a bus that keeps sending cannot stretch it.
  if (SteadyClock::now() >= deadline) return false;
  // Straight into the buffer, which call() sizes for the message being
  // received.
  constexpr std::size_t kLeastRoom = 64 * 1024;
  if (received_.room() == 0 && !received_.reserve(received_.size() + kLeastRoom)) return false;
  for (;;) {
    const ssize_t got = ::recv(socket_.get(), received_.tail(), received_.room(), 0);
    if (got > 0) {
      received_.grew(static_cast<std::size_t>(got));
      return true;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (!waitFor(socket_.get(), POLLIN, deadline)) return false;
  }
}

bool DbusConnection::awaitHandshake(SteadyClock::time_point deadline) {
  std::size_t end = 0;
  while ((end = received_.bytes().find("\r\n")) == std::string_view::npos) {
    if (received_.size() > kLongestAuthLine || !receive(deadline)) return false;
  }
  if (received_.bytes().substr(0, 3) != "OK ") return false;
  received_.consume(end + 2);
  authenticated_ = true;
  return true;
}

std::optional<DbusReply> DbusConnection::call(const MethodCall& call, SteadyClock::time_point deadline) {
  std::optional<std::vector<DbusReply>> replies = callAll(std::span(&call, 1), deadline);
  if (!replies) return std::nullopt;
  return std::move(replies->front());
}

DbusConnection::Cut DbusConnection::cutMessage(DbusReply* out) {
  const std::optional<std::size_t> length = messageLength(received_.bytes());
  if (!length) return Cut::Broken;
  if (*length == 0 || received_.size() < *length) {
    if (*length > 0 && !received_.reserve(*length)) return Cut::Broken;
    return Cut::NeedMore;
  }
  DbusReply reply;
  if (received_.size() == *length) {
    reply.bytes = std::move(received_);
    received_ = ReceiveBuffer();
  } else {
    if (!reply.bytes.reserve(*length)) return Cut::Broken;
    std::memcpy(reply.bytes.tail(), received_.bytes().data(), *length);
    reply.bytes.grew(*length);
    received_.consume(*length);
  }
  if (!readMessageHeader(reply.message())) return Cut::Broken;
  *out = std::move(reply);
  return Cut::Message;
}

std::optional<std::vector<DbusReply>> DbusConnection::callAll(std::span<const MethodCall> calls,
                                                              SteadyClock::time_point deadline) {
  const std::uint32_t first = lastSerial_ + 1;
  for (const MethodCall& call : calls) outgoing_ += marshalMethodCall(call, ++lastSerial_);
  if (!flush(deadline)) return std::nullopt;
  if (!authenticated_ && !awaitHandshake(deadline)) return std::nullopt;
  std::vector<std::optional<DbusReply>> slots(calls.size());
  std::size_t missing = calls.size();
  while (missing > 0) {
    DbusReply reply;
    const Cut cut = cutMessage(&reply);
    if (cut == Cut::Broken) return std::nullopt;
    if (cut == Cut::NeedMore) {
      if (!receive(deadline)) return std::nullopt;
      continue;
    }
    const ReceivedMessage header = reply.header();
    const bool isReply = header.type == kMethodReturn || header.type == kErrorReply;
    // Serials are given out in order, so a reply's slot is its distance from
    // the first; anything else (Hello's reply, a repeat, a signal) is kept
    // for a listener or dropped.
    const std::uint32_t slot = header.replySerial - first;
    if (!isReply || header.replySerial < first || slot >= slots.size() || slots[slot]) {
      if (keepOthers_ && kept_.size() < kMostKept) kept_.push_back(std::move(reply));
      continue;
    }
    slots[slot] = std::move(reply);
    --missing;
  }
  std::vector<DbusReply> replies;
  replies.reserve(slots.size());
  for (std::optional<DbusReply>& slot : slots) replies.push_back(std::move(*slot));
  return replies;
}

std::uint32_t DbusConnection::send(const MethodCall& call, SteadyClock::time_point deadline) {
  outgoing_ += marshalMethodCall(call, ++lastSerial_);
  return flush(deadline) ? lastSerial_ : 0;
}

bool DbusConnection::receiveNow() {
  // One read a time: a bus that keeps sending cannot hold the caller here;
  // what is left is there for the next.
  constexpr std::size_t kLeastRoom = 64 * 1024;
  if (received_.room() == 0 && !received_.reserve(received_.size() + kLeastRoom)) return false;
  for (;;) {
    const ssize_t got = ::recv(socket_.get(), received_.tail(), received_.room(), MSG_DONTWAIT);
    if (got > 0) {
      received_.grew(static_cast<std::size_t>(got));
      return true;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

bool DbusConnection::holdsMessages() const {
  if (!kept_.empty()) return true;
  if (!authenticated_) return false;
  const std::optional<std::size_t> length = messageLength(received_.bytes());
  return length && *length > 0 && *length <= received_.size();
}

std::optional<DbusReply> DbusConnection::nextMessage() {
  if (!kept_.empty()) {
    DbusReply message = std::move(kept_.front());
    kept_.pop_front();
    return message;
  }
  if (!authenticated_) return std::nullopt;
  DbusReply message;
  const Cut cut = cutMessage(&message);
  if (cut == Cut::Broken) broken_ = true;
  if (cut != Cut::Message) return std::nullopt;
  return message;
}

}  // namespace vexlo::bluez
