// The records a device of a backend that parses SDP itself answers with:
// what the system already holds, read once at the first question, and what
// a live query brought since. getServiceRecordForUUID() and services() of
// the Linux and the Windows device are these two calls.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "bluetooth/platform.h"
#include "bluetooth/sdp/held_records.h"
#include "bluetooth/sdp/record.h"
#include "bluetooth/sdp/record_objects.h"

namespace vexlo::sdp {

class DeviceRecords {
 public:
  // What the system holds for the device, or nothing when it holds none
  // (then no list at all is held until a query brings one).
  using Load = std::function<std::optional<std::vector<Record>>()>;

  explicit DeviceRecords(Load load) : load_(std::move(load)) {}

  // The first held record of the service class, or null; null as well for
  // a UUID object that is not this library's.
  ServiceRecord* withServiceClass(const SdpUuid* uuid) {
    const auto* wanted = dynamic_cast<const UuidObject*>(uuid);
    if (wanted == nullptr) return nullptr;
    return held().withServiceClass(wanted->uuid());
  }

  std::optional<std::vector<PlatformObject*>> list() { return held().list(); }

  // Reads what the system holds now if that has not been done, so that a
  // read after a query cannot overwrite the query's records.
  void loadOnce() { held(); }

  // A query's records, from now on.
  void replace(std::vector<Record> records) {
    loadOnce();
    records_.replace(std::move(records));
  }

 private:
  const HeldRecords& held() {
    if (!loaded_) {
      loaded_ = true;
      if (load_) {
        if (auto records = load_()) records_.replace(std::move(*records));
      }
    }
    return records_;
  }

  Load load_;
  bool loaded_ = false;
  HeldRecords records_;
};

}  // namespace vexlo::sdp
