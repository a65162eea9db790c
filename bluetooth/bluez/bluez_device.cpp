#include "bluetooth/bluez/bluez_device.h"

#include <cerrno>

#include "bluetooth/bluez/bluetooth_socket.h"
#include "bluetooth/bluez/errno_status.h"
#include "bluetooth/bluez/kernel_socket_abi.h"
#include "bluetooth/bluez/record_cache.h"
#include "bluetooth/sockets/device_class.h"

namespace vexlo::bluez {

BluezDevice::BluezDevice(RunLoop& runLoop, RecordCache& recordCache, address::DeviceAddress address,
                         std::optional<DeviceObject> known, std::optional<address::DeviceAddress> adapter)
    : runLoop_(runLoop),
      recordCache_(recordCache),
      address_(address),
      known_(std::move(known)),
      adapter_(adapter) {}

BluezDevice::~BluezDevice() { closeConnection(); }

std::optional<std::string> BluezDevice::name() { return known_ ? known_->name : std::nullopt; }

std::optional<std::string> BluezDevice::addressString() { return address::dashedLowerText(address_); }

bool BluezDevice::isPaired() { return known_ && known_->paired; }

bool BluezDevice::isConnected() { return known_ && known_->connected; }

std::uint32_t BluezDevice::deviceClassMajor() {
  return sockets::splitDeviceClass(known_ ? known_->deviceClass.value_or(0) : 0).major;
}

std::uint32_t BluezDevice::deviceClassMinor() {
  return sockets::splitDeviceClass(known_ ? known_->deviceClass.value_or(0) : 0).minor;
}

std::optional<std::vector<sdp::Record>> BluezDevice::cachedRecords() {
  if (!known_ || !adapter_) return std::nullopt;
  return recordCache_.records(*adapter_, address_);
}

ServiceRecord* BluezDevice::getServiceRecordForUUID(const SdpUuid* uuid) { return records_.withServiceClass(uuid); }

std::optional<std::vector<PlatformObject*>> BluezDevice::services() { return records_.list(); }

IOReturn BluezDevice::performSDPQuery(std::shared_ptr<SdpQueryTarget> target) {
  records_.loadOnce();  // so that a cache read later cannot overwrite the query's records
  // The query holds the target, and the device holds the query for the rest
  // of the run, so a late completion still reaches a living target.
  auto query = std::make_unique<SdpQuery>(
      runLoop_, [this, target = std::move(target)](IOReturn status, std::vector<sdp::Record> records) {
        if (status == kStatusSuccess) records_.replace(std::move(records));
        if (target) target->sdpQueryComplete(this, status);
      });
  const IOReturn status = query->start(adapter_, address_);
  if (status == kStatusSuccess) queries_.push_back(std::move(query));
  return status;
}

IOReturn BluezDevice::openConnection() {
  if (link_.valid()) return kStatusSuccess;
  // Linux opens no bare baseband link on request; an L2CAP channel to the
  // device's SDP server brings the link up and holds it while it is open.
  return completeConnect(startL2capConnect(adapter_, address_, kSdpPsm), kConnectWait, &link_);
}

IOReturn BluezDevice::openRFCOMMChannelSync(RfcommChannel** channel, std::uint8_t channelID,
                                            std::shared_ptr<RfcommChannelDelegate> delegate) {
  auto opened = std::make_unique<BluezRfcommChannel>(runLoop_, std::move(delegate));
  const IOReturn status = opened->open(adapter_, address_, channelID);
  if (channel != nullptr && status == kStatusSuccess) *channel = opened.get();
  channels_.push_back(std::move(opened));
  return status;
}

void BluezDevice::closeConnection() { shutdownAndClose(link_); }

}  // namespace vexlo::bluez
