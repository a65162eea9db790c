// A JSON text read back by an independent parser (nlohmann-json), kept as a
// tree that remembers the order of an object's members and any duplicate
// keys, which a map would hide.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::fuzz {

struct ParsedMember;

struct ParsedValue {
  enum class Kind { Boolean, Integer, String, Array, Object, Other };
  Kind kind = Kind::Other;
  bool boolean = false;
  std::int64_t integer = 0;
  std::string string;
  std::vector<ParsedValue> elements;                       // Array
  std::vector<ParsedMember> members;  // Object, in text order
};

struct ParsedMember {
  std::string key;
  ParsedValue value;
};

// The tree of one complete JSON text, or nothing when the text is not JSON
// (trailing bytes, invalid UTF-8 and bad escapes included). Null, floating
// point and integers beyond the signed 64-bit range come back as Other.
std::optional<ParsedValue> parseJson(std::string_view text);

}  // namespace vexlo::fuzz
