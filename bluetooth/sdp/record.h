// An SDP service record: its attributes, and the two facts the tool reads
// out of it (the RFCOMM channel and the service classes).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bluetooth/sdp/data_element.h"

namespace vexlo::sdp {

inline constexpr std::uint16_t kAttributeServiceClassIdList = 0x0001;
inline constexpr std::uint16_t kAttributeProtocolDescriptorList = 0x0004;

struct Attribute {
  std::uint16_t id = 0;
  DataElement value;
};

struct Record {
  std::vector<Attribute> attributes;  // in the order they came
};

// A record from its element: a sequence of pairs, each a 16-bit unsigned
// attribute ID followed by the attribute's value. Nothing when it is not.
std::optional<Record> recordFromElement(const DataElement& element);

// The AttributeLists of a search-attribute answer: one sequence that holds
// one record each, exactly filling bytes.
std::optional<std::vector<Record>> parseAttributeLists(std::span<const std::uint8_t> bytes);

// The first value of the attribute, or null.
const DataElement* findAttribute(const Record& record, std::uint16_t id);

// The 8-bit unsigned value that follows the RFCOMM UUID (0x0003) in one of
// the protocol descriptors of the ProtocolDescriptorList, or nothing.
std::optional<std::uint8_t> rfcommChannel(const Record& record);

// Whether the ServiceClassIDList names the class, in any of the UUID sizes.
bool hasServiceClass(const Record& record, const Uuid128& serviceClass);

}  // namespace vexlo::sdp
