// `print --transport le` after the preflight, in its phases: find the device
// (the stack's, or by a scan of at most kFindTime), connect (with its
// services) within kLeConnectTime, settle the printer service and turn its
// answers on, write the file in chunks of min(ATT MTU - 3, 512) bytes, ask
// for the status as over RFCOMM, close what the run opened, report.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "bluetooth/platform.h"
#include "output/result.h"
#include "printing/print_data.h"
#include "printing/print_options.h"

namespace vexlo {

inline constexpr std::chrono::seconds kFindTime{5};
inline constexpr std::chrono::seconds kLeConnectTime{10};
// Turning notifications on, and each write request's confirmation.
inline constexpr std::chrono::seconds kLeStepTime{10};
inline constexpr std::size_t kLargestChunk = 512;
// The ATT MTU every LE link starts with, and the least a stack may report.
inline constexpr std::uint16_t kDefaultAttMtu = 23;

struct LePrintJob {
  Platform& platform;
  LeCentral& central;
  std::string address;     // in the results' form: upper case with colons
  std::string permission;  // as the preflight read it
  PrintOptions options;    // writeType checked: empty, "request" or "command"
  PrintData data;
  SteadyTime runStart;
};

Result runLePrintJob(LePrintJob& job);

}  // namespace vexlo
