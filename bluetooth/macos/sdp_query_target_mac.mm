#include "bluetooth/macos/sdp_query_target_mac.h"

#include <utility>

#include "bluetooth/macos/object_store_mac.h"

@implementation VexloSdpQueryTarget {
  std::shared_ptr<vexlo::SdpQueryTarget> _target;
  vexlo::mac::ObjectStore* _store;
}

- (instancetype)initWithTarget:(std::shared_ptr<vexlo::SdpQueryTarget>)target
                         store:(vexlo::mac::ObjectStore*)store {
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
