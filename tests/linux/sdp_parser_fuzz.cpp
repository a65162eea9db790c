// libFuzzer target: every reader of SDP bytes in the Linux backend, fed the
// same hostile input. A crash, a sanitizer report or a broken invariant
// (a view reaching outside the input) is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "bluetooth/bluez/record_cache.h"
#include "bluetooth/sdp/data_element.h"
#include "bluetooth/sdp/pdu.h"
#include "bluetooth/sdp/record.h"
#include "bluetooth/sdp/transaction.h"

namespace {

using vexlo::sdp::Record;

void check(bool invariant) {
  if (!invariant) __builtin_trap();
}

bool within(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole) {
  if (part.empty()) return true;
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void readRecords(const std::vector<sdp::Record>& records) {
  const auto serialPort = vexlo::sdp::uuidFromShort(0x1101);
  for (const sdp::Record& record : records) {
    (void)vexlo::sdp::rfcommChannel(record);
    (void)vexlo::sdp::hasServiceClass(record, serialPort);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);

  std::size_t consumed = 0;
  if (vexlo::sdp::parseDataElement(input, &consumed)) check(consumed <= size);

  if (const auto records = vexlo::sdp::parseAttributeLists(input)) readRecords(*records);

  const auto response = vexlo::sdp::parseSearchAttributeResponse(input, 0x0001);
  check(within(response.attributeBytes, input));
  check(within(response.continuation, input));
  check(response.continuation.size() <= vexlo::sdp::kMaxContinuationBytes);

  // The input as a run of answers, each prefixed by its length byte.
  vexlo::sdp::Transaction transaction(vexlo::sdp::kUuidL2cap);
  std::span<const std::uint8_t> rest = input;
  while (!rest.empty() && transaction.stage() == vexlo::sdp::Transaction::Stage::Sending) {
    const std::size_t length = std::min<std::size_t>(rest[0], rest.size() - 1);
    transaction.takeAnswer(rest.subspan(1, length));
    rest = rest.subspan(1 + length);
  }
  readRecords(transaction.records());

  readRecords(vexlo::bluez::parseCachedRecords(
      std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
