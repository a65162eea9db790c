/*
 * Turns a JSON text into a tree by listening to nlohmann's SAX events, so that the members are
 * stored as they arrive. Scalars go straight to add, while a container waits on a stack until its
 * end event and is then added to its own parent. The root is therefore set last, and parseJson
 * hands it out only if the whole parse succeeded.
 */
#include "parsed_json.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace vexlo::fuzz {
namespace {

// Builds the tree from the parser's events, with a stack of open containers.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  ParsedValue root;

  bool null() override { return add(other()); }
  bool boolean(bool value) override {
    ParsedValue v;
    v.kind = ParsedValue::Kind::Boolean;
    v.boolean = value;
    return add(std::move(v));
  }
  bool number_integer(number_integer_t value) override {
    ParsedValue v;
    v.kind = ParsedValue::Kind::Integer;
    v.integer = value;
    return add(std::move(v));
  }
  bool number_unsigned(number_unsigned_t value) override {
    // Non-negative integers arrive here, negative ones at number_integer. The bound keeps the cast
    // from wrapping: 9223372036854775807 stays an Integer, 9223372036854775808 becomes Other.
    if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) return add(other());
    return number_integer(static_cast<number_integer_t>(value));
  }
  bool number_float(number_float_t, const string_t&) override { return add(other()); }
  bool string(string_t& value) override {
    ParsedValue v;
    v.kind = ParsedValue::Kind::String;
    v.string = value;
    return add(std::move(v));
  }
  bool binary(binary_t&) override { return add(other()); }
  bool start_object(std::size_t) override { return open(ParsedValue::Kind::Object); }
  bool key(string_t& value) override {
    pendingKeys_.push_back(value);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(ParsedValue::Kind::Array); }
  bool end_array() override { return close(); }
  // Returning false makes sax_parse return false, so parseJson yields nothing.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  static ParsedValue other() { return ParsedValue{}; }

  // Places a finished value into the innermost open container, or as root.
  bool add(ParsedValue value) {
    if (open_.empty()) {
      root = std::move(value);
      return true;
    }
    ParsedValue& parent = open_.back();
    if (parent.kind == ParsedValue::Kind::Array) {
      parent.elements.push_back(std::move(value));
    } else {
      // The newest key is this value's, as nested objects have used up theirs: in {"a":{"b":1}}
      // the 1 takes b, then the closed inner object takes a.
      parent.members.push_back({std::move(pendingKeys_.back()), std::move(value)});
      pendingKeys_.pop_back();
    }
    return true;
  }
  bool open(ParsedValue::Kind kind) {
    ParsedValue v;
    v.kind = kind;
    open_.push_back(std::move(v));
    return true;
  }
  bool close() {
    // Must leave the stack before add, which would otherwise take the container for its own
    // parent.
    ParsedValue done = std::move(open_.back());
    open_.pop_back();
    return add(std::move(done));
  }

  std::vector<ParsedValue> open_;
  // Keys still waiting for their value, at most one for each open object.
  std::vector<std::string> pendingKeys_;
};

}  // namespace

std::optional<ParsedValue> parseJson(std::string_view text) {
  TreeBuilder builder;
  const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                                nlohmann::json::input_format_t::json, /*strict=*/true);
  if (!parsed) return std::nullopt;
  return std::move(builder.root);
}

}  // namespace vexlo::fuzz
