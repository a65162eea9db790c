// How a failed Winsock or Win32 call becomes the status the tool reports,
// and how its raw code is named in the details.
//
// The core shows statuses as "0x%08x" in its details, so every Winsock
// error is turned into one of the platform statuses through this one table.
// The rows follow Microsoft's table of what a Bluetooth connect() reports,
// which differs from TCP habits: nothing listening on a channel is
// WSAEHOSTDOWN (the device answered RFCOMM with DM), not a refusal, and a
// device that is off or out of range is a page timeout, WSAETIMEDOUT. The
// table, with the reason for each row, is also in the Windows document.
//
// Several codes map to one status, so the details also carry the code
// itself, as "WSAECONNREFUSED 10061": its symbolic name and its number.
#pragma once

#include <string>

#include "bluetooth/status.h"

namespace vexlo::windows {

// 0 for 0; for a WSA error its row of the table; kStatusError for any value
// the table does not name.
IOReturn statusForWsaError(int error);

// "WSAETIMEDOUT 10060": the symbolic name of a Winsock error and its number,
// or the number alone for a code without a known name. Winsock's codes
// below 10000 share their numbers with Win32 (8 is WSA_NOT_ENOUGH_MEMORY
// here, ERROR_NOT_ENOUGH_MEMORY there), hence two functions.
std::string wsaErrorText(int error);
// "ERROR_NO_MORE_ITEMS 259": the same for a Win32 error (GetLastError).
std::string win32ErrorText(unsigned long error);

// The cause of the operation that failed last, kept by the platform for
// Platform::lastFailureCause(). Every failed connect, channel or write step
// notes its code here as it maps it; a success notes nothing, so the cause
// stays that of the failure the run reports.
class FailureRecord {
 public:
  // The status of a Winsock error, as statusForWsaError(); a failure is
  // kept as the last cause.
  IOReturn noteWsaError(int error);
  // The same for a Win32 error, with the status the caller chose for it.
  IOReturn noteWin32Error(unsigned long error, IOReturn status);
  // "" until something failed.
  const std::string& lastCause() const { return lastCause_; }

 private:
  std::string lastCause_;
};

}  // namespace vexlo::windows
