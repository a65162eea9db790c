#include "bluetooth/macos/write_completion.h"

namespace vexlo::macos {

std::uintptr_t WriteCompletion::begin(SteadyTime now) {
  // Never 0, so that "no chunk" and a refcon cannot be mistaken; a wrap
  // would take 2^64 chunks.
  if (++lastRefcon_ == 0) ++lastRefcon_;
  pending_ = lastRefcon_;
  status_.reset();
  closed_ = false;
  deadline_ = deadlineAfter(now, kWriteProgressBound);
  return pending_;
}

void WriteCompletion::completed(std::uintptr_t refcon, IOReturn status) {
  if (pending_ == 0 || refcon != pending_ || status_) return;
  status_ = status;
}

void WriteCompletion::closed() {
  if (pending_ != 0) closed_ = true;
}

std::optional<IOReturn> WriteCompletion::outcome(SteadyTime now) const {
  if (pending_ == 0) return std::nullopt;
  // A completion that has arrived counts even when the channel closed or
  // the bound passed after it.
  if (status_) return status_;
  if (closed_) return kStatusNotOpen;
  if (now >= deadline_) return kStatusTimeout;
  return std::nullopt;
}

}  // namespace vexlo::macos
