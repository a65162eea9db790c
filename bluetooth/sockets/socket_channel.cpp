/*
 * Registers a connected socket with the run loop and turns its read readiness into delegate calls,
 * while writes go straight to the socket within the caller's own call. A closed socket object is
 * kept, so openness is judged by its native handle. Only an end found by a read is reported to the
 * delegate.
 */
#include "bluetooth/sockets/socket_channel.h"

#include <array>

namespace vexlo::sockets {

SocketChannel::SocketChannel(RunLoop& runLoop, std::shared_ptr<RfcommChannelDelegate> delegate)
    : runLoop_(runLoop), delegate_(std::move(delegate)) {}

SocketChannel::~SocketChannel() { closeSocket(); }

void SocketChannel::adopt(std::unique_ptr<StreamSocket> connected, std::uint16_t mtu, SteadyDuration writeBound) {
  closeSocket();
  socket_ = std::move(connected);
  mtu_ = mtu;
  writeBound_ = writeBound;
  if (socket_) runLoop_.add(this);
}

bool SocketChannel::isOpen() { return socket_ && socket_->native() != kNoSocket; }

std::uint16_t SocketChannel::getMTU() { return mtu_; }

IOReturn SocketChannel::writeSync(const void* data, std::uint16_t length) {
  if (!isOpen()) return kStatusNotOpen;
  if (length == 0) return kStatusSuccess;
  if (data == nullptr) return kStatusBadArgument;
  return socket_->sendAll({static_cast<const std::byte*>(data), length}, writeBound_);
}

void SocketChannel::closeChannel() { closeSocket(); }

NativeSocket SocketChannel::pollSocket() const { return socket_ ? socket_->native() : kNoSocket; }

Readiness SocketChannel::wanted() const { return kReadable; }

void SocketChannel::handle(Readiness ready, SteadyTime /*now*/) {
  if (!isOpen() || ready == 0) return;
  // One read per slice; what is left wakes the next slice at once. A peer
  // that closed and a failed link both end in a read that says so.
  std::array<std::byte, 1024> buffer;
  const Received got = socket_->receive(buffer);
  switch (got.kind) {
    case Received::Kind::Bytes:
      // The bytes sit in this call's stack buffer, so the pointer is good only until the delegate
      // returns.
      if (delegate_) delegate_->rfcommChannelData(this, buffer.data(), got.count);
      return;
    case Received::Kind::Nothing:
      return;
    case Received::Kind::Ended:
      return closedUnderUs();
  }
}

void SocketChannel::closedUnderUs() {
  // Closed before the report, so the delegate already finds isOpen() false.
  closeSocket();
  if (closeReported_) return;
  closeReported_ = true;
  if (delegate_) delegate_->rfcommChannelClosed(this);
}

void SocketChannel::closeSocket() {
  // Runs even when nothing was added, as on the first adopt(); it precedes close() while
  // pollSocket() still gives the open handle.
  runLoop_.remove(this);
  if (socket_) socket_->close();
}

}  // namespace vexlo::sockets
