/*
 * Turns world-file text into a tree of JsonValues in one forward pass, by recursive descent with a
 * single cursor, at_. value() picks a reader from the first byte; object() and array() call back
 * into it and gather finished members on two shared stacks, from which settle() moves them into
 * blocks owned by the JsonDocument. Strings without escapes stay views into the text, the others
 * go into one reserved buffer. A false from a reader travels up to the JsonDocument constructor,
 * which then leaves by an exception.
 */
#include "bluetooth/sim/json_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "bluetooth/sim/json_fields.h"
#include "bluetooth/sim/world_json.h"

namespace vexlo::sim {

// Strict JSON into JsonValues. Every method returns false at the first byte
// it does not accept; the document then asks the JSON library why.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text, JsonDocument& document)
      : text_(text), unescaped_(document.unescaped_), document_(document) {}

  // Succeeds only when one value and the white space around it fill the text: "{} x" stops at
  // index 3 of 4 and is refused.
  bool document(JsonValue* root) {
    // The library passes over a byte-order mark at the start; so does this.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
    skipSpace();
    if (!value(root, 0)) return false;
    skipSpace();
    return at_ == text_.size();
  }

 private:
  // Up to this many keys an object is checked for repeats key by key.
  static constexpr std::size_t kFewKeys = 16;

  // depth counts the containers around this value. out must be freshly constructed, since the null
  // and false cases lean on its defaults.
  bool value(JsonValue* out, std::size_t depth) {
    if (at_ >= text_.size()) return false;
    const std::size_t start = at_;
    bool read = false;
    switch (text_[at_]) {
      // The depth test comes before the call, so it bounds the recursion: kDeepestNesting
      // containers inside one another pass, one more is refused unread.
      case '{': read = depth < kDeepestNesting && object(out, depth + 1); break;
      case '[': read = depth < kDeepestNesting && array(out, depth + 1); break;
      case '"':
        out->kind_ = JsonValue::Kind::String;
        read = string(&out->string_);
        break;
      case 't':
        out->kind_ = JsonValue::Kind::Boolean;
        out->boolean_ = true;
        read = literal("true");
        break;
      case 'f':
        out->kind_ = JsonValue::Kind::Boolean;
        read = literal("false");
        break;
      case 'n': read = literal("null"); break;
      default: read = number(out); break;
    }
    // Quotes and brackets are included, the white space around the value is not, so dump() can
    // parse this slice on its own.
    out->text_ = text_.substr(start, at_ - start);
    return read;
  }

  bool object(JsonValue* out, std::size_t depth) {
    out->kind_ = JsonValue::Kind::Object;
    ++at_;
    skipSpace();
    if (peek('}')) {
      ++at_;
      return true;
    }
    // Whatever lies above these marks is this object's own whenever no nested container is being
    // read. In {"a":1,"b":{"c":2}} the key stack holds a, c while the inner object is read; that
    // one settles, c goes, and only then is b pushed.
    const std::size_t base = pendingValues_.size();
    const std::size_t keyBase = pendingKeys_.size();
    for (;;) {
      std::string_view key;
      if (!peek('"') || !string(&key)) return false;
      // A key twice is refused by the library's reading, with its place;
      // a large object is checked once, at its end.
      if (pendingKeys_.size() - keyBase < kFewKeys &&
          std::find(ownKeys(keyBase), pendingKeys_.cend(), key) != pendingKeys_.cend()) {
        return false;
      }
      skipSpace();
      if (!peek(':')) return false;
      ++at_;
      skipSpace();
      // Read into a local, not into a slot of pendingValues_: nested containers push onto that
      // vector, and its growth would leave a pointer into it dangling.
      JsonValue member;
      if (!value(&member, depth)) return false;
      pendingKeys_.push_back(key);
      pendingValues_.push_back(member);
      skipSpace();
      if (peek('}')) {
        ++at_;
        const std::size_t count = pendingValues_.size() - base;
        // The 17th key is the first not compared on arrival, as 16 < 16 fails; from there on this
        // check covers all the keys together.
        if (count > kFewKeys && !allDifferent(ownKeys(keyBase), pendingKeys_.cend())) return false;
        settle(out, base, keyBase);
        return true;
      }
      if (!peek(',')) return false;
      ++at_;
      // The loop now demands a quote, which refuses a trailing comma as in {"a":1,}.
      skipSpace();
    }
  }

  static bool allDifferent(std::vector<std::string_view>::const_iterator first,
                           std::vector<std::string_view>::const_iterator last) {
    // Sorting a copy makes equal keys neighbours and leaves the members in document order.
    std::vector<std::string_view> keys(first, last);
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
  }

  bool array(JsonValue* out, std::size_t depth) {
    out->kind_ = JsonValue::Kind::Array;
    ++at_;
    skipSpace();
    if (peek(']')) {
      ++at_;
      return true;
    }
    const std::size_t base = pendingValues_.size();
    for (;;) {
      JsonValue element;
      if (!value(&element, depth)) return false;
      pendingValues_.push_back(element);
      skipSpace();
      if (peek(']')) {
        ++at_;
        // The 0 is not used: settle() returns for an array before it looks at keyBase, and the
        // keys of enclosing objects stay pending.
        settle(out, base, 0);
        return true;
      }
      if (!peek(',')) return false;
      ++at_;
      skipSpace();
    }
  }

  std::vector<std::string_view>::const_iterator ownKeys(std::size_t keyBase) const {
    return pendingKeys_.begin() + static_cast<std::ptrdiff_t>(keyBase);
  }

  // The members read since base, moved into one block of the document's
  // that never moves; an object's keys, read since keyBase, alongside.
  void settle(JsonValue* out, std::size_t base, std::size_t keyBase) {
    // For [1,[2,3]] the stack holds 1, 2, 3 when the inner array closes; base is 1, so count is 2.
    // The 2 and 3 move to a block, the stack shrinks to 1, and the caller pushes the inner array
    // as the second element.
    const std::size_t count = pendingValues_.size() - base;
    auto values = std::make_unique_for_overwrite<JsonValue[]>(count);
    std::copy(pendingValues_.begin() + static_cast<std::ptrdiff_t>(base), pendingValues_.end(), values.get());
    // The raw pointer stays good after the move below, because a growing values_ moves the owning
    // pointers and not the blocks.
    out->children_ = values.get();
    out->size_ = count;
    document_.values_.push_back(std::move(values));
    pendingValues_.resize(base);
    if (out->kind_ != JsonValue::Kind::Object) return;
    auto keys = std::make_unique_for_overwrite<std::string_view[]>(count);
    std::copy(ownKeys(keyBase), pendingKeys_.cend(), keys.get());
    out->keys_ = keys.get();
    document_.keys_.push_back(std::move(keys));
    pendingKeys_.resize(keyBase);
  }

  // Moves the cursor only on a full match. In "truex" the x is left over, and the caller refuses
  // it.
  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // Walks the JSON grammar first and converts afterwards, because strtod alone would take
  // spellings that JSON forbids.
  bool number(JsonValue* out) {
    const std::size_t start = at_;
    if (peek('-')) ++at_;
    // A leading zero stands alone: of 01 only the 0 is read, and the caller refuses the 1 that
    // follows.
    if (peek('0')) {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    // A fraction or an exponent makes a Float even when the value is integral, as in 1.0 or 1e2.
    bool whole = true;
    if (peek('.')) {
      ++at_;
      if (!digits()) return false;
      whole = false;
    }
    if (peek('e') || peek('E')) {
      ++at_;
      if (peek('+') || peek('-')) ++at_;
      if (!digits()) return false;
      whole = false;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + at_;
    // Whole numbers as the library reads them: unsigned without a sign,
    // signed with one, and a float when they fit neither.
    if (whole && *first == '-') {
      std::int64_t value = 0;
      if (std::from_chars(first, last, value).ec == std::errc()) {
        out->kind_ = JsonValue::Kind::Integer;
        out->integer_ = value;
        return true;
      }
    } else if (whole) {
      // 18446744073709551615 still fits; one more makes from_chars report a range error, and the
      // number falls through to the float below.
      std::uint64_t value = 0;
      if (std::from_chars(first, last, value).ec == std::errc()) {
        out->kind_ = JsonValue::Kind::Unsigned;
        out->unsigned_ = value;
        return true;
      }
    }
    // strtod, as the library uses, needs a terminated copy; numbers are short.
    const std::string token(first, last);
    out->kind_ = JsonValue::Kind::Float;
    out->float_ = std::strtod(token.c_str(), nullptr);
    // The library refuses a number too large for a double.
    return std::isfinite(out->float_);
  }

  // False when there is no digit at all, which is what refuses "-", "1." and "1e".
  bool digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > start;
  }

  // A string's text: a view into the document when it has no escapes,
  // otherwise its decoded copy.
  bool string(std::string_view* out) {
    const std::size_t start = ++at_;
    bool escaped = false;
    while (at_ < text_.size() && text_[at_] != '"') {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c < 0x20) return false;
      if (c == '\\') {
        escaped = true;
        // The escaped byte is skipped unseen so that \" does not end the string; unescape() judges
        // it later. A backslash as the last byte carries at_ past the end, which the test after
        // the loop catches.
        at_ += 2;
      } else if (c < 0x80) {
        ++at_;
      } else if (!utf8Sequence()) {
        return false;
      }
    }
    if (at_ >= text_.size()) return false;
    const std::string_view raw = text_.substr(start, at_ - start);
    ++at_;
    if (!escaped) {
      *out = raw;
      return true;
    }
    return unescape(raw, out);
  }

  // One multi-byte UTF-8 sequence at at_, as RFC 3629 allows it.
  bool utf8Sequence() {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[at_ + i]); };
    const std::size_t left = text_.size() - at_;
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // These bounds apply to the second byte only. Four leads narrow them, to keep out overlong
    // forms (e0, f0), surrogates (ed) and codes above 0x10ffff (f4).
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      if (lead == 0xe0) low = 0xa0;
      if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) low = 0x90;
      if (lead == 0xf4) high = 0x8f;
    } else {
      return false;
    }
    // The length is tested first, so byte(1) and the loop below stay inside the text.
    if (left < length || byte(1) < low || byte(1) > high) return false;
    for (std::size_t i = 2; i < length; ++i) {
      if (byte(i) < 0x80 || byte(i) > 0xbf) return false;
    }
    at_ += length;
    return true;
  }

  bool unescape(std::string_view raw, std::string_view* out) {
    const std::size_t start = unescaped_.size();
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\') {
        unescaped_.push_back(raw[i]);
        continue;
      }
      if (++i >= raw.size()) return false;
      switch (raw[i]) {
        case '"': unescaped_.push_back('"'); break;
        case '\\': unescaped_.push_back('\\'); break;
        case '/': unescaped_.push_back('/'); break;
        case 'b': unescaped_.push_back('\b'); break;
        case 'f': unescaped_.push_back('\f'); break;
        case 'n': unescaped_.push_back('\n'); break;
        case 'r': unescaped_.push_back('\r'); break;
        case 't': unescaped_.push_back('\t'); break;
        case 'u': {
          std::uint32_t code = 0;
          if (!hex4(raw, i + 1, &code)) return false;
          // i stood on the u and now stands on the last hex digit; the loop's own step moves past
          // it.
          i += 4;
          if (code >= 0xdc00 && code <= 0xdfff) return false;
          if (code >= 0xd800 && code <= 0xdbff) {
            std::uint32_t low = 0;
            if (i + 2 >= raw.size() || raw[i + 1] != '\\' || raw[i + 2] != 'u' || !hex4(raw, i + 3, &low) ||
                low < 0xdc00 || low > 0xdfff) {
              return false;
            }
            i += 6;
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
          }
          appendUtf8(code);
          break;
        }
        default: return false;
      }
    }
    *out = std::string_view(unescaped_).substr(start);
    return true;
  }

  // Writes out only on success. "00e9" runs through 0, 0, 14 and 14 * 16 + 9 = 233.
  static bool hex4(std::string_view raw, std::size_t at, std::uint32_t* out) {
    if (raw.size() < at + 4) return false;
    std::uint32_t code = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = raw[at + k];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return false;
      code = code * 16 + static_cast<std::uint32_t>(digit);
    }
    *out = code;
    return true;
  }

  // code is no surrogate here, since unescape() has joined or refused those. 0x20ac takes the
  // three-byte branch and gives e2 82 ac.
  void appendUtf8(std::uint32_t code) {
    if (code < 0x80) {
      unescaped_.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      unescaped_.push_back(static_cast<char>(0xc0 | (code >> 6)));
      unescaped_.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
      unescaped_.push_back(static_cast<char>(0xe0 | (code >> 12)));
      unescaped_.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
      unescaped_.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else {
      unescaped_.push_back(static_cast<char>(0xf0 | (code >> 18)));
      unescaped_.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
      unescaped_.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
      unescaped_.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    }
  }

  // False at the end of the text, so callers need no bounds check of their own.
  bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
  void skipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  std::string_view text_;
  std::string& unescaped_;
  JsonDocument& document_;
  std::size_t at_ = 0;
  // The members of the containers being read, innermost last, and the
  // keys of the objects among them.
  std::vector<JsonValue> pendingValues_;
  std::vector<std::string_view> pendingKeys_;
};

// Integers beyond 2^53 may be rounded. A value that is no number gives 0, the default of float_.
double JsonValue::number() const {
  switch (kind_) {
    case Kind::Unsigned: return static_cast<double>(unsigned_);
    case Kind::Integer: return static_cast<double>(integer_);
    default: return float_;
  }
}

// A linear search in which keys_[i] belongs to children_[i]. Keys are unique by the time an object
// is settled, so the first match is the only one.
const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  for (std::size_t i = 0; i < size_; ++i) {
    if (keys_[i] == key) return &children_[i];
  }
  return nullptr;
}

// Parses the value's own slice again, so the document's text must still be alive.
std::string JsonValue::dump() const {
  return nlohmann::json::parse(text_).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Returns normally only when the reader accepted the whole text, so a half-read tree is never
// seen.
JsonDocument::JsonDocument(std::string_view text) {
  // Decoding only ever shortens a string, so this is room for all of them.
  unescaped_.reserve(text.size());
  if (JsonReader(text, *this).document(&root_)) return;
  // Refused: the library's reading with the same checks says why, in its
  // own words. It accepting what this reader refused would be a fault here.
  parseWorldJson(text);
  throw WorldError("not valid JSON: the simulator's reader and the JSON library disagree");
}

}  // namespace vexlo::sim
