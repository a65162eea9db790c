#include "bluetooth/macos/macos_device.h"

#include <utility>

#include "bluetooth/macos/callback_forwarders.h"
#include "bluetooth/macos/connection_result.h"
#include "bluetooth/macos/macos_sdp_uuid.h"
#include "bluetooth/macos/ns_text.h"
#include "bluetooth/macos/object_store.h"
#include "bluetooth/macos/open_retry.h"
#include "bluetooth/macos/run_loop.h"
#include "os/process.h"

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
// turns it into the success it is, and closes nothing.
IOReturn MacosDevice::openConnection() {
  const IOReturn status = [device_.get() openConnection];
  return connectionResult(status, isConnected());
}

IOReturn MacosDevice::openRFCOMMChannelSync(RfcommChannel** channel, std::uint8_t channelID,
                                          std::shared_ptr<RfcommChannelDelegate> delegate) {
  IOReturn status = kIOReturnSuccess;
  // A plain strong reference. The framework's documentation says the channel
  // comes back already retained, yet its out-parameter is imported as
  // autoreleasing and widely used code keeps it like this. Of the two
  // possible mistakes this is the safe one: if the reference really is +1,
  // one channel leaks in a process that ends a moment later; adopting a +1
  // that is really +0 would over-release it and can crash the run before
  // its line.
  IOBluetoothRFCOMMChannel* opened = nil;
  VexloRfcommDelegateBridge* bridge = nil;
  for (int number = 1;; ++number) {
    bridge = [[VexloRfcommDelegateBridge alloc] initWithDelegate:delegate store:&store_];
    // Kept before the call: events can already arrive while it runs.
    store_.keepBridge(bridge);
    opened = nil;
    const SteadyTime start = steadyNow();
    status = [device_.get() openRFCOMMChannelSync:&opened withChannelID:channelID delegate:bridge];
    const OpenAttempt attempt{
        .status = status,
        .channel = opened != nil,
        .open = opened != nil && [opened isOpen] != NO,
        .took = steadyNow() - start,
        .number = number,
    };
    // No second open once a stop signal came: the run is on its way out.
    if (!retryChannelOpen(attempt) || os::stopSignal() != os::StopSignal::kNone) break;
    // The first moments of the process (open_retry.h): this run opened the
    // attempt's channel, if there is one, so it closes it, without telling
    // the core, and opens once more after a pause.
    [bridge dropHeld];
    if (opened != nil) {
      [opened setDelegate:nil];
      (void)[opened closeChannel];
    }
    runLoopUntil(deadlineAfter(steadyNow(), kOpenRetryPause));
  }
  [bridge forwardHeldFor:opened];
  if (channel != nullptr && opened != nil) *channel = store_.channel(opened);
  return status;
}

// Called by the core only when this run opened the link: closeConnection
// drops the whole device, other programs' channels included. The
// framework's status is dropped: the core closes on its way out and has
// nothing left to do with a failure here.
void MacosDevice::closeConnection() { (void)[device_.get() closeConnection]; }

}  // namespace vexlo::macos
