#include "bluetooth/macos/rfcomm_delegate_bridge_mac.h"

#include <utility>

#include "bluetooth/macos/object_store_mac.h"

@implementation VexloRfcommDelegateBridge {
  std::shared_ptr<vexlo::RfcommChannelDelegate> _delegate;
  vexlo::mac::ObjectStore* _store;
}

- (instancetype)initWithDelegate:(std::shared_ptr<vexlo::RfcommChannelDelegate>)delegate
                           store:(vexlo::mac::ObjectStore*)store {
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
