// Reading the RFCOMM channel out of a device's SDP records, bringing the
// records up to date with a query when they yield none, and choosing the
// channel to print on.
#pragma once

#include <chrono>
#include <cstdint>

#include "bluetooth/platform.h"

namespace vexlo {

// Completion target of one SDP query: notes that the query has ended,
// whatever its status.
class SDPWaiter : public SdpQueryTarget {
 public:
  void sdpQueryComplete(Device* device, IOReturn status) override;
  bool done() const { return done_; }

 private:
  bool done_ = false;
};

inline constexpr std::chrono::seconds kSdpWait{8};
inline constexpr std::int64_t kFallbackChannel = 1;

// The channel of the Serial Port Profile record, 0 when there is none.
std::int64_t sppChannel(Device& device, const SdpUuid* sppUUID);

// The channel of the first record in the device's order whose lookup
// succeeds (even with 0), 0 when none does or the list holds a non-record.
std::int64_t anyRfcommChannel(Device& device);

// Makes an SDP query, and waits up to 8 s for it, only when neither lookup
// finds a channel in the records the device holds already. No query is
// started once a stop signal came, and one under way is waited for no
// longer. true when the records did not already hold a channel (a query
// was needed).
bool ensureServices(Platform& platform, Device& device, const SdpUuid* sppUUID);

// The Serial Port Profile channel, else the first RFCOMM channel of any
// record, else 1. Never 0.
std::int64_t printChannel(Device& device, const SdpUuid* sppUUID);

}  // namespace vexlo
