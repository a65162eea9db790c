// The delegate IOBluetooth calls for an RFCOMM channel's events. It forwards
// the two the core needs to the core's delegate and does nothing else.
// Included by .mm files only.
#pragma once

#include "bluetooth/macos/frameworks_mac.h"

#include <memory>


namespace vexlo::mac {
class ObjectStore;
}

@interface VexloRfcommDelegateBridge : NSObject <IOBluetoothRFCOMMChannelDelegate>

// The delegate is held for as long as this object lives; the store gives the
// core's RfcommChannel for the framework's channel.
- (instancetype)initWithDelegate:(std::shared_ptr<vexlo::RfcommChannelDelegate>)delegate
                           store:(vexlo::mac::ObjectStore*)store;

@end
