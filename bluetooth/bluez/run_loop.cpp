#include "bluetooth/bluez/run_loop.h"

#include <poll.h>

#include <vector>

#include "bluetooth/bluez/poll_timeout.h"
#include "os/process.h"

namespace vexlo::bluez {
namespace {

short pollEventsFor(sockets::Readiness wanted) {
  short events = 0;
  if ((wanted & sockets::kReadable) != 0) events |= POLLIN;
  if ((wanted & sockets::kWritable) != 0) events |= POLLOUT;
  return events;
}

sockets::Readiness readinessOf(short revents) {
  sockets::Readiness ready = 0;
  if ((revents & POLLIN) != 0) ready |= sockets::kReadable;
  if ((revents & POLLOUT) != 0) ready |= sockets::kWritable;
  if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) ready |= sockets::kFailed;
  return ready;
}

}  // namespace

void RunLoop::waitForReady(std::span<sockets::WaitEntry> entries, SteadyDuration wait) {
  std::vector<pollfd> descriptors;
  descriptors.reserve(entries.size() + 1);
  for (const sockets::WaitEntry& entry : entries) {
    descriptors.push_back({static_cast<int>(entry.socket), pollEventsFor(entry.wanted), 0});
  }
  // Last, after the sources: a stop signal ends the wait, even one that came
  // just before it began.
  if (const int stop = os::stopSignalDescriptor(); stop >= 0) descriptors.push_back({stop, POLLIN, 0});
  // A failed poll (EINTR) leaves every entry unready: an empty slice.
  if (::poll(descriptors.data(), descriptors.size(), pollTimeout(wait)) <= 0) return;
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].ready = readinessOf(descriptors[i].revents);
}

}  // namespace vexlo::bluez
