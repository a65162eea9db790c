// An RFCOMM channel to the printer: a connected stream socket, written
// synchronously, read by the run loop.
#pragma once

#include <memory>
#include <optional>

#include "bluetooth/address/device_address.h"
#include "bluetooth/bluez/run_loop.h"
#include "bluetooth/platform.h"
#include "os/unique_fd.h"

namespace vexlo::bluez {

// The chunk size the tool writes. The kernel frames RFCOMM itself and takes
// writes of any size; 990 bytes stays below the largest frame size most
// devices agree on (about 1000), so each chunk leaves as about one frame.
inline constexpr std::uint16_t kRfcommChunkBytes = 990;

class BluezRfcommChannel : public RfcommChannel, public PollSource {
 public:
  BluezRfcommChannel(RunLoop& runLoop, std::shared_ptr<RfcommChannelDelegate> delegate);
  ~BluezRfcommChannel() override;
  BluezRfcommChannel(const BluezRfcommChannel&) = delete;
  BluezRfcommChannel& operator=(const BluezRfcommChannel&) = delete;

  // Connects within the bounded wait; 0 once the channel is open.
  IOReturn open(const std::optional<address::DeviceAddress>& adapter, const address::DeviceAddress& device, std::uint8_t channelID);
  // Takes a stream socket that is already connected, and is open from now on.
  // open() ends here; tests hand in one end of a socket pair.
  void adopt(os::UniqueFd connected);

  bool isOpen() override;
  std::uint16_t getMTU() override;
  IOReturn writeSync(const void* data, std::uint16_t length) override;
  void closeChannel() override;

  int pollFd() const override;
  short pollEvents() const override;
  void handle(short revents, SteadyTime now) override;

 private:
  // The peer or the link ended the channel: tell the delegate, once.
  void closedUnderUs();

  RunLoop& runLoop_;
  // Kept for the platform's whole life: the core may still hold the channel
  // after it has closed.
  std::shared_ptr<RfcommChannelDelegate> delegate_;
  os::UniqueFd socket_;
  bool closeReported_ = false;
};

}  // namespace vexlo::bluez
