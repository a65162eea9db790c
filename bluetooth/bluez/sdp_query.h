// A live SDP query over L2CAP PSM 1, moved forward by the run loop:
// connect, wait until the socket is writable, send the request, read the answer, again for
// each continuation, then report once.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "bluetooth/address/device_address.h"
#include "bluetooth/bluez/run_loop.h"
#include "bluetooth/sdp/transaction.h"
#include "os/unique_fd.h"

namespace vexlo::bluez {

// The whole query, connect included. Longer than the tool's own SDP wait,
// so a slow answer still updates the records for the rest of the run.
inline constexpr std::chrono::seconds kSdpQueryTimeout{15};

class SdpQuery : public PollSource {
 public:
  // Called once, from within a slice: the status, and the records when the
  // status is 0.
  using Completion = std::function<void(IOReturn status, std::vector<sdp::Record> records)>;

  SdpQuery(RunLoop& runLoop, Completion completion);
  ~SdpQuery() override;
  SdpQuery(const SdpQuery&) = delete;
  SdpQuery& operator=(const SdpQuery&) = delete;

  // Starts the connect. On 0 the query is in the run loop and will complete;
  // on any other status it is not and never will.
  IOReturn start(const std::optional<address::DeviceAddress>& adapter, const address::DeviceAddress& device);
  // Runs the query on a packet socket whose connect is under way or done;
  // start() ends here, and tests hand in one end of a socket pair.
  void begin(os::UniqueFd socket);

  sockets::NativeSocket pollSocket() const override;
  sockets::Readiness wanted() const override;
  std::optional<SteadyTime> deadline() const override;
  void handle(sockets::Readiness ready, SteadyTime now) override;

 private:
  enum class Stage { Connecting, Sending, Receiving, Done };

  void afterConnect();
  void sendRequest();
  void receiveAnswer();
  void finish(IOReturn status);

  RunLoop& runLoop_;
  Completion completion_;
  os::UniqueFd socket_;
  Stage stage_ = Stage::Done;
  SteadyTime deadline_{};
  sdp::Transaction transaction_{sdp::kUuidL2cap};
  std::vector<std::uint8_t> buffer_;
};

}  // namespace vexlo::bluez
