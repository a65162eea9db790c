#include "utf8_reference.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vexlo::fuzz {
namespace {

// The UTF-8 encoding of a scalar value, written straight from its bit layout.
std::string encode(std::uint32_t scalar) {
  std::string out;
  const auto put = [&out](std::uint32_t byte) { out += static_cast<char>(byte); };
  if (scalar < 0x80) {
    put(scalar);
  } else if (scalar < 0x800) {
    put(0xC0 | (scalar >> 6));
    put(0x80 | (scalar & 0x3F));
  } else if (scalar < 0x10000) {
    put(0xE0 | (scalar >> 12));
    put(0x80 | ((scalar >> 6) & 0x3F));
    put(0x80 | (scalar & 0x3F));
  } else {
    put(0xF0 | (scalar >> 18));
    put(0x80 | ((scalar >> 12) & 0x3F));
    put(0x80 | ((scalar >> 6) & 0x3F));
    put(0x80 | (scalar & 0x3F));
  }
  return out;
}

// One to four bytes with their count, as one number to keep the tables small.
std::uint64_t pack(std::string_view bytes) {
  std::uint64_t packed = bytes.size();
  for (const char c : bytes) packed = (packed << 8) | static_cast<unsigned char>(c);
  return packed;
}

// Every whole encoding, and every proper prefix of one, sorted for lookup.
struct Encodings {
  std::vector<std::uint64_t> whole;
  std::vector<std::uint64_t> properPrefixes;

  Encodings() {
    for (std::uint32_t scalar = 0; scalar <= 0x10FFFF; ++scalar) {
      if (scalar >= 0xD800 && scalar <= 0xDFFF) continue;  // surrogates are no scalar values
      const std::string bytes = encode(scalar);
      whole.push_back(pack(bytes));
      for (std::size_t length = 1; length < bytes.size(); ++length) {
        properPrefixes.push_back(pack(std::string_view(bytes).substr(0, length)));
      }
    }
    for (auto* table : {&whole, &properPrefixes}) {
      std::sort(table->begin(), table->end());
      table->erase(std::unique(table->begin(), table->end()), table->end());
    }
  }
};

const Encodings& encodings() {
  static const Encodings table;
  return table;
}

bool contains(const std::vector<std::uint64_t>& table, std::string_view bytes) {
  return std::binary_search(table.begin(), table.end(), pack(bytes));
}

}  // namespace

std::string replaceInvalidUtf8(std::string_view text) {
  const Encodings& table = encodings();
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // The longest run at i that is a whole encoding or begins one.
    std::size_t longest = 0;
    bool whole = false;
    for (std::size_t length = 1; length <= 4 && i + length <= text.size(); ++length) {
      const std::string_view piece = text.substr(i, length);
      if (contains(table.whole, piece)) {
        longest = length;
        whole = true;
        break;  // a whole encoding is never the prefix of another
      }
      if (!contains(table.properPrefixes, piece)) break;
      longest = length;
    }
    if (whole) {
      out.append(text.substr(i, longest));
      i += longest;
    } else {
      out += "\xEF\xBF\xBD";
      i += longest == 0 ? 1 : longest;
    }
  }
  return out;
}

// Replacement changes valid text nowhere and invalid text always: at the
// first ill-formed position the output has EF BF BD, which would have been a
// whole encoding there.
bool isValidUtf8(std::string_view text) { return replaceInvalidUtf8(text) == text; }

}  // namespace vexlo::fuzz
