// The stop signals on Windows: the console's control events. Ctrl+C is
// SIGINT, Ctrl+Break (what a caller sends to a process group of its own with
// GenerateConsoleCtrlEvent) SIGTERM, and a console window that closes, a
// logoff or a shutdown SIGHUP.
//
// The system calls the handler on a thread it starts for the event, not one
// of the tool's: the handler only notes the event, atomically, and the run's
// waits look at the note at least every 50 ms. The note is the tool's one
// piece of global state: the handler can reach nothing else.
#include "os/process.h"

#include <windows.h>

namespace vexlo::os {
namespace {

// The first stop signal, as a StopSignal value; 0 (kNone) while none came.
volatile LONG stopSignalNoted = 0;

// How long the handler holds a closing console: the system ends the process
// as soon as the handler returns from such an event (and at its own limit
// of about 5 s in any case), so it waits for the run to write its line and
// exit, which ends this thread with it.
constexpr DWORD kClosingHold = 5000;

// true for the first stop signal; false when one came before.
bool note(StopSignal signal) {
  return ::InterlockedCompareExchange(&stopSignalNoted, static_cast<LONG>(signal), 0) == 0;
}

StopSignal signalOfEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return StopSignal::kInterrupt;
    case CTRL_BREAK_EVENT:
      return StopSignal::kTerminate;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return StopSignal::kHangUp;
    default:
      return StopSignal::kNone;
  }
}

BOOL WINAPI onConsoleControl(DWORD event) {
  const StopSignal signal = signalOfEvent(event);
  if (signal == StopSignal::kNone) return FALSE;
  // The second: handled by the next handler, the system's own, which ends
  // the process at once.
  if (!note(signal)) return FALSE;
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) ::Sleep(kClosingHold);
  return TRUE;
}

}  // namespace

void watchStopSignals() { ::SetConsoleCtrlHandler(onConsoleControl, TRUE); }

StopSignal stopSignal() {
  const LONG noted = ::InterlockedCompareExchange(&stopSignalNoted, 0, 0);
  return static_cast<StopSignal>(noted);
}

void raiseStopSignal(StopSignal signal) {
  if (signal == StopSignal::kNone) return;
  // As the system's handler ends a process on a second Ctrl+C.
  if (!note(signal)) ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

int stopSignalDescriptor() { return -1; }

}  // namespace vexlo::os
