// Callback targets that write down what the world delivered to them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bluetooth/platform.h"
#include "bluetooth/sim/sim_platform.h"
#include "bluetooth/sim/world_loader.h"

namespace vexlo::sim {

// Every callback in arrival order: "data:0102" or "closed".
class RecordingDelegate : public RfcommChannelDelegate {
 public:
  void rfcommChannelData(RfcommChannel* /*channel*/, const void* data, std::size_t length) override {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string entry = "data:";
    for (std::size_t i = 0; i < length; ++i) {
      const auto byte = static_cast<const std::uint8_t*>(data)[i];
      entry += kDigits[byte >> 4];
      entry += kDigits[byte & 0xF];
    }
    calls.push_back(entry);
  }
  void rfcommChannelClosed(RfcommChannel* /*channel*/) override { calls.push_back("closed"); }

  std::vector<std::string> calls;
};

class RecordingQueryTarget : public SdpQueryTarget {
 public:
  void sdpQueryComplete(Device* device, IOReturn status) override { completions.push_back({device, status}); }
  struct Completion {
    Device* device;
    IOReturn status;
  };
  std::vector<Completion> completions;
};

// A world made from JSON text, without a trace.
inline std::unique_ptr<SimPlatform> worldFrom(const std::string& json) {
  return std::make_unique<SimPlatform>(parseWorld(json), Trace());
}

// Virtual milliseconds shown by a clock reading, from its origin.
inline double msSince(SteadyTime origin, SteadyTime now) {
  return std::chrono::duration<double, std::milli>(now - origin).count();
}
inline double msSince(WallTime origin, WallTime now) {
  return std::chrono::duration<double, std::milli>(now - origin).count();
}

}  // namespace vexlo::sim
