// A GATT service of a simulated LE device with its characteristics.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bluetooth/le_central.h"
#include "bluetooth/sim/sim_gatt_characteristic.h"
#include "bluetooth/sim/world_description.h"

namespace vexlo::sim {

// Owns one SimGattCharacteristic for each characteristic in the description, built once in the
// constructor, so the plain pointers that characteristics() hands out stay the same for the
// service's whole life.
class SimGattService : public GattService {
 public:
  explicit SimGattService(const GattServiceDescription& description) : description_(description) {
    for (const GattCharacteristicDescription& characteristic : description.characteristics) {
      owned_.push_back(std::make_unique<SimGattCharacteristic>(characteristic));
      characteristics_.push_back(owned_.back().get());
    }
  }
  std::string uuid() override { return description_.uuid; }
  std::vector<GattCharacteristic*> characteristics() override { return characteristics_; }

 private:
  // Held by reference, so the description must outlive the service; SimLeDevice passes elements of
  // its own description_.
  const GattServiceDescription& description_;
  std::vector<std::unique_ptr<SimGattCharacteristic>> owned_;
  std::vector<GattCharacteristic*> characteristics_;
};

}  // namespace vexlo::sim
