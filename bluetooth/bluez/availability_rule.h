// Whether this machine can use Bluetooth at all, decided from what the bus
// and rfkill show: a print to a machine that cannot fails at the connection
// with the cause, not as "not paired".
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "bluetooth/bluez/bluez_bus.h"
#include "bluetooth/platform.h"

namespace vexlo::bluez {

// The rfkill switches of type "bluetooth", as /sys/class/rfkill shows them.
struct RfkillSwitches {
  std::size_t count = 0;
  std::size_t hardBlocked = 0;  // "hard" is 1
  std::size_t blocked = 0;      // "soft" or "hard" is 1
};

struct AvailabilityFacts {
  BusAnswer bus = BusAnswer::NoBus;
  // The D-Bus error name of the first answer, when it was one.
  std::string busError;
  std::size_t adapters = 0;
  // Adapters whose Powered property is false (missing counts as on).
  std::size_t adaptersPoweredOff = 0;
  RfkillSwitches rfkill;
  // The adapter that holds the device the print asked for is powered off:
  // its pairing lives there, so no other adapter can reach the printer.
  bool askedDevicesAdapterPoweredOff = false;
};

// The checks, first match wins; each names the call or property that
// showed it, a status of bluetooth/status.h and the system's own cause:
//  1. nothing owns org.bluez        -> "GetManagedObjects", no device, the error name
//     (NameHasNoOwner, as the tool asks without starting it; ServiceUnknown)
//  2. every Bluetooth switch blocked -> "rfkill", offline, "rfkill hard block"
//     when any is hard-blocked, else "rfkill soft block"
//  3. bluetoothd has no adapter     -> "GetManagedObjects", no device, "no org.bluez.Adapter1"
//  4. every adapter powered off     -> "Adapter1.Powered", offline, "false"
//  5. the asked device's adapter off -> the same
// Otherwise nothing: Bluetooth may be used. A bus that could not be asked
// (none, a refusal, an error) tells nothing either way, so it is no cause.
std::optional<BluetoothUnavailable> decideAvailability(const AvailabilityFacts& facts);

}  // namespace vexlo::bluez
