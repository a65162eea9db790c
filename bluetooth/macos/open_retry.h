// Whether the backend opens the RFCOMM channel a second time.
//
// On current macOS an open made in the first tens of milliseconds of a
// process, before the Bluetooth daemon's connection to it has settled, can
// be dropped: the call fails at once with a status that means "not ready",
// or it reports success (0) and hands back no channel, or one that is not
// open. A one-shot tool meets that moment on every run. Such an open is
// tried once more after kOpenRetryPause, spent in run-loop slices. Only a
// failure that came back within kQuickOpenFailure is retried: a slow one
// (the page timeout, RFCOMM's response timer) is a real answer, and
// retrying it would double the longest channel step. So the channel step
// lasts at most kQuickOpenFailure + kOpenRetryPause longer than one open.
//
// Plain C++, so that the rule is tested on any machine.
#pragma once

#include <chrono>

#include "bluetooth/deadline.h"
#include "bluetooth/status.h"

namespace vexlo::macos {

inline constexpr std::chrono::milliseconds kOpenRetryPause{300};
inline constexpr std::chrono::seconds kQuickOpenFailure{1};

// IOKit's kIOReturnNotReady, which the core's table does not name.
inline constexpr IOReturn kStatusNotReady = static_cast<IOReturn>(0xe00002d8u);

struct OpenAttempt {
  // What openRFCOMMChannelSync:withChannelID:delegate: returned.
  IOReturn status = kStatusSuccess;
  // Whether it handed back a channel, and whether that channel is open.
  bool channel = false;
  bool open = false;
  // How long the call took.
  SteadyDuration took{};
  // 1 for the first open, 2 for the retry.
  int number = 1;
};

// Whether the open failed: a non-zero status, or success without an open
// channel.
bool openFailed(const OpenAttempt& attempt);

// Whether to open once more after this attempt.
bool retryChannelOpen(const OpenAttempt& attempt);

}  // namespace vexlo::macos
