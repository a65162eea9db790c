#include "bluetooth/sim/world_json.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bluetooth/sim/json_fields.h"

namespace vexlo::sim {
namespace {

using LibraryJson = nlohmann::json;
using DomBuilder = nlohmann::detail::json_sax_dom_parser<LibraryJson>;

// One open object or array, and where the value being read sits in it.
struct Level {
  bool array = false;
  std::size_t elements = 0;  // arrays: values begun so far
  std::string key;           // objects: the last key
  // The keys so far; a large object moves them into a set, so that a file
  // with a hundred thousand keys in one object costs no quadratic time.
  std::vector<std::string> keys;
  std::set<std::string, std::less<>> manyKeys;

  bool addKey(const std::string& name) {
    constexpr std::size_t kFewKeys = 16;
    key = name;
    if (manyKeys.empty()) {
      if (std::find(keys.begin(), keys.end(), name) != keys.end()) return false;
      keys.push_back(name);
      if (keys.size() > kFewKeys) {
        manyKeys.insert(keys.begin(), keys.end());
        keys.clear();
      }
      return true;
    }
    return manyKeys.insert(name).second;
  }
};

// Builds the document with the library's own builder, checking each event
// on the way.
class CheckingBuilder {
 public:
  explicit CheckingBuilder(LibraryJson& document) : builder_(document, true) {}

  bool null() { return value() && builder_.null(); }
  bool boolean(bool v) { return value() && builder_.boolean(v); }
  bool number_integer(LibraryJson::number_integer_t v) { return value() && builder_.number_integer(v); }
  bool number_unsigned(LibraryJson::number_unsigned_t v) { return value() && builder_.number_unsigned(v); }
  bool number_float(LibraryJson::number_float_t v, const LibraryJson::string_t& s) { return value() && builder_.number_float(v, s); }
  bool string(LibraryJson::string_t& v) { return value() && builder_.string(v); }
  bool binary(LibraryJson::binary_t& v) { return value() && builder_.binary(v); }
  bool start_object(std::size_t n) { return open(false) && builder_.start_object(n); }
  bool start_array(std::size_t n) { return open(true) && builder_.start_array(n); }
  bool end_object() { return close() && builder_.end_object(); }
  bool end_array() { return close() && builder_.end_array(); }
  bool key(LibraryJson::string_t& name) {
    if (!levels_.back().addKey(name)) {
      throw WorldError(placeOfOpenObject() + ": field \"" + name + "\" appears twice");
    }
    return builder_.key(name);
  }
  template <typename Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    return builder_.parse_error(position, token, error);
  }

 private:
  bool value() {
    if (!levels_.empty() && levels_.back().array) ++levels_.back().elements;
    return true;
  }
  bool open(bool array) {
    value();
    if (levels_.size() >= kDeepestNesting) {
      throw WorldError("not valid JSON: nested deeper than " + std::to_string(kDeepestNesting) + " levels");
    }
    levels_.push_back(Level{array, 0, {}, {}, {}});
    return true;
  }
  bool close() {
    levels_.pop_back();
    return true;
  }
  // The place of the innermost open object, as Place::text() spells it.
  std::string placeOfOpenObject() const {
    std::string out;
    for (std::size_t i = 0; i + 1 < levels_.size(); ++i) {
      const Level& level = levels_[i];
      if (level.array) {
        out += '[' + std::to_string(level.elements - 1) + ']';
      } else {
        if (!out.empty()) out += '.';
        out += level.key;
      }
    }
    return out.empty() ? "top level" : out;
  }

  DomBuilder builder_;
  std::vector<Level> levels_;
};

}  // namespace

nlohmann::json parseWorldJson(std::string_view text) {
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    const std::string_view before = text.substr(0, nul);
    const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t lineStart = before.rfind('\n');
    const std::size_t column = nul - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
    throw WorldError("not valid JSON: a NUL byte at line " + std::to_string(line) + ", column " +
                     std::to_string(column));
  }
  LibraryJson document;
  CheckingBuilder builder(document);
  try {
    LibraryJson::sax_parse(text, &builder);
  } catch (const LibraryJson::exception& error) {
    // A parse error, or a number too large for a double (out_of_range).
    // The library's message without its "[json.exception...] " prefix.
    std::string message = error.what();
    if (const std::size_t end = message.find("] "); end != std::string::npos) message.erase(0, end + 2);
    throw WorldError("not valid JSON: " + message);
  }
  return document;
}

}  // namespace vexlo::sim
