#include "bluetooth/windows/run_loop.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace vexlo::windows {

void RunLoop::add(PollSource* source) {
  if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(source);
}

void RunLoop::remove(PollSource* source) { std::erase(sources_, source); }

void RunLoop::post(std::function<void()> completion) { posted_.push_back(std::move(completion)); }

void RunLoop::runSlice(SteadyTime limit) {
  if (!posted_.empty()) {
    // A completion may post again; that one waits for the next slice.
    std::vector<std::function<void()>> due = std::move(posted_);
    posted_.clear();
    for (std::function<void()>& completion : due) completion();
    return;
  }

  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
  const auto timeout = static_cast<INT>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, INT_MAX));
  if (sources_.empty()) {
    // WSAPoll() refuses an empty set at once; the slice still has to last.
    ::Sleep(static_cast<DWORD>(timeout));
    return;
  }

  // A source handled below may remove others (or itself), so the slice works
  // on a copy and skips whatever is no longer in the loop.
  const std::vector<PollSource*> sources = sources_;
  std::vector<WSAPOLLFD> descriptors;
  for (PollSource* source : sources) descriptors.push_back({source->pollSocket(), source->pollEvents(), 0});
  const int ready = ::WSAPoll(descriptors.data(), static_cast<ULONG>(descriptors.size()), timeout);
  bool handled = false;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (std::find(sources_.begin(), sources_.end(), sources[i]) == sources_.end()) continue;
    if (descriptors[i].revents == 0) continue;
    sources[i]->handle(descriptors[i].revents);
    handled = true;
  }
  // A failed poll that marked no socket (POLLNVAL marks one) is an empty
  // slice, but it must not become a busy loop.
  if (ready == SOCKET_ERROR && !handled) ::Sleep(static_cast<DWORD>(std::min(timeout, 50)));
}

}  // namespace vexlo::windows
