/*
 * Turns the attribute bytes of a finished search into records and reads single facts out of a
 * record. parseAttributeLists() decodes the whole byte string first, then lets recordFromElement()
 * pair up the members of each inner sequence; one bad record discards the whole list. The lookups
 * go through findAttribute(), so of a repeated attribute ID the first value counts. An attribute
 * of an unexpected shape gives the same answer as an absent one.
 */
#include "bluetooth/sdp/record.h"

namespace vexlo::sdp {
namespace {

bool isContainer(const DataElement& element) {
  return element.type == ElementType::Sequence || element.type == ElementType::Alternative;
}

// One protocol descriptor list: a sequence of descriptors, each a sequence
// of the protocol's UUID and its parameters.
std::optional<std::uint8_t> channelInDescriptorList(const DataElement& list) {
  if (list.type != ElementType::Sequence) return std::nullopt;
  for (const DataElement& descriptor : list.children) {
    // A descriptor that holds only its UUID has no parameter to read; it is passed over and the
    // search goes on.
    if (descriptor.type != ElementType::Sequence || descriptor.children.size() < 2) continue;
    if (!isUuid(descriptor.children[0], uuidFromShort(kUuidRfcomm))) continue;
    const DataElement& channel = descriptor.children[1];
    // An RFCOMM descriptor with another kind of parameter does not end the search either: a later
    // one can still give the channel.
    if (isUnsigned(channel, 1)) return static_cast<std::uint8_t>(channel.value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Record> recordFromElement(const DataElement& element) {
  // An odd count would leave the last ID without a value, and i + 1 below would run past the end.
  // An empty sequence passes and gives a record without attributes.
  if (element.type != ElementType::Sequence || element.children.size() % 2 != 0) return std::nullopt;
  Record record;
  for (std::size_t i = 0; i < element.children.size(); i += 2) {
    const DataElement& id = element.children[i];
    if (!isUnsigned(id, 2)) return std::nullopt;
    record.attributes.push_back({static_cast<std::uint16_t>(id.value), element.children[i + 1]});
  }
  return record;
}

std::optional<std::vector<Record>> parseAttributeLists(std::span<const std::uint8_t> bytes) {
  const std::optional<DataElement> lists = parseWholeDataElement(bytes);
  if (!lists || lists->type != ElementType::Sequence) return std::nullopt;
  // An empty outer sequence gives an empty list, which callers can tell from the nothing returned
  // for unreadable bytes.
  std::vector<Record> records;
  for (const DataElement& element : lists->children) {
    std::optional<Record> record = recordFromElement(element);
    if (!record) return std::nullopt;
    records.push_back(std::move(*record));
  }
  return records;
}

// The pointer leads into the record itself, so it must not be used after the record is gone or its
// attributes have changed.
const DataElement* findAttribute(const Record& record, std::uint16_t id) {
  for (const Attribute& attribute : record.attributes) {
    if (attribute.id == id) return &attribute.value;
  }
  return nullptr;
}

std::optional<std::uint8_t> rfcommChannel(const Record& record) {
  const DataElement* list = findAttribute(record, kAttributeProtocolDescriptorList);
  if (list == nullptr) return std::nullopt;
  // A record that can be reached in more than one way holds an alternative
  // of descriptor lists; the first with an RFCOMM channel counts.
  if (list->type == ElementType::Alternative) {
    for (const DataElement& choice : list->children) {
      if (const auto channel = channelInDescriptorList(choice)) return channel;
    }
    return std::nullopt;
  }
  return channelInDescriptorList(*list);
}

bool hasServiceClass(const Record& record, const Uuid128& serviceClass) {
  const DataElement* classes = findAttribute(record, kAttributeServiceClassIdList);
  if (classes == nullptr || !isContainer(*classes)) return false;
  for (const DataElement& element : classes->children) {
    if (isUuid(element, serviceClass)) return true;
  }
  return false;
}

}  // namespace vexlo::sdp
