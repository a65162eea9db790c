// One IOBluetoothRFCOMMChannel as the core sees it. Included by .mm files only.
#pragma once

#include "bluetooth/macos/frameworks.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "bluetooth/macos/objc_handle.h"
#include "bluetooth/macos/write_completion.h"

namespace vexlo::macos {

class MacosRfcommChannel : public RfcommChannel {
 public:
  explicit MacosRfcommChannel(IOBluetoothRFCOMMChannel* channel) : channel_(channel) {}
  // Takes the channel's delegate away before the reference goes, so the
  // framework never calls a bridge that is being released. Closes nothing:
  // the core closes what the run opened.
  ~MacosRfcommChannel() override;
  MacosRfcommChannel(const MacosRfcommChannel&) = delete;
  MacosRfcommChannel& operator=(const MacosRfcommChannel&) = delete;

  bool isOpen() override;
  std::uint16_t getMTU() override;
  // One chunk with -writeAsync:length:refcon:, then its completion awaited
  // in run-loop slices for at most kWriteProgressBound (write_completion.h):
  // 0 once the framework has taken the chunk, its status when it failed,
  // kStatusNotOpen when the channel closed without a completion,
  // kStatusTimeout when the bound passed.
  IOReturn writeSync(const void* data, std::uint16_t length) override;
  void closeChannel() override;

  // From the channel's delegate: rfcommChannelWriteComplete:refcon:status:
  // and rfcommChannelClosed:.
  void writeComplete(void* refcon, IOReturn status);
  void closed();

 private:
  ObjcHandle<IOBluetoothRFCOMMChannel*> channel_;
  WriteCompletion write_;
  // The chunk being written: the framework may read it after the call has
  // returned, so it is the channel's copy, not the caller's buffer.
  std::unique_ptr<std::vector<std::uint8_t>> chunk_;
  // Chunks whose wait ended without a completion: the framework may still
  // read them, so they are kept until the channel goes, at the run's end.
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> abandoned_;
};

}  // namespace vexlo::macos
