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
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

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
  // Opened for overlapped reads, so that every read can be bounded: a slow
  // network file, a serial port or a named pipe can each keep a plain read
  // waiting without end. Not inherited (no security attributes), shared as
  // the C runtime's own open shares. Binary: the descriptor does no text
  // translation, so the bytes go to the printer exactly as they are.
  const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) ::CloseHandle(file);
  return fd;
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

namespace {

DWORD millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INFINITE - 1));
}

// One read that ends by the deadline, whatever the handle: an overlapped
// read waited on until then and cancelled after. A disk file (a network
// file among them) is read at the handle's own file position, moved on
// here, since an overlapped read does not move it; a stream has none.
ReadResult boundedRead(HANDLE handle, std::uint8_t* into, DWORD most, std::chrono::steady_clock::time_point deadline) {
  LARGE_INTEGER position{};
  const bool seekable = ::GetFileType(handle) == FILE_TYPE_DISK &&
                        ::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT) != FALSE;
  OVERLAPPED request{};
  request.Offset = position.LowPart;
  request.OffsetHigh = static_cast<DWORD>(position.HighPart);
  request.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (request.hEvent == nullptr) return {ReadResult::Kind::kError};
  DWORD got = 0;
  BOOL done = ::ReadFile(handle, into, most, &got, &request);
  DWORD error = done ? ERROR_SUCCESS : ::GetLastError();
  if (!done && error == ERROR_IO_PENDING) {
    // In slices of at most 50 ms, so that a stop signal ends the wait too.
    DWORD waited = WAIT_TIMEOUT;
    for (;;) {
      waited = ::WaitForSingleObject(request.hEvent, std::min<DWORD>(millisecondsUntil(deadline), 50));
      if (waited != WAIT_TIMEOUT || millisecondsUntil(deadline) == 0 || stopSignal() != StopSignal::kNone) break;
    }
    if (waited != WAIT_OBJECT_0) {
      // The read must be over before its buffer and event go: cancel it
      // and wait for the cancellation (or a completion that came first).
      ::CancelIoEx(handle, &request);
      ::GetOverlappedResult(handle, &request, &got, TRUE);
      ::CloseHandle(request.hEvent);
      return {ReadResult::Kind::kTimedOut};
    }
    done = ::GetOverlappedResult(handle, &request, &got, FALSE);
    error = done ? ERROR_SUCCESS : ::GetLastError();
  }
  ::CloseHandle(request.hEvent);
  if (!done) {
    // The end of a file read at its end, or of a pipe whose writer has gone.
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return {ReadResult::Kind::kEnd};
    return {ReadResult::Kind::kError};
  }
  if (got == 0) return {ReadResult::Kind::kEnd};
  if (seekable) {
    LARGE_INTEGER step{};
    step.QuadPart = got;
    ::SetFilePointerEx(handle, step, nullptr, FILE_CURRENT);
  }
  return {ReadResult::Kind::kData, static_cast<std::size_t>(got)};
}

// Whether a console's input holds a whole line (or the end of input,
// Ctrl+Z), so that a read of it returns at once: a console read waits for
// Enter and cannot be cancelled, so it is only made when it cannot wait.
bool consoleLineReady(HANDLE console) {
  DWORD events = 0;
  if (::GetNumberOfConsoleInputEvents(console, &events) == FALSE || events == 0) return false;
  std::vector<INPUT_RECORD> records(events);
  DWORD seen = 0;
  if (::PeekConsoleInputW(console, records.data(), events, &seen) == FALSE) return false;
  for (DWORD i = 0; i < seen; ++i) {
    if (records[i].EventType != KEY_EVENT || !records[i].Event.KeyEvent.bKeyDown) continue;
    const wchar_t key = records[i].Event.KeyEvent.uChar.UnicodeChar;
    if (key == L'\r' || key == 0x1a) return true;
  }
  return false;
}

}  // namespace

ReadResult readSome(int fd, std::uint8_t* into, std::size_t most, std::chrono::steady_clock::time_point deadline) {
  // Every source Windows can hand over ends its read by the deadline:
  // - a pipe cannot be waited on with a time limit, but how much it holds
  //   can be asked, so an empty one is looked at again every few
  //   milliseconds until the deadline; a writer that has gone ends it; a
  //   pipe that cannot be asked (the question fails for another reason) is
  //   read as any other handle, below;
  // - a console (CON) is read only once it holds a whole line, looked at
  //   every few milliseconds until the deadline;
  // - everything else, a disk or network file, a serial port (COM3), the
  //   null device, a pipe that cannot be asked, with one overlapped read
  //   that is cancelled at the deadline.
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return {ReadResult::Kind::kError};
  // Overlapped reads count in DWORD.
  DWORD ready = static_cast<DWORD>(std::min<std::size_t>(most, 0x40000000));
  const DWORD type = ::GetFileType(handle);
  DWORD consoleMode = 0;
  if (type == FILE_TYPE_PIPE) {
    for (;;) {
      if (std::chrono::steady_clock::now() >= deadline || stopSignal() != StopSignal::kNone) {
        return {ReadResult::Kind::kTimedOut};
      }
      DWORD available = 0;
      if (::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) == FALSE) {
        if (::GetLastError() == ERROR_BROKEN_PIPE) return {ReadResult::Kind::kEnd};
        break;
      }
      if (available > 0) {
        ready = std::min<DWORD>(ready, available);
        break;
      }
      ::Sleep(10);
    }
  } else if (type == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &consoleMode) != FALSE) {
    while (!consoleLineReady(handle)) {
      if (std::chrono::steady_clock::now() >= deadline || stopSignal() != StopSignal::kNone) {
        return {ReadResult::Kind::kTimedOut};
      }
      ::Sleep(10);
    }
    DWORD got = 0;
    if (::ReadFile(handle, into, ready, &got, nullptr) == FALSE) return {ReadResult::Kind::kError};
    if (got == 0) return {ReadResult::Kind::kEnd};
    return {ReadResult::Kind::kData, static_cast<std::size_t>(got)};
  }
  return boundedRead(handle, into, ready, deadline);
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
