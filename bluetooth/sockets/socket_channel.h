// An RFCOMM channel over a connected stream socket: written synchronously,
// read by the run loop. The Linux and the Windows channels are this one,
// with the system's socket under it and the system's connect in front.
#pragma once

#include <memory>

#include "bluetooth/platform.h"
#include "bluetooth/sockets/run_loop.h"
#include "bluetooth/sockets/stream_socket.h"

namespace vexlo::sockets {

class SocketChannel : public RfcommChannel, public PollSource {
 public:
  SocketChannel(RunLoop& runLoop, std::shared_ptr<RfcommChannelDelegate> delegate);
  ~SocketChannel() override;
  SocketChannel(const SocketChannel&) = delete;
  SocketChannel& operator=(const SocketChannel&) = delete;

  // Takes a socket that is connected already, and is open from now on:
  // writes go out in chunks of at most `mtu` bytes and may wait up to
  // `writeBound` each for room. The system's open() ends here; tests hand in
  // one end of a socket pair.
  void adopt(std::unique_ptr<StreamSocket> connected, std::uint16_t mtu, SteadyDuration writeBound = kWriteWait);

  bool isOpen() override;
  std::uint16_t getMTU() override;
  // Not open: kStatusNotOpen; no bytes: 0 at once; no data for some bytes:
  // kStatusBadArgument.
  IOReturn writeSync(const void* data, std::uint16_t length) override;
  // Closes without telling the delegate; a second close does nothing.
  void closeChannel() override;

  NativeSocket pollSocket() const override;
  Readiness wanted() const override;
  void handle(Readiness ready, SteadyTime now) override;

 private:
  // The peer or the link ended the channel: tell the delegate, once.
  void closedUnderUs();
  void closeSocket();

  RunLoop& runLoop_;
  // Kept for the platform's whole life: the core may still hold the channel
  // after it has closed.
  std::shared_ptr<RfcommChannelDelegate> delegate_;
  std::unique_ptr<StreamSocket> socket_;
  std::uint16_t mtu_ = 0;
  SteadyDuration writeBound_ = kWriteWait;
  bool closeReported_ = false;
};

}  // namespace vexlo::sockets
