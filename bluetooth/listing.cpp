#include "bluetooth/listing.h"

#include "bluetooth/device_info.h"
#include "bluetooth/permission.h"
#include "bluetooth/service_discovery.h"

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
  entry.set("name", device.name().value_or(""));
  entry.set("address", prettyAddress(device));
  entry.set("connected", device.isConnected());
  entry.set("printer", printer);
  entry.set("channel", spp != 0 ? spp : anyRfcommChannel(device));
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
  result.set("authorization", authorizationName(platform));
  result.set("devices", std::move(devices));
  result.set("ok", true);
  return result;
}

}  // namespace vexlo
