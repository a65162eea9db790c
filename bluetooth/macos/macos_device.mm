#include "bluetooth/macos/device_mac.h"

#include <utility>

#include "bluetooth/macos/ns_text_mac.h"
#include "bluetooth/macos/object_store_mac.h"
#include "bluetooth/macos/rfcomm_delegate_bridge_mac.h"
#include "bluetooth/macos/sdp_query_target_mac.h"
#include "bluetooth/macos/sdp_uuid_mac.h"

namespace vexlo::mac {

std::optional<std::string> DeviceMac::name() { return textOf([device_.get() name]); }

std::optional<std::string> DeviceMac::addressString() { return textOf([device_.get() addressString]); }

bool DeviceMac::isPaired() { return [device_.get() isPaired] != NO; }

bool DeviceMac::isConnected() { return [device_.get() isConnected] != NO; }

std::uint32_t DeviceMac::deviceClassMajor() { return [device_.get() deviceClassMajor]; }

std::uint32_t DeviceMac::deviceClassMinor() { return [device_.get() deviceClassMinor]; }

ServiceRecord* DeviceMac::getServiceRecordForUUID(const SdpUuid* uuid) {
  return store_.record([device_.get() getServiceRecordForUUID:SdpUuidMac::objectOf(uuid)]);
}

std::optional<std::vector<PlatformObject*>> DeviceMac::services() {
  return store_.elements([device_.get() services]);
}

IOReturn DeviceMac::performSDPQuery(std::shared_ptr<SdpQueryTarget> target) {
  VexloSdpQueryTarget* bridge = [[VexloSdpQueryTarget alloc] initWithTarget:std::move(target) store:&store_];
  // Kept before the query starts: the framework does not retain its target,
  // and there is no way to call a query off once it runs.
  store_.keepBridge(bridge);
  return [device_.get() performSDPQuery:bridge];
}

IOReturn DeviceMac::openConnection() { return [device_.get() openConnection]; }

IOReturn DeviceMac::openRFCOMMChannelSync(RfcommChannel** channel, std::uint8_t channelID,
                                          std::shared_ptr<RfcommChannelDelegate> delegate) {
  VexloRfcommDelegateBridge* bridge = [[VexloRfcommDelegateBridge alloc] initWithDelegate:std::move(delegate)
                                                                                   store:&store_];
  // Kept before the call: events can already arrive while it runs.
  store_.keepBridge(bridge);
  IOBluetoothRFCOMMChannel* opened = nil;
  const IOReturn status = [device_.get() openRFCOMMChannelSync:&opened withChannelID:channelID delegate:bridge];
  if (channel != nullptr && opened != nil) *channel = store_.channel(opened);
  return status;
}

// The framework's status is dropped: the core closes on its way out and has
// nothing left to do with a failure here.
void DeviceMac::closeConnection() { (void)[device_.get() closeConnection]; }

}  // namespace vexlo::mac
