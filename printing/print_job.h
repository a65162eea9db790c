// The second half of `print`, in its phases: connect (the baseband link),
// channel (settle its number, open it), write (the file in MTU-sized
// chunks), status (ask for the printer's status, wait for it), close (what
// the run opened), then the report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/platform.h"
#include "output/result.h"
#include "printing/print_data.h"
#include "printing/print_options.h"

namespace vexlo {

// What the preflight hands over. Members are filled in this order.
struct PrintJob {
  Platform& platform;
  Device& device;
  const SdpUuid* sppUUID;
  std::string name;      // read once, reused by every result
  std::string permission;  // the permission's name as the preflight read it
  PrintOptions options;
  PrintData data;
  SteadyTime runStart;   // taken just before the pairing check
};

inline constexpr std::int64_t kLargestChannelId = 255;

// The print's failure for a permission that refuses it ("denied",
// "restricted"), with the permission's name in "authorization".
Result permissionDenied(const std::string& permission);

// On a first use the system may ask the person while the run waits (the
// permission dialog): a print that began with the permission undecided and
// failed reads it again, and a refusal given meanwhile is the failure.
std::optional<Result> refusedMeanwhile(Platform& platform, const std::string& permissionAtStart);

// The print result or the failure that stopped it. Every path closes what
// the run opened, the channel before the connection, before its result's
// last timing is taken.
Result runPrintJob(PrintJob& job);

}  // namespace vexlo
