/*
 * Drives one LE print in a straight line, each phase returning a Failure that is empty on success
 * and filling in LeProgress for the phases and the result after it. Callbacks are turned into
 * waits: the device reports to LeJobDelegate, which stores the status, and awaitCallback pumps
 * until one is there. Once a device is found, a phase that fails goes through failed(), which
 * closes by way of LeJobTeardown before it builds the result. The order is fixed, since connect
 * arms the teardown and writeOne needs the characteristic and write type that settleService chose.
 */
#include "printing/le_print_job.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "bluetooth/le/printer_services.h"
#include "bluetooth/le/scan_findings.h"
#include "bluetooth/pump.h"
#include "output/envelope.h"
#include "output/error_codes.h"
#include "output/result_keys.h"
#include "printing/chunked_write.h"
#include "printing/elapsed_ms.h"
#include "printing/failure_detail.h"
#include "printing/le_job_delegate.h"
#include "printing/le_job_teardown.h"
#include "printing/print_job.h"
#include "printing/status_request.h"
#include "printing/stopped_by.h"

namespace vexlo {
namespace {

// Filled in phase by phase, so a failure reports what was known by then. service and write stay
// null, and chunk 0, until settleService has set them; nothing may be written before that.
struct LeProgress {
  std::string name;
  std::int64_t connectMs = 0;
  // Set once the service step began; its failures and later ones carry it.
  std::optional<std::int64_t> channelMs;
  const PrinterService* service = nullptr;
  GattCharacteristic* write = nullptr;
  GattWriteType writeType = GattWriteType::Request;
  std::size_t chunk = 0;
  std::int64_t writeMs = 0;
};

using Failure = std::optional<Result>;

Result failed(LePrintJob& job, LeJobTeardown& teardown, const LeProgress& progress, const std::string& error,
              const std::string& detail) {
  // Closed before the clock is read, so kMs includes the time the disconnect took.
  teardown.close();
  // A refusal found now replaces the phase's own failure altogether, its error, detail and timings
  // included.
  if (std::optional<Result> refused = refusedMeanwhile(job.platform, job.permission)) return std::move(*refused);
  Result extras{{result_key::kConnectMs, progress.connectMs},
                {result_key::kName, progress.name},
                {result_key::kAddress, job.address},
                {result_key::kMs, elapsedMs(job.runStart, job.platform.steadyNow())}};
  if (progress.channelMs) extras.set(result_key::kChannelMs, *progress.channelMs);
  return failureResult(error, detail, extras);
}

// The device the stack knows, else the first a scan of at most kFindTime
// reports by that address; null when neither has it.
LeDevice* findDevice(LePrintJob& job) {
  if (LeDevice* known = job.central.knownDevice(job.address)) return known;
  if (stopSignalCame()) return nullptr;
  const auto findings = std::make_shared<ScanFindings>();
  if (job.central.startScan(findings) != kStatusSuccess) return nullptr;
  // An exact text match: job.address has to be in the same form as the keys of devices().
  const auto found = [&] { return findings->devices().count(job.address) != 0; };
  pump(job.platform, clockDuration(kFindTime), found);
  job.central.stopScan();
  // Asked again because the pump also ends without a find, and at() would throw for an address
  // that is not there.
  return found() ? findings->devices().at(job.address) : nullptr;
}

// A wait of at most `wait` for a callback, cut short by a stop signal or a
// dropped link; the callback's status, kStatusNotOpen for the drop,
// kStatusTimeout when nothing came, kStatusAborted for a signal.
IOReturn awaitCallback(Platform& platform, const LeJobDelegate& delegate, SteadyDuration wait,
                       const std::function<std::optional<IOReturn>()>& outcome) {
  pump(platform, wait, [&] { return outcome().has_value() || delegate.disconnected(); });
  // The outcome is read first, so a status that arrived together with a signal or a drop is still
  // returned. Callers that want the signal to win ask stopSignalCame() again themselves.
  if (const std::optional<IOReturn> status = outcome()) return *status;
  if (stopSignalCame()) return kStatusAborted;
  return delegate.disconnected() ? kStatusNotOpen : kStatusTimeout;
}

// delegate and shared are the same object: shared is handed to the device for its callbacks,
// delegate is what this function polls.
Failure connect(LePrintJob& job, LeDevice& device, LeJobTeardown& teardown, LeJobDelegate& delegate,
                const std::shared_ptr<LeJobDelegate>& shared, LeProgress& progress) {
  const auto stoppedFailure = [&](os::StopSignal stop) {
    progress.connectMs = elapsedMs(job.runStart, job.platform.steadyNow());
    return failed(job, teardown, progress, error_code::kConnectFail, stoppedBy("connect", stop));
  };
  if (const auto stop = stopSignalCame()) return stoppedFailure(*stop);
  // Has to be read before the connect; afterwards it could show this run's own link, and the
  // teardown would then leave that link up.
  const bool linkWasUp = device.isConnected();
  IOReturn status = device.connect(shared);
  if (status == kStatusSuccess) {
    // Armed before the wait, not after it, so that a connect that times out or is interrupted is
    // also taken back by teardown.close().
    teardown.connectStarted(linkWasUp);
    status = awaitCallback(job.platform, delegate, clockDuration(kLeConnectTime), [&] { return delegate.connected(); });
  }
  // Counted from runStart, so a scan is part of it: found after 2 s and connected 1 s later gives
  // 3000.
  progress.connectMs = elapsedMs(job.runStart, job.platform.steadyNow());
  // Comes before the status check: with a signal pending, even a connect that succeeded ends as
  // stopped.
  if (const auto stop = stopSignalCame()) return stoppedFailure(*stop);
  if (status != kStatusSuccess) {
    return failed(job, teardown, progress, error_code::kConnectFail, "connect " + failedStatus(job.platform, status));
  }
  return std::nullopt;
}

GattCharacteristic* characteristicOf(GattService& service, std::string_view uuid, bool (*fits)(GattProperties)) {
  // A table entry may leave its second notify UUID empty; that slot never matches anything.
  if (uuid.empty()) return nullptr;
  for (GattCharacteristic* characteristic : service.characteristics()) {
    // The UUID alone is not enough: a characteristic without the needed property is passed over
    // and the search goes on.
    if (characteristic != nullptr && characteristic->uuid() == uuid && fits(characteristic->properties())) {
      return characteristic;
    }
  }
  return nullptr;
}

bool canWrite(GattProperties p) { return p.write || p.writeWithoutResponse; }
bool canAnswer(GattProperties p) { return p.notify || p.indicate; }

// The first service of the table the device offers, its write and answer
// characteristics, then notifications on.
Failure settleService(LePrintJob& job, LeDevice& device, LeJobTeardown& teardown, LeJobDelegate& delegate,
                      LeProgress& progress) {
  const SteadyTime start = job.platform.steadyNow();
  // Engaged from here on, which is what makes failed() add kChannelMs; fail() replaces the 0 with
  // the time the step really took.
  progress.channelMs = 0;
  const auto fail = [&](const std::string& detail) {
    progress.channelMs = elapsedMs(start, job.platform.steadyNow());
    return failed(job, teardown, progress, error_code::kChannelFail, detail);
  };
  if (const auto stop = stopSignalCame()) return fail(stoppedBy("discoverServices", *stop));
  const std::vector<GattService*> offered = device.services();
  GattService* service = nullptr;
  // The table is the outer loop, so its order decides and not the device's: if the device offers
  // both the second and the third entry, the second is taken. The choice is final, and a missing
  // characteristic below fails the step without trying a later entry.
  for (const PrinterService& entry : kPrinterServices) {
    for (GattService* candidate : offered) {
      if (candidate != nullptr && candidate->uuid() == entry.service) {
        service = candidate;
        progress.service = &entry;
        break;
      }
    }
    if (service != nullptr) break;
  }
  if (service == nullptr) return fail("no printer service: the device offers none of " + printerServiceList());
  const PrinterService& entry = *progress.service;
  progress.write = characteristicOf(*service, entry.write, canWrite);
  GattCharacteristic* answers = characteristicOf(*service, entry.notify[0], canAnswer);
  if (answers == nullptr) answers = characteristicOf(*service, entry.notify[1], canAnswer);
  if (progress.write == nullptr) {
    return fail("service " + std::string(entry.service) + " has no write characteristic " + std::string(entry.write));
  }
  if (answers == nullptr) {
    std::string wanted(entry.notify[0]);
    if (!entry.notify[1].empty()) wanted += " or " + std::string(entry.notify[1]);
    return fail("service " + std::string(entry.service) + " has no notify characteristic " + wanted);
  }
  // Set before notifications are turned on, because leNotified drops bytes while answers_ does not
  // match and an early answer would be lost.
  delegate.listenTo(answers);
  if (const auto stop = stopSignalCame()) return fail(stoppedBy("startNotify", *stop));
  IOReturn status = device.startNotify(answers);
  if (status == kStatusSuccess) {
    status =
        awaitCallback(job.platform, delegate, clockDuration(kLeStepTime), [&] { return delegate.notifyStarted(); });
  }
  if (const auto stop = stopSignalCame()) return fail(stoppedBy("startNotify", *stop));
  if (status != kStatusSuccess) return fail("startNotify " + failedStatus(job.platform, status));
  progress.channelMs = elapsedMs(start, job.platform.steadyNow());
  const GattProperties properties = progress.write->properties();
  // A type given in the options is used as it is, without a look at the properties. With none
  // given, a characteristic that has write gets requests, which are confirmed, and one with only
  // writeWithoutResponse gets commands.
  if (job.options.writeType == "request") {
    progress.writeType = GattWriteType::Request;
  } else if (job.options.writeType == "command") {
    progress.writeType = GattWriteType::Command;
  } else {
    progress.writeType = properties.write ? GattWriteType::Request : GattWriteType::Command;
  }
  // The lower bound also keeps the subtraction below from wrapping around should the stack report
  // less than 3.
  const std::uint16_t mtu = std::max(device.attMtu(), kDefaultAttMtu);
  // An ATT write spends 3 bytes on its opcode and handle. An MTU of 23 leaves chunks of 20, 185
  // leaves 182, and 517 would leave 514 but is held to 512.
  progress.chunk = std::min<std::size_t>(mtu - 3u, kLargestChunk);
  return std::nullopt;
}

// One value written; a request waits for its confirmation.
IOReturn writeOne(LePrintJob& job, LeDevice& device, LeJobDelegate& delegate, const LeProgress& progress,
                  const std::uint8_t* data, std::size_t length) {
  // Has to come before writeValue: the delegate keeps the first status it gets, so the previous
  // chunk's confirmation would otherwise pass for this one's, and clearing later could erase a
  // confirmation that came quickly.
  delegate.expectWrite();
  const IOReturn status = device.writeValue(progress.write, data, length, progress.writeType);
  // For a command the result of the call is all there is; no confirmation is waited for.
  if (status != kStatusSuccess || progress.writeType == GattWriteType::Command) return status;
  return awaitCallback(job.platform, delegate, clockDuration(kLeStepTime), [&] { return delegate.writeComplete(); });
}

Failure writeData(LePrintJob& job, LeDevice& device, LeJobTeardown& teardown, LeJobDelegate& delegate,
                  LeProgress& progress) {
  const SteadyTime start = job.platform.steadyNow();
  const std::optional<std::string> failure =
      writeInChunks(job.platform, job.data.data(), job.data.size(), progress.chunk, "writeValue",
                    [&](const std::uint8_t* bytes, std::size_t length) {
                      return writeOne(job, device, delegate, progress, bytes, length);
                    });
  // writeMs is still 0 here and failed() does not report it; only a complete write sets it.
  if (failure) return failed(job, teardown, progress, error_code::kWriteFail, *failure);
  progress.writeMs = elapsedMs(start, job.platform.steadyNow());
  return std::nullopt;
}

// Needs a settled service, since progress.service is dereferenced. kMtu carries the chunk size, so
// a link with an MTU of 185 is reported as 182.
Result closeAndReport(LePrintJob& job, LeJobTeardown& teardown, const LeProgress& progress,
                      std::optional<std::uint8_t> statusByte) {
  teardown.close();
  Result result{{result_key::kOk, true},
                {result_key::kMs, elapsedMs(job.runStart, job.platform.steadyNow())},
                {result_key::kConnectMs, progress.connectMs},
                {result_key::kChannelMs, progress.channelMs.value_or(0)},
                {result_key::kWriteMs, progress.writeMs},
                {result_key::kMtu, static_cast<std::int64_t>(progress.chunk)},
                {result_key::kBytes, static_cast<std::int64_t>(job.data.size())},
                {result_key::kName, progress.name},
                {result_key::kAddress, job.address},
                {result_key::kTransport, "le"},
                {result_key::kService, std::string(progress.service->service)},
                {result_key::kWriteType, progress.writeType == GattWriteType::Request ? "request" : "command"}};
  // Without a status byte the key is left out and the print still counts as ok.
  if (statusByte) result.set(result_key::kStatus, std::int64_t{*statusByte});
  return result;
}

}  // namespace

Result runLePrintJob(LePrintJob& job) {
  LeDevice* device = findDevice(job);
  if (device == nullptr) {
    // findDevice returns null for a signal as well as for a device not found, so the two are told
    // apart here.
    if (const auto stop = stopSignalCame()) {
      return failureResult(error_code::kNotFound, stoppedBy("scan", *stop), {{result_key::kAddress, job.address}});
    }
    return failureResult(error_code::kNotFound,
                         job.address + " not found: the system does not know it and a scan of " +
                             std::to_string(kFindTime.count()) + " s did not find it",
                         {{result_key::kAddress, job.address}});
  }
  // Lives until the function returns, so its destructor also closes the connection when a phase
  // throws; after a close() that already ran it does nothing.
  LeJobTeardown teardown(*device);
  LeProgress progress;
  progress.name = device->name().value_or("");
  const auto delegate = std::make_shared<LeJobDelegate>();
  if (Failure failure = connect(job, *device, teardown, *delegate, delegate, progress)) return std::move(*failure);
  // A stack may learn the name only from the device itself, once connected.
  if (progress.name.empty()) progress.name = device->name().value_or("");
  if (Failure failure = settleService(job, *device, teardown, *delegate, progress)) return std::move(*failure);
  if (Failure failure = writeData(job, *device, teardown, *delegate, progress)) return std::move(*failure);
  // Sent through writeOne like the data, with the same write type and wait. The answer is looked
  // for in incoming(), which has been collecting since settleService turned notifications on, so
  // the link has to stay open until this returns.
  const std::optional<std::uint8_t> statusByte = requestStatus(
      job.platform,
      [&] { return writeOne(job, *device, *delegate, progress, kStatusRequest, sizeof kStatusRequest); },
      delegate->incoming(), job.options.statusWaitMs);
  return closeAndReport(job, teardown, progress, statusByte);
}

}  // namespace vexlo
