#include "bluetooth/list_command.h"

#include "bluetooth/permission.h"
#include "bluetooth/printer_class.h"
#include "bluetooth/result_address.h"
#include "bluetooth/service_discovery.h"
#include "output/result_keys.h"

namespace vexlo {
namespace {

// The entry for a device, or nothing when it is not listed. The platform is
// asked in a fixed order, and nothing beyond the class for a skipped device.
std::optional<Result> deviceEntry(Device& device, const SdpUuid* sppUUID) {
  const std::int64_t spp = sppChannel(device, sppUUID);
  const bool printer = isPrinterClass(device);
  if (spp == 0 && !printer) return std::nullopt;
  Result entry;
  entry.reserve(5);
  entry.set(result_key::kName, device.name().value_or(""));
  entry.set(result_key::kAddress, prettyAddress(device));
  entry.set(result_key::kConnected, device.isConnected());
  entry.set(result_key::kPrinter, printer);
  entry.set(result_key::kChannel, spp != 0 ? spp : anyRfcommChannel(device));
  return entry;
}

}  // namespace

Result listDevices(Platform& platform, const SdpUuid* sppUUID) {
  std::vector<Result> devices;
  if (const auto paired = platform.pairedDevices()) {
    devices.reserve(paired->size());
    for (PlatformObject* element : *paired) {
      Device* device = element != nullptr ? element->asDevice() : nullptr;
      if (device == nullptr) continue;
      if (auto entry = deviceEntry(*device, sppUUID)) devices.push_back(std::move(*entry));
    }
  }
  Result result;
  result.set(result_key::kAuthorization, authorizationName(platform));
  result.set(result_key::kDevices, std::move(devices));
  result.set(result_key::kOk, true);
  return result;
}

}  // namespace vexlo
