#include "printing/preflight.h"

#include "bluetooth/address/address_text.h"
#include "output/envelope.h"
#include "bluetooth/device_info.h"
#include "bluetooth/permission.h"
#include "printing/print_file.h"
#include "printing/print_job.h"
#include "printing/print_options.h"
#include "printing/value_format.h"

namespace vexlo {

Result printCommand(Platform& platform, const std::vector<std::string>& args, const SdpUuid* sppUUID) {
  if (args.size() < 3) return failureResult("BAD_ARGS", std::string(kPrintUsage));
  const std::string& address = args[1];
  const std::string& path = args[2];
  const PrintOptions options = parsePrintOptions(args);

  const std::string permission = authorizationName(platform);
  if (isRefusal(permission)) return permissionDenied(permission);

  std::optional<PrintData> data = readWholeFile(path);
  if (!data || data->empty()) return failureResult("BT_FILE", "전표 파일을 읽지 못함: " + path);

  Device* device = platform.deviceWithAddressString(address::normalizedAddress(address));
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
  if (!device->isPaired()) {
    return failureResult("BT_NOT_PAIRED",
                         address + " 는 " + std::string(platform.thisMachinePhrase()) + " 짝지어져(페어링) 있지 않음",
                         {{"name", job.name}, {"address", prettyAddress(*device)}});
  }
  return runPrintJob(job);
}

}  // namespace vexlo
