// How every run ends: one JSON line on standard output, exit status 0. The
// commands return their result; the entry point writes it here, once.
#pragma once

#include <string>
#include <string_view>

#include "output/result.h"

namespace vexlo {

// Written instead of a result that cannot be serialised, and when a run
// fails in a way no result can say (memory ran out, an exception escaped
// the command); its keys are in this order on purpose and it has no
// "detail".
inline constexpr std::string_view kFallbackLine = R"({"ok":false,"error":"JSON"})";

// Writes the result as the run's one line; kFallbackLine when the result
// cannot be serialised.
void writeResultLine(const Result& result) noexcept;

// Writes kFallbackLine and its newline from storage the program holds from
// the start: nothing is allocated on the way, so it works when nothing else
// can.
void writeFallbackLine() noexcept;

// A failure's result: "ok" false, "error" and "detail", then every member of
// extras, which wins over those three.
Result failureResult(const std::string& error, const std::string& detail, const Result& extras = {});

}  // namespace vexlo
