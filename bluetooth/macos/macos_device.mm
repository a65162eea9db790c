#include "bluetooth/macos/macos_device.h"

#include <utility>

#include "bluetooth/macos/callback_forwarders.h"
#include "bluetooth/macos/connection_result.h"
#include "bluetooth/macos/macos_sdp_uuid.h"
#include "bluetooth/macos/ns_text.h"
#include "bluetooth/macos/object_store.h"

namespace vexlo::macos {

// What the framework returns here is not ours (+0): text is copied, and the
// store keeps one strong reference to each record. Each call runs in its
// own pool, so nothing autoreleased outlives it (the tool has no pool around
// its commands).
std::optional<std::string> MacosDevice::name() {
  @autoreleasepool {
    return textOf([device_.get() name]);
  }
}

std::optional<std::string> MacosDevice::addressString() {
  @autoreleasepool {
    return textOf([device_.get() addressString]);
  }
}

bool MacosDevice::isPaired() { return [device_.get() isPaired] != NO; }

bool MacosDevice::isConnected() { return [device_.get() isConnected] != NO; }

std::uint32_t MacosDevice::deviceClassMajor() { return [device_.get() deviceClassMajor]; }

std::uint32_t MacosDevice::deviceClassMinor() { return [device_.get() deviceClassMinor]; }

ServiceRecord* MacosDevice::getServiceRecordForUUID(const SdpUuid* uuid) {
  @autoreleasepool {
    return store_.record([device_.get() getServiceRecordForUUID:MacosSdpUuid::objectOf(uuid)]);
  }
}

std::optional<std::vector<PlatformObject*>> MacosDevice::services() {
  @autoreleasepool {
    return store_.elements([device_.get() services]);
  }
}

IOReturn MacosDevice::performSDPQuery(std::shared_ptr<SdpQueryTarget> target) {
  VexloSdpQueryTarget* bridge = [[VexloSdpQueryTarget alloc] initWithTarget:std::move(target) store:&store_];
  // Kept before the query starts: the framework does not retain its target,
  // and there is no way to call a query off once it runs.
  store_.keepBridge(bridge);
  return [device_.get() performSDPQuery:bridge];
}

// A link that is already up comes back as an error; connectionResult()
// turns it into the success it is.
IOReturn MacosDevice::openConnection() {
  const IOReturn status = [device_.get() openConnection];
  return connectionResult(status, isConnected());
}

IOReturn MacosDevice::openRFCOMMChannelSync(RfcommChannel** channel, std::uint8_t channelID,
                                          std::shared_ptr<RfcommChannelDelegate> delegate) {
  VexloRfcommDelegateBridge* bridge = [[VexloRfcommDelegateBridge alloc] initWithDelegate:std::move(delegate)
                                                                                   store:&store_];
  // Kept before the call: events can already arrive while it runs.
  store_.keepBridge(bridge);
  // The framework hands the channel back already retained, for the caller
  // to release. Its out-parameter is a plain IOBluetoothRFCOMMChannel**,
  // which ARC reads as __autoreleasing: passing a strong local would make
  // ARC retain the object once more on the way back and never release the
  // reference it was handed, so every channel would leak. The slot is
  // therefore __autoreleasing itself (ARC does nothing with what lands
  // there), and its reference is adopted exactly once by the bridge cast;
  // `opened` releases it, and the store's wrapper holds its own.
  IOBluetoothRFCOMMChannel* __autoreleasing handedBack = nil;
  const IOReturn status = [device_.get() openRFCOMMChannelSync:&handedBack withChannelID:channelID delegate:bridge];
  IOBluetoothRFCOMMChannel* opened = (__bridge_transfer IOBluetoothRFCOMMChannel*)(__bridge void*)handedBack;
  if (channel != nullptr && opened != nil) *channel = store_.channel(opened);
  return status;
}

// The framework's status is dropped: the core closes on its way out and has
// nothing left to do with a failure here.
void MacosDevice::closeConnection() { (void)[device_.get() closeConnection]; }

}  // namespace vexlo::macos
