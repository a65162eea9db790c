// An RFCOMM channel to the printer: the socket-backed channel over a
// connected Winsock stream socket, opened by a bounded connect.
#pragma once

#include <memory>

#include "bluetooth/address/device_address.h"
#include "bluetooth/platform.h"
#include "bluetooth/sockets/socket_channel.h"
#include "bluetooth/windows/run_loop.h"
#include "bluetooth/windows/unique_socket.h"
#include "bluetooth/windows/wsa_status.h"

namespace vexlo::windows {

class WindowsRfcommChannel : public sockets::SocketChannel {
 public:
  using SocketChannel::SocketChannel;
  using SocketChannel::adopt;

  // Connects within the bounded wait; 0 once the channel is open. Every
  // failure of the connect, and later of a write, notes its Winsock code
  // in failures, which outlives the channel.
  IOReturn open(const address::DeviceAddress& device, std::uint8_t channelID, FailureRecord& failures);
  // Takes over a socket that is connected already (tests use a TCP pair);
  // failures may be null.
  void adopt(UniqueSocket socket, std::uint16_t mtu, FailureRecord* failures = nullptr);
};

}  // namespace vexlo::windows
