/*
 * Puts Winsock results into the channel's terms: a send error becomes a status, and a read becomes
 * bytes, nothing yet or the end. Once closed, the socket member is empty and native() answers
 * kNoSocket.
 */
#include "bluetooth/windows/connected_socket.h"

#include "bluetooth/windows/rfcomm_socket.h"
#include "bluetooth/windows/wsa_status.h"

namespace vexlo::windows {

// Closed the same way when the channel goes without closeChannel().
ConnectedSocket::~ConnectedSocket() { close(); }

sockets::NativeSocket ConnectedSocket::native() const {
  return socket_.valid() ? static_cast<sockets::NativeSocket>(socket_.get()) : sockets::kNoSocket;
}

IOReturn ConnectedSocket::sendAll(std::span<const std::byte> bytes, SteadyDuration bound) {
  // Qualified because the member of the same name hides the free function.
  const int error = windows::sendAll(socket_.get(), bytes.data(), bytes.size(), bound);
  return failures_ != nullptr ? failures_->noteWsaError(error) : statusForWsaError(error);
}

sockets::Received ConnectedSocket::receive(std::span<std::byte> buffer) {
  const int got = ::recv(socket_.get(), reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0);
  if (got > 0) return {sockets::Received::Kind::Bytes, static_cast<std::size_t>(got)};
  if (got == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) return {};
  // 0: the peer closed; an error: the link failed.
  return {sockets::Received::Kind::Ended, 0};
}

// closeLingering() takes the handle out of socket_ and returns early on an empty one, so the
// destructor may follow an explicit close.
void ConnectedSocket::close() { closeLingering(socket_); }

}  // namespace vexlo::windows
