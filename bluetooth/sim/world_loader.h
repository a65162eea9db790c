// World files: JSON text to a WorldDescription, refusing anything the format
// does not allow (docs/world.md).
#pragma once

#include <string>
#include <string_view>

#include "bluetooth/sim/world_description.h"

namespace vexlo::sim {

// The world a JSON text describes. Throws WorldError with what is wrong and
// where (bad JSON, a value of the wrong type or range, an unknown field).
WorldDescription parseWorld(std::string_view text);

// The world in the file at path. Throws WorldError whose message names the
// file, also when the file cannot be read.
WorldDescription readWorldFile(const std::string& path);

}  // namespace vexlo::sim
