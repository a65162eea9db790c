// The process layer on Windows.
//
// Windows hands a program its command line as UTF-16; the narrow argv the C
// runtime offers has been through the ANSI code page, where Korean and
// other text outside it is already lost. Standard output is written with
// WriteFile, below the C runtime, whose text mode would turn the final "\n"
// into "\r\n"; the stream is switched to binary mode as well, so that
// nothing else that writes there can add a "\r" either. The print file is
// opened by its UTF-16 path for the same reason as the command line.
#include "os/process.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>
#include <string>

#include "os/windows/wide_text.h"

namespace vexlo::os {

void prepareProcess() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // Only for a stream that has a descriptor: a process started without
  // standard output has none, and _setmode would be handed an invalid one.
  if (const int fd = _fileno(stdout); fd >= 0) _setmode(fd, _O_BINARY);
  // No SIGPIPE here: a write to a pipe whose reader has gone fails with
  // ERROR_NO_DATA, and the run still ends normally.
}

std::vector<std::string> commandLineArguments(int /*argc*/, char** /*argv*/) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  // The first element is the program path.
  for (int i = 1; i < count; ++i) args.push_back(utf8FromWide(wide[i]));
  ::LocalFree(wide);
  return args;
}

bool writeStandardOutput(std::string_view bytes) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (::WriteFile(out, bytes.data(), chunk, &written, nullptr) == FALSE || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

bool writeStandardOutputLine(std::string_view line) {
  // One WriteFile for the line and its end; without the memory to join
  // them, two.
  std::string whole;
  try {
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
  } catch (const std::bad_alloc&) {
    return writeStandardOutput(line) && writeStandardOutput("\n");
  }
  return writeStandardOutput(whole);
}

int openForReading(const std::string& path) {
  const std::wstring wide = wideFromUtf8(path);
  if (wide.empty()) return -1;
  // Binary: the print file's bytes go to the printer exactly as they are.
  return ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int createForWriting(const std::string& path) {
  const std::wstring wide = wideFromUtf8(path);
  if (wide.empty()) return -1;
  return ::_wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

std::optional<std::uint64_t> knownSize(int fd) {
  struct _stat64 info {};
  if (::_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFREG) == 0 || info.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

ReadResult readSome(int fd, std::uint8_t* into, std::size_t most, std::chrono::steady_clock::time_point deadline) {
  // A pipe cannot be polled with a time limit here; how much it holds can be
  // asked, so an empty one is looked at again every few milliseconds until
  // the deadline. A pipe whose writer has gone fails the question, and the
  // read below then reports its end. Files and devices are read at once.
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  std::size_t ready = most;
  if (handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_PIPE) {
    for (;;) {
      if (std::chrono::steady_clock::now() >= deadline) return {ReadResult::Kind::kTimedOut};
      DWORD available = 0;
      if (::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) == FALSE) break;
      if (available > 0) {
        ready = std::min<std::size_t>(most, available);
        break;
      }
      ::Sleep(10);
    }
  }
  // The C runtime counts in unsigned int.
  const int got = ::_read(fd, into, static_cast<unsigned int>(std::min<std::size_t>(ready, INT_MAX)));
  if (got > 0) return {ReadResult::Kind::kData, static_cast<std::size_t>(got)};
  if (got == 0) return {ReadResult::Kind::kEnd};
  return {ReadResult::Kind::kError};
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const int written = ::_write(fd, bytes.data(), static_cast<unsigned int>(std::min<std::size_t>(bytes.size(), INT_MAX)));
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace vexlo::os
