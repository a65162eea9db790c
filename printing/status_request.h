// After the print data: ask the printer for its status and wait for the
// answer. The one place that knows the request's bytes and the waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "bluetooth/platform.h"
#include "printing/channel_delegate.h"

namespace vexlo {

// The ESC/POS real-time status request: DLE EOT 1, printer status.
inline constexpr std::uint8_t kStatusRequest[] = {0x10, 0x04, 0x01};
// The shortest wait for the answer, whatever the caller asked for.
inline constexpr std::chrono::milliseconds kMinStatusWait{200};
// When no byte came: how long the printer may still take to close the
// channel, so that the tool does not close it under a printer that is
// finishing on its own.
inline constexpr std::chrono::milliseconds kClosingWait{800};

// The most run-loop slices that take in what the printer sent before the
// request: a printer that never stops talking cannot hold the run here.
inline constexpr int kAlreadySentSlices = 16;

// Takes in what the printer has sent so far, with slices that do not wait,
// until one brings no new byte, the channel closes, or kAlreadySentSlices
// have run. Such a byte (XON at link-up from a printer set to XON/XOFF) often
// reaches the tool only in a later slice, so it must be taken in before the
// request is written. Returns how many bytes the delegate holds then.
std::size_t takeInAlreadySent(Platform& platform, const ChannelDelegate& delegate);

// Takes in and sets aside what the printer already sent, writes the request
// on the open channel and waits up to max(statusWaitMs, kMinStatusWait)
// for a first byte after it or the channel's close; then, when no byte came,
// up to kClosingWait more for the close. The answer is the first byte
// received after the bytes set aside; nothing when the request could not be
// written (the status wait is skipped then). A stop signal ends either wait
// at once; one that came before the request leaves it unwritten.
std::optional<std::uint8_t> requestStatus(Platform& platform, RfcommChannel& channel,
                                          const ChannelDelegate& delegate, std::int64_t statusWaitMs);

// The same over any link: writeRequest writes kStatusRequest and returns
// its status; incoming holds what the printer sent and whether the link
// closed (an LE print feeds its notifications and its disconnect into one).
std::optional<std::uint8_t> requestStatus(Platform& platform, const std::function<IOReturn()>& writeRequest,
                                          const ChannelDelegate& incoming, std::int64_t statusWaitMs);

}  // namespace vexlo
