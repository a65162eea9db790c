// The RFCOMM stream socket to the printer: connect, write, MTU and close,
// all non-blocking with the tool's own bounds on every wait. The system's
// connect timeout (a page timeout) is its own; the tool's bound caps it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "bluetooth/address/device_address.h"
#include "bluetooth/windows/unique_socket.h"

namespace vexlo::windows {

inline constexpr std::chrono::milliseconds kConnectWait{10000};
inline constexpr std::chrono::milliseconds kWriteWait{10000};

struct SocketResult {
  UniqueSocket socket;
  int error = 0;  // WSA error of the failed step, 0 on success
};

// A non-blocking AF_BTH stream socket whose connect to the channel (the
// socket address's port) has been started: on success it may still be in
// progress.
SocketResult startRfcommConnect(const address::DeviceAddress& device, std::uint8_t channel);

// Waits up to `wait` for a started connect to finish; 0, its WSA error, or
// WSAETIMEDOUT when the wait ran out first. SO_ERROR is read every 100 ms as
// well, so a failure is seen even where WSAPoll() does not report it.
int finishConnect(SOCKET socket, std::chrono::milliseconds wait);

// Writes all bytes or fails: partial sends and full buffers are retried
// after POLLWRNORM until `wait` has passed (then WSAETIMEDOUT).
int sendAll(SOCKET socket, const std::byte* data, std::size_t length, std::chrono::milliseconds wait);

// The RFCOMM frame size the link agreed on (SO_BTH_MTU), or nothing.
std::optional<std::uint32_t> negotiatedMtu(SOCKET socket);

// Shuts the connection down before closing, so the channel goes at once.
void shutdownAndClose(UniqueSocket& socket);

}  // namespace vexlo::windows
