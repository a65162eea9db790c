/*
 * Carries one search from its first request to its records. While the stage is Sending, the caller
 * sends request() and hands the answer to takeAnswer(), which collects attribute bytes until an
 * answer comes without a continuation state. Complete and Failed are final: later answers are
 * ignored.
 */
#include "bluetooth/sdp/transaction.h"

#include "bluetooth/status.h"
#include "bluetooth/sdp/pdu.h"

namespace vexlo::sdp {

// Members are initialized in declaration order, so searchUuid16_ and transactionId_ are set before
// request_ is encoded from them.
Transaction::Transaction(std::uint16_t searchUuid16)
    : searchUuid16_(searchUuid16),
      request_(encodeSearchAttributeRequest(transactionId_, searchUuid16_, kMaxAttributeBytesPerAnswer, {})) {}

void Transaction::takeAnswer(std::span<const std::uint8_t> pdu) {
  if (stage_ != Stage::Sending) return;
  const SearchAttributeResponse response = parseSearchAttributeResponse(pdu, transactionId_);
  switch (response.check) {
    case ResponseCheck::Ok:
      break;
    case ResponseCheck::ErrorResponse:
      return fail(kStatusError);
    case ResponseCheck::WrongTransaction:
    case ResponseCheck::Malformed:
      return fail(kStatusIOError);
  }
  ++answers_;
  // The total held never passes the limit, so the subtraction cannot wrap: with 65000 bytes held,
  // 536 more fit and 537 fail.
  if (response.attributeBytes.size() > kMaxAttributeBytesTotal - attributeBytes_.size()) {
    return fail(kStatusNoResources);
  }
  // The answers are pieces of one byte string; only the whole of it is a
  // data element.
  attributeBytes_.insert(attributeBytes_.end(), response.attributeBytes.begin(), response.attributeBytes.end());

  if (!response.continuation.empty()) {
    // The 128th answer may still finish the search, but it may not ask for another round.
    if (answers_ >= kMaxAnswers) return fail(kStatusNoResources);
    ++transactionId_;
    request_ = encodeSearchAttributeRequest(transactionId_, searchUuid16_, kMaxAttributeBytesPerAnswer,
                                            response.continuation);
    return;
  }
  std::optional<std::vector<Record>> records = parseAttributeLists(attributeBytes_);
  if (!records) return fail(kStatusIOError);
  records_ = std::move(*records);
  request_.clear();
  stage_ = Stage::Complete;
}

void Transaction::fail(IOReturn status) {
  failure_ = status;
  request_.clear();
  stage_ = Stage::Failed;
}

}  // namespace vexlo::sdp
