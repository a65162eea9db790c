// The two SDP PDUs the tool exchanges: the ServiceSearchAttributeRequest it
// sends and the answer it reads back (the response or an error response).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vexlo::sdp {

inline constexpr std::uint8_t kPduErrorResponse = 0x01;
inline constexpr std::uint8_t kPduSearchAttributeRequest = 0x06;
inline constexpr std::uint8_t kPduSearchAttributeResponse = 0x07;

// A continuation state carries at most 16 bytes of the server's own.
inline constexpr std::size_t kMaxContinuationBytes = 16;

// The request for every attribute (0x0000-0xFFFF) of every record whose
// values hold the 16-bit UUID, with the continuation state of the previous
// answer (empty for the first request).
std::vector<std::uint8_t> encodeSearchAttributeRequest(std::uint16_t transactionId, std::uint16_t uuid16,
                                                       std::uint16_t maxAttributeBytes,
                                                       std::span<const std::uint8_t> continuation);

enum class ResponseCheck {
  Ok,                // a ServiceSearchAttributeResponse for this transaction
  ErrorResponse,     // the server's error response; errorCode says which
  WrongTransaction,  // well formed but for another transaction
  Malformed,         // any other bytes
};

struct SearchAttributeResponse {
  ResponseCheck check = ResponseCheck::Malformed;
  std::uint16_t errorCode = 0;
  // Views into the PDU, valid while it is.
  std::span<const std::uint8_t> attributeBytes;
  std::span<const std::uint8_t> continuation;  // without its length byte
};

// Reads one PDU, which must be exactly as long as its header says.
SearchAttributeResponse parseSearchAttributeResponse(std::span<const std::uint8_t> pdu,
                                                     std::uint16_t transactionId);

}  // namespace vexlo::sdp
