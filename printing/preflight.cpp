#include "printing/preflight.h"

#include "output/envelope.h"
#include "bluetooth/device_info.h"
#include "bluetooth/permission.h"
#include "printing/print_file.h"
#include "printing/print_job.h"
#include "printing/print_options.h"
#include "printing/stopped_by.h"
#include "printing/value_format.h"

namespace vexlo {

std::string normalizedAddress(const std::string& typed) {
  std::string text = typed;
  for (char& c : text) {
    if (c == ':') c = '-';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

Result printCommand(Platform& platform, const std::vector<std::string>& args, const SdpUuid* sppUUID) {
  if (args.size() < 3) return failureResult("BAD_ARGS", std::string(kPrintUsage));
  const std::string& address = args[1];
  const std::string& path = args[2];
  const PrintOptions options = parsePrintOptions(args);

  const std::string permission = authorizationName(platform);
  if (isRefusal(permission)) return permissionDenied(permission);

  std::optional<PrintData> data = readWholeFile(path);
  // A stop signal before the connection is the file step's, read or not.
  if (const auto stop = stopSignalCame()) {
    return failureResult("BT_FILE", "전표 파일을 읽지 못함: " + path + " (stopped by " +
                                        std::string(os::stopSignalName(*stop)) + ")");
  }
  if (!data || data->empty()) return failureResult("BT_FILE", "전표 파일을 읽지 못함: " + path);

  Device* device = platform.deviceWithAddressString(normalizedAddress(address));
  if (device == nullptr) return failureResult("BT_BAD_ADDRESS", address);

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
    const std::string cause = unavailable->cause.empty() ? "" : " (" + unavailable->cause + ")";
    return failureResult("BT_CONNECT_FAIL", unavailable->operation + " " + hex(unavailable->status) + cause,
                         {{"connectMs", std::int64_t{0}},
                          {"name", job.name},
                          {"address", prettyAddress(*device)},
                          {"ms", elapsedMs(job.runStart, platform.steadyNow())}});
  }
  if (!device->isPaired() && !stopSignalCame()) {
    return failureResult("BT_NOT_PAIRED",
                         address + " 는 " + std::string(platform.thisMachinePhrase()) + " 짝지어져(페어링) 있지 않음",
                         {{"name", job.name}, {"address", prettyAddress(*device)}});
  }
  return runPrintJob(job);
}

}  // namespace vexlo
