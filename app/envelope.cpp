#include "app/envelope.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>

#include "app/json_writer.h"

namespace vexlo {
namespace {

// Writes all bytes to standard output, straight to the file descriptor and
// not through the buffered stream. Gives up on the first error: a closed or
// broken standard output leaves nothing to report to.
bool writeOut(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

void emit(const Result& result) {
  std::string text;
  try {
    text = toJson(result);
  } catch (const std::exception&) {
    text = kFallbackLine;
  }
  if (writeOut(text)) writeOut("\n");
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
