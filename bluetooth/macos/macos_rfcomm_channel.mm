#include "bluetooth/macos/macos_rfcomm_channel.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "bluetooth/macos/run_loop.h"
#include "os/process.h"

namespace vexlo::macos {
namespace {

// How often the wait looks at the channel between callbacks.
constexpr std::chrono::milliseconds kWaitSlice{50};

}  // namespace

MacosRfcommChannel::~MacosRfcommChannel() { [channel_.get() setDelegate:nil]; }

bool MacosRfcommChannel::isOpen() { return [channel_.get() isOpen] != NO; }

std::uint16_t MacosRfcommChannel::getMTU() { return [channel_.get() getMTU]; }

IOReturn MacosRfcommChannel::writeSync(const void* data, std::uint16_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  chunk_ = std::make_unique<std::vector<std::uint8_t>>(bytes, bytes + length);
  // Set up before the call: the completion may come from inside it.
  const std::uintptr_t refcon = write_.begin(steadyNow());
  // The refcon is the chunk's number carried as a pointer; it is only ever
  // compared, never followed.
  const IOReturn handed = [channel_.get() writeAsync:chunk_->data()
                                              length:length
                                              refcon:reinterpret_cast<void*>(refcon)];
  if (handed != kIOReturnSuccess) {
    // None of the data was taken: nothing will read the chunk.
    write_.end();
    return handed;
  }
  std::optional<IOReturn> outcome;
  for (SteadyTime now = steadyNow(); !(outcome = write_.outcome(now)); now = steadyNow()) {
    if (!isOpen()) write_.closed(now);
    if ((outcome = write_.outcome(now))) break;
    // A stop signal ends the wait for the completion (it cannot wake the
    // run loop; the slices are short).
    if (os::stopSignal() != os::StopSignal::kNone) {
      outcome = kStatusAborted;
      break;
    }
    runLoopSlice(std::min(write_.deadline(), now + kWaitSlice));
  }
  write_.end();
  // Without its completion the framework may still be reading the chunk.
  if (*outcome == kStatusTimeout || *outcome == kStatusNotOpen || *outcome == kStatusAborted) {
    abandoned_.push_back(std::move(chunk_));
  }
  return *outcome;
}

// The framework's status is dropped: the core closes on its way out and has
// nothing left to do with a failure here.
void MacosRfcommChannel::closeChannel() { (void)[channel_.get() closeChannel]; }

void MacosRfcommChannel::writeComplete(void* refcon, IOReturn status) {
  write_.completed(reinterpret_cast<std::uintptr_t>(refcon), status);
}

void MacosRfcommChannel::closed() { write_.closed(steadyNow()); }

}  // namespace vexlo::macos
