// An RFCOMM channel to the printer: the socket-backed channel over a
// connected Winsock stream socket, opened by a bounded connect.
#pragma once

#include <memory>

#include "bluetooth/address/device_address.h"
#include "bluetooth/platform.h"
#include "bluetooth/sockets/socket_channel.h"
#include "bluetooth/windows/run_loop.h"
#include "bluetooth/windows/unique_socket.h"

namespace vexlo::windows {

class WindowsRfcommChannel : public sockets::SocketChannel {
 public:
  using SocketChannel::SocketChannel;
  using SocketChannel::adopt;

  // Connects within the bounded wait; 0 once the channel is open.
  IOReturn open(const address::DeviceAddress& device, std::uint8_t channelID);
  // Takes over a socket that is connected already (tests use a TCP pair).
  void adopt(UniqueSocket socket, std::uint16_t mtu);
};

}  // namespace vexlo::windows
