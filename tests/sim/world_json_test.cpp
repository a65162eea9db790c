// A world file's JSON: the library's reading with the world's own checks.
// Every text the library accepts reads to the library's own value, every
// text it refuses is refused in its words, and the checks it does not make
// (a NUL byte, a key twice, nesting deeper than 64) are made here.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "bluetooth/sim/world_error.h"
#include "bluetooth/sim/world_json.h"

namespace vexlo::sim {
namespace {

std::string libraryRefusal(const std::string& text) {
  try {
    const nlohmann::json parsed = nlohmann::json::parse(text);
    if (parsed.is_discarded()) return "discarded";
  } catch (const nlohmann::json::exception& error) {
    std::string message = error.what();
    return "not valid JSON: " + message.substr(message.find("] ") + 2);
  }
  return "";
}

std::string refusal(const std::string& text) {
  try {
    parseWorldJson(text);
  } catch (const WorldError& error) {
    return error.what();
  }
  return "";
}

TEST(WorldJson, ReadsWhatTheLibraryReadsAndRefusesWhatItRefuses) {
  const char* texts[] = {
      // accepted
      "{}", "[]", "0", "-0", "1.5", "-1e-3", "1E+2", "18446744073709551615", "18446744073709551616",
      "-9223372036854775808", "-9223372036854775809", "true", "false", "null",
      R"("plain")", R"("\"\\\/\b\f\n\r\t")", R"("\u00e9\u20AC\ud83d\ude00")", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
      "\xef\xbb\xbf{\"a\": 1}", " \t\r\n{ \"a\" : [ 1 , { \"b\" : null } ] } \n",
      R"({"k": 1, "K": 2, "k2": 3})", R"({"b": [1, [2, {"c": []}], {}], "a": {"d": {"e": "f"}}})",
      // refused
      "", "{", "[1,]", "{\"a\":1,}", "01", "1.", ".5", "-", "+1", "1e", "tru", "nul", "[1 2]", "{\"a\" 1}",
      "{1: 2}", "\"open", "\"\x01\"", R"("\x")", R"("\u12")", R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")",
      "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xff\"", "\"\xe2\x82\"", "{} {}", "[] x",
      "1e400", "[-1e400]", "/* a comment */ {}",
  };
  for (const std::string text : texts) {
    const std::string refused = libraryRefusal(text);
    try {
      const nlohmann::json document = parseWorldJson(text);
      EXPECT_EQ(refused, "") << text;
      EXPECT_EQ(document, nlohmann::json::parse(text)) << text;
      EXPECT_EQ(document.dump(), nlohmann::json::parse(text).dump()) << text;
    } catch (const WorldError& error) {
      EXPECT_EQ(std::string(error.what()), refused) << text;
    }
  }
}

TEST(WorldJson, NumbersAreOfTheLibrarysKinds) {
  struct Case {
    const char* text;
    nlohmann::json::value_t kind;
  };
  using Kind = nlohmann::json::value_t;
  const Case cases[] = {
      {"0", Kind::number_unsigned},          {"-0", Kind::number_integer},
      {"-1", Kind::number_integer},          {"18446744073709551615", Kind::number_unsigned},
      {"18446744073709551616", Kind::number_float}, {"-9223372036854775809", Kind::number_float},
      {"1.0", Kind::number_float},           {"1e2", Kind::number_float},
  };
  for (const Case& c : cases) EXPECT_EQ(parseWorldJson(c.text).type(), c.kind) << c.text;
}

// The checks the library does not make, each at its bound and past it.
TEST(WorldJson, RefusesWhatAWorldMustNotHold) {
  const std::string deepest = std::string(kDeepestNesting, '[') + std::string(kDeepestNesting, ']');
  const std::string tooDeep = '[' + deepest + ']';
  const std::string deepObject = std::string(kDeepestNesting - 1, '[') + "{\"a\": {}}" + std::string(kDeepestNesting - 1, ']');
  struct Case {
    std::string text;
    std::string refusal;  // empty: accepted
  };
  const Case cases[] = {
      {deepest, ""},
      {tooDeep, "not valid JSON: nested deeper than 64 levels"},
      {deepObject, "not valid JSON: nested deeper than 64 levels"},
      {std::string(100000, '['), "not valid JSON: nested deeper than 64 levels"},
      {R"({"a": 1, "a": 1})", "top level: field \"a\" appears twice"},
      {R"({"a": {"b": [{}, {"c": 1, "d": {}, "c": 2}]}})", "a.b[1]: field \"c\" appears twice"},
      {R"([[], [{"x": [0, 1, {"y": 1, "y": 1}]}]])", "[1][0].x[2]: field \"y\" appears twice"},
      {R"({"a": 1, "A": 1, "a ": 1})", ""},
      {std::string("[1,\n 2,\0 3]", 11), "not valid JSON: a NUL byte at line 2, column 4"},
      {std::string("\0", 1), "not valid JSON: a NUL byte at line 1, column 1"},
      {std::string("{\"a\": \"\0\"}", 10), "not valid JSON: a NUL byte at line 1, column 8"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.text), c.refusal) << c.text.substr(0, 80);
}

// An object of many keys is checked for a repeat as cheaply as a small one,
// and the repeat is found wherever it is.
TEST(WorldJson, ARepeatAmongManyKeysIsFound) {
  std::string text = "{";
  for (int i = 0; i < 100000; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  EXPECT_EQ(refusal(text + "\"k99999\": 0}"), "top level: field \"k99999\" appears twice");
  EXPECT_EQ(refusal(text + "\"k0\": 0}"), "top level: field \"k0\" appears twice");
  EXPECT_EQ(refusal(text + "\"k\": 0}"), "");
}

}  // namespace
}  // namespace vexlo::sim
