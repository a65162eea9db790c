// Whether the Mac's Bluetooth can be used at all, from its host controller.
//
// +[IOBluetoothHostController defaultController] is nil when the Mac has no
// Bluetooth controller (none built in, a USB adapter pulled out), and its
// powerState is 0 (kBluetoothHCIPowerStateOFF) while Bluetooth is switched
// off. Either way a print fails at the connection whatever the device, and
// the backend says why. Any other power state (on, or a controller that is
// still starting up) counts as usable: the connection attempt then answers
// for itself, as it did before the question was asked.
//
// Plain C++, so that the rule is tested on any machine.
#pragma once

#include <cstdint>
#include <optional>

#include "bluetooth/platform.h"

namespace vexlo::macos {

// The framework's kBluetoothHCIPowerStateOFF.
inline constexpr std::uint32_t kPowerStateOff = 0x00;

// hasController: whether defaultController answered an object; powerState:
// its powerState then (ignored without a controller).
std::optional<BluetoothUnavailable> unavailableFromController(bool hasController, std::uint32_t powerState);

}  // namespace vexlo::macos
