// World files: JSON text to a WorldDescription, refusing anything the format
// does not allow (docs/world.md).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bluetooth/sim/world_description.h"

namespace vexlo::sim {

// The world a JSON text describes. Throws WorldError with what is wrong and
// where (bad JSON, a value of the wrong type or range, an unknown field).
WorldDescription parseWorld(std::string_view text);

// The largest world file read: 64 MiB, some five hundred times a world of
// 1000 devices. A larger file is refused before any of it is read.
inline constexpr std::uint64_t kLargestWorldFile = std::uint64_t{64} << 20;

// The world in the file at path. Throws WorldError whose message names the
// file, also when the file cannot be read or is larger than kLargestWorldFile.
WorldDescription readWorldFile(const std::string& path);

}  // namespace vexlo::sim
