#include "bluetooth/macos/macos_rfcomm_channel.h"

namespace vexlo::macos {

MacosRfcommChannel::~MacosRfcommChannel() { [channel_.get() setDelegate:nil]; }

bool MacosRfcommChannel::isOpen() { return [channel_.get() isOpen] != NO; }

std::uint16_t MacosRfcommChannel::getMTU() { return [channel_.get() getMTU]; }

IOReturn MacosRfcommChannel::writeSync(const void* data, std::uint16_t length) {
  // The framework only reads the buffer, but its parameter is not const.
  return [channel_.get() writeSync:const_cast<void*>(data) length:length];
}

// The framework's status is dropped: the core closes on its way out and has
// nothing left to do with a failure here.
void MacosRfcommChannel::closeChannel() { (void)[channel_.get() closeChannel]; }

}  // namespace vexlo::macos
