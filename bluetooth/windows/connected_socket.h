// A connected Winsock stream socket (RFCOMM, or loopback TCP in the tests)
// as the socket-backed channel uses it.
#pragma once

#include "bluetooth/sockets/stream_socket.h"
#include "bluetooth/windows/unique_socket.h"
#include "bluetooth/windows/wsa_status.h"

namespace vexlo::windows {

class ConnectedSocket : public sockets::StreamSocket {
 public:
  // A non-blocking socket whose connect has finished. A failed send notes
  // its Winsock code in failures, when there is one.
  explicit ConnectedSocket(UniqueSocket socket, FailureRecord* failures = nullptr)
      : socket_(std::move(socket)), failures_(failures) {}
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
  FailureRecord* failures_;
};

}  // namespace vexlo::windows
