// The simulator's own JSON reader against the JSON library: the same texts
// accepted, the same values read, and what it refuses refused in the
// library's words.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "bluetooth/sim/json_fields.h"
#include "bluetooth/sim/json_value.h"

namespace vexlo::sim {
namespace {

// The value as the library would have built it, for comparing.
nlohmann::json asLibraryValue(const JsonValue& value) {
  // Each number kind goes through its own accessor, so the library stores it as the same kind
  // instead of turning everything into a double.
  switch (value.kind()) {
    case JsonValue::Kind::Null: return nullptr;
    case JsonValue::Kind::Boolean: return value.boolean();
    case JsonValue::Kind::Unsigned: return value.unsignedValue();
    case JsonValue::Kind::Integer: return value.integerValue();
    case JsonValue::Kind::Float: return value.number();
    case JsonValue::Kind::String: return std::string(value.string());
    case JsonValue::Kind::Array: {
      nlohmann::json array = nlohmann::json::array();
      for (std::size_t i = 0; i < value.size(); ++i) array.push_back(asLibraryValue(value[i]));
      return array;
    }
    case JsonValue::Kind::Object: {
      nlohmann::json object = nlohmann::json::object();
      // Keys and values are parallel: keys()[i] names value[i]. The library's object sorts its
      // keys, so their order in the text is lost here.
      for (std::size_t i = 0; i < value.size(); ++i) object[std::string(value.keys()[i])] = asLibraryValue(value[i]);
      return object;
    }
  }
  return nullptr;
}

// An empty result means the library accepted the text; anything else is the message the simulator
// must give word for word.
std::string libraryRefusal(const std::string& text) {
  try {
    const nlohmann::json parsed = nlohmann::json::parse(text);
    if (parsed.is_discarded()) return "discarded";
  } catch (const nlohmann::json::exception& error) {
    std::string message = error.what();
    // Cuts the library's bracketed error id: "[json.exception.parse_error.101] parse error"
    // becomes "not valid JSON: parse error". Only the first "] " counts, so brackets later in the
    // message stay.
    return "not valid JSON: " + message.substr(message.find("] ") + 2);
  }
  return "";
}

TEST(JsonValue, ReadsWhatTheLibraryReadsAndRefusesWhatItRefuses) {
  // The two groups are only for the reader. The library decides for each text whether it must be
  // accepted.
  const char* texts[] = {
      // accepted
      "{}", "[]", "0", "-0", "1.5", "-1e-3", "1E+2", "18446744073709551615", "18446744073709551616",
      "-9223372036854775808", "-9223372036854775809", "1e400", "true", "false", "null",
      R"("plain")", R"("\"\\\/\b\f\n\r\t")", R"("\u00e9\u20AC\ud83d\ude00")", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
      "\xef\xbb\xbf{\"a\": 1}", " \t\r\n{ \"a\" : [ 1 , { \"b\" : null } ] } \n",
      R"({"k": 1, "K": 2, "k2": 3})",
      // refused
      "", "{", "[1,]", "{\"a\":1,}", "01", "1.", ".5", "-", "+1", "1e", "tru", "nul", "[1 2]", "{\"a\" 1}",
      "{1: 2}", "\"open", "\"\x01\"", R"("\x")", R"("\u12")", R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")",
      "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xff\"", "\"\xe2\x82\"", "{} {}", "[] x",
  };
  for (const std::string text : texts) {
    const std::string refused = libraryRefusal(text);
    try {
      const JsonDocument document(text);
      EXPECT_EQ(refused, "") << text;
      EXPECT_EQ(asLibraryValue(document.root()), nlohmann::json::parse(text)) << text;
      // The dumps must match to the character, key order included: {"k": 1, "K": 2, "k2": 3} comes
      // out with K first, then k, then k2.
      EXPECT_EQ(document.root().dump(), nlohmann::json::parse(text).dump()) << text;
    } catch (const WorldError& error) {
      // If the library accepted the text, refused is empty and any error message fails here.
      EXPECT_EQ(std::string(error.what()), refused) << text;
    }
  }
}

// The library compares numbers by value across kinds, so the test above would not notice a wrong
// kind for -0. Here the kind itself is checked.
TEST(JsonValue, NumbersAreOfTheLibrarysKinds) {
  struct Case {
    const char* text;
    JsonValue::Kind kind;
  };
  // A minus sign makes even zero an Integer, and a fraction or exponent makes a whole number a
  // Float. 18446744073709551615 is the largest 64-bit unsigned value, so one more becomes a Float,
  // as does one less than the smallest signed value.
  const Case cases[] = {
      {"0", JsonValue::Kind::Unsigned},          {"-0", JsonValue::Kind::Integer},
      {"-1", JsonValue::Kind::Integer},          {"18446744073709551615", JsonValue::Kind::Unsigned},
      {"18446744073709551616", JsonValue::Kind::Float}, {"-9223372036854775809", JsonValue::Kind::Float},
      {"1.0", JsonValue::Kind::Float},           {"1e2", JsonValue::Kind::Float},
  };
  for (const Case& c : cases) {
    const JsonDocument document(c.text);
    EXPECT_EQ(document.root().kind(), c.kind) << c.text;
  }
}

}  // namespace
}  // namespace vexlo::sim
