// Reading the print file whole, before any device is contacted.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "os/process.h"
#include "printing/print_data.h"

namespace vexlo {

// The most a print file may hold, far above any receipt: a larger file, or a
// stream that goes on beyond it (/dev/zero), is refused before it can take
// the memory the process may use. A file or stream of exactly this size is
// read.
inline constexpr std::uint64_t kPrintFileSizeBound = std::uint64_t{1} << 30;
// The longest the whole read may take: a pipe whose writer never finishes,
// or a filesystem that delivers slowly, must not hold the run.
inline constexpr std::chrono::seconds kPrintFileReadTime{5};
// The most one read asks for, so that the time is looked at between reads
// of a large regular file too. One read that the kernel holds (a stalled
// network mount) is beyond the tool's reach: the time is looked at again
// when it returns.
inline constexpr std::size_t kPrintFileLargestRead = std::size_t{16} << 20;

// What the read uses of the system: the process layer's reads and the
// steady clock. A test stands in for it, to make a slow or changing file on
// a clock it controls.
class PrintFileSource {
 public:
  virtual ~PrintFileSource() = default;
  virtual std::chrono::steady_clock::time_point now();
  virtual std::optional<std::uint64_t> knownSize(int fd);
  virtual os::ReadResult readSome(int fd, std::uint8_t* into, std::size_t most,
                                  std::chrono::steady_clock::time_point deadline);
};

// The file's whole contents, or nothing when it cannot be opened or read (a
// missing file, no permission, a directory), is larger than
// kPrintFileSizeBound, does not end within kPrintFileReadTime, needs more
// memory than the process can get, or is a regular file that changed while
// it was read: one that ended short of the size it had at the start, went
// on beyond it, or has another size at the end. A file that is being
// written is not printed in part.
std::optional<PrintData> readWholeFile(const std::string& path);
std::optional<PrintData> readWholeFile(const std::string& path, PrintFileSource& source);

}  // namespace vexlo
