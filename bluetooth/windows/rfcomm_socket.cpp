#include "bluetooth/windows/rfcomm_socket.h"

#include <algorithm>
#include <climits>

#include "bluetooth/windows/bluetooth_address.h"

namespace vexlo::windows {
namespace {

using Clock = std::chrono::steady_clock;

constexpr short kFailed = POLLERR | POLLHUP | POLLNVAL;
constexpr std::chrono::milliseconds kConnectStep{100};

// The socket's pending error (SO_ERROR).
int pendingError(SOCKET socket) {
  int error = 0;
  int length = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return ::WSAGetLastError();
  }
  return error;
}

// Polls the socket until it shows any of `events` (or a failure) or the
// deadline passes; 0 when it did, WSAETIMEDOUT when not, or the poll's
// error. *revents gets what the poll reported.
int waitFor(SOCKET socket, short events, Clock::time_point deadline, short* revents) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return WSAETIMEDOUT;
    WSAPOLLFD entry{socket, events, 0};
    const int ready = ::WSAPoll(&entry, 1, static_cast<INT>(std::min<long long>(left.count(), INT_MAX)));
    if (ready == SOCKET_ERROR) return ::WSAGetLastError();
    if (ready > 0) {
      *revents = entry.revents;
      return 0;
    }
  }
}

}  // namespace

SocketResult startRfcommConnect(const address::DeviceAddress& device, std::uint8_t channel) {
  SocketResult result;
  result.socket = UniqueSocket(::socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM));
  if (!result.socket.valid()) {
    result.error = ::WSAGetLastError();
    return result;
  }
  u_long nonBlocking = 1;
  if (::ioctlsocket(result.socket.get(), FIONBIO, &nonBlocking) != 0) {
    result.error = ::WSAGetLastError();
    result.socket.reset();
    return result;
  }
  SOCKADDR_BTH remote{};
  remote.addressFamily = AF_BTH;
  remote.btAddr = bthAddress(device);
  // With the port set the system connects to that channel and ignores the
  // service class; no SDP lookup of its own comes in between.
  remote.port = channel;
  if (::connect(result.socket.get(), reinterpret_cast<const SOCKADDR*>(&remote), sizeof remote) != 0) {
    const int error = ::WSAGetLastError();
    if (error != WSAEWOULDBLOCK) {
      result.error = error;
      result.socket.reset();
    }
  }
  return result;
}

int finishConnect(SOCKET socket, std::chrono::milliseconds wait) {
  const Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    // In short steps, with SO_ERROR read after each: WSAPoll() is reported
    // not to signal a failed connect at all on some Windows versions, and
    // SO_ERROR holds the cause as soon as the connect has failed.
    const Clock::time_point step = std::min(deadline, Clock::now() + kConnectStep);
    short revents = 0;
    const int waited = waitFor(socket, POLLWRNORM, step, &revents);
    if (waited != 0 && waited != WSAETIMEDOUT) return waited;
    // A failed connect shows as POLLERR (and perhaps POLLHUP) with the cause
    // in SO_ERROR; a socket that reports neither is connected.
    if (const int error = pendingError(socket); error != 0) return error;
    if (waited == 0) return (revents & kFailed) != 0 ? WSAENOTCONN : 0;
    if (Clock::now() >= deadline) return WSAETIMEDOUT;
  }
}

int sendAll(SOCKET socket, const std::byte* data, std::size_t length, std::chrono::milliseconds wait) {
  const Clock::time_point deadline = Clock::now() + wait;
  std::size_t sent = 0;
  while (sent < length) {
    const std::size_t rest = length - sent;
    const int chunk = static_cast<int>(std::min<std::size_t>(rest, INT_MAX));
    const int written = ::send(socket, reinterpret_cast<const char*>(data + sent), chunk, 0);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
      continue;
    }
    if (written == SOCKET_ERROR) {
      const int error = ::WSAGetLastError();
      if (error != WSAEWOULDBLOCK) return error;
    }
    short revents = 0;
    if (const int error = waitFor(socket, POLLWRNORM, deadline, &revents); error != 0) return error;
    if ((revents & kFailed) != 0 && (revents & POLLWRNORM) == 0) {
      const int error = pendingError(socket);
      return error != 0 ? error : WSAENOTCONN;
    }
  }
  return 0;
}

std::optional<std::uint32_t> negotiatedMtu(SOCKET socket) {
  ULONG mtu = 0;
  int length = sizeof mtu;
  if (::getsockopt(socket, SOL_RFCOMM, SO_BTH_MTU, reinterpret_cast<char*>(&mtu), &length) != 0) return std::nullopt;
  return mtu;
}

void shutdownAndClose(UniqueSocket& socket) {
  if (!socket.valid()) return;
  ::shutdown(socket.get(), SD_BOTH);
  socket.reset();
}

}  // namespace vexlo::windows
