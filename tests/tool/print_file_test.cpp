#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "os/page_buffer.h"
#include "printing/print_file.h"

namespace vexlo {
namespace {

class PrintFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("vexlo-print-file-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::filesystem::path folder_;
};

std::vector<std::uint8_t> randomBytes(std::size_t size) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

TEST_F(PrintFile, ReadsEveryByteOfSmallAndLargeFiles) {
  // 3 MiB + 1 takes large pages and ends inside one.
  for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{3 << 20} + 1}) {
    const std::vector<std::uint8_t> bytes = randomBytes(size);
    const std::optional<PrintData> data = readWholeFile(write("f.bin", bytes));
    ASSERT_TRUE(data) << size;
    ASSERT_EQ(data->size(), size);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), data->data())) << size;
  }
}

TEST_F(PrintFile, AnEmptyFileReadsAsEmpty) {
  const std::optional<PrintData> data = readWholeFile(write("empty.bin", {}));
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->empty());
}

TEST_F(PrintFile, AFifoWithoutAWriterReadsAsEmptyAtOnce) {
  const std::string path = (folder_ / "fifo").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const auto started = std::chrono::steady_clock::now();
  const std::optional<PrintData> data = readWholeFile(path);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->empty());
}

TEST_F(PrintFile, AFileOverTheBoundIsRefusedWithoutReading) {
  const std::string path = (folder_ / "huge.bin").string();
  std::filesystem::resize_file(write("huge.bin", {}), kPrintFileSizeBound + 1);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(readWholeFile(path));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

TEST_F(PrintFile, MissingFilesAndFoldersGiveNothing) {
  EXPECT_FALSE(readWholeFile((folder_ / "missing").string()));
  EXPECT_FALSE(readWholeFile(folder_.string()));
}

using namespace std::chrono_literals;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// A print file made up on a clock the test controls: a regular file (a size
// when asked at the start, another when asked at the end) or a stream (no
// size), whose reads deliver `delivers` bytes in all and then the end, each
// read taking `perRead` of the clock and giving at most `mostPerRead`. The bytes are only counted, not
// written, unless `touch` is set: a file of a gigabyte then costs address
// space and no memory. Stands in for the system under a real descriptor
// (of /dev/null), which is never read.
class MadeUpFile : public PrintFileSource {
 public:
  std::optional<std::uint64_t> sizeAtStart;
  std::optional<std::uint64_t> sizeAtEnd;
  std::uint64_t delivers = 0;
  std::chrono::milliseconds perRead{0};
  std::uint64_t mostPerRead = UINT64_MAX;
  bool touch = false;

  std::chrono::steady_clock::time_point clock{};
  std::uint64_t delivered = 0;
  int reads = 0;
  std::size_t largestAsk = 0;

  std::chrono::steady_clock::time_point now() override { return clock; }
  std::optional<std::uint64_t> knownSize(int /*fd*/) override {
    return sizeAsks_++ == 0 ? sizeAtStart : sizeAtEnd;
  }
  os::ReadResult readSome(int /*fd*/, std::uint8_t* into, std::size_t most,
                          std::chrono::steady_clock::time_point /*deadline*/) override {
    ++reads;
    largestAsk = std::max(largestAsk, most);
    clock += perRead;
    if (delivered == delivers) return {os::ReadResult::Kind::kEnd};
    const auto bytes = static_cast<std::size_t>(std::min({std::uint64_t{most}, mostPerRead, delivers - delivered}));
    if (touch) {
      for (std::size_t i = 0; i < bytes; ++i) into[i] = static_cast<std::uint8_t>((delivered + i) % 251);
    }
    delivered += bytes;
    return {os::ReadResult::Kind::kData, bytes};
  }

  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.time_since_epoch());
  }

 private:
  int sizeAsks_ = 0;
};

MadeUpFile regularFile(std::uint64_t start, std::uint64_t delivers, std::uint64_t end) {
  MadeUpFile file;
  file.sizeAtStart = start;
  file.sizeAtEnd = end;
  file.delivers = delivers;
  return file;
}

MadeUpFile stream(std::uint64_t delivers) {
  MadeUpFile file;
  file.delivers = delivers;
  return file;
}

TEST(PrintFileRead, ARegularFileThatChangesWhileItIsReadIsRefused) {
  struct Case {
    const char* label;
    std::uint64_t start, delivers, end;
    bool read;
  };
  const Case cases[] = {
      {"unchanged", 3000, 3000, 3000, true},
      {"ended short of its size", 3000, 1200, 1200, false},
      {"went on beyond its size", 3000, 4000, 4000, false},
      {"larger at the end", 3000, 3000, 3500, false},
      {"smaller at the end", 3000, 3000, 2000, false},
      {"a large file that grew by one byte", 40 * kMiB, 40 * kMiB + 1, 40 * kMiB + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MadeUpFile file = regularFile(c.start, c.delivers, c.end);
    file.touch = true;
    const std::optional<PrintData> data = readWholeFile("/dev/null", file);
    ASSERT_EQ(data.has_value(), c.read);
    if (c.read) {
      ASSERT_EQ(data->size(), c.start);
      EXPECT_EQ(data->data()[2999], 2999 % 251);
    }
  }
}

TEST(PrintFileRead, TheSizeBoundIsOneGibibyteForFilesAndStreamsAlike) {
  struct Case {
    const char* label;
    MadeUpFile file;
    bool read;
  };
  Case cases[] = {
      // Sparse in effect: the bytes are only counted.
      {"a regular file of exactly 1 GiB", regularFile(kGiB, kGiB, kGiB), true},
      {"a regular file one byte over", regularFile(kGiB + 1, kGiB + 1, kGiB + 1), false},
      {"a stream of exactly 1 GiB", stream(kGiB), true},
      {"a stream one byte over", stream(kGiB + 1), false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<PrintData> data = readWholeFile("/dev/null", c.file);
    ASSERT_EQ(data.has_value(), c.read);
    if (c.read) {
      EXPECT_EQ(data->size(), kGiB);
    }
    if (c.file.sizeAtStart && *c.file.sizeAtStart > kGiB) {
      EXPECT_EQ(c.file.reads, 0);  // refused unread
    }
    // The time is looked at between reads of every kind of file.
    EXPECT_LE(c.file.largestAsk, 16 * kMiB);
  }
}

TEST(PrintFileRead, TheWholeReadEndsWithinFiveSecondsOfTheClock) {
  struct Case {
    const char* label;
    MadeUpFile file;
    std::chrono::milliseconds perRead;
    bool read;
    std::chrono::milliseconds endsBy;  // on the made-up clock
  };
  Case cases[] = {
      // 16 MiB a read: 3 reads and the look for the end, 4.8 s in all.
      {"a slow file that ends in time", regularFile(48 * kMiB, 48 * kMiB, 48 * kMiB), 1200ms, true, 4800ms},
      // A read that returns after the deadline is late, though it started
      // before it: here the look for the end, at 6 s.
      {"a file whose last read returns late", regularFile(16 * kMiB, 16 * kMiB, 16 * kMiB), 3000ms, false, 6000ms},
      {"a filesystem whose reads take 4 s", regularFile(32 * kMiB, 32 * kMiB, 32 * kMiB), 4000ms, false, 8000ms},
      // One byte a read, then the end: 49 reads.
      {"a stream that ends just in time", stream(48), 100ms, true, 4900ms},
      {"a stream that ends just too late", stream(49), 100ms, false, 5000ms},
      {"a stream that never ends", stream(kGiB), 100ms, false, 5000ms},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.file.perRead = c.perRead;
    if (!c.file.sizeAtStart) c.file.mostPerRead = 1;
    const std::optional<PrintData> data = readWholeFile("/dev/null", c.file);
    EXPECT_EQ(data.has_value(), c.read);
    EXPECT_LE(c.file.elapsed(), c.endsBy);
  }
}

TEST(PageBuffer, MovesShrinksAndStartsLargeBuffersOnALargePage) {
  std::optional<os::PageBuffer> buffer = os::PageBuffer::allocate(std::size_t{5} << 20);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->data()) % (std::uintptr_t{2} << 20), 0u);
  buffer->data()[buffer->size() - 1] = 42;  // the whole size is usable
  os::PageBuffer moved = std::move(*buffer);
  EXPECT_TRUE(buffer->empty());
  EXPECT_EQ(buffer->data(), nullptr);
  EXPECT_EQ(moved.data()[moved.size() - 1], 42);
  moved.shrink(10);
  EXPECT_EQ(moved.size(), 10u);
  moved.shrink(20);
  EXPECT_EQ(moved.size(), 10u);
  const std::optional<os::PageBuffer> none = os::PageBuffer::allocate(0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(PageBuffer, GrowsKeepingItsBytes) {
  std::optional<os::PageBuffer> buffer = os::PageBuffer::allocate(0);
  ASSERT_TRUE(buffer);
  // From nothing, within a page, across the large-page size, and beyond.
  std::size_t written = 0;
  for (const std::size_t size : {std::size_t{100}, std::size_t{64} << 10, std::size_t{3} << 20, std::size_t{9} << 20}) {
    ASSERT_TRUE(buffer->grow(size)) << size;
    ASSERT_EQ(buffer->size(), size);
    for (std::size_t i = written; i < size; ++i) buffer->data()[i] = static_cast<std::uint8_t>(i % 251);
    written = size;
    bool kept = true;
    for (std::size_t i = 0; i < size; ++i) kept = kept && buffer->data()[i] == i % 251;
    EXPECT_TRUE(kept) << size;
  }
  // A smaller size keeps the first bytes, as shrink() does.
  ASSERT_TRUE(buffer->grow(10));
  EXPECT_EQ(buffer->size(), 10u);
  EXPECT_EQ(buffer->data()[9], 9);
  // One that was allocated large, on a large page, grows as well.
  std::optional<os::PageBuffer> large = os::PageBuffer::allocate(std::size_t{5} << 20);
  ASSERT_TRUE(large);
  large->data()[(std::size_t{5} << 20) - 1] = 42;
  ASSERT_TRUE(large->grow(std::size_t{21} << 20));
  EXPECT_EQ(large->data()[(std::size_t{5} << 20) - 1], 42);
  large->data()[(std::size_t{21} << 20) - 1] = 43;
}

}  // namespace
}  // namespace vexlo
