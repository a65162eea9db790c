// The `list` command: the paired devices that could be receipt printers.
#pragma once

#include "bluetooth/platform.h"
#include "output/result.h"

namespace vexlo {

// Reports every paired device that is of printer class or has a Serial Port
// Profile channel, from what the platform already holds: no connection, no
// query, no run loop.
Result listDevices(Platform& platform, const SdpUuid* sppUUID);

}  // namespace vexlo
