#include "bluetooth/bluez/record_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "os/unique_fd.h"

namespace vexlo::bluez {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::vector<std::uint8_t>> hexBytes(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::optional<sdp::Record> recordFromHex(std::string_view hex) {
  const std::optional<std::vector<std::uint8_t>> bytes = hexBytes(hex);
  if (!bytes) return std::nullopt;
  const std::optional<sdp::DataElement> element = sdp::parseWholeDataElement(*bytes);
  if (!element) return std::nullopt;
  return sdp::recordFromElement(*element);
}

}  // namespace

std::vector<sdp::Record> parseCachedRecords(std::string_view fileText) {
  std::vector<sdp::Record> records;
  bool inSection = false;
  while (!fileText.empty()) {
    const std::size_t end = fileText.find('\n');
    const std::string_view line = trimmed(fileText.substr(0, end));
    fileText.remove_prefix(end == std::string_view::npos ? fileText.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inSection = line == "[ServiceRecords]";
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!inSection || equals == std::string_view::npos) continue;
    if (std::optional<sdp::Record> record = recordFromHex(trimmed(line.substr(equals + 1)))) {
      records.push_back(std::move(*record));
    }
  }
  return records;
}

namespace {

int openFolderForFiles(const std::string& path) {
  // O_PATH: only a place to open files in; entering it still needs the
  // rights a whole path would.
  return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The text of a regular file of at most kLargestCacheFile bytes under name
// in folder, or nothing.
std::optional<std::string> readSmallRegularFile(int folder, const char* name) {
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and is
  // then refused as no regular file. O_NOFOLLOW: a link is not followed (the
  // open fails with ELOOP).
  const os::UniqueFd file(::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!file.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > kLargestCacheFile) return std::nullopt;
  // One byte more than the file's size is asked for, so that the end is
  // seen in the same read; a file that grew since fstat() is read on, up to
  // one byte more than the bound, and then refused.
  std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == text.size()) {
      if (filled > kLargestCacheFile) break;
      text.resize(std::min(text.size() * 2, kLargestCacheFile + 1));
    }
    const ssize_t got = ::read(file.get(), text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > kLargestCacheFile) return std::nullopt;
  text.resize(filled);
  return text;
}

}  // namespace

RecordCache::RecordCache(std::string storage, FolderOpener openFolder)
    : storage_(std::move(storage)), openFolder_(openFolder ? std::move(openFolder) : FolderOpener(openFolderForFiles)) {}

std::optional<std::vector<sdp::Record>> RecordCache::records(const address::DeviceAddress& adapter,
                                                             const address::DeviceAddress& device) {
  // What cannot be held in memory is read as no file, as any file that
  // cannot be read is.
  try {
    const std::string adapterText = address::colonUpperText(adapter);
    auto folder = folders_.find(adapterText);
    if (folder == folders_.end()) {
      os::UniqueFd opened(openFolder_(storage_ + "/" + adapterText + "/cache"));
      folder = folders_.emplace(adapterText, std::move(opened)).first;
    }
    if (!folder->second.valid()) return std::nullopt;
    const std::optional<std::string> text = readSmallRegularFile(folder->second.get(), address::colonUpperText(device).c_str());
    if (!text) return std::nullopt;
    return parseCachedRecords(*text);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace vexlo::bluez
