// The stop signals on a POSIX system: one handler for SIGTERM, SIGINT and
// SIGHUP, installed without SA_RESTART so that a blocking call it interrupts
// returns (EINTR) instead of going on.
//
// The note of which signal came, and the pipe that wakes the waits, are the
// tool's one piece of global state: a signal handler can reach nothing else.
// Both are set once; the pipe's ends are made before any handler is
// installed and never change afterwards.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "os/process.h"

namespace vexlo::os {
namespace {

// The number of the first stop signal, 0 while none came.
volatile std::sig_atomic_t stopSignalNumber = 0;
// The self-pipe: its read end is readable once a byte was written by the
// handler, and stays so, since nobody reads it.
int wakeReadEnd = -1;
int wakeWriteEnd = -1;

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onStopSignal(int number) {
  if (stopSignalNumber != 0) {
    // The second: the default action, now. The signal is blocked while its
    // handler runs, so the one raised here is delivered as the handler
    // returns, with nothing in between.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(number, &plain, nullptr);
    ::raise(number);
    return;
  }
  stopSignalNumber = number;
  if (wakeWriteEnd >= 0) {
    const int saved = errno;
    const char byte = 1;
    // Non-blocking: a full pipe (it cannot be, with one byte) would not hold
    // the handler.
    [[maybe_unused]] const ssize_t written = ::write(wakeWriteEnd, &byte, 1);
    errno = saved;
  }
}

// Both ends close on exec and never block.
bool openWakePipe() {
  int ends[2];
  if (::pipe(ends) != 0) return false;
  for (const int end : ends) {
    ::fcntl(end, F_SETFD, FD_CLOEXEC);
    ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
  }
  wakeReadEnd = ends[0];
  wakeWriteEnd = ends[1];
  return true;
}

}  // namespace

void watchStopSignals() {
  if (wakeReadEnd < 0) openWakePipe();
  for (const int number : kStopSignals) {
    struct sigaction previous {};
    if (::sigaction(number, nullptr, &previous) != 0) continue;
    // A signal the parent chose to ignore (nohup, a background job of a
    // shell) stays ignored: the parent asked for the run not to end by it.
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = onStopSignal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = 0;  // no SA_RESTART: an interrupted call returns
    ::sigaction(number, &handler, nullptr);
  }
}

StopSignal stopSignal() {
  switch (stopSignalNumber) {
    case SIGTERM:
      return StopSignal::kTerminate;
    case SIGINT:
      return StopSignal::kInterrupt;
    case SIGHUP:
      return StopSignal::kHangUp;
    default:
      return StopSignal::kNone;
  }
}

void raiseStopSignal(StopSignal signal) {
  switch (signal) {
    case StopSignal::kTerminate:
      ::raise(SIGTERM);
      return;
    case StopSignal::kInterrupt:
      ::raise(SIGINT);
      return;
    case StopSignal::kHangUp:
      ::raise(SIGHUP);
      return;
    case StopSignal::kNone:
      return;
  }
}

int stopSignalDescriptor() { return wakeReadEnd; }

}  // namespace vexlo::os
