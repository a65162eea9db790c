// How a failed system call becomes the status the tool reports.
//
// The core shows statuses as "0x%08x" in its details, so every socket error
// is turned into one of the IOReturn-style values below through one table
// (statusForErrno). The table, with the reasons for each row, is also in the
// "On Linux" document.
#pragma once

#include <cstdint>

#include "bluetooth/platform.h"

namespace vexlo::bluez {

constexpr IOReturn status(std::uint32_t bits) { return static_cast<IOReturn>(bits); }

inline constexpr IOReturn kIOReturnError = status(0xe00002bc);
inline constexpr IOReturn kIOReturnNoMemory = status(0xe00002bd);
inline constexpr IOReturn kIOReturnNoResources = status(0xe00002be);
inline constexpr IOReturn kIOReturnNoDevice = status(0xe00002c0);
inline constexpr IOReturn kIOReturnNotPrivileged = status(0xe00002c1);
inline constexpr IOReturn kIOReturnUnsupported = status(0xe00002c7);
inline constexpr IOReturn kIOReturnIOError = status(0xe00002ca);
inline constexpr IOReturn kIOReturnNotOpen = status(0xe00002cd);
inline constexpr IOReturn kIOReturnBusy = status(0xe00002d5);
inline constexpr IOReturn kIOReturnTimeout = status(0xe00002d6);
inline constexpr IOReturn kIOReturnOffline = status(0xe00002d7);
inline constexpr IOReturn kIOReturnNotFound = status(0xe00002f0);

// 0 for 0; for an errno value its row of the table; kIOReturnError for any
// value the table does not name.
IOReturn statusForErrno(int error);

}  // namespace vexlo::bluez
