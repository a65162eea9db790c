#include "bluetooth/windows/run_loop.h"

#include <algorithm>
#include <chrono>

#include "bluetooth/windows/select_timeout.h"
#include "bluetooth/windows/win32_headers.h"
#include "os/process.h"

namespace vexlo::windows {
namespace {

constexpr std::chrono::milliseconds kStopNoticed{50};

// Milliseconds for Sleep(), rounded up and short of INFINITE.
DWORD sleepMilliseconds(SteadyDuration wait) {
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  return static_cast<DWORD>(std::clamp<decltype(milliseconds)>(milliseconds, 0, INFINITE - 1));
}

}  // namespace

void RunLoop::waitForReady(std::span<sockets::WaitEntry> entries, SteadyDuration wait) {
  // A stop signal cannot wake a select() or a Sleep(): no wait is longer
  // than kStopNoticed, and the slice ends early (the caller slices again
  // while it has time left).
  wait = std::min<SteadyDuration>(wait, kStopNoticed);
  const std::size_t count = std::min<std::size_t>(entries.size(), FD_SETSIZE);
  if (count == 0) {
    ::Sleep(sleepMilliseconds(wait));
    return;
  }
  fd_set readable;
  fd_set writable;
  fd_set failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  for (std::size_t i = 0; i < count; ++i) {
    const auto socket = static_cast<SOCKET>(entries[i].socket);
    if ((entries[i].wanted & sockets::kReadable) != 0) FD_SET(socket, &readable);
    if ((entries[i].wanted & sockets::kWritable) != 0) FD_SET(socket, &writable);
    FD_SET(socket, &failed);
  }
  timeval timeout = selectTimeout(wait);
  if (::select(0, &readable, &writable, &failed, &timeout) == SOCKET_ERROR) {
    // A socket closed under the loop, say: an empty slice, but not a busy
    // loop.
    ::Sleep(std::min<DWORD>(sleepMilliseconds(wait), 50));
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const auto socket = static_cast<SOCKET>(entries[i].socket);
    sockets::Readiness ready = 0;
    if (FD_ISSET(socket, &readable)) ready |= sockets::kReadable;
    if (FD_ISSET(socket, &writable)) ready |= sockets::kWritable;
    if (FD_ISSET(socket, &failed)) ready |= sockets::kFailed;
    entries[i].ready = ready;
  }
}

}  // namespace vexlo::windows
