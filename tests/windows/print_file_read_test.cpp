// The Windows process layer's print-file reads: a file read in pieces
// comes whole and in order (its reads are overlapped, so the layer itself
// moves the file position on), and a pipe whose writer stays silent ends
// its read at the deadline instead of waiting for the writer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>

#include "bluetooth/windows/win32_headers.h"
#include "os/process.h"

namespace {

using std::chrono::steady_clock;

std::string temporaryPath(const char* name) {
  char folder[MAX_PATH + 1] = {};
  ::GetTempPathA(sizeof folder, folder);
  return std::string(folder) + name + std::to_string(::GetCurrentProcessId());
}

TEST(PrintFileRead, AFileReadInPiecesComesWholeAndInOrder) {
  const std::string path = temporaryPath("vexlo-read-");
  std::vector<std::uint8_t> data(300 * 1024 + 17);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xff);
  {
    const int out = vexlo::os::createForWriting(path);
    ASSERT_GE(out, 0);
    ASSERT_TRUE(vexlo::os::writeAll(out, std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
    ::_close(out);
  }
  const int fd = vexlo::os::openForReading(path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(vexlo::os::knownSize(fd), data.size());
  std::vector<std::uint8_t> got;
  std::uint8_t piece[65536];
  const auto deadline = steady_clock::now() + std::chrono::seconds(30);
  // More than the file holds would be a read that does not move on.
  while (got.size() <= data.size()) {
    const vexlo::os::ReadResult result = vexlo::os::readSome(fd, piece, sizeof piece, deadline);
    if (result.kind == vexlo::os::ReadResult::Kind::kEnd) break;
    ASSERT_EQ(result.kind, vexlo::os::ReadResult::Kind::kData);
    got.insert(got.end(), piece, piece + result.bytes);
  }
  ::_close(fd);
  ::DeleteFileA(path.c_str());
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
}

TEST(PrintFileRead, ASilentPipeEndsItsReadAtTheDeadline) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_RDONLY | _O_BINARY);
  ASSERT_GE(fd, 0);
  std::uint8_t piece[16];
  DWORD wrote = 0;
  ASSERT_TRUE(::WriteFile(writeEnd, "ab", 2, &wrote, nullptr));
  // What is there comes at once; then nothing more, with the writer still
  // there: the read ends at the deadline. 10 s is a margin that only a read
  // that waits for the writer exceeds (the writer never writes again).
  const auto bound = std::chrono::milliseconds(200);
  vexlo::os::ReadResult result = vexlo::os::readSome(fd, piece, sizeof piece, steady_clock::now() + bound);
  ASSERT_EQ(result.kind, vexlo::os::ReadResult::Kind::kData);
  EXPECT_EQ(result.bytes, 2u);
  const auto start = steady_clock::now();
  result = vexlo::os::readSome(fd, piece, sizeof piece, start + bound);
  const auto took = steady_clock::now() - start;
  EXPECT_EQ(result.kind, vexlo::os::ReadResult::Kind::kTimedOut);
  EXPECT_GE(took, bound);
  EXPECT_LT(took, std::chrono::seconds(10));
  // The writer gone: the end.
  ::CloseHandle(writeEnd);
  result = vexlo::os::readSome(fd, piece, sizeof piece, steady_clock::now() + bound);
  EXPECT_EQ(result.kind, vexlo::os::ReadResult::Kind::kEnd);
  ::_close(fd);
}

}  // namespace
