/*
 * Copies each block that arrives onto the end of one buffer, skipping null or empty ones, and
 * records the close as a flag.
 */
#include "printing/channel_delegate.h"

namespace vexlo {

void ChannelDelegate::rfcommChannelData(RfcommChannel* /*channel*/, const void* data, std::size_t length) {
  if (data == nullptr || length == 0) return;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  received_.insert(received_.end(), bytes, bytes + length);
}

void ChannelDelegate::rfcommChannelClosed(RfcommChannel* /*channel*/) { closed_ = true; }

}  // namespace vexlo
