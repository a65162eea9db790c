#include "bluetooth/macos/rfcomm_channel_mac.h"

namespace vexlo::mac {

RfcommChannelMac::~RfcommChannelMac() { [channel_.get() setDelegate:nil]; }

bool RfcommChannelMac::isOpen() { return [channel_.get() isOpen] != NO; }

std::uint16_t RfcommChannelMac::getMTU() { return [channel_.get() getMTU]; }

IOReturn RfcommChannelMac::writeSync(const void* data, std::uint16_t length) {
  // The framework only reads the buffer, but its parameter is not const.
  return [channel_.get() writeSync:const_cast<void*>(data) length:length];
}

// The framework's status is dropped: the core closes on its way out and has
// nothing left to do with a failure here.
void RfcommChannelMac::closeChannel() { (void)[channel_.get() closeChannel]; }

}  // namespace vexlo::mac
