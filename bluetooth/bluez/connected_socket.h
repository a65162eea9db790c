// A connected kernel stream socket (RFCOMM, or one end of a socket pair in
// the tests) as the socket-backed channel uses it.
#pragma once

#include "bluetooth/sockets/stream_socket.h"
#include "os/unique_fd.h"

namespace vexlo::bluez {

class ConnectedSocket : public sockets::StreamSocket {
 public:
  // A non-blocking socket whose connect has finished.
  explicit ConnectedSocket(os::UniqueFd fd) : fd_(std::move(fd)) {}

  sockets::NativeSocket native() const override;
  IOReturn sendAll(std::span<const std::byte> bytes, SteadyDuration bound) override;
  sockets::Received receive(std::span<std::byte> buffer) override;
  // Shut down, then closed: the kernel delivers what is queued on its own.
  void close() override;

 private:
  os::UniqueFd fd_;
};

}  // namespace vexlo::bluez
