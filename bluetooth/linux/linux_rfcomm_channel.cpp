/*
 * Runs one RFCOMM connection over a Bluetooth socket: writes go straight out, while incoming bytes
 * arrive through the run loop. A successful open stores the socket and registers the object, and
 * from then on handle reads from it and passes the bytes to the delegate. A read of 0 or a lasting
 * error ends in closedUnderUs, which tells the delegate; closeChannel tears down without telling
 * it.
 */
#include "bluetooth/linux/linux_rfcomm_channel.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>

#include "bluetooth/linux/bluetooth_socket.h"
#include "bluetooth/linux/errno_status.h"

namespace vexlo::bluez {

LinuxRfcommChannel::LinuxRfcommChannel(RunLoop& runLoop, std::shared_ptr<RfcommChannelDelegate> delegate)
    : runLoop_(runLoop), delegate_(std::move(delegate)) {}

LinuxRfcommChannel::~LinuxRfcommChannel() { runLoop_.remove(this); }

IOReturn LinuxRfcommChannel::open(const std::optional<DeviceAddress>& adapter, const DeviceAddress& device,
                                  std::uint8_t channelID) {
  SocketResult connect = startRfcommConnect(adapter, device, channelID);
  // An invalid socket with error 0 becomes EIO, so a failed start is not passed on as errno 0.
  if (!connect.fd.valid()) return statusForErrno(connect.error != 0 ? connect.error : EIO);
  if (const int error = finishConnect(connect.fd.get(), kConnectWait); error != 0) {
    shutdownAndClose(connect.fd);
    return statusForErrno(error);
  }
  socket_ = std::move(connect.fd);
  // Comes after the move because pollFd takes the descriptor from socket_.
  runLoop_.add(this);
  return kStatusSuccess;
}

bool LinuxRfcommChannel::isOpen() { return socket_.valid(); }

std::uint16_t LinuxRfcommChannel::getMTU() { return kRfcommChunkBytes; }

IOReturn LinuxRfcommChannel::writeSync(const void* data, std::uint16_t length) {
  if (!socket_.valid()) return kIOReturnNotOpen;
  if (length == 0) return kStatusSuccess;
  if (data == nullptr) return kStatusBadArgument;
  return statusForErrno(sendAll(socket_.get(), static_cast<const std::byte*>(data), length, kWriteWait));
}

void LinuxRfcommChannel::closeChannel() {
  // Leaves the loop before the descriptor closes, so a closed number is not polled.
  runLoop_.remove(this);
  shutdownAndClose(socket_);
}

int LinuxRfcommChannel::pollFd() const { return socket_.get(); }

short LinuxRfcommChannel::pollEvents() const { return POLLIN; }

void LinuxRfcommChannel::handle(short revents, SteadyTime /*now*/) {
  if (!socket_.valid() || revents == 0) return;
  // One read per slice; what is left wakes the next slice at once.
  std::array<std::uint8_t, 1024> buffer;
  const ssize_t got = ::recv(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (got > 0) {
    if (delegate_) delegate_->rfcommChannelData(this, buffer.data(), static_cast<std::size_t>(got));
    return;
  }
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // 0: the peer closed; below 0: the link failed (the cause is in SO_ERROR).
  closedUnderUs();
}

void LinuxRfcommChannel::closedUnderUs() {
  runLoop_.remove(this);
  shutdownAndClose(socket_);
  if (closeReported_) return;
  // Set before the callback, so a close noticed again from within it is not reported twice.
  closeReported_ = true;
  if (delegate_) delegate_->rfcommChannelClosed(this);
}

}  // namespace vexlo::bluez
