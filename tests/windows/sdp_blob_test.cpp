// The records of an SDP lookup's blobs, read with the tool's own SDP reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bluetooth/sdp/record.h"
#include "bluetooth/sdp/record_objects.h"
#include "bluetooth/sdp/uuid.h"
#include "bluetooth/windows/service_lookup.h"
#include "sdp_fixtures.h"

namespace vexlo::windows {
namespace {

using Bytes = std::vector<std::uint8_t>;

using sdp::testing::serialPortRecord;

// Decodes the shared hex fixture into bytes; the tests below use it as a well-formed record that
// has no RFCOMM channel.
Bytes pnpRecord() { return sdp::testing::hexBytes(sdp::testing::kPnpRecord); }

TEST(SdpBlobs, ReadsTheChannelAndTheServiceClass) {
  const std::vector<sdp::Record> records = recordsFromBlobs({serialPortRecord(3)});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(sdp::hasServiceClass(records[0], sdp::uuidFromShort(0x1101)));
  EXPECT_FALSE(sdp::hasServiceClass(records[0], sdp::uuidFromShort(0x1200)));
  sdp::RecordObject record(records[0]);
  std::uint8_t channel = 0;
  EXPECT_EQ(record.getRFCOMMChannelID(&channel), kStatusSuccess);
  EXPECT_EQ(channel, 3);
}

TEST(SdpBlobs, RecordWithoutRfcommHasNoChannel) {
  const std::vector<sdp::Record> records = recordsFromBlobs({pnpRecord()});
  ASSERT_EQ(records.size(), 1u);
  sdp::RecordObject record(records[0]);
  // Zero is no valid RFCOMM channel number (they run from 1 to 30), so the last check shows that a
  // failed lookup leaves no usable channel behind.
  std::uint8_t channel = 0;
  EXPECT_EQ(record.getRFCOMMChannelID(&channel), kStatusNotFound);
  EXPECT_EQ(channel, 0);
}

TEST(SdpBlobs, KeepsTheOrderAndLeavesOutWhatIsNoRecord) {
  // One byte short: the length in the outer sequence's header now reaches past the end of the
  // blob.
  Bytes truncated = serialPortRecord(4);
  truncated.pop_back();
  // A whole record with one byte left over. The blob is dropped entirely, not cut back to the
  // record at its front.
  Bytes trailing = serialPortRecord(5);
  trailing.push_back(0x00);
  const Bytes notPairs = {0x35, 0x02, 0x08, 0x01};           // a sequence, but no attribute ID
  const Bytes notSequence = {0x08, 0x01};                    // a bare integer
  const std::vector<sdp::Record> records = recordsFromBlobs(
      {pnpRecord(), truncated, serialPortRecord(7), trailing, notPairs, notSequence, {}, serialPortRecord(2)});
  // Eight blobs go in and three come out: the PnP record, channel 7 and channel 2. The damaged
  // blobs carry channels 4 and 5, so one that slipped through would show up by its number.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_FALSE(sdp::rfcommChannel(records[0]));
  EXPECT_EQ(sdp::rfcommChannel(records[1]), 7);
  EXPECT_EQ(sdp::rfcommChannel(records[2]), 2);
}

}  // namespace
}  // namespace vexlo::windows
