// One ServiceSearchAttribute exchange, as bytes in and bytes out: the
// requests to send, the answers taken in, the continuation rounds, and the
// records at the end. No socket here, so every step can be checked with
// fixed bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bluetooth/sdp/record.h"
#include "bluetooth/platform.h"

namespace vexlo::sdp {

// Asked for per answer. A server sizes each answer to what fits its and our
// L2CAP MTU anyway; this keeps even a careless server under the 672-byte
// default MTU (5 header bytes, 2 count bytes, at most 17 continuation bytes).
inline constexpr std::uint16_t kMaxAttributeBytesPerAnswer = 640;
// All answers together: far above what a printer (or a phone) publishes,
// and the end of a server that keeps sending.
inline constexpr std::size_t kMaxAttributeBytesTotal = std::size_t{64} * 1024;
inline constexpr int kMaxAnswers = 128;

class Transaction {
 public:
  enum class Stage { Sending, Complete, Failed };

  // Searches for records that hold the 16-bit UUID anywhere in their values.
  explicit Transaction(std::uint16_t searchUuid16);

  Stage stage() const { return stage_; }
  // The request to send while the stage is Sending.
  const std::vector<std::uint8_t>& request() const { return request_; }
  // Takes the answer to the last request: moves on to the next request, to
  // Complete with the records, or to Failed with a status.
  void takeAnswer(std::span<const std::uint8_t> pdu);

  const std::vector<Record>& records() const { return records_; }
  IOReturn failure() const { return failure_; }

 private:
  void fail(IOReturn status);

  std::uint16_t searchUuid16_;
  std::uint16_t transactionId_ = 1;
  int answers_ = 0;
  Stage stage_ = Stage::Sending;
  std::vector<std::uint8_t> request_;
  std::vector<std::uint8_t> attributeBytes_;
  std::vector<Record> records_;
  IOReturn failure_ = kStatusSuccess;
};

}  // namespace vexlo::sdp
