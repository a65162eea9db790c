// The result line's JSON text: exact bytes where they are the contract, and
// an independent parser reading back what was written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "output/envelope.h"
#include "output/json_writer.h"

namespace vexlo {
namespace {

TEST(JsonWriter, KeysInByteOrderAtEveryLevel) {
  Result inner{{"b", std::int64_t{2}}, {"B", std::int64_t{1}}, {"a", true}};
  Result outer{{"z", std::vector<Result>{inner, Result{}}}, {"Z", "x"}, {"_", std::int64_t{-9223372036854775807 - 1}}};
  EXPECT_EQ(toJson(outer), R"({"Z":"x","_":-9223372036854775808,"z":[{"B":1,"a":true,"b":2},{}]})");
  const auto parsed = nlohmann::json::parse(toJson(outer));
  EXPECT_EQ(parsed["z"][0]["b"], 2);
  EXPECT_EQ(parsed["_"], std::numeric_limits<std::int64_t>::min());
}

TEST(JsonWriter, ArraysOfStringsKeepTheirOrderAndEscapes) {
  Result result{{"s", std::vector<std::string>{"b/a", "", "\"q\"", "\xff"}}, {"e", std::vector<std::string>{}}};
  EXPECT_EQ(toJson(result), "{\"e\":[],\"s\":[\"b\\/a\",\"\",\"\\\"q\\\"\",\"\xEF\xBF\xBD\"]}");
  const auto parsed = nlohmann::json::parse(toJson(result));
  EXPECT_EQ(parsed["s"][0], "b/a");
  EXPECT_EQ(parsed["s"][2], "\"q\"");
  EXPECT_TRUE(parsed["e"].is_array());
}

TEST(JsonWriter, StringsRoundTripThroughAnIndependentParser) {
  struct Case {
    std::string text;
    std::string written;  // what stands between the quotes
  };
  const Case cases[] = {
      {"/usr/local/r.bin", R"(\/usr\/local\/r.bin)"},
      {"say \"hi\" \\ now", R"(say \"hi\" \\ now)"},
      {"전표 파일을 읽지 못함: ", "전표 파일을 읽지 못함: "},
      {std::string("\n\r\t\b\f\x01\x1f\x7f", 8), R"(\n\r\t\b\f\u0001\u001f)" "\x7f"},
      {std::string("nul\0in", 6), R"(nul\u0000in)"},
      {"\xF0\x9F\x96\xA8 printer", "\xF0\x9F\x96\xA8 printer"},
  };
  for (const Case& c : cases) {
    Result result{{"s", c.text}};
    const std::string json = toJson(result);
    EXPECT_EQ(json, "{\"s\":\"" + c.written + "\"}") << c.text;
    EXPECT_EQ(nlohmann::json::parse(json)["s"].get<std::string>(), c.text);
  }
}

TEST(JsonWriter, InvalidUtf8BecomesReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    std::string decoded;
  };
  const Case cases[] = {
      {"\xFF", fffd},
      {"a\x80z", "a" + fffd + "z"},
      {"\xC0\xAF", fffd + fffd},                // overlong form
      {"\xE0\x80\x80", fffd + fffd + fffd},     // overlong three-byte form
      {"\xED\xA0\x80", fffd + fffd + fffd},     // a surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
      {"\xE4\xB8", fffd},                       // truncated: one for the whole prefix
      {"\xF0\x9F\x96", fffd},
      {"\xE4\xB8x", fffd + "x"},
      {"\xC2", fffd},
  };
  for (const Case& c : cases) {
    const std::string json = toJson(Result{{"s", c.text}});
    nlohmann::json parsed;
    ASSERT_NO_THROW(parsed = nlohmann::json::parse(json)) << json;
    EXPECT_EQ(parsed["s"].get<std::string>(), c.decoded);
  }
}

TEST(Envelope, ExtrasJoinTheEnvelopeAndWin) {
  EXPECT_EQ(toJson(failureResult("BT_FILE", "d", {})), R"({"detail":"d","error":"BT_FILE","ok":false})");
  EXPECT_EQ(toJson(failureResult("E", "d", {{"name", "n"}, {"address", "A"}})),
            R"({"address":"A","detail":"d","error":"E","name":"n","ok":false})");
  EXPECT_EQ(toJson(failureResult("E", "d", {{"detail", "replaced"}})), R"({"detail":"replaced","error":"E","ok":false})");
}

// That the tool writes the line when it must is fallback_line_test.cpp's;
// here, what a caller makes of it: a failure with the code JSON and nothing
// else, in the bytes the README gives.
TEST(Envelope, FallbackLineReadsAsTheFailureJson) {
  const auto parsed = nlohmann::json::parse(kFallbackLine);
  EXPECT_EQ(parsed, nlohmann::json({{"ok", false}, {"error", "JSON"}}));
  EXPECT_EQ(kFallbackLine, R"({"ok":false,"error":"JSON"})");
}

}  // namespace
}  // namespace vexlo
