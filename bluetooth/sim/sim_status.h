// The statuses the simulated stack answers with besides the ones the world
// file gives.
#pragma once

#include "bluetooth/platform.h"

namespace vexlo::sim {

// A general failure: the answer for a channel nobody listens on.
inline constexpr IOReturn kIOReturnError = static_cast<IOReturn>(0xe00002bcu);
// The device is not there: every status of a device the world does not know.
inline constexpr IOReturn kIOReturnNoDevice = static_cast<IOReturn>(0xe00002c0u);
// The channel has closed: a write after the close.
inline constexpr IOReturn kIOReturnNotOpen = static_cast<IOReturn>(0xe00002cdu);

}  // namespace vexlo::sim
