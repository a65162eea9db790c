// How a failed system call becomes the status the tool reports.
//
// The core shows statuses as "0x%08x" in its details, so every socket error
// is turned into one of the shared platform statuses through one table
// (statusForErrno). The table, with the reasons for each row, is also in the
// "On Linux" document.
#pragma once

#include <cstdint>

#include "bluetooth/platform.h"

namespace vexlo::bluez {

// 0 for 0; for an errno value its row of the table; kStatusError for any
// value the table does not name.
IOReturn statusForErrno(int error);

}  // namespace vexlo::bluez
