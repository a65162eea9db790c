// Opening and connecting the two kinds of Bluetooth socket the tool uses:
// L2CAP (SDP, and holding the baseband link) and RFCOMM (the printer's
// serial port). All sockets are non-blocking; every wait is bounded here,
// because the kernel's own connect timeout is far longer than a print
// should take.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <optional>

#include "bluetooth/address/device_address.h"
#include "bluetooth/deadline.h"
#include "bluetooth/platform.h"
#include "bluetooth/sockets/stream_socket.h"
#include "os/unique_fd.h"

namespace vexlo::bluez {

using sockets::kConnectWait;
using sockets::kWriteWait;

struct SocketResult {
  os::UniqueFd fd;
  int error = 0;  // errno of the failed step, 0 on success
};

// A socket bound to the adapter (when it is known) whose connect to the
// device has been started: on success the connection may still be in
// progress (wait for POLLOUT, then read connectError()).
SocketResult startL2capConnect(const std::optional<address::DeviceAddress>& adapter, const address::DeviceAddress& device,
                               std::uint16_t psm);
SocketResult startRfcommConnect(const std::optional<address::DeviceAddress>& adapter, const address::DeviceAddress& device,
                                std::uint8_t channel);

// The socket's pending error (SO_ERROR): 0 once a connect has succeeded.
int connectError(int fd);

// Waits up to `wait` for a started connect to finish; 0 or its errno.
int finishConnect(int fd, SteadyDuration wait);

// The status of a started connect: 0 while it is under way (or done),
// otherwise the status of the step that failed.
IOReturn startStatus(const SocketResult& started);

// Finishes a started connect within `wait`. On 0 the connected socket is in
// *connected; on any other status the socket has been shut down and closed.
IOReturn completeConnect(SocketResult started, SteadyDuration wait, os::UniqueFd* connected);

// Writes all bytes or fails: short writes and full buffers are retried after
// POLLOUT until `wait` has passed (then ETIMEDOUT). Never raises SIGPIPE.
int sendAll(int fd, const std::byte* data, std::size_t length, SteadyDuration wait);

// Shuts the connection down before closing, so the link goes even when
// another process holds the same socket.
void shutdownAndClose(os::UniqueFd& fd);

}  // namespace vexlo::bluez
