// How a failed Winsock call becomes the status the tool reports.
//
// The core shows statuses as "0x%08x" in its details, so every Winsock
// error is turned into one of the platform statuses through this one table.
// The rows follow Microsoft's table of what a Bluetooth connect() reports,
// which differs from TCP habits: nothing listening on a channel is
// WSAEHOSTDOWN (the device answered RFCOMM with DM), not a refusal, and a
// device that is off or out of range is a page timeout, WSAETIMEDOUT. The
// table, with the reason for each row, is also in the Windows document.
#pragma once

#include "bluetooth/status.h"

namespace vexlo::windows {

// 0 for 0; for a WSA error its row of the table; kStatusError for any value
// the table does not name.
IOReturn statusForWsaError(int error);

}  // namespace vexlo::windows
