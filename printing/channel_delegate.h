// Collects what the printer sends on the RFCOMM channel and notes its close.
#pragma once

#include <cstdint>
#include <vector>

#include "bluetooth/platform.h"

namespace vexlo {

class ChannelDelegate : public RfcommChannelDelegate {
 public:
  void rfcommChannelData(RfcommChannel* channel, const void* data, std::size_t length) override;
  void rfcommChannelClosed(RfcommChannel* channel) override;

  // Every byte received since the channel opened, in arrival order; bytes
  // that come after the close are kept too.
  const std::vector<std::uint8_t>& received() const { return received_; }
  bool closed() const { return closed_; }

 private:
  std::vector<std::uint8_t> received_;
  bool closed_ = false;
};

}  // namespace vexlo
