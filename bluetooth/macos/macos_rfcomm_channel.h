// One IOBluetoothRFCOMMChannel as the core sees it. Included by .mm files only.
#pragma once

#include "bluetooth/macos/frameworks.h"

#include "bluetooth/macos/objc_handle.h"

namespace vexlo::macos {

class MacosRfcommChannel : public RfcommChannel {
 public:
  explicit MacosRfcommChannel(IOBluetoothRFCOMMChannel* channel) : channel_(channel) {}
  // Takes the channel's delegate away before the reference goes, so the
  // framework never calls a bridge that is being released.
  ~MacosRfcommChannel() override;
  MacosRfcommChannel(const MacosRfcommChannel&) = delete;
  MacosRfcommChannel& operator=(const MacosRfcommChannel&) = delete;

  bool isOpen() override;
  std::uint16_t getMTU() override;
  IOReturn writeSync(const void* data, std::uint16_t length) override;
  void closeChannel() override;

 private:
  ObjcHandle<IOBluetoothRFCOMMChannel*> channel_;
};

}  // namespace vexlo::macos
