// A world file's JSON, read by the simulator itself: one pass over the text
// into values that point into it, with no library document in between (that
// document, built and torn down, was most of the cost of loading a large
// world). The reader accepts exactly strict JSON (RFC 8259) and refuses
// what world files must not hold: a NUL byte, a key twice in one object,
// nesting deeper than kDeepestNesting. What it refuses is read again by the
// JSON library with the same checks (world_json.h), so that every message
// is the library's, word for word; the library's verdict is final.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::sim {

class JsonValue {
 public:
  enum class Kind { Null, Boolean, Unsigned, Integer, Float, String, Array, Object };

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_boolean() const { return kind_ == Kind::Boolean; }
  // As the JSON library counts them: an integer that fits neither 64-bit
  // type is a float.
  bool is_number_unsigned() const { return kind_ == Kind::Unsigned; }
  bool is_number_integer() const { return kind_ == Kind::Unsigned || kind_ == Kind::Integer; }
  bool is_number() const { return is_number_integer() || kind_ == Kind::Float; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  bool boolean() const { return boolean_; }
  std::uint64_t unsignedValue() const { return unsigned_; }
  std::int64_t integerValue() const { return kind_ == Kind::Unsigned ? static_cast<std::int64_t>(unsigned_) : integer_; }
  // Any number, as a double.
  double number() const;
  std::string_view string() const { return string_; }
  bool operator==(std::string_view text) const { return is_string() && string_ == text; }

  // Arrays: the elements; objects: the members' values, keys() alongside.
  std::size_t size() const { return size_; }
  const JsonValue& operator[](std::size_t index) const { return children_[index]; }
  std::span<const std::string_view> keys() const { return {keys_, kind_ == Kind::Object ? size_ : 0}; }
  // The member's value, or null.
  const JsonValue* find(std::string_view key) const;

  // The value as JSON text, for a message: the library's compact form.
  std::string dump() const;

 private:
  friend class JsonReader;

  Kind kind_ = Kind::Null;
  bool boolean_ = false;
  std::uint64_t unsigned_ = 0;
  std::int64_t integer_ = 0;
  double float_ = 0;
  std::string_view string_;
  std::string_view text_;  // the value's own text in the document
  // A container's members lie in one block of the document's, allocated
  // once at its end: a vector per value, grown member by member and moved
  // along with its parent's, was most of the reading's cost.
  const JsonValue* children_ = nullptr;
  const std::string_view* keys_ = nullptr;
  std::size_t size_ = 0;
};

// A parsed document. The values point into the text it was given and into
// strings of its own, so it must not outlive that text.
class JsonDocument {
 public:
  // Throws WorldError, with the JSON library's message, for text that is
  // not a world's JSON.
  explicit JsonDocument(std::string_view text);
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

  const JsonValue& root() const { return root_; }

 private:
  friend class JsonReader;

  // Decoded strings with escapes; reserved up front, so that no view into
  // it moves.
  std::string unescaped_;
  // The containers' members, block by block; a block never moves.
  std::vector<std::unique_ptr<JsonValue[]>> values_;
  std::vector<std::unique_ptr<std::string_view[]>> keys_;
  JsonValue root_;
};

}  // namespace vexlo::sim
