#include "output/envelope.h"

#include <cstdlib>
#include <exception>

#include "os/process.h"
#include "output/json_writer.h"

namespace vexlo {

void emit(const Result& result) {
  std::string text;
  try {
    text = toJson(result);
  } catch (const std::exception&) {
    text = kFallbackLine;
  }
  os::writeStandardOutputLine(text);
  std::exit(0);
}

Result failureResult(const std::string& error, const std::string& detail, const Result& extras) {
  Result result{{"ok", false}, {"error", error}, {"detail", detail}};
  for (const auto& [key, value] : extras.members()) result.set(key, value);
  return result;
}

void fail(const std::string& error, const std::string& detail, const Result& extras) {
  emit(failureResult(error, detail, extras));
}

}  // namespace vexlo
