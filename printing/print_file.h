// Reading the print file whole, before any device is contacted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "printing/print_data.h"

namespace vexlo {

// The file's whole contents, or nothing when it cannot be opened or read
// (a missing file, no permission, a directory).
std::optional<PrintData> readWholeFile(const std::string& path);

}  // namespace vexlo
