/*
 * Turns raw SDP bytes into a tree of DataElement values by recursive descent. element() reads the
 * descriptor byte and hands over to a reader for that type, all of them moving one cursor, at_.
 * container() starts a nested reader on its own bytes and calls element() again one level deeper.
 * A nullopt at any depth travels up, so a caller gets the full tree or nothing.
 */
#include "bluetooth/sdp/data_element.h"

namespace vexlo::sdp {
namespace {

// Reads the bytes of one element; `at` moves past what was read. Every read
// goes through need(), which is the only bounds check and is never skipped.
class ElementReader {
 public:
  explicit ElementReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t position() const { return at_; }

  // The outermost element has depth 0, so depths 0 to 16 are accepted. A failure can leave at_
  // part-way through the element, so a reader is not used again after nullopt.
  std::optional<DataElement> element(int depth) {
    if (depth > kMaxElementNesting || !need(1)) return std::nullopt;
    const std::uint8_t descriptor = bytes_[at_++];
    // Upper five bits are the type, lower three the size index: 0x35 gives type 6, a sequence, and
    // index 5, a one-byte length field.
    const unsigned typeCode = descriptor >> 3;
    const unsigned sizeIndex = descriptor & 0x07;
    DataElement element;
    switch (typeCode) {
      case 0:  // nil: no data
        if (sizeIndex != 0) return std::nullopt;
        element.type = ElementType::Nil;
        return element;
      case 1:
      case 2:
        element.type = typeCode == 1 ? ElementType::UnsignedInt : ElementType::SignedInt;
        // The size doubles with the index, from 1 byte at 0 to 16 at 4, so 0x09 starts a 2-byte
        // unsigned integer.
        if (sizeIndex > 4) return std::nullopt;
        return integer(std::move(element), std::size_t{1} << sizeIndex);
      case 3:
        return uuid(sizeIndex);
      case 5:
        if (sizeIndex != 0 || !need(1)) return std::nullopt;
        element.type = ElementType::Boolean;
        element.value = bytes_[at_++] != 0 ? 1 : 0;
        element.size = 1;
        return element;
      case 4:
      case 8:
        element.type = typeCode == 4 ? ElementType::Text : ElementType::Url;
        return text(std::move(element), sizeIndex);
      case 6:
      case 7:
        element.type = typeCode == 6 ? ElementType::Sequence : ElementType::Alternative;
        return container(std::move(element), sizeIndex, depth);
      default:  // types 9-31 are reserved
        return std::nullopt;
    }
  }

 private:
  // at_ never passes the end, so this unsigned subtraction cannot wrap.
  bool need(std::size_t count) const { return count <= bytes_.size() - at_; }

  // Checks nothing itself: callers make sure of count bytes first, and of at most 8, since more
  // would shift the top ones out.
  std::uint64_t bigEndian(std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes_[at_++];
    return value;
  }

  std::optional<DataElement> integer(DataElement element, std::size_t size) {
    if (!need(size)) return std::nullopt;
    element.size = static_cast<std::uint8_t>(size);
    // Sixteen bytes do not fit value, which stays 0, so size has to be looked at before value is
    // used.
    if (size == 16) {
      element.bytes.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                           bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + size));
      at_ += size;
    } else {
      element.value = bigEndian(size);
    }
    return element;
  }

  std::optional<DataElement> uuid(unsigned sizeIndex) {
    DataElement element;
    element.type = ElementType::Uuid;
    if (sizeIndex == 1 || sizeIndex == 2) {
      const std::size_t size = sizeIndex == 1 ? 2 : 4;
      if (!need(size)) return std::nullopt;
      // Short forms are stored as a Uuid128 too, so isUuid() compares without knowing the width
      // that was sent.
      element.uuid = uuidFromShort(static_cast<std::uint32_t>(bigEndian(size)));
      return element;
    }
    if (sizeIndex != 4 || !need(16)) return std::nullopt;
    for (std::uint8_t& byte : element.uuid) byte = bytes_[at_++];
    return element;
  }

  // The length that follows the descriptor of a variable-size element.
  std::optional<std::size_t> length(unsigned sizeIndex) {
    // Indices 5, 6 and 7 announce a length field of 1, 2 or 4 bytes; lower ones mean fixed sizes,
    // which text and containers do not have.
    if (sizeIndex < 5) return std::nullopt;
    const std::size_t width = sizeIndex == 5 ? 1 : sizeIndex == 6 ? 2 : 4;
    if (!need(width)) return std::nullopt;
    const std::uint64_t value = bigEndian(width);
    // Measured after the length field has been read, so only bytes behind it count. text() and
    // container() rely on this and do not call need() again.
    if (value > bytes_.size() - at_) return std::nullopt;
    return static_cast<std::size_t>(value);
  }

  std::optional<DataElement> text(DataElement element, unsigned sizeIndex) {
    const std::optional<std::size_t> size = length(sizeIndex);
    if (!size) return std::nullopt;
    element.bytes.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                         bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + *size));
    at_ += *size;
    return element;
  }

  std::optional<DataElement> container(DataElement element, unsigned sizeIndex, int depth) {
    const std::optional<std::size_t> size = length(sizeIndex);
    if (!size) return std::nullopt;
    // The members are read from a reader of their own that sees only the
    // container's bytes, so a member can never reach past its container.
    ElementReader members(bytes_.subspan(at_, *size));
    // Members have to fill the container exactly: one cut off by its end rejects the whole. Size 0
    // skips the loop and gives a container without children.
    while (members.position() < *size) {
      std::optional<DataElement> member = members.element(depth + 1);
      if (!member) return std::nullopt;
      element.children.push_back(std::move(*member));
    }
    // The nested reader moved only its own cursor, so this one still has to step over the members.
    at_ += *size;
    return element;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<DataElement> parseDataElement(std::span<const std::uint8_t> bytes, std::size_t* consumed) {
  ElementReader reader(bytes);
  std::optional<DataElement> element = reader.element(0);
  if (element && consumed != nullptr) *consumed = reader.position();
  return element;
}

std::optional<DataElement> parseWholeDataElement(std::span<const std::uint8_t> bytes) {
  std::size_t consumed = 0;
  std::optional<DataElement> element = parseDataElement(bytes, &consumed);
  if (!element || consumed != bytes.size()) return std::nullopt;
  return element;
}

// Width counts as well as type: a 4-byte 1 does not match when size is 2.
bool isUnsigned(const DataElement& element, std::uint8_t size) {
  return element.type == ElementType::UnsignedInt && element.size == size;
}

bool isUuid(const DataElement& element, const Uuid128& uuid) {
  return element.type == ElementType::Uuid && element.uuid == uuid;
}

}  // namespace vexlo::sdp
