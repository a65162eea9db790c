// After the print data: ask the printer for its status and wait for the
// answer. The one place that knows the request's bytes and the waits.
#pragma once

#include <cstdint>
#include <optional>

#include "bluetooth/platform.h"
#include "printing/channel_delegate.h"

namespace vexlo {

// The ESC/POS real-time status request: DLE EOT 1, printer status.
inline constexpr std::uint8_t kStatusRequest[] = {0x10, 0x04, 0x01};
// The shortest wait for the answer, whatever the caller asked for.
inline constexpr std::int64_t kMinStatusWaitMs = 200;
// When no byte came: how long the printer may still take to close the
// channel, so that the tool does not close it under a printer that is
// finishing on its own.
inline constexpr double kClosingWaitSeconds = 0.8;

// Writes the request on the open channel and waits up to max(statusWaitMs,
// kMinStatusWaitMs) for a first byte or the channel's close; then, when no
// byte came, up to kClosingWaitSeconds more for the close. The answer is the
// first byte the printer sent on the channel, whatever prompted it; nothing
// when the request could not be written (the status wait is skipped then).
std::optional<std::uint8_t> requestStatus(Platform& platform, RfcommChannel& channel,
                                          const ChannelDelegate& delegate, std::int64_t statusWaitMs);

}  // namespace vexlo
