/*
 * Appends values to one growing buffer, padding each from the buffer's start. No signature is
 * recorded, so the caller must supply one that matches the order of its calls.
 */
#include "bluetooth/bluez/dbus_writer.h"

namespace vexlo::bluez {

void DbusWriter::pad(std::size_t alignment) {
  while (out_.size() % alignment != 0) out_.push_back('\0');
}

void DbusWriter::uint32(std::uint32_t value) {
  pad(4);
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((value >> (8 * i)) & 0xffu));
}

void DbusWriter::string(std::string_view text) {
  uint32(static_cast<std::uint32_t>(text.size()));
  out_.append(text);
  out_.push_back('\0');
}

void DbusWriter::byteArray(const std::uint8_t* data, std::size_t length) {
  uint32(static_cast<std::uint32_t>(length));
  out_.append(reinterpret_cast<const char*>(data), length);
}

void DbusWriter::options(std::span<const DbusOption> entries) {
  uint32(0);  // the array's length, filled in below
  // uint32() may pad first, so the length's place is counted back from the end.
  const std::size_t lengthAt = out_.size() - 4;
  // The elements are dict entries, aligned to 8 even when there are none.
  pad(8);
  // Taken after the padding, which the array's length must not include; with no entries the length
  // stays 0.
  const std::size_t start = out_.size();
  for (const DbusOption& entry : entries) {
    pad(8);
    string(entry.name);
    // The variant's signature comes first: length 1, the type letter, a NUL. The value then pads
    // itself to 4.
    if (const auto* text = std::get_if<std::string_view>(&entry.value)) {
      out_.append({'\1', 's', '\0'});
      string(*text);
    } else {
      out_.append({'\1', 'b', '\0'});
      uint32(std::get<bool>(entry.value) ? 1 : 0);
    }
  }
  const auto length = static_cast<std::uint32_t>(out_.size() - start);
  for (int i = 0; i < 4; ++i) out_[lengthAt + static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xffu);
}

}  // namespace vexlo::bluez
