// The object IOBluetooth messages when an SDP query has ended. It forwards
// the completion to the core's target and does nothing else.
// Included by .mm files only.
#pragma once

#include "bluetooth/macos/frameworks_mac.h"

#include <memory>


namespace vexlo::mac {
class ObjectStore;
}

@interface VexloSdpQueryTarget : NSObject

// The target is held for as long as this object lives; the store gives the
// core's Device for the framework's device.
- (instancetype)initWithTarget:(std::shared_ptr<vexlo::SdpQueryTarget>)target
                         store:(vexlo::mac::ObjectStore*)store;

- (void)sdpQueryComplete:(IOBluetoothDevice*)device status:(IOReturn)status;

@end
