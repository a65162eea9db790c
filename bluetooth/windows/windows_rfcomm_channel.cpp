#include "bluetooth/windows/windows_rfcomm_channel.h"

#include <algorithm>
#include <array>

#include "bluetooth/status.h"
#include "bluetooth/windows/rfcomm_socket.h"
#include "bluetooth/windows/wsa_status.h"

namespace vexlo::windows {
namespace {

// What the channel reports when the socket gives no MTU: the smallest frame
// size RFCOMM allows, which every link can carry.
constexpr std::uint16_t kFallbackMtu = RFCOMM_MIN_MTU;

}  // namespace

WindowsRfcommChannel::WindowsRfcommChannel(RunLoop& runLoop, std::shared_ptr<RfcommChannelDelegate> delegate)
    : runLoop_(runLoop), delegate_(std::move(delegate)) {}

WindowsRfcommChannel::~WindowsRfcommChannel() { runLoop_.remove(this); }

IOReturn WindowsRfcommChannel::open(const address::DeviceAddress& device, std::uint8_t channelID) {
  SocketResult connect = startRfcommConnect(device, channelID);
  if (!connect.socket.valid()) return statusForWsaError(connect.error != 0 ? connect.error : WSAENOTSOCK);
  if (const int error = finishConnect(connect.socket.get(), kConnectWait); error != 0) {
    shutdownAndClose(connect.socket);
    return statusForWsaError(error);
  }
  // The system segments sends of any size itself, so the MTU only shapes
  // the tool's chunks: one chunk, one RFCOMM frame.
  const std::uint32_t mtu = negotiatedMtu(connect.socket.get()).value_or(kFallbackMtu);
  adopt(std::move(connect.socket), static_cast<std::uint16_t>(std::clamp<std::uint32_t>(mtu, 1, 0xffff)));
  return kStatusSuccess;
}

void WindowsRfcommChannel::adopt(UniqueSocket socket, std::uint16_t mtu) {
  socket_ = std::move(socket);
  mtu_ = mtu;
  runLoop_.add(this);
}

bool WindowsRfcommChannel::isOpen() { return socket_.valid(); }

std::uint16_t WindowsRfcommChannel::getMTU() { return mtu_; }

IOReturn WindowsRfcommChannel::writeSync(const void* data, std::uint16_t length) {
  if (!socket_.valid()) return kStatusNotOpen;
  if (length == 0) return kStatusSuccess;
  if (data == nullptr) return kStatusBadArgument;
  return statusForWsaError(sendAll(socket_.get(), static_cast<const std::byte*>(data), length, kWriteWait));
}

void WindowsRfcommChannel::closeChannel() {
  runLoop_.remove(this);
  shutdownAndClose(socket_);
}

SOCKET WindowsRfcommChannel::pollSocket() const { return socket_.get(); }

// POLLRDNORM only: Microsoft's provider fails the whole poll on POLLPRI.
short WindowsRfcommChannel::pollEvents() const { return POLLRDNORM; }

void WindowsRfcommChannel::handle(short revents) {
  if (!socket_.valid() || revents == 0) return;
  // One read per slice; what is left wakes the next slice at once. A peer
  // that closed shows as POLLHUP, a failed link as POLLERR: both end in a
  // recv() that gives 0 or an error.
  std::array<char, 1024> buffer;
  const int got = ::recv(socket_.get(), buffer.data(), static_cast<int>(buffer.size()), 0);
  if (got > 0) {
    if (delegate_) delegate_->rfcommChannelData(this, buffer.data(), static_cast<std::size_t>(got));
    return;
  }
  if (got == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) return;
  closedUnderUs();
}

void WindowsRfcommChannel::closedUnderUs() {
  runLoop_.remove(this);
  shutdownAndClose(socket_);
  if (closeReported_) return;
  closeReported_ = true;
  if (delegate_) delegate_->rfcommChannelClosed(this);
}

}  // namespace vexlo::windows
