#include "printing/print_file.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "os/process.h"
#include "os/unique_fd.h"

namespace vexlo {
namespace {

using Clock = std::chrono::steady_clock;

// Blocks of a stream, for sizes that nobody knows before the end: small at
// first (a receipt through a pipe fits the first), then larger, so that a
// long stream is read in few blocks and none is ever copied until the end.
constexpr std::size_t kFirstBlock = 64 * 1024;
constexpr std::size_t kLargestBlock = 64 * 1024 * 1024;

// Fills buffer on from `filled` bytes; the count it then holds, or nothing on
// an error or a passed deadline. Fewer than the buffer's size means the file
// ended.
std::optional<std::size_t> fill(int fd, PrintData& buffer, std::size_t filled, Clock::time_point deadline) {
  while (filled < buffer.size()) {
    const os::ReadResult read = os::readSome(fd, buffer.data() + filled, buffer.size() - filled, deadline);
    if (read.kind == os::ReadResult::Kind::kEnd) break;
    if (read.kind != os::ReadResult::Kind::kData) return std::nullopt;
    filled += read.bytes;
  }
  return filled;
}

// Reads on to the end of a stream, after the `head` bytes and the `more`
// bytes already read, within the bounds. The blocks are joined into one
// buffer at the end.
std::optional<PrintData> readStream(int fd, PrintData head, std::span<const std::uint8_t> more,
                                    Clock::time_point deadline) {
  std::vector<PrintData> blocks;
  std::uint64_t total = head.size();
  std::size_t next = kFirstBlock;
  for (;;) {
    std::optional<PrintData> block = PrintData::allocate(next);
    if (!block) return std::nullopt;
    std::copy(more.begin(), more.end(), block->data());
    const std::optional<std::size_t> filled = fill(fd, *block, more.size(), deadline);
    more = {};
    if (!filled) return std::nullopt;
    total += *filled;
    if (total > kPrintFileSizeBound) return std::nullopt;
    block->shrink(*filled);
    const bool ended = *filled < next;
    if (!block->empty()) blocks.push_back(std::move(*block));
    if (ended) break;
    next = std::min(next * 2, kLargestBlock);
  }
  if (blocks.empty()) return head;
  if (head.empty() && blocks.size() == 1) return std::move(blocks.front());
  std::optional<PrintData> whole = PrintData::allocate(static_cast<std::size_t>(total));
  if (!whole) return std::nullopt;
  std::uint8_t* at = whole->data();
  if (!head.empty()) at = std::copy_n(head.data(), head.size(), at);
  for (const PrintData& block : blocks) at = std::copy_n(block.data(), block.size(), at);
  return whole;
}

}  // namespace

std::optional<PrintData> readWholeFile(const std::string& path) {
  const Clock::time_point deadline = Clock::now() + kPrintFileReadTime;
  const os::UniqueFd file(os::openForReading(path));
  if (!file.valid()) return std::nullopt;

  const std::optional<std::uint64_t> size = os::knownSize(file.get());
  if (!size || *size == 0) return readStream(file.get(), PrintData(), {}, deadline);
  if (*size > kPrintFileSizeBound) return std::nullopt;
  // Sized once from the file, so that a large file is held exactly once and
  // never copied.
  std::optional<PrintData> data = PrintData::allocate(static_cast<std::size_t>(*size));
  if (!data) return std::nullopt;
  const std::optional<std::size_t> filled = fill(file.get(), *data, 0, deadline);
  if (!filled) return std::nullopt;
  if (*filled < data->size()) {
    // It shrank while it was read: what there was is the file.
    data->shrink(*filled);
    return data;
  }
  // It may have grown while it was read. A small read tells, without a
  // block taken for it; what follows is read as a stream, under the same
  // bounds.
  std::array<std::uint8_t, 4096> probe;
  const os::ReadResult more = os::readSome(file.get(), probe.data(), probe.size(), deadline);
  if (more.kind == os::ReadResult::Kind::kEnd) return data;
  if (more.kind != os::ReadResult::Kind::kData) return std::nullopt;
  return readStream(file.get(), std::move(*data), std::span(probe.data(), more.bytes), deadline);
}

}  // namespace vexlo
