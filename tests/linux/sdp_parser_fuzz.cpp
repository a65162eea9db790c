// libFuzzer target: every reader of SDP bytes the backends share, fed the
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

void readRecords(const std::vector<Record>& records) {
  const auto serialPort = vexlo::sdp::uuidFromShort(0x1101);
  for (const Record& record : records) {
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

  // The input as a run of answers. Each frame: a 16-bit big-endian length
  // (its top bit asks for the PDU's transaction ID to be set to the one the
  // transaction expects, so that continuations can go on), a repeat count,
  // then the PDU, taken 1 + repeat times. With repeats a small input reaches
  // every bound of the exchange: the answer count and the total size.
  vexlo::sdp::Transaction transaction(vexlo::sdp::kUuidL2cap);
  std::span<const std::uint8_t> rest = input;
  int answers = 0;
  while (rest.size() >= 3 && transaction.stage() == vexlo::sdp::Transaction::Stage::Sending) {
    const bool matchTransaction = (rest[0] & 0x80) != 0;
    const std::size_t length = std::min<std::size_t>((rest[0] & 0x7f) << 8 | rest[1], rest.size() - 3);
    const int times = 1 + rest[2];
    std::vector<std::uint8_t> pdu(rest.begin() + 3, rest.begin() + 3 + static_cast<std::ptrdiff_t>(length));
    rest = rest.subspan(3 + length);
    for (int i = 0; i < times && transaction.stage() == vexlo::sdp::Transaction::Stage::Sending; ++i) {
      const std::vector<std::uint8_t>& request = transaction.request();
      if (matchTransaction && pdu.size() >= 3 && request.size() >= 3) {
        pdu[1] = request[1];
        pdu[2] = request[2];
      }
      transaction.takeAnswer(pdu);
      ++answers;
    }
  }
  // However the answers come, the exchange ends within its answer bound.
  check(answers <= vexlo::sdp::kMaxAnswers || transaction.stage() != vexlo::sdp::Transaction::Stage::Sending);
  readRecords(transaction.records());

  readRecords(vexlo::bluez::parseCachedRecords(
      std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
