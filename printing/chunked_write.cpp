/*
 * Sends a buffer through the caller's write function piece by piece, stopping at the first failure
 * or stop signal. With size 10 and chunk 4 the pieces are 4, 4 and 2 bytes; a chunk of 0 would
 * never advance offset.
 */
#include "printing/chunked_write.h"

#include <algorithm>

#include "printing/failure_detail.h"
#include "printing/stopped_by.h"

namespace vexlo {

std::optional<std::string> writeInChunks(Platform& platform, const std::uint8_t* data, std::size_t size,
                                         std::size_t chunk, std::string_view operation, const ChunkWriter& write) {
  const auto at = [size](std::size_t offset) { return " at " + std::to_string(offset) + "/" + std::to_string(size); };
  for (std::size_t offset = 0; offset < size;) {
    if (const auto stop = stopSignalCame()) return stoppedBy(operation, *stop) + at(offset);
    const std::size_t length = std::min(size - offset, chunk);
    const IOReturn status = write(data + offset, length);
    if (status != kStatusSuccess) {
      // A signal that came during the failed write is reported in place of the status.
      if (const auto stop = stopSignalCame()) return stoppedBy(operation, *stop) + at(offset);
      return std::string(operation) + " " + failedStatus(platform, status) + at(offset);
    }
    offset += length;
  }
  return std::nullopt;
}

}  // namespace vexlo
