// A connected Winsock stream socket (RFCOMM, or loopback TCP in the tests)
// as the socket-backed channel uses it.
#pragma once

#include "bluetooth/sockets/stream_socket.h"
#include "bluetooth/windows/unique_socket.h"

namespace vexlo::windows {

class ConnectedSocket : public sockets::StreamSocket {
 public:
  // A non-blocking socket whose connect has finished.
  explicit ConnectedSocket(UniqueSocket socket) : socket_(std::move(socket)) {}
  ~ConnectedSocket() override;
  ConnectedSocket(const ConnectedSocket&) = delete;
  ConnectedSocket& operator=(const ConnectedSocket&) = delete;

  sockets::NativeSocket native() const override;
  IOReturn sendAll(std::span<const std::byte> bytes, SteadyDuration bound) override;
  sockets::Received receive(std::span<std::byte> buffer) override;
  // The lingering close (closeLingering): what is queued may take up to
  // kCloseWait to go out.
  void close() override;

 private:
  UniqueSocket socket_;
};

}  // namespace vexlo::windows
