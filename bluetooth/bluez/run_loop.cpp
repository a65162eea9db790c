#include "bluetooth/bluez/run_loop.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace vexlo::bluez {

void RunLoop::add(PollSource* source) {
  if (std::none_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.source == source; })) {
    entries_.push_back({source, nextSerial_++});
  }
}

void RunLoop::remove(PollSource* source) {
  std::erase_if(entries_, [&](const Entry& e) { return e.source == source; });
}

bool RunLoop::stillAdded(const Entry& entry) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.source == entry.source && e.serial == entry.serial; });
}

void RunLoop::runSlice(SteadyTime limit) {
  // A source handled below may remove others (or itself), so the slice works
  // on a copy and skips whatever is no longer in the loop.
  const std::vector<Entry> entries = entries_;
  for (const Entry& entry : entries) {
    if (stillAdded(entry)) entry.source->prepare();
  }

  std::vector<pollfd> descriptors;
  std::vector<int> slot(entries.size(), -1);  // entry -> index in descriptors
  SteadyTime wake = limit;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!stillAdded(entries[i])) continue;
    PollSource& source = *entries[i].source;
    if (const int fd = source.pollFd(); fd >= 0) {
      slot[i] = static_cast<int>(descriptors.size());
      descriptors.push_back({fd, source.pollEvents(), 0});
    }
    if (const auto deadline = source.deadline()) wake = std::min(wake, *deadline);
  }

  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - std::chrono::steady_clock::now());
  const int timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, INT_MAX));
  if (::poll(descriptors.data(), descriptors.size(), timeout) < 0) return;  // EINTR: an empty slice

  const SteadyTime now = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!stillAdded(entries[i])) continue;
    PollSource& source = *entries[i].source;
    const short revents = slot[i] >= 0 ? descriptors[static_cast<std::size_t>(slot[i])].revents : short{0};
    const auto deadline = source.deadline();
    if (revents != 0 || (deadline && *deadline <= now)) source.handle(revents, now);
  }
}

}  // namespace vexlo::bluez
