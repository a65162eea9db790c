// The body of a method call, marshalled little-endian as D-Bus wants it:
// the few kinds of value the tool sends (strings, object paths, byte
// arrays and a{sv} options of strings and booleans). A body starts at an
// offset of the message that is a multiple of 8, so aligning from the
// body's own start aligns within the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vexlo::bluez {

// One entry of an a{sv}: a name and a string or boolean value.
struct DbusOption {
  std::string_view name;
  std::variant<std::string_view, bool> value;
};

class DbusWriter {
 public:
  void uint32(std::uint32_t value);
  void string(std::string_view text);
  // 'ay': a length, then the bytes.
  void byteArray(const std::uint8_t* data, std::size_t length);
  // 'a{sv}'.
  void options(std::span<const DbusOption> entries);

  const std::string& bytes() const { return out_; }

 private:
  void pad(std::size_t alignment);

  std::string out_;
};

}  // namespace vexlo::bluez
