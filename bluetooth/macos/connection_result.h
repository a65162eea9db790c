// What the backend's openConnection reports, from what the framework said.
//
// Since OS X 10.7, -[IOBluetoothDevice openConnection] no longer hides the
// "connection exists" error: when the baseband link is already up (a job a
// moment earlier, or another application using the printer), the call
// returns a non-zero status although the device is connected. The core asks
// for a connection and needs one, however it came about, so a failed call
// after which the device reports itself connected counts as success. Every
// other status is passed on as it is.
//
// Plain C++, so that the rule is tested on any machine.
#pragma once

#include "bluetooth/status.h"

namespace vexlo::macos {

// status: what openConnection returned; connectedAfter: what isConnected
// answered after it.
IOReturn connectionResult(IOReturn status, bool connectedAfter);

}  // namespace vexlo::macos
