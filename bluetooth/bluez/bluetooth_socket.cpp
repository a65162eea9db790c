/*
 * Starts non-blocking connects, waits for them under a deadline and writes bytes. A caller starts
 * a connect, may do other work, then hands the SocketResult to completeConnect, which checks the
 * start, waits, reads the pending error and passes on the descriptor. Errors stay errno values
 * until startStatus or completeConnect makes a status of them. Connecting and sending both wait
 * through waitFor, so a stop signal ends either wait.
 */
#include "bluetooth/bluez/bluetooth_socket.h"

#include <endian.h>
#include <poll.h>

#include <cerrno>

#include "bluetooth/bluez/errno_status.h"
#include "bluetooth/bluez/kernel_socket_abi.h"
#include "bluetooth/bluez/poll_timeout.h"
#include "os/process.h"

namespace vexlo::bluez {
namespace {

// Polls one descriptor until it shows any of `events` or the deadline
// passes; 0 when it did, ETIMEDOUT when not, or poll's errno. A stop signal
// ends the wait with EINTR.
int waitFor(int fd, short events, SteadyTime deadline) {
  for (;;) {
    // Checked on each turn, since the stop descriptor only wakes poll; the return for a stop
    // happens here.
    if (os::stopSignal() != os::StopSignal::kNone) return EINTR;
    const int timeout = pollTimeout(timeLeft(SteadyClock::now(), deadline));
    if (timeout <= 0) return ETIMEDOUT;
    pollfd entries[2] = {{fd, events, 0}, {os::stopSignalDescriptor(), POLLIN, 0}};
    const int ready = ::poll(entries, entries[1].fd >= 0 ? 2 : 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    // poll also sets POLLERR and POLLHUP unasked, so 0 means the socket has something to tell, not
    // that it is well. The caller learns which from SO_ERROR or its next send.
    if (entries[0].revents != 0) return 0;
  }
}

// A template because bind and connect need the size of the concrete address type, which differs
// between the protocols.
template <typename Address>
SocketResult startConnect(int type, int protocol, const Address& local, bool bindLocal, const Address& remote) {
  SocketResult result;
  result.fd = os::UniqueFd(::socket(AF_BLUETOOTH, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
  if (!result.fd.valid()) {
    result.error = errno;
    return result;
  }
  // Bound to the adapter the device belongs to: with two adapters the kernel
  // would otherwise pick one, perhaps the one the device is not paired with.
  if (bindLocal && ::bind(result.fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    // Saved before the reset, because closing the descriptor may change errno.
    result.error = errno;
    result.fd.reset();
    return result;
  }
  // EINPROGRESS is the usual outcome on a non-blocking socket, so the descriptor is kept and the
  // error stays 0.
  if (::connect(result.fd.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0 &&
      errno != EINPROGRESS) {
    result.error = errno;
    result.fd.reset();
  }
  return result;
}

}  // namespace

SocketResult startL2capConnect(const std::optional<address::DeviceAddress>& adapter, const address::DeviceAddress& device,
                               std::uint16_t psm) {
  L2capSocketAddress local;
  if (adapter) local.address = kernelAddress(*adapter);
  L2capSocketAddress remote;
  remote.psmLittleEndian = htole16(psm);
  remote.address = kernelAddress(device);
  return startConnect(SOCK_SEQPACKET, kProtocolL2cap, local, adapter.has_value(), remote);
}

SocketResult startRfcommConnect(const std::optional<address::DeviceAddress>& adapter, const address::DeviceAddress& device,
                                std::uint8_t channel) {
  RfcommSocketAddress local;
  if (adapter) local.address = kernelAddress(*adapter);
  RfcommSocketAddress remote;
  remote.address = kernelAddress(device);
  remote.channel = channel;
  return startConnect(SOCK_STREAM, kProtocolRfcomm, local, adapter.has_value(), remote);
}

int connectError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  // Reading SO_ERROR also clears it, so a second call no longer reports the same failure.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

int finishConnect(int fd, SteadyDuration wait) {
  if (const int error = waitFor(fd, POLLOUT, deadlineAfter(SteadyClock::now(), wait)); error != 0) return error;
  return connectError(fd);
}

IOReturn startStatus(const SocketResult& started) {
  if (started.fd.valid()) return kStatusSuccess;
  // An empty descriptor with error 0, as in a default SocketResult, is passed on as EIO rather
  // than as "no error".
  return statusForErrno(started.error != 0 ? started.error : EIO);
}

// Takes the result by value and so owns the socket: *connected is written only on success.
IOReturn completeConnect(SocketResult started, SteadyDuration wait, os::UniqueFd* connected) {
  if (const IOReturn status = startStatus(started); status != kStatusSuccess) return status;
  if (const int error = finishConnect(started.fd.get(), wait); error != 0) {
    shutdownAndClose(started.fd);
    return statusForErrno(error);
  }
  *connected = std::move(started.fd);
  return kStatusSuccess;
}

int sendAll(int fd, const std::byte* data, std::size_t length, SteadyDuration wait) {
  // One deadline covers the whole transfer, so progress does not extend the time for waiting.
  const SteadyTime deadline = deadlineAfter(SteadyClock::now(), wait);
  std::size_t sent = 0;
  while (sent < length) {
    const ssize_t written = ::send(fd, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written > 0) {
      // If 600 of 1000 bytes are taken, the next send starts at data + 600 with 400 left.
      sent += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    // Reached when the buffer is full or send took nothing; on failure, part of the data may
    // already have been sent.
    if (const int error = waitFor(fd, POLLOUT, deadline); error != 0) return error;
  }
  return 0;
}

void shutdownAndClose(os::UniqueFd& fd) {
  if (!fd.valid()) return;
  ::shutdown(fd.get(), SHUT_RDWR);
  fd.reset();
}

}  // namespace vexlo::bluez
