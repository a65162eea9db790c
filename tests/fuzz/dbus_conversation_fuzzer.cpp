// libFuzzer target: a whole conversation with a bus over a real socket. The
// input is everything the bus sends, from its answer to AUTH on (the SASL
// line, then messages); the tool's client connects, authenticates, says
// Hello and asks its questions, as a run does, and reads each reply it gets
// as the run would. The input is sent whole and the socket then closed, so
// every conversation ends at once: a wait is a finding (libFuzzer's timeout).
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/bluez/dbus_address.h"
#include "bluetooth/bluez/dbus_connection.h"
#include "bluetooth/bluez/managed_objects.h"

namespace {

using namespace vexlo::bluez;

// A listening socket of the fuzzer's own, in the abstract namespace.
int listener(std::string* name) {
  static int fd = -1;
  static std::string path;
  if (fd < 0) {
    path = "vexlo-dbus-fuzz-" + std::to_string(::getpid());
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0) {
      std::perror("listener");
      std::abort();
    }
  }
  *name = path;
  return fd;
}

void readReply(const DbusReply& reply) {
  const ReceivedMessage header = reply.header();
  const DbusReader body(reply.message(), header.bigEndian, header.bodyOffset, reply.message().size());
  if (header.signature == kManagedObjectsSignature) (void)readManagedObjects(body);
  if (header.signature == "a{sv}") (void)readAdapterProperties(body, "/org/bluez/hci0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // What fits the socket's buffer at once, so that the bus's side never
  // waits for the client.
  if (size > 64 * 1024) return 0;
  std::string name;
  const int listening = listener(&name);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::optional<DbusConnection> connection = DbusConnection::open({UnixSocketAddress{name, true}}, deadline);
  if (!connection) std::abort();
  const int bus = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
  if (bus < 0) std::abort();
  int buffer = 256 * 1024;
  ::setsockopt(bus, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t wrote = ::send(bus, data + sent, size - sent, MSG_NOSIGNAL);
    if (wrote <= 0) break;
    sent += static_cast<std::size_t>(wrote);
  }
  ::shutdown(bus, SHUT_WR);

  // The questions of a run: one call, then several at once.
  const MethodCall objects{kBluezService, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", true,
                           std::nullopt};
  if (const std::optional<DbusReply> reply = connection->call(objects, deadline)) readReply(*reply);
  const MethodCall adapters[] = {
      {kBluezService, "/org/bluez/hci0", "org.freedesktop.DBus.Properties", "GetAll", true, kAdapterInterface},
      {kBluezService, "/org/bluez/hci1", "org.freedesktop.DBus.Properties", "GetAll", true, kAdapterInterface},
  };
  if (const auto replies = connection->callAll(adapters, deadline)) {
    if (replies->size() != 2) __builtin_trap();
    for (const DbusReply& reply : *replies) readReply(reply);
  }
  connection.reset();
  ::close(bus);
  return 0;
}
