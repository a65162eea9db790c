// How every run ends: one JSON line on standard output, exit status 0.
#pragma once

#include <cstdint>
#include <string>

#include "app/result.h"
#include "bluetooth/platform.h"

namespace vexlo {

// Written instead of a result that cannot be serialised; its keys are in this
// order on purpose and it has no "detail".
inline constexpr std::string_view kFallbackLine = R"({"ok":false,"error":"JSON"})";

// Writes the result as one line and ends the process with status 0.
[[noreturn]] void emit(const Result& result);

// Writes a failure: "ok" false, "error", "detail", then the extras, which win
// over those three. Ends the process with status 0.
[[noreturn]] void fail(const std::string& error, const std::string& detail, const Result& extras = {});

}  // namespace vexlo
