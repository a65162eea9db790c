// A GATT characteristic of a simulated LE device, as its world file gives it.
#pragma once

#include <string>

#include "bluetooth/le_central.h"
#include "bluetooth/sim/world_description.h"

namespace vexlo::sim {

class SimGattCharacteristic : public GattCharacteristic {
 public:
  explicit SimGattCharacteristic(const GattCharacteristicDescription& description) : description_(description) {}
  std::string uuid() override { return description_.uuid; }
  GattProperties properties() override { return description_.properties; }

 private:
  const GattCharacteristicDescription& description_;
};

}  // namespace vexlo::sim
