// The RFCOMM stream socket to the printer: connect, write, MTU and close,
// all non-blocking with the tool's own bounds on every wait, each wait a
// select(). The system's connect timeout (a page timeout) is its own; the
// tool's bound caps it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "bluetooth/address/device_address.h"
#include "bluetooth/deadline.h"
#include "bluetooth/sockets/stream_socket.h"
#include "bluetooth/windows/unique_socket.h"

namespace vexlo::windows {

using sockets::kConnectWait;
using sockets::kWriteWait;

// How long closing the channel may wait for what is still queued to go out.
inline constexpr std::chrono::seconds kCloseWait{5};

struct SocketResult {
  UniqueSocket socket;
  int error = 0;  // WSA error of the failed step, 0 on success
};

// A non-blocking AF_BTH stream socket whose connect to the channel (the
// socket address's port) has been started: on success it may still be in
// progress.
SocketResult startRfcommConnect(const address::DeviceAddress& device, std::uint8_t channel);

// Waits up to `wait` for a started connect to finish; 0, its WSA error, or
// WSAETIMEDOUT when the wait ran out first. The wait is a select() on the
// write set (connected) and the exception set (failed, the cause then in
// SO_ERROR), so a refused connect is told at once.
int finishConnect(SOCKET socket, SteadyDuration wait);

// Writes all bytes or fails: partial sends and full buffers are retried
// once select() finds room, until `wait` has passed (then WSAETIMEDOUT).
int sendAll(SOCKET socket, const std::byte* data, std::size_t length, SteadyDuration wait);

// The RFCOMM frame size the link agreed on (SO_BTH_MTU), or nothing.
std::optional<std::uint32_t> negotiatedMtu(SOCKET socket);

// The calls a lingering close makes, so that a test can stand in for them.
class CloseCalls {
 public:
  virtual ~CloseCalls() = default;
  // 0 or the WSA error, as the system's calls give them.
  virtual int setBlocking(SOCKET socket) = 0;
  virtual int setLinger(SOCKET socket, bool on, std::chrono::seconds bound) = 0;
  virtual int close(SOCKET socket) = 0;
};
CloseCalls& systemCloseCalls();

// Closes so that what was sent still reaches the peer: Bluetooth sockets
// have no graceful close, so the socket is switched back to blocking and
// closed with SO_LINGER on for kCloseWait; closesocket() then returns once
// the send queue is empty, or drops what is left when the bound runs out.
// No shutdown() comes first. Where the lingering close cannot be set up,
// the socket is still closed, at once.
void closeLingering(UniqueSocket& socket, CloseCalls& calls = systemCloseCalls());

}  // namespace vexlo::windows
