#include "printing/print_job.h"

#include <algorithm>
#include <memory>

#include "bluetooth/permission.h"
#include "bluetooth/result_address.h"
#include "bluetooth/service_discovery.h"
#include "output/envelope.h"
#include "output/error_codes.h"
#include "output/result_keys.h"
#include "printing/channel_delegate.h"
#include "printing/chunked_write.h"
#include "printing/elapsed_ms.h"
#include "printing/failure_detail.h"
#include "printing/job_teardown.h"
#include "printing/status_hex.h"
#include "printing/status_request.h"
#include "printing/stopped_by.h"

namespace vexlo {
namespace {

// What the phases found out so far, for the result and for the next phase.
struct JobProgress {
  std::int64_t connectMs = 0;
  // Set once the channel number is settled; the failures from then on carry
  // it and the channel's timing.
  std::optional<std::int64_t> channelNumber;
  std::int64_t channelMs = 0;
  RfcommChannel* channel = nullptr;
  // Kept to the end of the run; the platform holds it too while it may call.
  std::shared_ptr<ChannelDelegate> delegate;
  std::uint16_t mtu = 0;
  std::int64_t writeMs = 0;
};

using Failure = std::optional<Result>;

// A failure after the connection attempt: what the run opened is closed
// first, then "address" and "ms" are taken, so the timing includes the
// clean-up; a refusal of the permission given meanwhile comes first.
Result failed(PrintJob& job, JobTeardown& teardown, const JobProgress& progress, const std::string& error,
              const std::string& detail) {
  teardown.close();
  if (std::optional<Result> refused = refusedMeanwhile(job.platform, job.permission)) return std::move(*refused);
  Result extras{{result_key::kConnectMs, progress.connectMs},
                {result_key::kName, job.name},
                {result_key::kAddress, prettyAddress(job.device)},
                {result_key::kMs, elapsedMs(job.runStart, job.platform.steadyNow())}};
  if (progress.channelNumber) {
    extras.set(result_key::kChannelMs, progress.channelMs);
    extras.set(result_key::kChannel, *progress.channelNumber);
  }
  return failureResult(error, detail, extras);
}

// Connect: the baseband link, noting first whether it was up already.
//
// A stop signal is looked at before each step's platform call and after each
// call or wait that it can cut short, and becomes the failure of the step it
// came in, with "<call> stopped by <signal>" as its detail. A call that
// succeeded meanwhile counts: what it opened is closed with the rest.
Failure connect(PrintJob& job, JobTeardown& teardown, JobProgress& progress) {
  if (const auto stop = stopSignalCame()) {
    progress.connectMs = elapsedMs(job.runStart, job.platform.steadyNow());
    return failed(job, teardown, progress, error_code::kConnectFail, stoppedBy("openConnection", *stop));
  }
  const bool linkWasUp = job.device.isConnected();
  const IOReturn status = job.device.openConnection();
  progress.connectMs = elapsedMs(job.runStart, job.platform.steadyNow());
  if (status == kStatusSuccess) teardown.connectionOpened(linkWasUp);
  if (const auto stop = stopSignalCame()) {
    return failed(job, teardown, progress, error_code::kConnectFail, stoppedBy("openConnection", *stop));
  }
  if (status != kStatusSuccess) {
    return failed(job, teardown, progress, error_code::kConnectFail,
                  "openConnection " + failedStatus(job.platform, status));
  }
  return std::nullopt;
}

// The channel number to open: the requested one above 0, else discovery.
// Nothing when a stop signal ended the discovery's query, or came while
// one was needed: the number is not known then.
std::optional<std::int64_t> settleChannel(PrintJob& job) {
  if (job.options.channel > 0) return job.options.channel;
  const bool queried = ensureServices(job.platform, job.device, job.sppUUID);
  if (queried && stopSignalCame()) return std::nullopt;
  return printChannel(job.device, job.sppUUID);
}

// Channel: settle its number, then open it.
Failure openChannel(PrintJob& job, JobTeardown& teardown, JobProgress& progress) {
  const std::optional<std::int64_t> settled = settleChannel(job);
  if (!settled) {
    // The failures of this step carry a channel; 0 is "not known", as in a
    // listing.
    progress.channelNumber = 0;
    return failed(job, teardown, progress, error_code::kChannelFail,
                  stoppedBy("performSDPQuery", *stopSignalCame()));
  }
  const std::int64_t number = *settled;
  const std::string opening = "openRFCOMMChannel(" + std::to_string(number) + ")";
  if (const auto stop = stopSignalCame()) {
    progress.channelNumber = number;
    return failed(job, teardown, progress, error_code::kChannelFail, stoppedBy(opening, *stop));
  }
  progress.delegate = std::make_shared<ChannelDelegate>();
  const SteadyTime start = job.platform.steadyNow();
  RfcommChannel* channel = nullptr;
  // A channel ID is one byte on the air: a larger request is refused rather
  // than truncated onto some other channel.
  const IOReturn status =
      number > kLargestChannelId
          ? kStatusBadArgument
          : job.device.openRFCOMMChannelSync(&channel, static_cast<std::uint8_t>(number), progress.delegate);
  progress.channelMs = elapsedMs(start, job.platform.steadyNow());
  progress.channelNumber = number;
  const bool opened = status == kStatusSuccess && channel != nullptr && channel->isOpen();
  if (opened) teardown.channelOpened(*channel);
  if (const auto stop = stopSignalCame()) {
    return failed(job, teardown, progress, error_code::kChannelFail, stoppedBy(opening, *stop));
  }
  if (!opened) {
    // A number the tool refused itself reached no platform call.
    const std::string shown = number > kLargestChannelId ? hex(status) : failedStatus(job.platform, status);
    return failed(job, teardown, progress, error_code::kChannelFail, opening + " " + shown);
  }
  progress.channel = channel;
  return std::nullopt;
}

// Write: the file in chunks of at most the channel's MTU. "at" is how many
// bytes were written: a stop signal that comes once the last one is, falls
// to the status step.
Failure writeData(PrintJob& job, JobTeardown& teardown, JobProgress& progress) {
  RfcommChannel& channel = *progress.channel;
  progress.mtu = std::max<std::uint16_t>(channel.getMTU(), 1);
  const SteadyTime start = job.platform.steadyNow();
  const std::optional<std::string> failure =
      writeInChunks(job.platform, job.data.data(), job.data.size(), progress.mtu, "writeSync",
                    [&channel](const std::uint8_t* bytes, std::size_t length) {
                      return channel.writeSync(bytes, static_cast<std::uint16_t>(length));
                    });
  if (failure) return failed(job, teardown, progress, error_code::kWriteFail, *failure);
  progress.writeMs = elapsedMs(start, job.platform.steadyNow());
  return std::nullopt;
}

// Status: the request and its waits.
std::optional<std::uint8_t> askStatus(PrintJob& job, const JobProgress& progress) {
  return requestStatus(job.platform, *progress.channel, *progress.delegate, job.options.statusWaitMs);
}

// Close: what the run opened, then the result with its last timing.
Result closeAndReport(PrintJob& job, JobTeardown& teardown, const JobProgress& progress,
                      std::optional<std::uint8_t> statusByte) {
  teardown.close();
  Result result{{result_key::kOk, true},
                {result_key::kMs, elapsedMs(job.runStart, job.platform.steadyNow())},
                {result_key::kConnectMs, progress.connectMs},
                {result_key::kChannelMs, progress.channelMs},
                {result_key::kWriteMs, progress.writeMs},
                {result_key::kChannel, progress.channelNumber.value_or(0)},
                {result_key::kMtu, std::int64_t{progress.mtu}},
                {result_key::kBytes, static_cast<std::int64_t>(job.data.size())},
                {result_key::kName, job.name},
                {result_key::kAddress, prettyAddress(job.device)}};
  if (statusByte) result.set(result_key::kStatus, std::int64_t{*statusByte});
  return result;
}

}  // namespace

Result permissionDenied(const std::string& permission) {
  return failureResult(error_code::kPermissionDenied, "블루투스 권한 " + permission,
                       {{result_key::kAuthorization, permission}});
}

std::optional<Result> refusedMeanwhile(Platform& platform, const std::string& permissionAtStart) {
  if (permissionAtStart != "notDetermined") return std::nullopt;
  const std::string now = authorizationName(platform);
  if (!isRefusal(now)) return std::nullopt;
  return permissionDenied(now);
}

Result runPrintJob(PrintJob& job) {
  JobTeardown teardown(job.device);
  JobProgress progress;
  if (Failure failure = connect(job, teardown, progress)) return std::move(*failure);
  if (Failure failure = openChannel(job, teardown, progress)) return std::move(*failure);
  if (Failure failure = writeData(job, teardown, progress)) return std::move(*failure);
  const std::optional<std::uint8_t> statusByte = askStatus(job, progress);
  return closeAndReport(job, teardown, progress, statusByte);
}

}  // namespace vexlo
