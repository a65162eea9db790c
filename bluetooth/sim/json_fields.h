// Reading the members of a world file's JSON objects with their exact types.
//
// Every member is optional, and every member the reader was not asked for is
// an error: a misspelt field must not silently fall back to its default.
// Errors name the place in the file, such as `devices[1].rfcomm.mtu`.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bluetooth/sim/sim_time.h"

namespace vexlo::sim {

using Json = nlohmann::json;

// "devices[2]" from "devices" and 2; "rfcomm.mtu" from "rfcomm" and "mtu".
std::string elementPath(const std::string& path, std::size_t index);
std::string memberPath(const std::string& path, std::string_view key);

// "top level" for the empty path of the document itself, else the path.
std::string placeName(const std::string& path);

// Throws WorldError "<path>: expected <what>, got <value>".
[[noreturn]] void wrongValue(const std::string& path, std::string_view what, const Json& value);

// Value readers: the value at path, or a WorldError.
bool readBool(const Json& value, const std::string& path);
std::int64_t readInteger(const Json& value, const std::string& path, std::int64_t low, std::int64_t high);
// A platform status: a signed 32-bit value, also accepted as its unsigned
// 32-bit spelling (3758097084 for 0xe00002bc).
std::int32_t readStatus(const Json& value, const std::string& path);
// Milliseconds, whole or fractional, from low up to about 31 years.
Duration readMs(const Json& value, const std::string& path, double low);
std::optional<std::string> readNullableString(const Json& value, const std::string& path);
std::vector<std::uint8_t> readBytes(const Json& value, const std::string& path);

// The members of one JSON object, read one by one.
class ObjectFields {
 public:
  // Throws when value is not an object.
  ObjectFields(const Json& value, std::string path);

  // The member, or null when it is absent. Marks the key as known.
  const Json* take(std::string_view key);
  // The path of a member, for the value readers.
  std::string pathOf(std::string_view key) const { return memberPath(path_, key); }
  const std::string& path() const { return path_; }
  // Throws on the first member that take() was never asked for.
  void rejectUnknown() const;

 private:
  const Json& object_;
  std::string path_;
  std::set<std::string, std::less<>> known_;
};

}  // namespace vexlo::sim
