/*
 * Converts text between UTF-8 and UTF-16 in two system calls: the first, given no buffer, returns
 * the length needed, and the second fills a string of that size. Empty text, text too long and a
 * failed first call all give an empty string, which openForReading and createForWriting treat as
 * failure.
 */
#include "os/windows/wide_text.h"

#include <windows.h>

#include <climits>

namespace vexlo::os {

std::string utf8FromWide(std::wstring_view text) {
  // A UTF-16 unit takes at most three bytes in UTF-8, so under this bound the byte count fits an
  // int.
  if (text.empty() || text.size() > INT_MAX / 3) return {};
  const int length = static_cast<int>(text.size());
  // Without WC_ERR_INVALID_CHARS the system replaces unpaired surrogates
  // with U+FFFD instead of failing.
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::wstring wideFromUtf8(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (units <= 0) return {};
  std::wstring out(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), units);
  return out;
}

}  // namespace vexlo::os
