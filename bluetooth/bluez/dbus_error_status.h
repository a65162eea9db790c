// How bluetoothd's error replies become the statuses the tool reports: one
// table of D-Bus error names (also in the "On Linux" document). The name
// itself goes into the detail as the failure's cause.
#pragma once

#include <string_view>

#include "bluetooth/platform.h"

namespace vexlo::bluez {

// kStatusError for any name the table does not hold.
IOReturn statusForDbusError(std::string_view name);

}  // namespace vexlo::bluez
