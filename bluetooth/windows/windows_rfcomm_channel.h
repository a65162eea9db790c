// An RFCOMM channel to the printer: a connected Winsock stream socket,
// written synchronously, read by the run loop.
#pragma once

#include <memory>

#include "bluetooth/address/device_address.h"
#include "bluetooth/platform.h"
#include "bluetooth/windows/run_loop.h"
#include "bluetooth/windows/unique_socket.h"

namespace vexlo::windows {

class WindowsRfcommChannel : public RfcommChannel, public PollSource {
 public:
  WindowsRfcommChannel(RunLoop& runLoop, std::shared_ptr<RfcommChannelDelegate> delegate);
  ~WindowsRfcommChannel() override;
  WindowsRfcommChannel(const WindowsRfcommChannel&) = delete;
  WindowsRfcommChannel& operator=(const WindowsRfcommChannel&) = delete;

  // Connects within the bounded wait; 0 once the channel is open.
  IOReturn open(const address::DeviceAddress& device, std::uint8_t channelID);
  // Takes over a socket that is connected already (tests use a TCP pair).
  void adopt(UniqueSocket socket, std::uint16_t mtu);

  bool isOpen() override;
  std::uint16_t getMTU() override;
  IOReturn writeSync(const void* data, std::uint16_t length) override;
  void closeChannel() override;

  SOCKET pollSocket() const override;
  short pollEvents() const override;
  void handle(short revents) override;

 private:
  // The peer or the link ended the channel: tell the delegate, once.
  void closedUnderUs();

  RunLoop& runLoop_;
  // Kept for the platform's whole life: the core may still hold the channel
  // after it has closed.
  std::shared_ptr<RfcommChannelDelegate> delegate_;
  UniqueSocket socket_;
  std::uint16_t mtu_ = 0;
  bool closeReported_ = false;
};

}  // namespace vexlo::windows
