#include "bluetooth/macos/write_completion.h"

namespace vexlo::macos {

std::uintptr_t WriteCompletion::begin(SteadyTime now) {
  // Never 0, so that "no chunk" and a refcon cannot be mistaken; a wrap
  // would take 2^64 chunks.
  if (++lastRefcon_ == 0) ++lastRefcon_;
  pending_ = lastRefcon_;
  status_.reset();
  closedAt_.reset();
  deadline_ = deadlineAfter(now, kWriteProgressBound);
  return pending_;
}

void WriteCompletion::completed(std::uintptr_t refcon, IOReturn status) {
  if (pending_ == 0 || refcon != pending_ || status_) return;
  status_ = status;
}

void WriteCompletion::closed(SteadyTime now) {
  if (pending_ != 0 && !closedAt_) closedAt_ = now;
}

SteadyTime WriteCompletion::deadline() const {
  if (!closedAt_) return deadline_;
  const SteadyTime graceEnd = deadlineAfter(*closedAt_, kClosedCompletionGrace);
  return graceEnd < deadline_ ? graceEnd : deadline_;
}

std::optional<IOReturn> WriteCompletion::outcome(SteadyTime now) const {
  if (pending_ == 0) return std::nullopt;
  // A completion that has arrived counts even when the channel closed or
  // the bound passed after it.
  if (status_) return status_;
  if (closedAt_ && now >= deadlineAfter(*closedAt_, kClosedCompletionGrace)) return kStatusNotOpen;
  // Closed before the bound, though its grace reaches past it: still the
  // close.
  if (now >= deadline_) return closedAt_ ? kStatusNotOpen : kStatusTimeout;
  return std::nullopt;
}

}  // namespace vexlo::macos
