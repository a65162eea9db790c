#include "bluetooth/macos/object_store.h"

#include "bluetooth/macos/macos_device.h"
#include "bluetooth/macos/macos_rfcomm_channel.h"
#include "bluetooth/macos/macos_sdp_uuid.h"
#include "bluetooth/macos/macos_service_record.h"

namespace vexlo::macos {
namespace {

// A list element that is neither a device nor a record. Kept so that it
// still has one stable wrapper; the core only asks what it is.
class ForeignObject : public PlatformObject {
 public:
  explicit ForeignObject(id object) : object_(object) {}

 private:
  ObjcHandle<id> object_;
};

const void* identityOf(id object) { return (__bridge const void*)object; }

std::unique_ptr<PlatformObject> wrap(id object, ObjectStore& store) {
  if ([object isKindOfClass:[IOBluetoothDevice class]]) {
    return std::make_unique<MacosDevice>(static_cast<IOBluetoothDevice*>(object), store);
  }
  if ([object isKindOfClass:[IOBluetoothSDPServiceRecord class]]) {
    return std::make_unique<MacosServiceRecord>(static_cast<IOBluetoothSDPServiceRecord*>(object));
  }
  return std::make_unique<ForeignObject>(object);
}

}  // namespace

ObjectStore::ObjectStore() = default;
ObjectStore::~ObjectStore() = default;

PlatformObject* ObjectStore::element(id object) {
  if (object == nil) return nullptr;
  std::unique_ptr<PlatformObject>& slot = elements_[identityOf(object)];
  if (!slot) slot = wrap(object, *this);
  return slot.get();
}

std::optional<std::vector<PlatformObject*>> ObjectStore::elements(NSArray* list) {
  if (list == nil) return std::nullopt;
  std::vector<PlatformObject*> wrapped;
  const NSUInteger count = [list count];
  wrapped.reserve(count);
  for (NSUInteger index = 0; index < count; ++index) wrapped.push_back(element([list objectAtIndex:index]));
  return wrapped;
}

Device* ObjectStore::device(IOBluetoothDevice* device) {
  PlatformObject* object = element(device);
  return object != nullptr ? object->asDevice() : nullptr;
}

ServiceRecord* ObjectStore::record(IOBluetoothSDPServiceRecord* record) {
  PlatformObject* object = element(record);
  return object != nullptr ? object->asServiceRecord() : nullptr;
}

RfcommChannel* ObjectStore::channel(IOBluetoothRFCOMMChannel* channel) { return macosChannel(channel); }

MacosRfcommChannel* ObjectStore::macosChannel(IOBluetoothRFCOMMChannel* channel) {
  if (channel == nil) return nullptr;
  std::unique_ptr<MacosRfcommChannel>& slot = channels_[identityOf(channel)];
  if (!slot) slot = std::make_unique<MacosRfcommChannel>(channel);
  return slot.get();
}

const SdpUuid* ObjectStore::uuid(IOBluetoothSDPUUID* uuid) {
  if (uuid == nil) return nullptr;
  uuids_.push_back(std::make_unique<MacosSdpUuid>(uuid));
  return uuids_.back().get();
}

void ObjectStore::keepBridge(id bridge) { bridges_.emplace_back(bridge); }

}  // namespace vexlo::macos
