// The records of an SDP lookup's blobs, read with the tool's own SDP reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bluetooth/sdp/held_records.h"
#include "bluetooth/sdp/record.h"
#include "bluetooth/sdp/uuid.h"
#include "bluetooth/windows/service_lookup.h"
#include "bluetooth/sdp/record_objects.h"

namespace vexlo::windows {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A Serial Port record as a device sends it: ServiceClassIDList (0x1101)
// and ProtocolDescriptorList (L2CAP, RFCOMM on the channel).
Bytes serialPortRecord(std::uint8_t channel) {
  return {0x35, 0x19,                                      //
          0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x01,  //
          0x09, 0x00, 0x04, 0x35, 0x0C,                    //
          0x35, 0x03, 0x19, 0x01, 0x00,                    //
          0x35, 0x05, 0x19, 0x00, 0x03, 0x08, channel};
}

// A record with no RFCOMM in it: only a ServiceClassIDList (0x1200).
Bytes pnpRecord() { return {0x35, 0x08, 0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x12, 0x00}; }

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
  std::uint8_t channel = 0;
  EXPECT_EQ(record.getRFCOMMChannelID(&channel), kStatusNotFound);
  EXPECT_EQ(channel, 0);
}

TEST(SdpBlobs, KeepsTheOrderAndLeavesOutWhatIsNoRecord) {
  Bytes truncated = serialPortRecord(4);
  truncated.pop_back();
  Bytes trailing = serialPortRecord(5);
  trailing.push_back(0x00);
  const Bytes notPairs = {0x35, 0x02, 0x08, 0x01};           // a sequence, but no attribute ID
  const Bytes notSequence = {0x08, 0x01};                    // a bare integer
  const std::vector<sdp::Record> records = recordsFromBlobs(
      {pnpRecord(), truncated, serialPortRecord(7), trailing, notPairs, notSequence, {}, serialPortRecord(2)});
  ASSERT_EQ(records.size(), 3u);
  EXPECT_FALSE(sdp::rfcommChannel(records[0]));
  EXPECT_EQ(sdp::rfcommChannel(records[1]), 7);
  EXPECT_EQ(sdp::rfcommChannel(records[2]), 2);
}

TEST(HeldRecords, NothingUntilReplacedThenTheNewestListWhileOldObjectsLive) {
  sdp::HeldRecords held;
  EXPECT_FALSE(held.list());
  EXPECT_EQ(held.withServiceClass(sdp::uuidFromShort(0x1101)), nullptr);

  held.replace(recordsFromBlobs({pnpRecord(), serialPortRecord(3)}));
  ASSERT_EQ(held.list()->size(), 2u);
  sdp::RecordObject* first = held.withServiceClass(sdp::uuidFromShort(0x1101));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(static_cast<PlatformObject*>(first), (*held.list())[1]);

  // A query that found nothing: an empty list, not no list; the record
  // handed out before stays usable.
  held.replace({});
  ASSERT_TRUE(held.list());
  EXPECT_TRUE(held.list()->empty());
  EXPECT_EQ(held.withServiceClass(sdp::uuidFromShort(0x1101)), nullptr);
  std::uint8_t channel = 0;
  EXPECT_EQ(first->getRFCOMMChannelID(&channel), kStatusSuccess);
  EXPECT_EQ(channel, 3);
}

}  // namespace
}  // namespace vexlo::windows
