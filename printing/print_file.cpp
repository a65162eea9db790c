#include "printing/print_file.h"

#include <sys/stat.h>

#include <cstddef>

#include "os/process.h"
#include "os/unique_fd.h"

namespace vexlo {

std::optional<PrintData> readWholeFile(const std::string& path) {
  const os::UniqueFd file(os::openForReading(path));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return std::nullopt;

  // Size the buffer once from the file's size, so that a large file is held
  // exactly once and never copied; a file that is not regular, or that grows
  // while it is read, still reads to its end.
  PrintData data;
  const bool sized = S_ISREG(info.st_mode) && info.st_size > 0;
  data.resize(sized ? static_cast<std::size_t>(info.st_size) : 64 * 1024);
  std::size_t filled = 0;
  for (;;) {
    if (filled == data.size()) {
      // Full: look for more before growing, so that a file of the size fstat
      // gave is never reallocated.
      std::uint8_t probe[4096];
      const std::ptrdiff_t more = os::readSome(file.get(), probe, sizeof probe);
      if (more < 0) return std::nullopt;
      if (more == 0) break;
      data.insert(data.end(), probe, probe + more);
      filled = data.size();
      data.resize(filled * 2);
      continue;
    }
    const std::ptrdiff_t got = os::readSome(file.get(), data.data() + filled, data.size() - filled);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  data.resize(filled);
  return data;
}

}  // namespace vexlo
