// SDP data elements: the self-describing values that SDP records and PDUs
// are made of. The parser takes bytes from the air or from a file, so it
// trusts nothing: every length is checked against what is left, nesting is
// limited, and a bad byte anywhere rejects the element as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bluetooth/sdp/uuid.h"

namespace vexlo::sdp {

enum class ElementType : std::uint8_t {
  Nil = 0,
  UnsignedInt = 1,
  SignedInt = 2,
  Uuid = 3,
  Text = 4,
  Boolean = 5,
  Sequence = 6,
  Alternative = 7,
  Url = 8,
};

struct DataElement {
  ElementType type = ElementType::Nil;
  // Integers of up to 8 bytes (signed ones as their two's-complement bits)
  // and booleans.
  std::uint64_t value = 0;
  // The byte size of an integer: 1, 2, 4, 8 or 16.
  std::uint8_t size = 0;
  Uuid128 uuid{};
  // Text, URLs and 16-byte integers, as they came.
  std::vector<std::uint8_t> bytes;
  // The members of a sequence or alternative, in order.
  std::vector<DataElement> children;
};

// Sequences inside sequences deeper than this are refused. Real records nest
// four or five levels; the limit only keeps hostile input from exhausting
// the stack.
inline constexpr int kMaxElementNesting = 16;

// Parses the one element at the start of bytes. On success *consumed is its
// length in bytes; what follows it is left alone.
std::optional<DataElement> parseDataElement(std::span<const std::uint8_t> bytes, std::size_t* consumed);

// Parses bytes that must hold exactly one element, nothing after it.
std::optional<DataElement> parseWholeDataElement(std::span<const std::uint8_t> bytes);

bool isUnsigned(const DataElement& element, std::uint8_t size);
bool isUuid(const DataElement& element, const Uuid128& uuid);

}  // namespace vexlo::sdp
