#include "bluetooth/macos/callback_forwarders.h"

#include <utility>

#include "bluetooth/macos/object_store.h"

@implementation VexloSdpQueryTarget {
  std::shared_ptr<vexlo::SdpQueryTarget> _target;
  vexlo::macos::ObjectStore* _store;
}

- (instancetype)initWithTarget:(std::shared_ptr<vexlo::SdpQueryTarget>)target
                         store:(vexlo::macos::ObjectStore*)store {
  if ((self = [super init])) {
    _target = std::move(target);
    _store = store;
  }
  return self;
}

- (void)sdpQueryComplete:(IOBluetoothDevice*)device status:(IOReturn)status {
  if (_target) _target->sdpQueryComplete(_store->device(device), status);
}

@end

@implementation VexloRfcommDelegateBridge {
  std::shared_ptr<vexlo::RfcommChannelDelegate> _delegate;
  vexlo::macos::ObjectStore* _store;
}

- (instancetype)initWithDelegate:(std::shared_ptr<vexlo::RfcommChannelDelegate>)delegate
                           store:(vexlo::macos::ObjectStore*)store {
  if ((self = [super init])) {
    _delegate = std::move(delegate);
    _store = store;
  }
  return self;
}

- (void)rfcommChannelData:(IOBluetoothRFCOMMChannel*)rfcommChannel
                     data:(void*)dataPointer
                   length:(size_t)dataLength {
  if (_delegate) _delegate->rfcommChannelData(_store->channel(rfcommChannel), dataPointer, dataLength);
}

- (void)rfcommChannelClosed:(IOBluetoothRFCOMMChannel*)rfcommChannel {
  if (_delegate) _delegate->rfcommChannelClosed(_store->channel(rfcommChannel));
}

@end
