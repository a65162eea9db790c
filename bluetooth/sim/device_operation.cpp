/*
 * Finds an operation by its index in kDeviceOperationNames, so names and enumerators must keep the
 * same order.
 */
#include "bluetooth/sim/device_operation.h"

namespace vexlo::sim {

std::optional<DeviceOperation> operationNamed(std::string_view name) {
  for (std::size_t i = 0; i < kDeviceOperationCount; ++i) {
    if (kDeviceOperationNames[i] == name) return static_cast<DeviceOperation>(i);
  }
  return std::nullopt;
}

}  // namespace vexlo::sim
