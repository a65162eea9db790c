#include "bluetooth/macos/callback_forwarders.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "bluetooth/macos/macos_rfcomm_channel.h"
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
  // Until forwardHeldFor: or dropHeld: what the core has not been told yet.
  BOOL _holding;
  std::vector<std::uint8_t> _heldData;
  BOOL _heldClose;
}

- (instancetype)initWithDelegate:(std::shared_ptr<vexlo::RfcommChannelDelegate>)delegate
                           store:(vexlo::macos::ObjectStore*)store {
  if ((self = [super init])) {
    _delegate = std::move(delegate);
    _store = store;
    _holding = YES;
    _heldClose = NO;
  }
  return self;
}

- (void)forwardHeldFor:(IOBluetoothRFCOMMChannel*)channel {
  if (_holding == NO) return;
  _holding = NO;
  if (!_delegate) return;
  // Bytes came before a close, if both came.
  if (!_heldData.empty()) _delegate->rfcommChannelData(_store->channel(channel), _heldData.data(), _heldData.size());
  if (_heldClose != NO) _delegate->rfcommChannelClosed(_store->channel(channel));
  _heldData.clear();
}

- (void)dropHeld {
  _holding = NO;
  _delegate.reset();
  _heldData.clear();
}

- (void)rfcommChannelData:(IOBluetoothRFCOMMChannel*)rfcommChannel
                     data:(void*)dataPointer
                   length:(size_t)dataLength {
  if (_holding != NO) {
    const auto* bytes = static_cast<const std::uint8_t*>(dataPointer);
    if (_heldClose == NO && bytes != nullptr) _heldData.insert(_heldData.end(), bytes, bytes + dataLength);
    return;
  }
  if (_delegate) _delegate->rfcommChannelData(_store->channel(rfcommChannel), dataPointer, dataLength);
}

- (void)rfcommChannelClosed:(IOBluetoothRFCOMMChannel*)rfcommChannel {
  if (vexlo::macos::MacosRfcommChannel* channel = _store->macosChannel(rfcommChannel)) channel->closed();
  if (_holding != NO) {
    _heldClose = YES;
    return;
  }
  if (_delegate) _delegate->rfcommChannelClosed(_store->channel(rfcommChannel));
}

- (void)rfcommChannelWriteComplete:(IOBluetoothRFCOMMChannel*)rfcommChannel
                            refcon:(void*)refcon
                            status:(IOReturn)error {
  if (vexlo::macos::MacosRfcommChannel* channel = _store->macosChannel(rfcommChannel)) {
    channel->writeComplete(refcon, error);
  }
}

@end
