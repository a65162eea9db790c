// The JSON document of a world file, read by the JSON library with the
// checks it does not make itself: no NUL byte anywhere, no key twice in one
// object, and no nesting deeper than kDeepestNesting (a world needs five
// levels; a deeper document could only exhaust the stack of whatever walks
// it later).
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vexlo::sim {

inline constexpr std::size_t kDeepestNesting = 64;

// The document, or a WorldError: "not valid JSON: <the library's message>"
// for text that is not JSON (a number too large for a double among it),
// "not valid JSON: a NUL byte at line L, column C", "not valid JSON: nested
// deeper than 64 levels", "<place>: field "<key>" appears twice".
nlohmann::json parseWorldJson(std::string_view text);

}  // namespace vexlo::sim
