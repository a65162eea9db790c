// The SDP fixtures of every backend's tests (Linux, Windows, the library's
// own): bytes written as hex text ("35 03 19 11 01", spaces ignored), the
// two records a printer publishes, and an answer PDU around them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <initializer_list>
#include <vector>

namespace vexlo::sdp::testing {

inline std::vector<std::uint8_t> hexBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::string digits;
  for (const char c : text) {
    if (c != ' ' && c != '\n') digits += c;
  }
  if (digits.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits");
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

inline std::vector<std::uint8_t> joined(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> bytes;
  for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// Two records as a printer publishes them: the Serial Port record on RFCOMM
// channel 3, and a PnP record with no RFCOMM at all.
inline const std::string_view kSerialPortRecord =
    "35 39"
    " 09 00 00  0a 00 01 00 05"                                      // handle 0x00010005
    " 09 00 01  35 03 19 11 01"                                      // classes: SPP
    " 09 00 04  35 0c 35 03 19 01 00 35 05 19 00 03 08 03"           // L2CAP, RFCOMM 3
    " 09 00 05  35 03 19 10 02"                                      // browse: public
    " 09 01 00  25 0b 53 65 72 69 61 6c 20 50 6f 72 74";             // "Serial Port"
inline const std::string_view kPnpRecord =
    "35 22"
    " 09 00 00  0a 00 01 00 06"
    " 09 00 01  35 03 19 12 00"                                      // classes: PnP
    " 09 00 04  35 0d 35 06 19 01 00 09 00 01 35 03 19 00 01";       // L2CAP PSM 1, SDP

// The Serial Port record with another RFCOMM channel.
inline std::vector<std::uint8_t> serialPortRecord(std::uint8_t channel) {
  std::vector<std::uint8_t> bytes = hexBytes(kSerialPortRecord);
  bytes.at(34) = channel;  // the byte after RFCOMM's UUID and 0x08
  return bytes;
}

// Both records in one AttributeLists sequence (97 bytes).
inline std::vector<std::uint8_t> twoRecordLists() {
  return joined({hexBytes("35 5f"), hexBytes(kSerialPortRecord), hexBytes(kPnpRecord)});
}

// A response PDU for the transaction, with the parameter length, the byte
// count and the continuation's length byte worked out. The parts are joined
// into one new vector: appending to the seven-byte header with insert() makes
// g++ 12 at -O3 see a memcpy past the header (a false -Warray-bounds).
inline std::vector<std::uint8_t> sdpAnswer(std::uint16_t transaction, const std::vector<std::uint8_t>& lists,
                                           const std::vector<std::uint8_t>& continuation) {
  const std::size_t parameters = 2 + lists.size() + 1 + continuation.size();
  const std::vector<std::uint8_t> header{
      0x07, static_cast<std::uint8_t>(transaction >> 8), static_cast<std::uint8_t>(transaction),
      static_cast<std::uint8_t>(parameters >> 8), static_cast<std::uint8_t>(parameters),
      static_cast<std::uint8_t>(lists.size() >> 8), static_cast<std::uint8_t>(lists.size())};
  return joined({header, lists, {static_cast<std::uint8_t>(continuation.size())}, continuation});
}

}  // namespace vexlo::sdp::testing
