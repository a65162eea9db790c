#include "bluetooth/sockets/run_loop.h"

#include <algorithm>

#include "os/process.h"

namespace vexlo::sockets {

void RunLoop::add(PollSource* source) {
  if (std::none_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.source == source; })) {
    entries_.push_back({source, nextSerial_++});
  }
}

void RunLoop::remove(PollSource* source) {
  std::erase_if(entries_, [&](const Entry& e) { return e.source == source; });
}

void RunLoop::post(std::function<void()> completion) { posted_.push_back(std::move(completion)); }

bool RunLoop::stillAdded(const Entry& entry) const {
  // By serial as well: a source removed and added again in one slice is a
  // new entry, handled from the next slice on.
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.source == entry.source && e.serial == entry.serial; });
}

void RunLoop::runSlice(SteadyTime limit) {
  const bool ranCompletions = !posted_.empty();
  if (ranCompletions) {
    std::vector<std::function<void()>> due = std::move(posted_);
    posted_.clear();
    for (std::function<void()>& completion : due) completion();
  }

  // A source handled below may remove others (or itself), so the slice works
  // on a copy and skips whatever is no longer in the loop.
  const std::vector<Entry> entries = entries_;
  std::vector<WaitEntry> waits;
  std::vector<std::optional<std::size_t>> slot(entries.size());  // entry -> index in waits
  SteadyTime wake = limit;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!stillAdded(entries[i])) continue;
    const PollSource& source = *entries[i].source;
    if (const NativeSocket socket = source.pollSocket(); socket != kNoSocket) {
      slot[i] = waits.size();
      waits.push_back({socket, source.wanted(), 0});
    }
    if (const auto deadline = source.deadline()) wake = std::min(wake, *deadline);
  }

  // Once a stop signal came, a slice only takes in what is there.
  const bool stopping = os::stopSignal() != os::StopSignal::kNone;
  waitForReady(waits, ranCompletions || stopping ? SteadyDuration::zero() : timeLeft(now(), wake));

  const SteadyTime handledAt = now();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!stillAdded(entries[i])) continue;
    PollSource& source = *entries[i].source;
    const Readiness ready = slot[i] ? waits[*slot[i]].ready : Readiness{0};
    const auto deadline = source.deadline();
    if (ready != 0 || (deadline && *deadline <= handledAt)) source.handle(ready, handledAt);
  }
}

}  // namespace vexlo::sockets
