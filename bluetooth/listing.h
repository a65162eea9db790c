// The `list` command: the paired devices that could be receipt printers.
#pragma once

#include "bluetooth/platform.h"

namespace vexlo {

// Reports every paired device that is of printer class or has a Serial Port
// Profile channel, from what the platform already holds: no connection, no
// query, no run loop. Ends the run.
[[noreturn]] void listDevices(Platform& platform, const SdpUuid* sppUUID);

}  // namespace vexlo
