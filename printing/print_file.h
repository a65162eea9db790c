// Reading the print file whole, before any device is contacted.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "printing/print_data.h"

namespace vexlo {

// The most a print file may hold, far above any receipt: a larger file, or a
// stream that goes on beyond it (/dev/zero, a file that keeps growing), is
// refused before it can take the memory the process may use.
inline constexpr std::uint64_t kPrintFileSizeBound = std::uint64_t{1} << 30;
// The longest the whole read may take: a pipe whose writer never finishes
// must not hold the run.
inline constexpr std::chrono::seconds kPrintFileReadTime{5};

// The file's whole contents, or nothing when it cannot be opened or read (a
// missing file, no permission, a directory), is larger than
// kPrintFileSizeBound, does not end within kPrintFileReadTime, or needs more
// memory than the process can get.
std::optional<PrintData> readWholeFile(const std::string& path);

}  // namespace vexlo
