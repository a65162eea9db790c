#include "printing/print_command.h"

#include "bluetooth/address/address_text.h"
#include "bluetooth/address/device_address.h"
#include "bluetooth/le/le_availability.h"
#include "bluetooth/permission.h"
#include "bluetooth/result_address.h"
#include "output/envelope.h"
#include "output/error_codes.h"
#include "output/result_keys.h"
#include "printing/elapsed_ms.h"
#include "printing/failure_detail.h"
#include "printing/le_print_job.h"
#include "printing/print_file.h"
#include "printing/print_job.h"
#include "printing/print_options.h"
#include "printing/stopped_by.h"

namespace vexlo {
namespace {

// No usable Bluetooth at all: the connection's failure, before any was
// tried, whatever the device.
Result unavailableFailure(Platform& platform, const BluetoothUnavailable& unavailable, const std::string& name,
                          const std::string& address, SteadyTime runStart) {
  return failureResult(error_code::kConnectFail, unavailableDetail(unavailable),
                       {{result_key::kConnectMs, std::int64_t{0}},
                        {result_key::kName, name},
                        {result_key::kAddress, address},
                        {result_key::kMs, elapsedMs(runStart, platform.steadyNow())}});
}

// The options that only an LE print has, checked before anything is asked;
// a refusal, or nothing. "--transport classic" or none is today's print,
// which skips what it does not know.
std::optional<Result> refusedTransportOptions(const PrintOptions& options) {
  if (!options.transport || *options.transport == "classic") return std::nullopt;
  if (*options.transport != "le") {
    return failureResult(error_code::kBadArgs, "--transport is classic or le, not " + *options.transport);
  }
  if (options.channelGiven) return failureResult(error_code::kBadArgs, "--channel is for --transport classic only");
  if (options.writeType && *options.writeType != "request" && *options.writeType != "command") {
    return failureResult(error_code::kBadArgs, "--write-type is request or command, not " + *options.writeType);
  }
  return std::nullopt;
}

// The LE print's preflight after the file: the address text, whether
// Bluetooth is usable at all, then the job. No pairing: LE printers take
// jobs without one.
Result lePrint(Platform& platform, const std::string& address, const std::string& permission,
               const PrintOptions& options, PrintData data) {
  const std::optional<address::DeviceAddress> parsed = address::parseDeviceAddress(address);
  if (!parsed) return failureResult(error_code::kBadAddress, address);
  LePrintJob job{
      .platform = platform,
      .central = *platform.le(),
      .address = address::colonUpperText(*parsed),
      .permission = permission,
      .options = options,
      .data = std::move(data),
      .runStart = platform.steadyNow(),
  };
  if (stopSignalCame()) return runLePrintJob(job);
  if (const std::optional<BluetoothUnavailable> unavailable = platform.bluetoothUnavailable()) {
    return unavailableFailure(platform, *unavailable, std::string(), job.address, job.runStart);
  }
  return runLePrintJob(job);
}

}  // namespace

Result printCommand(Platform& platform, const std::vector<std::string>& args, const SdpUuid* sppUUID) {
  if (args.size() < 3) return failureResult(error_code::kBadArgs, std::string(kPrintUsage));
  const std::string& address = args[1];
  const std::string& path = args[2];
  const PrintOptions options = parsePrintOptions(args);
  if (std::optional<Result> refused = refusedTransportOptions(options)) return std::move(*refused);
  const bool le = options.transport == "le";
  if (le) {
    if (std::optional<Result> refused = leUnavailable(platform)) return std::move(*refused);
  }

  const std::string permission = authorizationName(platform);
  if (isRefusal(permission)) return permissionDenied(permission);

  std::optional<PrintData> data = readWholeFile(path);
  // A stop signal before the connection is the file step's, read or not.
  if (const auto stop = stopSignalCame()) {
    return failureResult(error_code::kFile, "전표 파일을 읽지 못함: " + path + " (stopped by " +
                                                std::string(os::stopSignalName(*stop)) + ")");
  }
  if (!data || data->empty()) return failureResult(error_code::kFile, "전표 파일을 읽지 못함: " + path);
  if (le) return lePrint(platform, address, permission, options, std::move(*data));

  Device* device = platform.deviceWithAddressString(address::normalizedAddress(address));
  if (device == nullptr) return failureResult(error_code::kBadAddress, address);

  PrintJob job{
      .platform = platform,
      .device = *device,
      .sppUUID = sppUUID,
      .name = device->name().value_or(""),
      .permission = permission,
      .options = options,
      .data = std::move(*data),
      .runStart = platform.steadyNow(),
  };
  // A stop signal from here on is the connection's: the checks below would
  // read answers that the signal cut short as a verdict on the printer.
  if (stopSignalCame()) return runPrintJob(job);
  // No usable Bluetooth at all is no fault of the printer's pairing: staff
  // told "not paired" would re-pair a printer that is fine.
  if (const std::optional<BluetoothUnavailable> unavailable = platform.bluetoothUnavailable()) {
    return unavailableFailure(platform, *unavailable, job.name, prettyAddress(*device), job.runStart);
  }
  if (!device->isPaired() && !stopSignalCame()) {
    return failureResult(error_code::kNotPaired,
                         address + " 는 " + std::string(platform.thisMachinePhrase()) + " 짝지어져(페어링) 있지 않음",
                         {{result_key::kName, job.name}, {result_key::kAddress, prettyAddress(*device)}});
  }
  return runPrintJob(job);
}

}  // namespace vexlo
