// The SDP records a backend holds for one device, as the platform objects
// the core is handed, for backends that read records themselves.
//
// Nothing is held (no list at all) until the first replace(); an empty list
// after it means that the device has no records. A replace() keeps the
// objects it replaces alive: the core may still hold pointers to them.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "bluetooth/platform.h"
#include "bluetooth/sdp/record.h"
#include "bluetooth/sdp/record_objects.h"
#include "bluetooth/sdp/uuid.h"

namespace vexlo::sdp {

class HeldRecords {
 public:
  void replace(std::vector<Record> records) {
    if (current_) replaced_.push_back(std::move(*current_));
    Objects objects;
    for (Record& record : records) objects.push_back(std::make_unique<RecordObject>(std::move(record)));
    current_ = std::move(objects);
  }

  // The first held record whose ServiceClassIDList names the class, or null.
  RecordObject* withServiceClass(const Uuid128& serviceClass) const {
    if (!current_) return nullptr;
    for (const auto& object : *current_) {
      if (hasServiceClass(object->record(), serviceClass)) return object.get();
    }
    return nullptr;
  }

  // The held records in their order, or nothing when none are held.
  std::optional<std::vector<PlatformObject*>> list() const {
    if (!current_) return std::nullopt;
    std::vector<PlatformObject*> objects;
    for (const auto& object : *current_) objects.push_back(object.get());
    return objects;
  }

 private:
  using Objects = std::vector<std::unique_ptr<RecordObject>>;
  std::optional<Objects> current_;
  std::vector<Objects> replaced_;
};

}  // namespace vexlo::sdp
