// Gathers the facts the authorisation rule decides on.
#pragma once

#include <string_view>

#include "bluetooth/bluez/authorization_rule.h"
#include "bluetooth/bluez/availability_rule.h"
#include "bluetooth/bluez/bluez_bus.h"

namespace vexlo::bluez {

inline constexpr std::string_view kRfkillClass = "/sys/class/rfkill";

// The rfkill switches of type "bluetooth" under the class folder, and how
// many are blocked ("soft" or "hard" is 1).
RfkillSwitches bluetoothSwitches(std::string_view rfkillClass);

// Whether any rfkill switch of type "bluetooth" under the class folder is
// hard-blocked ("hard" is 1).
bool bluetoothHardBlocked(std::string_view rfkillClass);

// Opens (and closes again) an L2CAP socket to see whether the kernel lets
// this process use Bluetooth.
SocketAccess probeSocketAccess();

// Whether the run goes on to ask for the devices (list, print).
enum class DevicesFollow { Yes, No };

// The facts, using the run's bus conversation. When the devices follow and
// nothing was asked yet, it asks for the objects at once, so that one answer
// serves both; otherwise for the adapters alone.
AuthorizationFacts gatherAuthorizationFacts(BluezBus& bus, DevicesFollow devices);

// The facts of availability, from the run's objects (asked for when they
// are not there yet) and the rfkill folder.
AvailabilityFacts gatherAvailabilityFacts(BluezBus& bus, std::string_view rfkillClass);

}  // namespace vexlo::bluez
