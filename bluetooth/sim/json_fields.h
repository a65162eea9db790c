// Reading the members of a world file's JSON objects with their exact types.
//
// Every member is optional, and every member the reader was not asked for is
// an error: a misspelt field must not silently fall back to its default.
// Errors name the place in the file, such as `devices[1].rfcomm.mtu`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bluetooth/sim/virtual_time.h"
#include "bluetooth/sim/world_error.h"

namespace vexlo::sim {

using Json = nlohmann::json;

// Where a value sits in the world file. A chain of links to the enclosing
// places, spelt out only when a message needs it, so that reading a large
// world builds no path strings. A Place must not outlive its parent.
class Place {
 public:
  // The document itself.
  Place() = default;
  Place member(std::string_view key) const { return Place(this, key, 0); }
  Place element(std::size_t index) const { return Place(this, {}, index); }
  // "devices[1].rfcomm.mtu"; "top level" for the document itself.
  std::string text() const;

 private:
  Place(const Place* parent, std::string_view key, std::size_t index) : parent_(parent), key_(key), index_(index) {}
  void append(std::string& out) const;

  const Place* parent_ = nullptr;
  std::string_view key_;  // empty for an array element
  std::size_t index_ = 0;
};

// Throws WorldError "<place>: expected <what>, got <value>".
[[noreturn]] void wrongValue(const Place& at, std::string_view what, const Json& value);

// Value readers: the value, or a WorldError naming its place.
bool readBool(const Json& value, const Place& at);
std::int64_t readInteger(const Json& value, const Place& at, std::int64_t low, std::int64_t high);
// A platform status: a signed 32-bit value, also accepted as its unsigned
// 32-bit spelling (3758097084 for 0xe00002bc).
std::int32_t readStatus(const Json& value, const Place& at);
// Milliseconds, whole or fractional, from low up to about 31 years.
Duration readMs(const Json& value, const Place& at, double low);
std::optional<std::string> readNullableString(const Json& value, const Place& at);
std::vector<std::uint8_t> readBytes(const Json& value, const Place& at);

// The members of one JSON object, read one by one.
class ObjectFields {
 public:
  // Throws when value is not an object. at must outlive the reader.
  ObjectFields(const Json& value, const Place& at);

  // The member, or null when it is absent. Marks the key as known; the key
  // must outlive the reader (a literal, or a key of the document).
  const Json* take(std::string_view key);
  // The place of a member, for the value readers.
  Place at(std::string_view key) const { return place_.member(key); }
  const Place& place() const { return place_; }
  // Throws on the first member that take() was never asked for.
  void rejectUnknown() const;

 private:
  // No object of the format has more fields than this.
  static constexpr std::size_t kMostFields = 16;

  const Json& object_;
  const Place& place_;
  // Held in place: a large world has thousands of objects to read.
  std::array<std::string_view, kMostFields> known_{};
  std::size_t knownCount_ = 0;
};

}  // namespace vexlo::sim
