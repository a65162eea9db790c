/*
 * Maps the channel's send, receive and close onto one owned descriptor, and turns errno results
 * into the channel's statuses.
 */
#include "bluetooth/bluez/connected_socket.h"

#include <sys/socket.h>

#include <cerrno>

#include "bluetooth/bluez/bluetooth_socket.h"
#include "bluetooth/bluez/errno_status.h"

namespace vexlo::bluez {

sockets::NativeSocket ConnectedSocket::native() const { return fd_.valid() ? fd_.get() : sockets::kNoSocket; }

IOReturn ConnectedSocket::sendAll(std::span<const std::byte> bytes, SteadyDuration bound) {
  // The bluez:: is needed: without it the name would find this member, not the free function.
  return statusForErrno(bluez::sendAll(fd_.get(), bytes.data(), bytes.size(), bound));
}

sockets::Received ConnectedSocket::receive(std::span<std::byte> buffer) {
  const ssize_t got = ::recv(fd_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (got > 0) return {sockets::Received::Kind::Bytes, static_cast<std::size_t>(got)};
  // Nothing is queued yet or a signal cut in: the link still stands, so this is kept apart from
  // Ended.
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return {};
  // 0: the peer closed; below 0: the link failed (the cause is in SO_ERROR).
  return {sockets::Received::Kind::Ended, 0};
}

void ConnectedSocket::close() { shutdownAndClose(fd_); }

}  // namespace vexlo::bluez
