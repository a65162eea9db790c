#include "bluetooth/sim/json_fields.h"

#include <cmath>
#include <limits>

#include "bluetooth/sim/world_error.h"

namespace vexlo::sim {
namespace {

// A world's times stay far from the end of virtual time, so that sums of
// them can neither overflow nor reach it by accident: about 31 years.
constexpr double kLongestMs = 1e12;

// A short picture of a value for an error message.
std::string shown(const Json& value) {
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  constexpr std::size_t kShortest = 60;
  if (text.size() > kShortest) text = text.substr(0, kShortest) + "...";
  return text;
}

}  // namespace

std::string elementPath(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

std::string memberPath(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string placeName(const std::string& path) { return path.empty() ? std::string("top level") : path; }

void wrongValue(const std::string& path, std::string_view what, const Json& value) {
  throw WorldError(placeName(path) + ": expected " + std::string(what) + ", got " + shown(value));
}

bool readBool(const Json& value, const std::string& path) {
  if (!value.is_boolean()) wrongValue(path, "true or false", value);
  return value.get<bool>();
}

std::int64_t readInteger(const Json& value, const std::string& path, std::int64_t low, std::int64_t high) {
  const auto expected = [&] {
    return "an integer from " + std::to_string(low) + " to " + std::to_string(high);
  };
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (high < 0 || number > static_cast<std::uint64_t>(high)) wrongValue(path, expected(), value);
    return static_cast<std::int64_t>(number);
  }
  if (!value.is_number_integer()) wrongValue(path, expected(), value);
  const auto number = value.get<std::int64_t>();
  if (number < low || number > high) wrongValue(path, expected(), value);
  return number;
}

std::int32_t readStatus(const Json& value, const std::string& path) {
  if (!value.is_number_integer()) {
    wrongValue(path, "a status (an integer from -2147483648 to 4294967295)", value);
  }
  const std::int64_t number = readInteger(value, path, std::numeric_limits<std::int32_t>::min(),
                                          std::numeric_limits<std::uint32_t>::max());
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
}

Duration readMs(const Json& value, const std::string& path, double low) {
  const auto expected = [&] {
    return "a number of milliseconds from " + std::to_string(static_cast<long long>(low)) + " to " +
           std::to_string(static_cast<long long>(kLongestMs));
  };
  if (!value.is_number()) wrongValue(path, expected(), value);
  const double ms = value.get<double>();
  if (!(ms >= low && ms <= kLongestMs)) wrongValue(path, expected(), value);
  return fromMs(ms);
}

std::optional<std::string> readNullableString(const Json& value, const std::string& path) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) wrongValue(path, "a string or null", value);
  return value.get<std::string>();
}

std::vector<std::uint8_t> readBytes(const Json& value, const std::string& path) {
  if (!value.is_array()) wrongValue(path, "an array of bytes (integers from 0 to 255)", value);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    bytes.push_back(static_cast<std::uint8_t>(readInteger(value[i], elementPath(path, i), 0, 255)));
  }
  return bytes;
}

ObjectFields::ObjectFields(const Json& value, std::string path) : object_(value), path_(std::move(path)) {
  if (!value.is_object()) wrongValue(path_, "an object", value);
}

const Json* ObjectFields::take(std::string_view key) {
  known_.emplace(key);
  const auto found = object_.find(key);
  return found == object_.end() ? nullptr : &*found;
}

void ObjectFields::rejectUnknown() const {
  for (const auto& [key, value] : object_.items()) {
    if (!known_.contains(key)) {
      throw WorldError(placeName(path_) + ": unknown field \"" + key + "\"");
    }
  }
}

}  // namespace vexlo::sim
