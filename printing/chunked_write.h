// The print file written in chunks, the same way over every transport: each
// chunk at most `chunk` bytes, back to back, a stop signal looked at before
// each one and after one that failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bluetooth/platform.h"

namespace vexlo {

// Writes one chunk and answers the platform's status.
using ChunkWriter = std::function<IOReturn(const std::uint8_t* bytes, std::size_t length)>;

// Nothing when every byte went; otherwise the failure's detail, which names
// the operation and how many bytes had gone: "<operation> <status> at
// <offset>/<size>", or "<operation> stopped by <signal> at <offset>/<size>".
// chunk is at least 1.
std::optional<std::string> writeInChunks(Platform& platform, const std::uint8_t* data, std::size_t size,
                                         std::size_t chunk, std::string_view operation, const ChunkWriter& write);

}  // namespace vexlo
