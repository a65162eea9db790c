// The Linux backend's answer to "can Bluetooth be used?", as a print asks
// it (the permission first, then the availability), for whole runs against
// a private bus: one line, "available" or the operation, the status in hex
// and the cause, tab-separated.
//   availability_probe [rfkill folder]
#include <cstdio>
#include <string>

#include "bluetooth/bluez/bluez_platform.h"

int main(int argc, char** argv) {
  vexlo::bluez::BluezPlatform platform =
      argc > 1 ? vexlo::bluez::BluezPlatform(argv[1]) : vexlo::bluez::BluezPlatform();
  platform.authorization();
  const std::optional<vexlo::BluetoothUnavailable> unavailable = platform.bluetoothUnavailable();
  if (!unavailable) {
    std::printf("available\n");
  } else {
    std::printf("%s\t0x%08x\t%s\n", unavailable->operation.c_str(), static_cast<unsigned>(unavailable->status),
                unavailable->cause.c_str());
  }
  return 0;
}
