// libFuzzer target: every reader of SDP bytes in the Linux backend, fed the
// same hostile input. A crash, a sanitizer report or a broken invariant
// (a view reaching outside the input) is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "bluetooth/linux/record_cache.h"
#include "bluetooth/linux/sdp_data_element.h"
#include "bluetooth/linux/sdp_pdu.h"
#include "bluetooth/linux/sdp_record.h"
#include "bluetooth/linux/sdp_transaction.h"

namespace {

using vexlo::bluez::SdpRecord;

void check(bool invariant) {
  if (!invariant) __builtin_trap();
}

bool within(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole) {
  if (part.empty()) return true;
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void readRecords(const std::vector<SdpRecord>& records) {
  const auto serialPort = vexlo::bluez::uuidFromShort(0x1101);
  for (const SdpRecord& record : records) {
    (void)vexlo::bluez::rfcommChannel(record);
    (void)vexlo::bluez::hasServiceClass(record, serialPort);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);

  std::size_t consumed = 0;
  if (vexlo::bluez::parseDataElement(input, &consumed)) check(consumed <= size);

  if (const auto records = vexlo::bluez::parseAttributeLists(input)) readRecords(*records);

  const auto response = vexlo::bluez::parseSearchAttributeResponse(input, 0x0001);
  check(within(response.attributeBytes, input));
  check(within(response.continuation, input));
  check(response.continuation.size() <= vexlo::bluez::kMaxContinuationBytes);

  // The input as a run of answers, each prefixed by its length byte.
  vexlo::bluez::SdpTransaction transaction(vexlo::bluez::kUuidL2cap);
  std::span<const std::uint8_t> rest = input;
  while (!rest.empty() && transaction.stage() == vexlo::bluez::SdpTransaction::Stage::Sending) {
    const std::size_t length = std::min<std::size_t>(rest[0], rest.size() - 1);
    transaction.takeAnswer(rest.subspan(1, length));
    rest = rest.subspan(1 + length);
  }
  readRecords(transaction.records());

  readRecords(vexlo::bluez::parseCachedRecords(
      std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
