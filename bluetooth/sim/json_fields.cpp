/*
 * Reads single values out of a world's JSON and refuses a wrong one with a WorldError that names
 * its place. The readers check type and range before they convert, and rely on wrongValue() to
 * throw: nothing after a failed check runs. A Place links to its parent, and the path is spelled
 * out only when text() is called. ObjectFields remembers the keys asked for, so rejectUnknown()
 * has to come after the last take().
 */
#include "bluetooth/sim/json_fields.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vexlo::sim {
namespace {

// A world's times stay far from the end of virtual time, so that sums of
// them can neither overflow nor reach it by accident: about 31 years.
constexpr double kLongestMs = 1e12;

// A short picture of a value for an error message.
std::string shown(const Json& value) {
  // With the replace handler, invalid UTF-8 in the value cannot make dump() throw an error of its
  // own in place of the message being built.
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  constexpr std::size_t kShortest = 60;
  if (text.size() > kShortest) text = text.substr(0, kShortest) + "...";
  return text;
}

}  // namespace

std::string Place::text() const {
  if (parent_ == nullptr) return "top level";
  std::string out;
  append(out);
  return out;
}

// The recursion climbs to the top level first, which adds nothing, and the parts are added on the
// way back. Member "devices", element 2, member "name" becomes devices[2].name.
void Place::append(std::string& out) const {
  if (parent_ == nullptr) return;
  parent_->append(out);
  if (key_.empty()) {
    out += '[';
    out += std::to_string(index_);
    out += ']';
    return;
  }
  if (!out.empty()) out += '.';
  out += key_;
}

void wrongValue(const Place& at, std::string_view what, const Json& value) {
  throw WorldError(at.text() + ": expected " + std::string(what) + ", got " + shown(value));
}

bool readBool(const Json& value, const Place& at) {
  if (!value.is_boolean()) wrongValue(at, "true or false", value);
  return value.get<bool>();
}

std::int64_t readInteger(const Json& value, const Place& at, std::int64_t low, std::int64_t high) {
  const auto refuse = [&] {
    wrongValue(at, "an integer from " + std::to_string(low) + " to " + std::to_string(high), value);
  };
  // Unsigned numbers are compared as unsigned, since one above the std::int64_t maximum would turn
  // negative if it were converted first.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // A negative high is tested on its own: converted to unsigned, -1 would be the largest number
    // and let every value through.
    if (high < 0 || number > static_cast<std::uint64_t>(high)) refuse();
    if (low > 0 && number < static_cast<std::uint64_t>(low)) refuse();
    return static_cast<std::int64_t>(number);
  }
  // A number written with a fraction is refused even when it is whole, such as 3.0.
  if (!value.is_number_integer()) refuse();
  const auto number = value.get<std::int64_t>();
  if (number < low || number > high) refuse();
  return number;
}

std::int32_t readStatus(const Json& value, const Place& at) {
  if (!value.is_number_integer()) {
    wrongValue(at, "a status (an integer from -2147483648 to 4294967295)", value);
  }
  const std::int64_t number =
      readInteger(value, at, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::uint32_t>::max());
  // A status may be written signed or unsigned: -1 and 4294967295 both end up as -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
}

Duration readMs(const Json& value, const Place& at, double low) {
  // Anything but a number becomes NaN, which fails both comparisons below, so the one negated test
  // refuses wrong types and wrong ranges alike.
  const double ms = value.is_number() ? value.get<double>() : std::nan("");
  if (!(ms >= low && ms <= kLongestMs)) {
    wrongValue(at,
               "a number of milliseconds from " + std::to_string(static_cast<long long>(low)) + " to " +
                   std::to_string(static_cast<long long>(kLongestMs)),
               value);
  }
  return fromMs(ms);
}

std::optional<std::string> readNullableString(const Json& value, const Place& at) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) wrongValue(at, "a string or null", value);
  return value.get<std::string>();
}

std::vector<std::uint8_t> readBytes(const Json& value, const Place& at) {
  if (!value.is_array()) wrongValue(at, "an array of bytes (integers from 0 to 255)", value);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The element's own place goes along, so an error names the byte at fault, such as [3] for the
    // fourth.
    bytes.push_back(static_cast<std::uint8_t>(readInteger(value[i], at.element(i), 0, 255)));
  }
  return bytes;
}

ObjectFields::ObjectFields(const Json& value, const Place& at) : object_(value), place_(at) {
  if (!value.is_object()) wrongValue(at, "an object", value);
}

// Null means that the key is absent; a member that is present with the value null gives a pointer
// to that value. The key is noted in both cases.
const Json* ObjectFields::take(std::string_view key) {
  // Too many fields is a mistake in the calling code and not in the world file, hence no
  // WorldError.
  if (knownCount_ == kMostFields) throw std::logic_error("ObjectFields: more fields than kMostFields");
  known_[knownCount_++] = key;
  const auto member = object_.find(key);
  return member == object_.end() ? nullptr : &*member;
}

void ObjectFields::rejectUnknown() const {
  // The first unknown key in byte order, whatever the file's order: the
  // library keeps an object's members in that order.
  const auto known = known_.begin() + static_cast<std::ptrdiff_t>(knownCount_);
  for (const auto& member : object_.items()) {
    // Searches only the slots take() has filled; known marks their end and is also what find()
    // returns for a key not among them.
    if (std::find(known_.begin(), known, member.key()) == known) {
      throw WorldError(place_.text() + ": unknown field \"" + member.key() + "\"");
    }
  }
}

}  // namespace vexlo::sim
