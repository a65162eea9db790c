// A bounds-checked reader of D-Bus marshalled values, in either byte order.
// Every read checks its alignment padding, its length and its bytes against
// the end of the data; a read that fails leaves the reader where it was and
// says so, so that a caller can drop exactly the value it could not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexlo::bluez {

class DbusReader {
 public:
  // data is a whole message (alignment counts from its first byte); reading
  // starts at offset and must not pass end.
  DbusReader(std::string_view data, bool bigEndian, std::size_t offset, std::size_t end)
      : data_(data), bigEndian_(bigEndian), offset_(offset), end_(end) {}

  std::size_t offset() const { return offset_; }
  std::size_t end() const { return end_; }
  bool atEnd() const { return offset_ >= end_; }
  // Moves to an offset within [offset(), end()]; false otherwise.
  bool seek(std::size_t offset);
  // A reader of the same data from offset() up to end (at most end()).
  DbusReader until(std::size_t end) const;

  bool align(std::size_t alignment);
  bool byte(std::uint8_t* out);
  bool uint16(std::uint16_t* out);
  bool uint32(std::uint32_t* out);
  bool boolean(bool* out);
  // A string or an object path ('s', 'o'): a length, the bytes, a NUL. Only
  // the framing is checked: a caller that uses the text checks it with
  // isDbusUtf8(), and one that skips it loses nothing to a bad byte inside.
  bool string(std::string_view* out);
  // The elements of a byte array ('ay'), in place.
  bool byteArray(std::string_view* out);
  // A signature ('g'): a one-byte length, the bytes, a NUL.
  bool signature(std::string_view* out);
  // The start of an array: its byte length, then the padding up to its
  // elements' alignment; *end is where its elements end.
  bool arrayStart(std::size_t elementAlignment, std::size_t* end);
  // Skips one value of the single complete type that starts signature and
  // sets *rest to what follows it in signature. Fails on a signature it
  // does not understand as well as on framing that does not fit it.
  bool skip(std::string_view signature, std::string_view* rest);
  // Skips one value whose signature is exactly one complete type.
  bool skipOne(std::string_view signature);

 private:
  bool skipDepth(std::string_view signature, std::string_view* rest, int depth);
  bool skipContainer(std::string_view signature, std::string_view* rest, int depth);

  std::string_view data_;
  bool bigEndian_;
  std::size_t offset_;
  std::size_t end_;
};

// Whether text is a D-Bus string: UTF-8 without NUL, overlong forms,
// surrogates or anything above U+10FFFF (noncharacters are allowed).
bool isDbusUtf8(std::string_view text);

}  // namespace vexlo::bluez
