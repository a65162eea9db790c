/*
 * Moves a cursor over borrowed message bytes, from offset_ towards end_, and hands out strings and
 * arrays as views into those bytes. The typed reads build on align() and uint32(), and put the
 * cursor back when a later check fails. Unwanted values are passed over by signature: skip() calls
 * skipDepth(), which handles basic types and variants itself and sends arrays and structs to
 * skipContainer(), which calls back for each struct member. Those two may stop midway, so skip()
 * restores the cursor for them.
 */
#include "bluetooth/bluez/dbus_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "text/utf8.h"

namespace vexlo::bluez {
namespace {

// The D-Bus limits: containers nest at most 32 deep as arrays and 32 deep as
// structures, 64 in all; an array holds at most 64 MiB.
constexpr int kDeepestNesting = 64;
constexpr std::uint32_t kLongestArray = 64u << 20;

// The 0 for an unknown code also serves completeTypeLength() as its validity test. A variant needs
// no alignment because it starts with its signature's length byte.
std::size_t alignmentOf(char type) {
  switch (type) {
    case 'y':
    case 'g':
    case 'v': return 1;
    case 'n':
    case 'q': return 2;
    case 'b':
    case 'i':
    case 'u':
    case 's':
    case 'o':
    case 'a':
    case 'h': return 4;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{': return 8;
    default: return 0;
  }
}

// Where the complete type that starts signature ends, or npos.
std::size_t completeTypeLength(std::string_view signature) {
  if (signature.empty()) return std::string_view::npos;
  // An array is its 'a' plus one complete element type. For "a{sv}u" the recursion measures "{sv}"
  // as 4, so the result is 5 and the "u" is left over.
  if (signature[0] == 'a') {
    const std::size_t element = completeTypeLength(signature.substr(1));
    return element == std::string_view::npos ? element : element + 1;
  }
  if (signature[0] != '(' && signature[0] != '{') return alignmentOf(signature[0]) != 0 ? 1 : std::string_view::npos;
  const char close = signature[0] == '(' ? ')' : '}';
  std::size_t at = 1;
  while (at < signature.size() && signature[at] != close) {
    const std::size_t member = completeTypeLength(signature.substr(at));
    if (member == std::string_view::npos) return member;
    at += member;
  }
  return at < signature.size() ? at + 1 : std::string_view::npos;
}

}  // namespace

bool isDbusUtf8(std::string_view text) {
  // The tool's one UTF-8 validator, and no NUL: D-Bus strings end at one.
  return text.find('\0') == std::string_view::npos && text::isValidUtf8(text);
}

bool DbusReader::seek(std::size_t offset) {
  if (offset < offset_ || offset > end_) return false;
  offset_ = offset;
  return true;
}

// Rounds the cursor up, counting from the start of the message: from 13, an alignment of 8 gives
// 20 & ~7 = 16. On failure the cursor has not moved.
bool DbusReader::align(std::size_t alignment) {
  // Alignments are 1, 2, 4 or 8: a mask, not a division, on this hot path.
  const std::size_t padded = (offset_ + alignment - 1) & ~(alignment - 1);
  if (padded > end_) return false;
  // D-Bus requires the padding to be zero bytes.
  for (std::size_t i = offset_; i < padded; ++i) {
    if (data_[i] != '\0') return false;
  }
  offset_ = padded;
  return true;
}

bool DbusReader::byte(std::uint8_t* out) {
  if (offset_ >= end_) return false;
  *out = static_cast<std::uint8_t>(data_[offset_++]);
  return true;
}

bool DbusReader::uint16(std::uint16_t* out) {
  const std::size_t start = offset_;
  // align() may already have moved the cursor when the bytes after the padding run short, so the
  // start is put back.
  if (!align(2) || end_ - offset_ < 2) {
    offset_ = start;
    return false;
  }
  std::uint16_t value = 0;
  // Copied with memcpy because the offset is aligned within the message, not necessarily in
  // memory.
  std::memcpy(&value, data_.data() + offset_, sizeof value);
  // Swaps only when the message's byte order differs from the host's.
  if (bigEndian_ != (std::endian::native == std::endian::big)) value = __builtin_bswap16(value);
  offset_ += 2;
  *out = value;
  return true;
}

bool DbusReader::byteArray(std::string_view* out) {
  std::size_t end = 0;
  if (!arrayStart(1, &end)) return false;
  *out = data_.substr(offset_, end - offset_);
  offset_ = end;
  return true;
}

bool DbusReader::uint32(std::uint32_t* out) {
  const std::size_t start = offset_;
  if (!align(4) || end_ - offset_ < 4) {
    offset_ = start;
    return false;
  }
  std::uint32_t value = 0;
  std::memcpy(&value, data_.data() + offset_, sizeof value);
  if (bigEndian_ != (std::endian::native == std::endian::big)) value = __builtin_bswap32(value);
  offset_ += 4;
  *out = value;
  return true;
}

bool DbusReader::boolean(bool* out) {
  const std::size_t start = offset_;
  std::uint32_t value = 0;
  // D-Bus booleans are 32-bit words holding 0 or 1. Another value is refused after uint32() has
  // consumed it, hence the restore.
  if (!uint32(&value) || value > 1) {
    offset_ = start;
    return false;
  }
  *out = value == 1;
  return true;
}

bool DbusReader::string(std::string_view* out) {
  const std::size_t start = offset_;
  std::uint32_t length = 0;
  // The length is widened before the 1 for the NUL is added, so that with a 64-bit size_t
  // 0xffffffff does not wrap to 0. The bounds test must come first, as it guards the look at the
  // NUL.
  if (!uint32(&length) || end_ - offset_ < std::size_t{length} + 1 || data_[offset_ + length] != '\0') {
    offset_ = start;
    return false;
  }
  *out = data_.substr(offset_, length);
  offset_ += std::size_t{length} + 1;
  return true;
}

bool DbusReader::signature(std::string_view* out) {
  const std::size_t start = offset_;
  std::uint8_t length = 0;
  if (!byte(&length) || end_ - offset_ < std::size_t{length} + 1 || data_[offset_ + length] != '\0') {
    offset_ = start;
    return false;
  }
  const std::string_view text = data_.substr(offset_, length);
  for (const char c : text) {
    if (c == '\0') {
      offset_ = start;
      return false;
    }
  }
  *out = text;
  offset_ += std::size_t{length} + 1;
  return true;
}

bool DbusReader::arrayStart(std::size_t elementAlignment, std::size_t* end) {
  const std::size_t start = offset_;
  std::uint32_t length = 0;
  // The padding before the first element is not part of the length and is there even for an empty
  // array: with the length word at 16 and elements aligned to 8, the cursor goes to 20, then 24,
  // and only then is the length compared with what remains.
  if (!uint32(&length) || length > kLongestArray || !align(elementAlignment) || end_ - offset_ < length) {
    offset_ = start;
    return false;
  }
  *end = offset_ + length;
  return true;
}

DbusReader DbusReader::until(std::size_t end) const {
  // The smaller end wins, so a sub-reader can never reach past its parent's end.
  return DbusReader(data_, bigEndian_, offset_, std::min(end, end_));
}

bool DbusReader::skip(std::string_view signature, std::string_view* rest) {
  const std::size_t start = offset_;
  if (!skipDepth(signature, rest, 0)) {
    offset_ = start;
    return false;
  }
  return true;
}

bool DbusReader::skipOne(std::string_view signature) {
  std::string_view rest;
  const std::size_t start = offset_;
  // A leftover means the signature held more than one type, as "su" does. By then skip() has
  // succeeded and moved the cursor, so it is undone here.
  if (!skip(signature, &rest) || !rest.empty()) {
    offset_ = start;
    return false;
  }
  return true;
}

bool DbusReader::skipDepth(std::string_view signature, std::string_view* rest, int depth) {
  // The depth limit bounds the recursion through variants, whose nesting comes from the data and
  // not from the outer signature.
  if (signature.empty() || depth > kDeepestNesting) return false;
  const char type = signature[0];
  *rest = signature.substr(1);
  std::string_view text;
  std::uint8_t ignoredByte = 0;
  std::uint32_t ignored = 0;
  switch (type) {
    case 'y': return byte(&ignoredByte);
    case 'b':
    case 'i':
    case 'u':
    case 'h': return uint32(&ignored);
    case 'n':
    case 'q':
      if (!align(2) || end_ - offset_ < 2) return false;
      offset_ += 2;
      return true;
    case 'x':
    case 't':
    case 'd':
      if (!align(8) || end_ - offset_ < 8) return false;
      offset_ += 8;
      return true;
    case 's':
    case 'o': return string(&text);
    case 'g': return this->signature(&text);
    case 'v': {
      std::string_view contents;
      // A variant must hold exactly one complete type. Passing contents as both input and rest
      // works because the signature parameter is a copy of the view.
      return this->signature(&contents) && skipDepth(contents, &contents, depth + 1) && contents.empty();
    }
    case 'a':
    case '(':
    case '{': return skipContainer(signature, rest, depth);
    default: return false;
  }
}

bool DbusReader::skipContainer(std::string_view signature, std::string_view* rest, int depth) {
  const std::size_t length = completeTypeLength(signature);
  if (length == std::string_view::npos) return false;
  *rest = signature.substr(length);
  if (signature[0] == 'a') {
    // Stepped over by its length: what is inside is never used, and walking
    // every element of every array was most of the cost of a large answer.
    const std::string_view element = signature.substr(1, length - 1);
    std::size_t end = 0;
    // completeTypeLength() has accepted the element type, so its alignment is not 0.
    return arrayStart(alignmentOf(element[0]), &end) && seek(end);
  }
  if (!align(8)) return false;
  // Drops the brackets, "(su)" becoming "su". Each successful skipDepth() shortens members by one
  // complete type, which ends the loop.
  std::string_view members = signature.substr(1, length - 2);
  while (!members.empty()) {
    if (!skipDepth(members, &members, depth + 1)) return false;
  }
  return true;
}

}  // namespace vexlo::bluez
