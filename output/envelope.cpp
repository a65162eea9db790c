#include "output/envelope.h"

#include "os/process.h"
#include "output/json_writer.h"
#include "output/result_keys.h"

namespace vexlo {
namespace {

// The fallback line with its newline, in static storage: one write, and no
// allocation between a failure and the line.
constexpr char kFallbackLineWithNewline[] = "{\"ok\":false,\"error\":\"JSON\"}\n";
static_assert(std::string_view(kFallbackLineWithNewline, sizeof kFallbackLineWithNewline - 2) == kFallbackLine);

}  // namespace

void writeFallbackLine() noexcept {
  os::writeStandardOutput(std::string_view(kFallbackLineWithNewline, sizeof kFallbackLineWithNewline - 1));
}

void writeResultLine(const Result& result) noexcept {
  std::string text;
  try {
    text = toJson(result);
  } catch (...) {
    writeFallbackLine();
    return;
  }
  os::writeStandardOutputLine(text);
}

Result failureResult(const std::string& error, const std::string& detail, const Result& extras) {
  Result result{{result_key::kOk, false}, {result_key::kError, error}, {result_key::kDetail, detail}};
  for (const auto& [key, value] : extras.members()) result.set(key, value);
  return result;
}

}  // namespace vexlo
