#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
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

}  // namespace
}  // namespace vexlo
