/*
 * Checks for the controller before its power state, so without one the answer is kStatusNoDevice
 * even if powerState reads 0.
 */
#include "bluetooth/macos/bluetooth_power.h"

namespace vexlo::macos {

std::optional<BluetoothUnavailable> unavailableFromController(bool hasController, std::uint32_t powerState) {
  if (!hasController) return BluetoothUnavailable{"powerState", kStatusNoDevice, "no controller"};
  if (powerState == kPowerStateOff) return BluetoothUnavailable{"powerState", kStatusOffline, "off"};
  return std::nullopt;
}

}  // namespace vexlo::macos
