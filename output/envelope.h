// How every run ends: one JSON line on standard output, exit status 0. The
// commands return their result; the entry point writes it here, once.
#pragma once

#include <string>
#include <string_view>

#include "output/result.h"

namespace vexlo {

// Written instead of a result that cannot be serialised; its keys are in this
// order on purpose and it has no "detail".
inline constexpr std::string_view kFallbackLine = R"({"ok":false,"error":"JSON"})";

// Writes the result as the run's one line.
void writeResultLine(const Result& result);

// A failure's result: "ok" false, "error" and "detail", then every member of
// extras, which wins over those three.
Result failureResult(const std::string& error, const std::string& detail, const Result& extras = {});

}  // namespace vexlo
