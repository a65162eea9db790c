#include "output/envelope.h"

#include <exception>

#include "os/process.h"
#include "output/json_writer.h"

namespace vexlo {

void writeResultLine(const Result& result) {
  std::string text;
  try {
    text = toJson(result);
  } catch (const std::exception&) {
    text = kFallbackLine;
  }
  os::writeStandardOutputLine(text);
}

Result failureResult(const std::string& error, const std::string& detail, const Result& extras) {
  Result result{{"ok", false}, {"error", error}, {"detail", detail}};
  for (const auto& [key, value] : extras.members()) result.set(key, value);
  return result;
}

}  // namespace vexlo
