// Fuzzes the result writer: results with any keys and values, any bytes in
// strings. Every output must be one compact JSON object that an independent
// parser reads back to the same data, with invalid UTF-8 shown as U+FFFD,
// keys in byte order, every solidus escaped and no raw control character.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "output/json_writer.h"
#include "output/result.h"
#include "parsed_json.h"
#include "utf8_reference.h"

namespace {

using vexlo::Result;
using vexlo::Value;
using vexlo::fuzz::ParsedValue;

constexpr int kMaxDepth = 4;

[[noreturn]] void fault(const char* what, std::string_view json) {
  std::fprintf(stderr, "json writer fault: %s\noutput: %.*s\n", what, static_cast<int>(json.size()), json.data());
  std::abort();
}

Result makeResult(FuzzedDataProvider& input, int depth);

Value makeValue(FuzzedDataProvider& input, int depth) {
  switch (input.ConsumeIntegralInRange<int>(0, depth < kMaxDepth ? 3 : 2)) {
    case 0: return input.ConsumeBool();
    case 1: return input.ConsumeIntegral<std::int64_t>();
    case 2: return input.ConsumeRandomLengthString(64);
    default: {
      std::vector<Result> elements(input.ConsumeIntegralInRange<std::size_t>(0, 4));
      for (Result& element : elements) element = makeResult(input, depth + 1);
      return elements;
    }
  }
}

Result makeResult(FuzzedDataProvider& input, int depth) {
  Result result;
  const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 6);
  for (std::size_t i = 0; i < count && input.remaining_bytes() > 0; ++i) {
    std::string key = input.ConsumeRandomLengthString(12);
    result.set(std::move(key), makeValue(input, depth));
  }
  return result;
}

// Byte order, written out rather than taken from std::string's comparison.
bool bytesBefore(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// Token level: compact, no raw control byte, every solidus escaped, and
// escapes only where JSON needs them (\u only for control characters; text
// beyond ASCII stays raw).
void checkLexical(std::string_view json) {
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto c = static_cast<unsigned char>(json[i]);
    if (c < 0x20) fault("raw control byte", json);
    if (!inString) {
      if (c == ' ') fault("blank between tokens", json);
      if (c == '"') inString = true;
      continue;
    }
    if (c == '"') {
      inString = false;
    } else if (c == '/') {
      fault("solidus not escaped", json);
    } else if (c == '\\') {
      if (i + 1 >= json.size()) fault("backslash at the end", json);
      const char escaped = json[++i];
      if (escaped == 'u') {
        const std::string code(json.substr(i + 1, 4));
        if (code.size() != 4 || std::strtoul(code.c_str(), nullptr, 16) >= 0x20) fault("\\u escape of a non-control", json);
        i += 4;
      } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
        fault("unknown escape", json);
      }
    }
  }
}

void checkSame(const Result& result, const ParsedValue& parsed, std::string_view json);

void checkValue(const Value& value, const ParsedValue& parsed, std::string_view json) {
  if (const bool* flag = std::get_if<bool>(&value)) {
    if (parsed.kind != ParsedValue::Kind::Boolean || parsed.boolean != *flag) fault("boolean differs", json);
  } else if (const std::int64_t* number = std::get_if<std::int64_t>(&value)) {
    if (parsed.kind != ParsedValue::Kind::Integer || parsed.integer != *number) fault("integer differs", json);
  } else if (const std::string* text = std::get_if<std::string>(&value)) {
    if (parsed.kind != ParsedValue::Kind::String) fault("string became something else", json);
    if (parsed.string != vexlo::fuzz::replaceInvalidUtf8(*text)) fault("string differs", json);
  } else {
    const auto& elements = std::get<std::vector<Result>>(value);
    if (parsed.kind != ParsedValue::Kind::Array || parsed.elements.size() != elements.size()) {
      fault("array differs", json);
    }
    for (std::size_t i = 0; i < elements.size(); ++i) checkSame(elements[i], parsed.elements[i], json);
  }
}

void checkSame(const Result& result, const ParsedValue& parsed, std::string_view json) {
  if (parsed.kind != ParsedValue::Kind::Object) fault("not an object", json);
  const auto& members = result.members();
  if (parsed.members.size() != members.size()) fault("member count differs", json);
  bool keysValid = true;
  std::size_t i = 0;
  for (const auto& [key, value] : members) {
    const auto& [parsedKey, parsedValue] = parsed.members[i];
    if (parsedKey != vexlo::fuzz::replaceInvalidUtf8(key)) fault("key differs", json);
    keysValid = keysValid && vexlo::fuzz::isValidUtf8(key);
    checkValue(value, parsedValue, json);
    ++i;
  }
  // Keys the tool writes are valid UTF-8; for those the written order must
  // be strict byte order. (Invalid keys can meet after replacement.)
  if (!keysValid) return;
  for (std::size_t k = 1; k < parsed.members.size(); ++k) {
    if (!bytesBefore(parsed.members[k - 1].key, parsed.members[k].key)) fault("keys out of byte order", json);
  }
}

// The reference itself, on the standard's own example and a few edges, so a
// mistake there cannot hide a mistake in the writer.
void checkReference() {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  static constexpr Case kCases[] = {
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD" "d"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong: two replacements
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // beyond U+10FFFF
      {"\xE2\x82", "\xEF\xBF\xBD"},                       // truncated at the end
      {"\xF0\x9F\x98\x80\xEC\xA0\x84", "\xF0\x9F\x98\x80\xEC\xA0\x84"},
      {std::string_view("\0x", 2), std::string_view("\0x", 2)},
  };
  for (const Case& c : kCases) {
    if (vexlo::fuzz::replaceInvalidUtf8(c.in) != c.out) {
      std::fprintf(stderr, "the UTF-8 reference is wrong\n");
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  checkReference();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const Result result = makeResult(input, 0);
  const std::string json = vexlo::toJson(result);
  checkLexical(json);
  const std::optional<ParsedValue> parsed = vexlo::fuzz::parseJson(json);
  if (!parsed) fault("the independent parser refuses it", json);
  checkSame(result, *parsed, json);

  // One string on its own: appended after what is already there, and read
  // back as the replaced text.
  const std::string text = input.ConsumeRemainingBytesAsString();
  std::string out = "[";
  vexlo::appendJsonString(out, text);
  out += "]";
  checkLexical(out);
  const std::optional<ParsedValue> array = vexlo::fuzz::parseJson(out);
  if (!array || array->kind != ParsedValue::Kind::Array || array->elements.size() != 1 ||
      array->elements[0].kind != ParsedValue::Kind::String ||
      array->elements[0].string != vexlo::fuzz::replaceInvalidUtf8(text)) {
    fault("a lone string does not read back", out);
  }
  return 0;
}
