#include "os/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace vexlo::os {
namespace {

// A standard descriptor that the parent closed. Opened on the null device
// (the lowest free number is the one that was closed, as the ones below it
// are open by then); where there is no null device, the read end of a pipe
// whose write end is closed holds the number just as well: reads see an
// end, writes fail.
void openIfClosed(int fd) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  const int opened = ::open("/dev/null", O_RDWR);
  if (opened == fd) return;
  if (opened >= 0) {
    ::close(opened);
    return;
  }
  int ends[2];
  if (::pipe(ends) != 0) return;
  ::close(ends[1]);
  if (ends[0] != fd) ::close(ends[0]);
}

// Milliseconds for poll() until deadline: at least 0, rounded up so that a
// wait never ends just before its deadline.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 60'000 ? 60'000 : static_cast<int>(left.count());
}

}  // namespace

void prepareProcess() {
  // In this order, so that each open takes the number that is missing.
  openIfClosed(STDIN_FILENO);
  openIfClosed(STDOUT_FILENO);
  openIfClosed(STDERR_FILENO);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool writeStandardOutput(std::string_view bytes) { return writeAll(STDOUT_FILENO, bytes); }

bool writeStandardOutputLine(std::string_view line) {
  static const char kNewline = '\n';
  iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {const_cast<char*>(&kNewline), 1}};
  ssize_t written = -1;
  for (;;) {
    written = ::writev(STDOUT_FILENO, parts, 2);
    if (written > 0) break;
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // As in writeAll(): a non-blocking descriptor whose reader is behind.
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      if (::poll(&out, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  const auto done = static_cast<std::size_t>(written);
  if (done > line.size()) return true;
  return writeAll(STDOUT_FILENO, line.substr(done)) && writeAll(STDOUT_FILENO, "\n");
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor the parent made non-blocking (standard output) and
      // whose reader is behind. Its flags belong to the parent too, so they
      // stay as they are; the wait ends when the reader takes more or goes
      // away (POLLERR, and the next write fails).
      pollfd out{fd, POLLOUT, 0};
      if (::poll(&out, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

int openForReading(const std::string& path) {
  // Non-blocking, so that a FIFO without a writer cannot hold the open; the
  // descriptor stays so, and readSome() does the waiting with a deadline.
  // The flag belongs to this open alone, even for /dev/stdin on a pipe.
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

int createForWriting(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

std::optional<std::uint64_t> knownSize(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

ReadResult readSome(int fd, std::uint8_t* into, std::size_t most, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) return {ReadResult::Kind::kTimedOut};
    const ssize_t got = ::read(fd, into, most);
    if (got > 0) return {ReadResult::Kind::kData, static_cast<std::size_t>(got)};
    if (got == 0) return {ReadResult::Kind::kEnd};
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return {ReadResult::Kind::kError};
    // A stop signal ends the wait as its deadline would.
    if (stopSignal() != StopSignal::kNone) return {ReadResult::Kind::kTimedOut};
    pollfd in[2] = {{fd, POLLIN, 0}, {stopSignalDescriptor(), POLLIN, 0}};
    if (::poll(in, in[1].fd >= 0 ? 2 : 1, millisecondsUntil(deadline)) < 0 && errno != EINTR) {
      return {ReadResult::Kind::kError};
    }
  }
}

}  // namespace vexlo::os
