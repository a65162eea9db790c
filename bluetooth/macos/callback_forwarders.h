// The two Objective-C objects IOBluetooth messages for the tool: the target
// of an SDP query's completion and the delegate of an RFCOMM channel. Each
// forwards what the core needs to the core's C++ object and does nothing
// else. Included by .mm files only.
#pragma once

#include "bluetooth/macos/frameworks.h"

#include <memory>

namespace vexlo::macos {
class ObjectStore;
}

// Forwards sdpQueryComplete:status: to the core's target.
@interface VexloSdpQueryTarget : NSObject

// The target is held for as long as this object lives; the store gives the
// core's Device for the framework's device.
- (instancetype)initWithTarget:(std::shared_ptr<vexlo::SdpQueryTarget>)target
                         store:(vexlo::macos::ObjectStore*)store;

- (void)sdpQueryComplete:(IOBluetoothDevice*)device status:(IOReturn)status;

@end

// Forwards rfcommChannelData:data:length: and rfcommChannelClosed: to the
// core's delegate, and rfcommChannelWriteComplete:refcon:status: (with the
// close too) to the backend's channel, which waits for its writes.
@interface VexloRfcommDelegateBridge : NSObject <IOBluetoothRFCOMMChannelDelegate>

// The delegate is held for as long as this object lives; the store gives the
// core's RfcommChannel for the framework's channel. A new bridge holds the
// core's events back (the bytes and the close, in order) until one of the
// two calls below: an open that is tried a second time must not leave the
// first attempt's close with the core.
- (instancetype)initWithDelegate:(std::shared_ptr<vexlo::RfcommChannelDelegate>)delegate
                           store:(vexlo::macos::ObjectStore*)store;

// The open is kept: hands the core what was held, for channel, and
// forwards every later event as it comes.
- (void)forwardHeldFor:(IOBluetoothRFCOMMChannel*)channel;

// The open is given up: what was held, and anything later, is dropped.
- (void)dropHeld;

@end
