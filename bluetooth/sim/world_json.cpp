#include "bluetooth/sim/world_json.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bluetooth/sim/world_error.h"

namespace vexlo::sim {
namespace {

using Json = nlohmann::json;

// One open object or array of the document being built.
struct Level {
  Json* container = nullptr;
  // Objects: where the value of the last key goes, and that key.
  Json* member = nullptr;
  const std::string* key = nullptr;
};

// The library's events into a document, checked on the way: the library's
// parser calls one method per event and stops at the first that throws.
class CheckingBuilder {
 public:
  explicit CheckingBuilder(Json& document) : document_(document) {}

  bool null() { return put(Json(nullptr)) != nullptr; }
  bool boolean(bool v) { return put(Json(v)) != nullptr; }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)) != nullptr; }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)) != nullptr; }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)) != nullptr; }
  bool string(Json::string_t& v) { return put(Json(std::move(v))) != nullptr; }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))) != nullptr; }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(Json::string_t& name) {
    Level& level = levels_.back();
    auto& members = level.container->get_ref<Json::object_t&>();
    // try_emplace leaves the name alone when the key is already there.
    const auto [member, added] = members.try_emplace(std::move(name));
    if (!added) throw WorldError(placeOfOpenObject() + ": field \"" + member->first + "\" appears twice");
    level.member = &member->second;
    level.key = &member->first;
    return true;
  }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    // A parse error, or a number too large for a double (out_of_range).
    throw error;
  }

 private:
  // Where the value just read now lives.
  Json* put(Json&& value) {
    if (levels_.empty()) {
      document_ = std::move(value);
      return &document_;
    }
    Level& level = levels_.back();
    if (level.container->is_array()) {
      auto& elements = level.container->get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    *level.member = std::move(value);
    return level.member;
  }
  bool open(Json&& container) {
    if (levels_.size() >= kDeepestNesting) {
      throw WorldError("not valid JSON: nested deeper than " + std::to_string(kDeepestNesting) + " levels");
    }
    // The containers above this one are not touched while it is open, so
    // the pointer stays good.
    levels_.push_back(Level{put(std::move(container))});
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
      if (level.container->is_array()) {
        out += '[' + std::to_string(level.container->size() - 1) + ']';
      } else {
        if (!out.empty()) out += '.';
        out += *level.key;
      }
    }
    return out.empty() ? "top level" : out;
  }

  Json& document_;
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
  Json document;
  CheckingBuilder builder(document);
  try {
    Json::sax_parse(text, &builder);
  } catch (const Json::exception& error) {
    // The library's message without its "[json.exception...] " prefix.
    std::string message = error.what();
    if (const std::size_t end = message.find("] "); end != std::string::npos) message.erase(0, end + 2);
    throw WorldError("not valid JSON: " + message);
  }
  return document;
}

}  // namespace vexlo::sim
