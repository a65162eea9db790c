/*
 * Builds the request for a service search as bytes and takes the answer's bytes apart. Both
 * directions use the same five header bytes, with 16-bit fields high byte first. Parsing starts
 * from a Malformed result and returns it at the first length or kind that does not fit, so a
 * caller looks at check before the other fields. The attribute bytes and continuation state are
 * not copied out of the answer.
 */
#include "bluetooth/sdp/pdu.h"

namespace vexlo::sdp {
namespace {

constexpr std::size_t kHeaderBytes = 5;  // PDU ID, transaction ID, parameter length

void appendUint16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// Checks no bounds: the caller makes sure that at + 1 lies inside bytes. The bytes 0x02 0x80 read
// as 0x0280, which is 640.
std::uint16_t readUint16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

}  // namespace

std::vector<std::uint8_t> encodeSearchAttributeRequest(std::uint16_t transactionId, std::uint16_t uuid16,
                                                       std::uint16_t maxAttributeBytes,
                                                       std::span<const std::uint8_t> continuation) {
  if (continuation.size() > kMaxContinuationBytes) continuation = continuation.first(kMaxContinuationBytes);
  std::vector<std::uint8_t> parameters;
  // ServiceSearchPattern: a sequence of one 16-bit UUID.
  parameters.insert(parameters.end(), {0x35, 0x03, 0x19});
  appendUint16(parameters, uuid16);
  appendUint16(parameters, maxAttributeBytes);
  // AttributeIDList: a sequence of one 32-bit range, 0x0000 to 0xFFFF.
  parameters.insert(parameters.end(), {0x35, 0x05, 0x0A, 0x00, 0x00, 0xFF, 0xFF});
  parameters.push_back(static_cast<std::uint8_t>(continuation.size()));
  parameters.insert(parameters.end(), continuation.begin(), continuation.end());

  std::vector<std::uint8_t> pdu{kPduSearchAttributeRequest};
  appendUint16(pdu, transactionId);
  // Counts the parameters without the header: 15 bytes with an empty continuation state, 31 with
  // the longest.
  appendUint16(pdu, static_cast<std::uint16_t>(parameters.size()));
  pdu.insert(pdu.end(), parameters.begin(), parameters.end());
  return pdu;
}

SearchAttributeResponse parseSearchAttributeResponse(std::span<const std::uint8_t> pdu,
                                                     std::uint16_t transactionId) {
  SearchAttributeResponse response;
  if (pdu.size() < kHeaderBytes) return response;
  const std::uint8_t pduId = pdu[0];
  // The size check above makes bytes 3 and 4 readable. Missing and surplus bytes both leave the
  // result Malformed.
  if (readUint16(pdu, 3) != pdu.size() - kHeaderBytes) return response;
  const std::span<const std::uint8_t> parameters = pdu.subspan(kHeaderBytes);

  if (pduId == kPduErrorResponse) {
    if (parameters.size() < 2) return response;
    response.check = readUint16(pdu, 1) == transactionId ? ResponseCheck::ErrorResponse
                                                         : ResponseCheck::WrongTransaction;
    response.errorCode = readUint16(parameters, 0);
    return response;
  }
  if (pduId != kPduSearchAttributeResponse || parameters.size() < 3) return response;

  // At least 3 parameter bytes are present by now, so the subtraction below cannot wrap.
  const std::size_t listBytes = readUint16(parameters, 0);
  // The byte count, the lists, then the continuation state's length byte.
  if (listBytes > parameters.size() - 3) return response;
  // With 12 parameter bytes and a list of 7, the length byte is at 9; a state of 2 bytes then ends
  // at 9 + 1 + 2 = 12, as it must.
  const std::size_t stateAt = 2 + listBytes;
  const std::size_t stateBytes = parameters[stateAt];
  if (stateBytes > kMaxContinuationBytes || stateAt + 1 + stateBytes != parameters.size()) return response;

  // The spans are filled in for a wrong transaction too, so only check tells the two cases apart.
  response.check = readUint16(pdu, 1) == transactionId ? ResponseCheck::Ok : ResponseCheck::WrongTransaction;
  response.attributeBytes = parameters.subspan(2, listBytes);
  response.continuation = parameters.subspan(stateAt + 1, stateBytes);
  return response;
}

}  // namespace vexlo::sdp
