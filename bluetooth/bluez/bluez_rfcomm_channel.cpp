#include "bluetooth/bluez/bluez_rfcomm_channel.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>

#include "bluetooth/bluez/bluetooth_socket.h"
#include "bluetooth/bluez/errno_status.h"

namespace vexlo::bluez {

BluezRfcommChannel::BluezRfcommChannel(RunLoop& runLoop, std::shared_ptr<RfcommChannelDelegate> delegate)
    : runLoop_(runLoop), delegate_(std::move(delegate)) {}

BluezRfcommChannel::~BluezRfcommChannel() { runLoop_.remove(this); }

IOReturn BluezRfcommChannel::open(const std::optional<address::DeviceAddress>& adapter, const address::DeviceAddress& device,
                                  std::uint8_t channelID) {
  os::UniqueFd connected;
  const IOReturn status = completeConnect(startRfcommConnect(adapter, device, channelID), kConnectWait, &connected);
  if (status == kStatusSuccess) adopt(std::move(connected));
  return status;
}

void BluezRfcommChannel::adopt(os::UniqueFd connected) {
  socket_ = std::move(connected);
  runLoop_.add(this);
}

bool BluezRfcommChannel::isOpen() { return socket_.valid(); }

std::uint16_t BluezRfcommChannel::getMTU() { return kRfcommChunkBytes; }

IOReturn BluezRfcommChannel::writeSync(const void* data, std::uint16_t length) {
  if (!socket_.valid()) return kStatusNotOpen;
  if (length == 0) return kStatusSuccess;
  if (data == nullptr) return kStatusBadArgument;
  return statusForErrno(sendAll(socket_.get(), static_cast<const std::byte*>(data), length, kWriteWait));
}

void BluezRfcommChannel::closeChannel() {
  runLoop_.remove(this);
  shutdownAndClose(socket_);
}

int BluezRfcommChannel::pollFd() const { return socket_.get(); }

short BluezRfcommChannel::pollEvents() const { return POLLIN; }

void BluezRfcommChannel::handle(short revents, SteadyTime /*now*/) {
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

void BluezRfcommChannel::closedUnderUs() {
  runLoop_.remove(this);
  shutdownAndClose(socket_);
  if (closeReported_) return;
  closeReported_ = true;
  if (delegate_) delegate_->rfcommChannelClosed(this);
}

}  // namespace vexlo::bluez
