#include "printing/status_request.h"

#include <algorithm>

#include "bluetooth/pump.h"
#include "os/process.h"

namespace vexlo {

std::size_t takeInAlreadySent(Platform& platform, const ChannelDelegate& delegate) {
  std::size_t held = delegate.received().size();
  for (int slice = 0; slice < kAlreadySentSlices && !delegate.closed(); ++slice) {
    platform.runLoopSlice(platform.steadyNow());
    if (delegate.received().size() == held) break;
    held = delegate.received().size();
  }
  return held;
}

std::optional<std::uint8_t> requestStatus(Platform& platform, RfcommChannel& channel,
                                          const ChannelDelegate& delegate, std::int64_t statusWaitMs) {
  return requestStatus(
      platform, [&channel] { return channel.writeSync(kStatusRequest, sizeof kStatusRequest); }, delegate,
      statusWaitMs);
}

std::optional<std::uint8_t> requestStatus(Platform& platform, const std::function<IOReturn()>& writeRequest,
                                          const ChannelDelegate& delegate, std::int64_t statusWaitMs) {
  // What came before the question is not its answer.
  const std::size_t asideCount = takeInAlreadySent(platform, delegate);
  const auto answered = [&] { return delegate.received().size() > asideCount; };
  std::optional<std::uint8_t> statusByte;
  // Once a stop signal came the run only closes: the request is not written,
  // and neither wait below runs a slice (the pump ends at once).
  if (os::stopSignal() != os::StopSignal::kNone) return statusByte;
  if (writeRequest() == kStatusSuccess) {
    const auto statusWait = std::max(std::chrono::milliseconds(statusWaitMs), kMinStatusWait);
    pump(platform, clockDuration(statusWait), [&] { return answered() || delegate.closed(); });
    if (answered()) statusByte = delegate.received()[asideCount];
  }
  if (!statusByte) pump(platform, kClosingWait, [&] { return delegate.closed(); });
  return statusByte;
}

}  // namespace vexlo
