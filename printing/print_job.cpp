#include "printing/print_job.h"

#include <algorithm>
#include <memory>

#include "bluetooth/device_info.h"
#include "bluetooth/service_discovery.h"
#include "output/envelope.h"
#include "printing/channel_delegate.h"
#include "printing/job_teardown.h"
#include "printing/status_request.h"
#include "printing/value_format.h"

namespace vexlo {
namespace {

// The members every failure after the connection attempt carries. "address"
// and "ms" are taken now, after the failure's clean-up.
Result failureExtras(PrintJob& job, std::int64_t connectMs) {
  return {{"connectMs", connectMs},
          {"name", job.name},
          {"address", prettyAddress(job.device)},
          {"ms", elapsedMs(job.runStart, job.platform.steadyNow())}};
}

// The channel number to open: the requested one above 0, else discovery.
std::int64_t settleChannel(PrintJob& job) {
  if (job.options.channel > 0) return job.options.channel;
  ensureServices(job.platform, job.device, job.sppUUID);
  return printChannel(job.device, job.sppUUID);
}

}  // namespace

Result runPrintJob(PrintJob& job) {
  Platform& platform = job.platform;
  Device& device = job.device;
  JobTeardown teardown(device);

  const bool linkWasUp = device.isConnected();
  const IOReturn connectStatus = device.openConnection();
  const std::int64_t connectMs = elapsedMs(job.runStart, platform.steadyNow());
  if (connectStatus != kStatusSuccess) {
    return failureResult("BT_CONNECT_FAIL", "openConnection " + hex(connectStatus), failureExtras(job, connectMs));
  }
  teardown.connectionOpened(linkWasUp);

  const std::int64_t channelNumber = settleChannel(job);
  // Kept to the end of the run; the platform holds it too while it may call.
  const auto delegate = std::make_shared<ChannelDelegate>();
  const SteadyTime channelStart = platform.steadyNow();
  RfcommChannel* channel = nullptr;
  // A channel ID is one byte on the air: a larger request is refused rather
  // than truncated onto some other channel.
  const IOReturn channelStatus =
      channelNumber > kLargestChannelID
          ? kStatusBadArgument
          : device.openRFCOMMChannelSync(&channel, static_cast<std::uint8_t>(channelNumber), delegate);
  const std::int64_t channelMs = elapsedMs(channelStart, platform.steadyNow());
  const auto channelExtras = [&] {
    Result extras = failureExtras(job, connectMs);
    extras.set("channelMs", channelMs);
    extras.set("channel", channelNumber);
    return extras;
  };
  if (channelStatus != kStatusSuccess || channel == nullptr || !channel->isOpen()) {
    teardown.close();
    return failureResult("BT_CHANNEL_FAIL",
                         "openRFCOMMChannel(" + std::to_string(channelNumber) + ") " + hex(channelStatus),
                         channelExtras());
  }
  teardown.channelOpened(*channel);

  const std::uint16_t mtu = std::max<std::uint16_t>(channel->getMTU(), 1);
  const SteadyTime writeStart = platform.steadyNow();
  const std::size_t size = job.data.size();
  for (std::size_t offset = 0; offset < size;) {
    const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(size - offset, mtu));
    const IOReturn writeStatus = channel->writeSync(job.data.data() + offset, length);
    if (writeStatus != kStatusSuccess) {
      teardown.close();
      return failureResult("BT_WRITE_FAIL",
                           "writeSync " + hex(writeStatus) + " at " + std::to_string(offset) + "/" + std::to_string(size),
                           channelExtras());
    }
    offset += length;
  }
  const std::int64_t writeMs = elapsedMs(writeStart, platform.steadyNow());

  const std::optional<std::uint8_t> statusByte = requestStatus(platform, *channel, *delegate, job.options.statusWaitMs);

  teardown.close();

  Result result{{"ok", true},
                {"ms", elapsedMs(job.runStart, platform.steadyNow())},
                {"connectMs", connectMs},
                {"channelMs", channelMs},
                {"writeMs", writeMs},
                {"channel", channelNumber},
                {"mtu", std::int64_t{mtu}},
                {"bytes", static_cast<std::int64_t>(size)},
                {"name", job.name},
                {"address", prettyAddress(device)}};
  if (statusByte) result.set("status", std::int64_t{*statusByte});
  return result;
}

}  // namespace vexlo
