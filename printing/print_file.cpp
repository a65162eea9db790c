#include "printing/print_file.h"

#include <algorithm>

#include "os/unique_fd.h"

namespace vexlo {
namespace {

using Clock = std::chrono::steady_clock;

// A stream's buffer, for sizes that nobody knows before the end: small at
// first (a receipt through a pipe fits it), then doubled up to steps of
// kLargestStep, so that it never holds much more than the stream; it grows
// in place, without a copy.
constexpr std::size_t kFirstBlock = 64 * 1024;
constexpr std::size_t kLargestStep = 16 * 1024 * 1024;

class SystemSource final : public PrintFileSource {};

// One read into [into, into + most), at most kPrintFileLargestRead of it,
// with the time looked at before and after: a read that returns after the
// deadline is as late as one that never returned.
os::ReadResult readBounded(PrintFileSource& source, int fd, std::uint8_t* into, std::size_t most,
                           Clock::time_point deadline) {
  if (source.now() >= deadline) return {os::ReadResult::Kind::kTimedOut};
  const os::ReadResult read = source.readSome(fd, into, std::min(most, kPrintFileLargestRead), deadline);
  if (source.now() >= deadline) return {os::ReadResult::Kind::kTimedOut};
  return read;
}

// Whether the descriptor is at its end: one byte more is asked for.
std::optional<bool> atEnd(PrintFileSource& source, int fd, Clock::time_point deadline) {
  std::uint8_t probe = 0;
  const os::ReadResult more = readBounded(source, fd, &probe, 1, deadline);
  if (more.kind == os::ReadResult::Kind::kEnd) return true;
  if (more.kind == os::ReadResult::Kind::kData) return false;
  return std::nullopt;
}

// A regular file of `size` bytes (1 or more, within the bound). Sized once
// from the file, so that a large file is held exactly once and never copied.
std::optional<PrintData> readSized(PrintFileSource& source, int fd, std::uint64_t size, Clock::time_point deadline) {
  std::optional<PrintData> data = PrintData::allocate(static_cast<std::size_t>(size));
  if (!data) return std::nullopt;
  std::size_t filled = 0;
  while (filled < data->size()) {
    const os::ReadResult read = readBounded(source, fd, data->data() + filled, data->size() - filled, deadline);
    // Ended short of its size: it shrank while it was read.
    if (read.kind != os::ReadResult::Kind::kData) return std::nullopt;
    filled += read.bytes;
  }
  // Went on beyond its size, or has another size now: it was being written.
  const std::optional<bool> ended = atEnd(source, fd, deadline);
  if (!ended || !*ended) return std::nullopt;
  if (source.knownSize(fd) != size) return std::nullopt;
  return data;
}

// A stream (or a file that says it is empty, as many in /proc do), read to
// its end within the bounds.
std::optional<PrintData> readStream(PrintFileSource& source, int fd, Clock::time_point deadline) {
  std::optional<PrintData> data = PrintData::allocate(kFirstBlock);
  if (!data) return std::nullopt;
  std::size_t filled = 0;
  for (;;) {
    if (filled == data->size()) {
      if (filled == kPrintFileSizeBound) {
        // Exactly the bound: read when it ends here.
        const std::optional<bool> ended = atEnd(source, fd, deadline);
        if (!ended || !*ended) return std::nullopt;
        break;
      }
      const std::size_t step = std::min(filled, kLargestStep);
      if (!data->grow(static_cast<std::size_t>(std::min<std::uint64_t>(filled + step, kPrintFileSizeBound)))) {
        return std::nullopt;
      }
    }
    const os::ReadResult read = readBounded(source, fd, data->data() + filled, data->size() - filled, deadline);
    if (read.kind == os::ReadResult::Kind::kEnd) break;
    if (read.kind != os::ReadResult::Kind::kData) return std::nullopt;
    filled += read.bytes;
  }
  data->shrink(filled);
  return data;
}

}  // namespace

Clock::time_point PrintFileSource::now() { return Clock::now(); }

std::optional<std::uint64_t> PrintFileSource::knownSize(int fd) { return os::knownSize(fd); }

os::ReadResult PrintFileSource::readSome(int fd, std::uint8_t* into, std::size_t most, Clock::time_point deadline) {
  return os::readSome(fd, into, most, deadline);
}

std::optional<PrintData> readWholeFile(const std::string& path) {
  SystemSource source;
  return readWholeFile(path, source);
}

std::optional<PrintData> readWholeFile(const std::string& path, PrintFileSource& source) {
  const Clock::time_point deadline = source.now() + kPrintFileReadTime;
  const os::UniqueFd file(os::openForReading(path));
  if (!file.valid()) return std::nullopt;
  const std::optional<std::uint64_t> size = source.knownSize(file.get());
  if (!size || *size == 0) return readStream(source, file.get(), deadline);
  if (*size > kPrintFileSizeBound) return std::nullopt;
  return readSized(source, file.get(), *size, deadline);
}

}  // namespace vexlo
