/*
 * Turns a result into compact JSON by appending to one string handed down through every call.
 * appendObject and appendValue call each other, so lists of dictionaries nest as deep as the data
 * does, and keys and text values alike go through appendJsonString. Members come out in the order
 * Result holds them; nothing is sorted here. An allocation failure throws out of toJson, and
 * writeResultLine then writes the fallback line.
 */
#include "output/json_writer.h"

#include <charconv>
#include <cstdint>

#include "text/utf8.h"

namespace vexlo {
namespace {

void appendReplacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// A byte that stands for itself in a JSON string as this writer writes it.
bool isPlain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '/'; }

void appendValue(std::string& out, const Value& value);

void appendObject(std::string& out, const Result& result) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : result.members()) {
    if (!first) out += ',';
    first = false;
    appendJsonString(out, key);
    out += ':';
    appendValue(out, value);
  }
  out += '}';
}

void appendValue(std::string& out, const Value& value) {
  if (const bool* flag = std::get_if<bool>(&value)) {
    out += *flag ? "true" : "false";
  } else if (const std::int64_t* number = std::get_if<std::int64_t>(&value)) {
    // The longest value, -9223372036854775808, has 20 characters, so to_chars cannot run out of
    // room and its error code needs no look. It adds no terminator; written.ptr marks the end.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, *number);
    out.append(digits, written.ptr);
  } else if (const std::string* text = std::get_if<std::string>(&value)) {
    appendJsonString(out, *text);
  } else if (const auto* texts = std::get_if<std::vector<std::string>>(&value)) {
    out += '[';
    bool first = true;
    for (const std::string& element : *texts) {
      if (!first) out += ',';
      first = false;
      appendJsonString(out, element);
    }
    out += ']';
  } else {
    // Only the vector of Result is left here. A kind added to Value needs its own branch above, or
    // std::get throws.
    out += '[';
    bool first = true;
    for (const Result& element : std::get<std::vector<Result>>(value)) {
      if (!first) out += ',';
      first = false;
      appendObject(out, element);
    }
    out += ']';
  }
}

}  // namespace

// Each pass of the loop takes a plain run, one UTF-8 sequence or one escaped byte. For a/b that is
// the run "a", then the slash as \/, then the run "b".
void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // A run of bytes written as they are goes out in one piece: most text
    // is nothing else, and byte by byte it was the writer's whole cost.
    std::size_t plain = i;
    while (plain < text.size() && isPlain(static_cast<unsigned char>(text[plain]))) ++plain;
    if (plain > i) {
      out.append(text.data() + i, plain - i);
      i = plain;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t invalid = 0;
      const std::size_t length = text::utf8SequenceLength(text.substr(i), &invalid);
      if (length == 0) {
        appendReplacement(out);
        // invalid must come back as at least 1, or the loop would stay on this byte forever.
        i += invalid;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kDigits[c >> 4];
          out += kDigits[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

std::string toJson(const Result& result) {
  std::string out;
  // Most lines are short; a listing of many devices grows this a few times.
  out.reserve(256);
  appendObject(out, result);
  return out;
}

}  // namespace vexlo
