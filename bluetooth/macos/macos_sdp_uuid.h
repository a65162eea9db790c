// An SDP UUID object as the core holds it. Included by .mm files only.
#pragma once

#include "bluetooth/macos/frameworks.h"

#include "bluetooth/macos/objc_handle.h"

namespace vexlo::macos {

class MacosSdpUuid : public SdpUuid {
 public:
  explicit MacosSdpUuid(IOBluetoothSDPUUID* uuid) : uuid_(uuid) {}

  IOBluetoothSDPUUID* object() const { return uuid_.get(); }

  // The framework object behind a UUID from this backend, or nil for null
  // (or for a UUID some other backend made).
  static IOBluetoothSDPUUID* objectOf(const SdpUuid* uuid) {
    const auto* mine = dynamic_cast<const MacosSdpUuid*>(uuid);
    return mine != nullptr ? mine->object() : nil;
  }

 private:
  ObjcHandle<IOBluetoothSDPUUID*> uuid_;
};

}  // namespace vexlo::macos
