#include "bluetooth/windows/rfcomm_socket.h"

#include <algorithm>
#include <climits>

#include "bluetooth/windows/bluetooth_address.h"
#include "bluetooth/windows/select_timeout.h"
#include "os/process.h"

namespace vexlo::windows {
namespace {

// The socket's pending error (SO_ERROR).
int pendingError(SOCKET socket) {
  int error = 0;
  int length = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return ::WSAGetLastError();
  }
  return error;
}

struct WriteWait {
  int error = 0;  // of select() itself, or WSAETIMEDOUT
  bool writable = false;
  bool failed = false;  // in the exception set: a failed connect
};

// A stop signal cannot wake a select(): it is looked at between selects of
// at most this long.
constexpr std::chrono::milliseconds kStopNoticed{50};

// Waits until the socket is writable or fails, or the deadline passes, or
// a stop signal came (WSAEINTR). Always looks once, so that a deadline that
// has passed still sees what is there already.
WriteWait waitWritable(SOCKET socket, SteadyTime deadline) {
  for (;;) {
    if (os::stopSignal() != os::StopSignal::kNone) return {WSAEINTR};
    const SteadyDuration left = std::min<SteadyDuration>(timeLeft(SteadyClock::now(), deadline), kStopNoticed);
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    timeval timeout = selectTimeout(left);
    const int ready = ::select(0, nullptr, &writable, &failed, &timeout);
    if (ready == SOCKET_ERROR) return {::WSAGetLastError()};
    if (ready > 0) return {0, FD_ISSET(socket, &writable) != 0, FD_ISSET(socket, &failed) != 0};
    if (left <= SteadyDuration::zero() || SteadyClock::now() >= deadline) return {WSAETIMEDOUT};
  }
}

class SystemCloseCalls : public CloseCalls {
 public:
  int setBlocking(SOCKET socket) override {
    u_long nonBlocking = 0;
    return ::ioctlsocket(socket, FIONBIO, &nonBlocking) == 0 ? 0 : ::WSAGetLastError();
  }
  int setLinger(SOCKET socket, bool on, std::chrono::seconds bound) override {
    linger value{};
    value.l_onoff = on ? 1 : 0;
    value.l_linger = static_cast<u_short>(std::clamp<std::chrono::seconds::rep>(bound.count(), 0, USHRT_MAX));
    const int result = ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&value), sizeof value);
    return result == 0 ? 0 : ::WSAGetLastError();
  }
  int close(SOCKET socket) override { return ::closesocket(socket) == 0 ? 0 : ::WSAGetLastError(); }
};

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

int finishConnect(SOCKET socket, SteadyDuration wait) {
  const WriteWait ready = waitWritable(socket, deadlineAfter(SteadyClock::now(), wait));
  if (ready.error != 0) return ready.error;
  // A failed connect is in the exception set, its cause in SO_ERROR; one in
  // the write set alone is connected (SO_ERROR is then 0).
  const int error = pendingError(socket);
  if (error != 0) return error;
  return ready.failed ? WSAENOTCONN : 0;
}

int sendAll(SOCKET socket, const std::byte* data, std::size_t length, SteadyDuration wait) {
  const SteadyTime deadline = deadlineAfter(SteadyClock::now(), wait);
  std::size_t sent = 0;
  while (sent < length) {
    const int chunk = static_cast<int>(std::min<std::size_t>(length - sent, INT_MAX));
    const int written = ::send(socket, reinterpret_cast<const char*>(data + sent), chunk, 0);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
      continue;
    }
    if (written == SOCKET_ERROR) {
      const int error = ::WSAGetLastError();
      if (error != WSAEWOULDBLOCK) return error;
    }
    const WriteWait ready = waitWritable(socket, deadline);
    if (ready.error != 0) return ready.error;
    if (ready.failed && !ready.writable) {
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

CloseCalls& systemCloseCalls() {
  // Holds no state: one for the whole process.
  static SystemCloseCalls calls;
  return calls;
}

void closeLingering(UniqueSocket& socket, CloseCalls& call) {
  if (!socket.valid()) return;
  const SOCKET handle = socket.release();
  // On a non-blocking socket a lingering close fails with WSAEWOULDBLOCK
  // and leaves the socket open; only a blocking one waits.
  if (call.setBlocking(handle) == 0 && call.setLinger(handle, true, kCloseWait) == 0) {
    if (call.close(handle) == 0) return;
    // Not closed after all: closed at once, without the wait.
    call.setLinger(handle, false, std::chrono::seconds(0));
  }
  call.close(handle);
}

}  // namespace vexlo::windows
