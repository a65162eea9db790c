#include "bluetooth/macos/open_retry.h"

namespace vexlo::macos {

bool openFailed(const OpenAttempt& attempt) {
  return attempt.status != kStatusSuccess || !attempt.channel || !attempt.open;
}

bool retryChannelOpen(const OpenAttempt& attempt) {
  if (attempt.number != 1 || !openFailed(attempt)) return false;
  if (attempt.took >= kQuickOpenFailure) return false;
  // Success without an open channel: the open was dropped.
  if (attempt.status == kStatusSuccess) return true;
  return attempt.status == kStatusNotReady || attempt.status == kStatusBusy;
}

}  // namespace vexlo::macos
