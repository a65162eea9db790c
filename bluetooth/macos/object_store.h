// Everything the macOS backend hands to the core, owned for the whole run.
//
// The core holds raw pointers to devices, records and channels and expects
// them to stay valid while the platform lives, and to be the same pointer
// when the framework gives the same object again. The store wraps each
// framework object once, keyed by its identity, and owns the wrapper. The
// wrapper keeps a strong reference, so no key can be reused by a new object.
//
// The store also keeps the callback bridges: IOBluetooth does not retain an
// SDP completion target or a channel delegate, and a completion may still
// come after the core has stopped waiting for it. Included by .mm files only.
#pragma once

#include "bluetooth/macos/frameworks.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "bluetooth/macos/objc_handle.h"

namespace vexlo::macos {

class MacosRfcommChannel;
class MacosSdpUuid;

class ObjectStore {
 public:
  ObjectStore();
  ~ObjectStore();
  ObjectStore(const ObjectStore&) = delete;
  ObjectStore& operator=(const ObjectStore&) = delete;

  // The wrapper for any object from a framework list: a device, a service
  // record, or an object that is neither. Null for nil.
  PlatformObject* element(id object);
  // The wrappers for a framework list, in its order; nothing for nil.
  std::optional<std::vector<PlatformObject*>> elements(NSArray* list);
  Device* device(IOBluetoothDevice* device);
  ServiceRecord* record(IOBluetoothSDPServiceRecord* record);
  RfcommChannel* channel(IOBluetoothRFCOMMChannel* channel);
  // The same wrapper, as the backend's own type, for the channel's delegate.
  MacosRfcommChannel* macosChannel(IOBluetoothRFCOMMChannel* channel);
  // Owns a UUID object the core will pass back. Null for nil.
  const SdpUuid* uuid(IOBluetoothSDPUUID* uuid);

  // Keeps a callback bridge (and, through it, the core's target) alive
  // until the platform dies.
  void keepBridge(id bridge);

 private:
  // Declared first so it is destroyed last: every channel has let go of its
  // delegate by the time the bridges are released.
  std::vector<ObjcHandle<id>> bridges_;
  std::vector<std::unique_ptr<MacosSdpUuid>> uuids_;
  std::unordered_map<const void*, std::unique_ptr<PlatformObject>> elements_;
  std::unordered_map<const void*, std::unique_ptr<MacosRfcommChannel>> channels_;
};

}  // namespace vexlo::macos
