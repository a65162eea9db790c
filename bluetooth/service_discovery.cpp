#include "bluetooth/service_discovery.h"

#include <memory>

#include "bluetooth/pump.h"
#include "os/process.h"

namespace vexlo {
namespace {

// The record's channel when its lookup succeeds, nothing otherwise.
std::optional<std::int64_t> recordChannel(ServiceRecord& record) {
  std::uint8_t channel = 0;
  if (record.getRFCOMMChannelID(&channel) != kStatusSuccess) return std::nullopt;
  return std::int64_t{channel};
}

}  // namespace

void SDPWaiter::sdpQueryComplete(Device* /*device*/, IOReturn /*status*/) { done_ = true; }

std::int64_t sppChannel(Device& device, const SdpUuid* sppUUID) {
  ServiceRecord* record = device.getServiceRecordForUUID(sppUUID);
  if (record == nullptr) return 0;
  return recordChannel(*record).value_or(0);
}

std::int64_t anyRfcommChannel(Device& device) {
  const std::optional<std::vector<PlatformObject*>> services = device.services();
  if (!services) return 0;
  // The list counts only when every element is a record.
  for (PlatformObject* element : *services) {
    if (element == nullptr || element->asServiceRecord() == nullptr) return 0;
  }
  for (PlatformObject* element : *services) {
    if (const auto channel = recordChannel(*element->asServiceRecord())) return *channel;
  }
  return 0;
}

bool ensureServices(Platform& platform, Device& device, const SdpUuid* sppUUID) {
  if (sppChannel(device, sppUUID) != 0) return false;
  if (anyRfcommChannel(device) != 0) return false;
  if (os::stopSignal() != os::StopSignal::kNone) return true;
  // The platform keeps the waiter alive for as long as it may still call it,
  // so a completion after the wait below reaches a living object.
  auto waiter = std::make_shared<SDPWaiter>();
  if (device.performSDPQuery(waiter) != kStatusSuccess) return true;
  pump(platform, kSdpWait, [&waiter] { return waiter->done(); });
  return true;
}

std::int64_t printChannel(Device& device, const SdpUuid* sppUUID) {
  if (const std::int64_t channel = sppChannel(device, sppUUID); channel != 0) return channel;
  if (const std::int64_t channel = anyRfcommChannel(device); channel != 0) return channel;
  return kFallbackChannel;
}

}  // namespace vexlo
