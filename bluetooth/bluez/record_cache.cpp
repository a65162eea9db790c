#include "bluetooth/bluez/record_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "os/unique_fd.h"

namespace vexlo::bluez {
namespace {

// A cache file holds a few kilobytes; one far larger is not bluetoothd's.
constexpr std::size_t kLargestCacheFile = std::size_t{1024} * 1024;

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

std::string cacheFilePath(std::string_view storage, const address::DeviceAddress& adapter, const address::DeviceAddress& device) {
  std::string path(storage);
  path += '/';
  path += address::colonUpperText(adapter);
  path += "/cache/";
  path += address::colonUpperText(device);
  return path;
}

namespace {

std::optional<std::vector<sdp::Record>> readRecordsAt(int folder, const char* name) {
  const os::UniqueFd file(::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file.valid()) return std::nullopt;
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
    if (text.size() > kLargestCacheFile) return std::nullopt;
  }
  return parseCachedRecords(text);
}

}  // namespace

std::optional<std::vector<sdp::Record>> readCachedRecords(const std::string& path) {
  return readRecordsAt(AT_FDCWD, path.c_str());
}

std::optional<std::vector<sdp::Record>> RecordCache::records(const address::DeviceAddress& adapter,
                                                             const address::DeviceAddress& device) {
  const std::string adapterText = address::colonUpperText(adapter);
  auto folder = folders_.find(adapterText);
  if (folder == folders_.end()) {
    const std::string path = storage_ + "/" + adapterText + "/cache";
    // O_PATH: only a place to open files in; entering it still needs the
    // rights a whole path would.
    os::UniqueFd opened(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    folder = folders_.emplace(adapterText, std::move(opened)).first;
  }
  if (!folder->second.valid()) return std::nullopt;
  return readRecordsAt(folder->second.get(), address::colonUpperText(device).c_str());
}

}  // namespace vexlo::bluez
