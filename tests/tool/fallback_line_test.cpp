// The fallback line for real: every allocation fails from some moment of a
// run on, and the tool still writes its one line, byte for byte, to its
// standard output (a file here, in place of descriptor 1).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/run_command.h"
#include "fake_platform.h"
#include "output/envelope.h"

namespace {

// While set, every allocation through operator new fails.
std::atomic<bool> gAllocationsFail{false};

}  // namespace

// malloc and free behind the replaced operators, which GCC takes for a
// mismatch once they are inlined into the same unit.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  if (gAllocationsFail.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace vexlo {
namespace {

constexpr const char* kExpected = "{\"ok\":false,\"error\":\"JSON\"}\n";

// What `body` writes on descriptor 1; allocations work again afterwards.
template <class Body>
std::string standardOutputOf(Body body) {
  std::fflush(stdout);
  std::string path = testing::TempDir() + "vexlo-fallback-XXXXXX";
  const int file = ::mkstemp(path.data());
  if (file < 0) throw std::runtime_error("no temporary file");
  ::unlink(path.c_str());
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(file, STDOUT_FILENO);
  body();
  gAllocationsFail = false;
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::string written;
  char buffer[256];
  ::lseek(file, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;) written.append(buffer, static_cast<std::size_t>(n));
  ::close(file);
  return written;
}

struct FallbackCase {
  const char* what;
  std::vector<std::string> args;
  const char* failFrom;  // the platform call after which every allocation fails
};

TEST(FallbackLine, AFailedAllocationAnywhereInARunStillEndsInTheOneLine) {
  const FallbackCase cases[] = {
      {"print, while writing the data", {"print", "00:11:22:AA:BB:CC", "FILE"}, "writeSync"},
      {"print, as the channel opens", {"print", "00:11:22:AA:BB:CC", "FILE"}, "openRFCOMMChannelSync"},
      {"print, as the address is looked up", {"print", "00:11:22:AA:BB:CC", "FILE"}, "deviceWithAddressString"},
      {"print, while the result is built", {"print", "00:11:22:AA:BB:CC", "FILE"}, "addressString"},
      {"auth", {"auth"}, "authorization"},
  };
  for (const FallbackCase& c : cases) {
    fake::FakePlatform platform;
    const std::string failFrom = c.failFrom;
    platform.onCall = [&](const std::string& op) {
      if (op == failFrom) gAllocationsFail = true;
    };
    // The print file: a temporary one with bytes in it.
    std::vector<std::string> args = c.args;
    std::string file = testing::TempDir() + "vexlo-receipt-XXXXXX";
    const int fd = ::mkstemp(file.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "receipt", 7), 7);
    ::close(fd);
    if (args.size() >= 3) args[2] = file;
    const std::string written = standardOutputOf([&] { runCommand(platform, args); });
    ::unlink(file.c_str());
    EXPECT_EQ(written, kExpected) << c.what;
    EXPECT_NE(std::find(platform.log.begin(), platform.log.end(), failFrom), platform.log.end()) << c.what;
  }
}

TEST(FallbackLine, TheWritersOwnFailureWritesTheSameLine) {
  const Result result{{"ok", true}, {"name", std::string(100, 'x')}};
  const std::string written = standardOutputOf([&] {
    gAllocationsFail = true;
    writeResultLine(result);
  });
  EXPECT_EQ(written, kExpected);
  // and with memory, the same result is its own line
  EXPECT_EQ(standardOutputOf([&] { writeResultLine(result); }),
            "{\"name\":\"" + std::string(100, 'x') + "\",\"ok\":true}\n");
}

}  // namespace
}  // namespace vexlo
