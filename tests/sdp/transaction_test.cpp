// The SDP client's bytes: the requests it sends, how it reads answers, and
// how an exchange over several answers ends.
#include <gtest/gtest.h>

#include "bluetooth/sdp/pdu.h"
#include "bluetooth/sdp/transaction.h"
#include "bluetooth/status.h"
#include "sdp_fixtures.h"

namespace vexlo::sdp {
namespace {

using testing::hexBytes;
using testing::joined;
using testing::sdpAnswer;

// std::span has no operator==, so the bytes are copied into a vector that EXPECT_EQ can compare
// and print.
std::vector<std::uint8_t> asVector(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

TEST(SdpRequest, EncodesTheSearchForEveryAttribute) {
  struct Case {
    std::uint16_t transaction;
    std::uint16_t uuid;
    std::string continuation;
    std::string expected;
  };
  // The second field is the parameter length: 5 bytes of UUID pattern, 2 of byte limit, 7 of
  // attribute range and 1 for the continuation's length make 15, or 000f. A continuation adds its
  // own size: 2 bytes give 0011, 16 give 001f. The range 0000 to ffff travels as one 32-bit
  // element (0a), which is how one request covers every attribute.
  const Case cases[] = {
      {0x0001, 0x0100, "",
       "06 0001 000f  35 03 19 01 00  02 80  35 05 0a 00 00 ff ff  00"},
      {0x0002, 0x0100, "ab cd",
       "06 0002 0011  35 03 19 01 00  02 80  35 05 0a 00 00 ff ff  02 ab cd"},
      {0x1234, 0x1101, "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f",
       "06 1234 001f  35 03 19 11 01  02 80  35 05 0a 00 00 ff ff  10 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f"},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> continuation = hexBytes(c.continuation);
    EXPECT_EQ(sdp::encodeSearchAttributeRequest(c.transaction, c.uuid, sdp::kMaxAttributeBytesPerAnswer, continuation),
              hexBytes(c.expected))
        << c.expected;
  }
}

TEST(SdpResponse, ChecksEveryLengthAgainstThePdu) {
  struct Case {
    const char* name;
    std::string pdu;
    sdp::ResponseCheck check;
    std::string lists = "";
    std::string continuation = "";
    std::uint16_t errorCode = 0;
  };
  // In a good answer the parameter length is 2 for the byte count, plus the lists, plus 1, plus
  // the continuation: 2 + 4 + 1 = 7. Several bad cases keep that outer length right so that an
  // inner check must refuse them. The 17-byte continuation has a matching 0018 (24 = 2 + 4 + 1 +
  // 17) and fails only for exceeding 16 bytes. A byte count of 5 swallows the final 00 and leaves
  // no continuation length.
  const Case cases[] = {
      {"final answer", "07 0001 0007  0004 35 02 08 01  00", sdp::ResponseCheck::Ok, "35 02 08 01"},
      {"answer with continuation", "07 0001 0009  0004 35 02 08 01  02 ab cd", sdp::ResponseCheck::Ok, "35 02 08 01",
       "ab cd"},
      {"empty answer", "07 0001 0003  0000  00", sdp::ResponseCheck::Ok},
      {"error response", "01 0001 0002  0003", sdp::ResponseCheck::ErrorResponse, "", "", 3},
      {"error response with info", "01 0001 0004  0005 aa bb", sdp::ResponseCheck::ErrorResponse, "", "", 5},
      {"answer to another request", "07 0002 0007  0004 35 02 08 01  00", sdp::ResponseCheck::WrongTransaction},
      {"error for another request", "01 0009 0002  0003", sdp::ResponseCheck::WrongTransaction},
      {"shorter than a header", "07 0001 00", sdp::ResponseCheck::Malformed},
      {"header only", "07 0001 0000", sdp::ResponseCheck::Malformed},
      {"parameters cut short", "07 0001 0008  0004 35 02 08 01  00", sdp::ResponseCheck::Malformed},
      {"bytes after the parameters", "07 0001 0007  0004 35 02 08 01  00 00", sdp::ResponseCheck::Malformed},
      {"byte count beyond the PDU", "07 0001 0007  0005 35 02 08 01  00", sdp::ResponseCheck::Malformed},
      {"no continuation byte", "07 0001 0006  0004 35 02 08 01", sdp::ResponseCheck::Malformed},
      {"continuation cut short", "07 0001 0008  0004 35 02 08 01  02 ab", sdp::ResponseCheck::Malformed},
      {"continuation of 17 bytes",
       "07 0001 0018  0004 35 02 08 01  11 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10",
       sdp::ResponseCheck::Malformed},
      {"error without a code", "01 0001 0001  00", sdp::ResponseCheck::Malformed},
      {"another PDU", "03 0001 0007  0004 35 02 08 01  00", sdp::ResponseCheck::Malformed},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> pdu = hexBytes(c.pdu);
    const sdp::SearchAttributeResponse response = sdp::parseSearchAttributeResponse(pdu, 0x0001);
    EXPECT_EQ(response.check, c.check) << c.name;
    // The lists and the continuation are compared for accepted answers only; for a refused PDU the
    // check value alone is tested.
    if (c.check == sdp::ResponseCheck::Ok) {
      EXPECT_EQ(asVector(response.attributeBytes), hexBytes(c.lists)) << c.name;
      EXPECT_EQ(asVector(response.continuation), hexBytes(c.continuation)) << c.name;
    }
    if (c.check == sdp::ResponseCheck::ErrorResponse) {
      EXPECT_EQ(response.errorCode, c.errorCode) << c.name;
    }
  }
}

// The ASSERTs guard the indexing below, but a fatal failure leaves only this helper, so the
// calling test runs on. Records come in list order: Serial Port on channel 3 first, then the PnP
// record, which has no RFCOMM channel.
void expectPrinterRecords(const sdp::Transaction& transaction) {
  ASSERT_EQ(transaction.stage(), sdp::Transaction::Stage::Complete);
  ASSERT_EQ(transaction.records().size(), 2u);
  EXPECT_EQ(sdp::rfcommChannel(transaction.records()[0]), std::optional<std::uint8_t>(3));
  EXPECT_EQ(sdp::rfcommChannel(transaction.records()[1]), std::nullopt);
}

TEST(SdpTransaction, OneAnswerHoldingEveryRecord) {
  // The lengths in the answer below are written by hand, not worked out by sdpAnswer: 0061 is the
  // 97 bytes of lists, and 0064 is 100 = 2 + 97 + 1.
  sdp::Transaction transaction(sdp::kUuidL2cap);
  EXPECT_EQ(transaction.request(), hexBytes("06 0001 000f  35 03 19 01 00  02 80  35 05 0a 00 00 ff ff  00"));
  // The whole answer as it comes off the air.
  transaction.takeAnswer(joined({hexBytes("07 0001 0064  0061"), testing::twoRecordLists(), hexBytes("00")}));
  expectPrinterRecords(transaction);
  // An empty request tells the caller that there is nothing more to send.
  EXPECT_TRUE(transaction.request().empty());
}

TEST(SdpTransaction, ContinuationJoinsPiecesCutInsideAnElement) {
  // The 97 bytes are cut into 50, 30 and 17. The first cut falls between the text's header (25 0b)
  // and its first letter, the second between the 09 of an attribute ID and its two value bytes. No
  // piece parses alone, so the pieces have to be joined before they are read.
  const std::vector<std::uint8_t> lists = testing::twoRecordLists();
  // Cut inside the first record's text, then inside the second record.
  const std::vector<std::uint8_t> first(lists.begin(), lists.begin() + 50);
  const std::vector<std::uint8_t> second(lists.begin() + 50, lists.begin() + 80);
  const std::vector<std::uint8_t> third(lists.begin() + 80, lists.end());

  sdp::Transaction transaction(sdp::kUuidL2cap);
  transaction.takeAnswer(sdpAnswer(1, first, hexBytes("ab cd")));
  ASSERT_EQ(transaction.stage(), sdp::Transaction::Stage::Sending);
  // Each follow-up takes the next transaction ID and repeats the search with the server's
  // continuation bytes unchanged.
  EXPECT_EQ(transaction.request(), hexBytes("06 0002 0011  35 03 19 01 00  02 80  35 05 0a 00 00 ff ff  02 ab cd"));
  transaction.takeAnswer(sdpAnswer(2, second, hexBytes("07")));
  ASSERT_EQ(transaction.stage(), sdp::Transaction::Stage::Sending);
  // Only the newest continuation is sent back, not "ab cd 07", so the parameter length is 15 + 1 =
  // 0010.
  EXPECT_EQ(transaction.request(), hexBytes("06 0003 0010  35 03 19 01 00  02 80  35 05 0a 00 00 ff ff  01 07"));
  // The empty continuation marks the last piece, and the joined lists are parsed now.
  transaction.takeAnswer(sdpAnswer(3, third, {}));
  expectPrinterRecords(transaction);
}

TEST(SdpTransaction, FailuresEndTheExchange) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> pdu;
    IOReturn status;
  };
  // The server's own error response gives kStatusError; an answer that cannot be used gives
  // kStatusIOError. The last three are well-formed PDUs whose lists are wrong: 35 05 promises five
  // bytes where two follow, 35 02 08 01 holds an integer where a record's sequence belongs, and
  // one byte is left over after two good records.
  const Case cases[] = {
      {"the server's error response", hexBytes("01 0001 0002 0003"), kStatusError},
      {"an answer to another request", sdpAnswer(7, testing::twoRecordLists(), {}), kStatusIOError},
      {"a malformed PDU", hexBytes("07 0001 0009 0004 35 02 08 01 00"), kStatusIOError},
      {"lists that are no data element", sdpAnswer(1, hexBytes("35 05 08 01"), {}), kStatusIOError},
      {"lists that hold a non-record", sdpAnswer(1, hexBytes("35 02 08 01"), {}), kStatusIOError},
      {"bytes after the lists", sdpAnswer(1, joined({testing::twoRecordLists(), hexBytes("00")}), {}),
       kStatusIOError},
  };
  for (const Case& c : cases) {
    sdp::Transaction transaction(sdp::kUuidL2cap);
    transaction.takeAnswer(c.pdu);
    EXPECT_EQ(transaction.stage(), sdp::Transaction::Stage::Failed) << c.name;
    EXPECT_EQ(transaction.failure(), c.status) << c.name;
    EXPECT_TRUE(transaction.request().empty()) << c.name;
    // Nothing brings a failed exchange back.
    transaction.takeAnswer(sdpAnswer(1, testing::twoRecordLists(), {}));
    // The answer just given carries ID 1 and would complete a fresh exchange, so only the failed
    // state can have turned it away.
    EXPECT_EQ(transaction.stage(), sdp::Transaction::Stage::Failed) << c.name;
  }
}

TEST(SdpTransaction, AServerThatNeverStopsIsCutOff) {
  struct Case {
    const char* name;
    std::size_t bytesPerAnswer;
    int answersAccepted;  // before the one that ends it
  };
  // The first case meets the limit on answers: number kMaxAnswers still asks for more and fails,
  // so one fewer is accepted. The second meets the limit on total bytes: as many full answers as
  // fit are accepted, and the next one exceeds it. That quotient must stay below kMaxAnswers, or
  // the count would end the exchange first.
  const Case cases[] = {
      {"tiny answers, always another", 1, sdp::kMaxAnswers - 1},
      {"full answers, always another", sdp::kMaxAttributeBytesPerAnswer,
       static_cast<int>(sdp::kMaxAttributeBytesTotal / sdp::kMaxAttributeBytesPerAnswer)},
  };
  for (const Case& c : cases) {
    sdp::Transaction transaction(sdp::kUuidL2cap);
    // The filler is no valid list, which does not matter: a continuation always follows, so the
    // bytes are never complete enough to parse.
    const std::vector<std::uint8_t> piece(c.bytesPerAnswer, 0x35);
    int accepted = 0;
    // The IDs have to follow the transaction's own, from 1 up by one for each answer, or the
    // exchange would fail as a mismatch. The bound of 1000 stops the loop if neither limit takes
    // effect.
    for (std::uint16_t id = 1; transaction.stage() == sdp::Transaction::Stage::Sending && id < 1000; ++id) {
      transaction.takeAnswer(sdpAnswer(id, piece, hexBytes("00")));
      // The answer that ends the exchange is not counted.
      if (transaction.stage() == sdp::Transaction::Stage::Sending) ++accepted;
    }
    EXPECT_EQ(transaction.stage(), sdp::Transaction::Stage::Failed) << c.name;
    // This status sets a limit that was reached apart from a bad answer, which gives
    // kStatusIOError.
    EXPECT_EQ(transaction.failure(), kStatusNoResources) << c.name;
    EXPECT_EQ(accepted, c.answersAccepted) << c.name;
  }
}

}  // namespace
}  // namespace vexlo::sdp
