#include "bluetooth/windows/windows_device.h"

#include "bluetooth/sdp/record_objects.h"
#include "bluetooth/sockets/device_class.h"
#include "bluetooth/status.h"
#include "bluetooth/windows/service_lookup.h"
#include "bluetooth/windows/wsa_status.h"

namespace vexlo::windows {

WindowsDevice::WindowsDevice(RunLoop& runLoop, LiveLookups& lookups, FailureRecord& failures, LocalBluetooth bluetooth,
                             address::DeviceAddress address, std::optional<DeviceFacts> facts)
    : runLoop_(runLoop),
      lookups_(lookups),
      failures_(failures),
      bluetooth_(bluetooth),
      address_(address),
      facts_(std::move(facts)) {}

WindowsDevice::~WindowsDevice() {
  for (const auto& channel : channels_) channel->closeChannel();
}

std::optional<std::string> WindowsDevice::name() {
  if (!facts_ || facts_->name.empty()) return std::nullopt;
  return facts_->name;
}

std::optional<std::string> WindowsDevice::addressString() { return address::dashedLowerText(address_); }

bool WindowsDevice::isPaired() { return facts_ && facts_->paired; }

bool WindowsDevice::isConnected() { return facts_ && facts_->connected; }

std::uint32_t WindowsDevice::deviceClassMajor() { return sockets::splitDeviceClass(facts_ ? facts_->deviceClass : 0).major; }

std::uint32_t WindowsDevice::deviceClassMinor() { return sockets::splitDeviceClass(facts_ ? facts_->deviceClass : 0).minor; }

std::optional<std::vector<sdp::Record>> WindowsDevice::cachedRecords() {
  // For a paired device that is often nothing (Windows keeps no dependable
  // copy of a device's records), and nothing here means no records: the
  // print job then runs the live query.
  if (!facts_ || !bluetooth_.present()) return std::nullopt;
  ServiceLookup cached = lookUpServices(address_, false);
  if (cached.error != 0) return std::nullopt;
  return recordsFromBlobs(cached.blobs);
}

ServiceRecord* WindowsDevice::getServiceRecordForUUID(const SdpUuid* uuid) { return records_.withServiceClass(uuid); }

std::optional<std::vector<PlatformObject*>> WindowsDevice::services() { return records_.list(); }

IOReturn WindowsDevice::performSDPQuery(std::shared_ptr<SdpQueryTarget> target) {
  if (!bluetooth_.present()) return kStatusOffline;
  records_.loadOnce();  // so that a cached answer read later cannot overwrite the query's
  // The live lookup blocks for as long as the radio's inquiry and the SDP
  // exchange take, with no bound of its own, so it runs on a worker thread;
  // its answer is taken in by the first run-loop slice after it has come,
  // which also delivers the completion. A wait that ends first simply
  // leaves it running.
  const address::DeviceAddress address = address_;
  const bool started = lookups_.start([address] { return lookUpServices(address, true); },
                                      [this, target = std::move(target)](ServiceLookup live) {
                                        const IOReturn status = statusForWsaError(live.error);
                                        if (status == kStatusSuccess) {
                                          records_.replace(recordsFromBlobs(live.blobs));
                                        }
                                        if (target) target->sdpQueryComplete(this, status);
                                      });
  return started ? kStatusSuccess : kStatusNoResources;
}

IOReturn WindowsDevice::openConnection() {
  // No public call opens a bare baseband link. What can be checked is that
  // the radio is there and still knows the device; the link itself comes up
  // when the channel connects.
  if (!bluetooth_.present()) return kStatusOffline;
  if (!facts_) return kStatusNoDevice;
  DWORD error = ERROR_SUCCESS;
  if (!lookUpDevice(*bluetooth_.api, bluetooth_.radio, address_, &error)) {
    return failures_.noteWin32Error(error, kStatusNoDevice);
  }
  return kStatusSuccess;
}

IOReturn WindowsDevice::openRFCOMMChannelSync(RfcommChannel** channel, std::uint8_t channelID,
                                              std::shared_ptr<RfcommChannelDelegate> delegate) {
  if (!bluetooth_.present()) return kStatusOffline;
  auto opened = std::make_unique<WindowsRfcommChannel>(runLoop_, std::move(delegate));
  const IOReturn status = opened->open(address_, channelID, failures_);
  if (channel != nullptr && status == kStatusSuccess) *channel = opened.get();
  channels_.push_back(std::move(opened));
  return status;
}

// The link goes with the last channel that uses it; there is nothing of its
// own to close.
void WindowsDevice::closeConnection() {}

}  // namespace vexlo::windows
