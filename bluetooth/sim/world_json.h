// The JSON document of a world file, read with the checks the JSON library
// does not make: no NUL byte anywhere, no key twice in one object, and no
// nesting deeper than kDeepestNesting (a world needs five levels; a deeper
// document could only exhaust the stack of whatever walks it later).
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vexlo::sim {

inline constexpr std::size_t kDeepestNesting = 64;

// The document, or a WorldError: "not valid JSON: ..." for text that is not
// JSON or is nested too deeply, "<place>: field "<key>" appears twice".
nlohmann::json parseWorldJson(std::string_view text);

}  // namespace vexlo::sim
