#include "printing/status_request.h"

#include <algorithm>

#include "bluetooth/pump.h"

namespace vexlo {

std::optional<std::uint8_t> requestStatus(Platform& platform, RfcommChannel& channel,
                                          const ChannelDelegate& delegate, std::int64_t statusWaitMs) {
  std::optional<std::uint8_t> statusByte;
  if (channel.writeSync(kStatusRequest, sizeof kStatusRequest) == kStatusSuccess) {
    const double statusWait = static_cast<double>(std::max(statusWaitMs, kMinStatusWaitMs)) / 1000.0;
    pump(platform, statusWait, [&] { return !delegate.received().empty() || delegate.closed(); });
    if (!delegate.received().empty()) statusByte = delegate.received().front();
  }
  if (!statusByte) pump(platform, kClosingWaitSeconds, [&] { return delegate.closed(); });
  return statusByte;
}

}  // namespace vexlo
