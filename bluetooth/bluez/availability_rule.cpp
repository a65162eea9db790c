/*
 * Returns the first cause that rules Bluetooth out, or nothing. The rfkill test needs no bus
 * objects, so it can name a block even when the bus gave none.
 */
#include "bluetooth/bluez/availability_rule.h"

namespace vexlo::bluez {

std::optional<BluetoothUnavailable> decideAvailability(const AvailabilityFacts& facts) {
  if (facts.bus == BusAnswer::NoService) {
    return BluetoothUnavailable{"GetManagedObjects", kStatusNoDevice, facts.busError};
  }
  // Without the count test, a machine with no switches would match as 0 == 0. One blocked switch
  // out of two is no cause.
  if (facts.rfkill.count > 0 && facts.rfkill.blocked == facts.rfkill.count) {
    return BluetoothUnavailable{"rfkill", kStatusOffline,
                                facts.rfkill.hardBlocked > 0 ? "rfkill hard block" : "rfkill soft block"};
  }
  if (facts.bus != BusAnswer::Objects) return std::nullopt;
  if (facts.adapters == 0) return BluetoothUnavailable{"GetManagedObjects", kStatusNoDevice, "no org.bluez.Adapter1"};
  if (facts.adaptersPoweredOff == facts.adapters || facts.askedDevicesAdapterPoweredOff) {
    return BluetoothUnavailable{"Adapter1.Powered", kStatusOffline, "false"};
  }
  return std::nullopt;
}

}  // namespace vexlo::bluez
