// An RFCOMM channel to the printer: the socket-backed channel over a
// connected kernel stream socket, opened by a bounded connect.
#pragma once

#include <memory>
#include <optional>

#include "bluetooth/address/device_address.h"
#include "bluetooth/bluez/run_loop.h"
#include "bluetooth/platform.h"
#include "bluetooth/sockets/socket_channel.h"
#include "os/unique_fd.h"

namespace vexlo::bluez {

// The chunk size the tool writes. The kernel frames RFCOMM itself and takes
// writes of any size; 990 bytes stays below the largest frame size most
// devices agree on (about 1000), so each chunk leaves as about one frame.
inline constexpr std::uint16_t kRfcommChunkBytes = 990;

class BluezRfcommChannel : public sockets::SocketChannel {
 public:
  using SocketChannel::SocketChannel;
  using SocketChannel::adopt;

  // Connects within the bounded wait; 0 once the channel is open.
  IOReturn open(const std::optional<address::DeviceAddress>& adapter, const address::DeviceAddress& device, std::uint8_t channelID);
  // Takes a stream socket that is already connected, and is open from now on.
  // open() ends here; tests hand in one end of a socket pair.
  void adopt(os::UniqueFd connected);
};

}  // namespace vexlo::bluez
