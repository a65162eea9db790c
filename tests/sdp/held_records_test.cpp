// The records a backend holds for a device: the held list and its objects,
// and the device's two lookups over them with what the system held first.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "bluetooth/sdp/device_records.h"
#include "bluetooth/sdp/held_records.h"
#include "bluetooth/sdp/record.h"
#include "bluetooth/sdp/record_objects.h"
#include "bluetooth/sdp/uuid.h"
#include "sdp_fixtures.h"

namespace vexlo::sdp {
namespace {

// The fixture's two records, the PnP record first.
std::vector<Record> pnpThenSerialPort() {
  std::vector<Record> records = *parseAttributeLists(testing::twoRecordLists());
  std::swap(records[0], records[1]);
  return records;
}

TEST(HeldRecords, NothingUntilReplacedThenTheNewestListWhileOldObjectsLive) {
  HeldRecords held;
  EXPECT_FALSE(held.list());
  EXPECT_EQ(held.withServiceClass(uuidFromShort(0x1101)), nullptr);

  held.replace(pnpThenSerialPort());
  ASSERT_EQ(held.list()->size(), 2u);
  RecordObject* first = held.withServiceClass(uuidFromShort(0x1101));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(static_cast<PlatformObject*>(first), (*held.list())[1]);

  // A query that found nothing: an empty list, not no list; the record
  // handed out before stays usable.
  held.replace({});
  ASSERT_TRUE(held.list());
  EXPECT_TRUE(held.list()->empty());
  EXPECT_EQ(held.withServiceClass(uuidFromShort(0x1101)), nullptr);
  std::uint8_t channel = 0;
  EXPECT_EQ(first->getRFCOMMChannelID(&channel), kStatusSuccess);
  EXPECT_EQ(channel, 3);
}

// A UUID object of some other backend.
class ForeignUuid : public SdpUuid {};

TEST(DeviceRecords, WhatTheSystemHoldsIsReadOnceAtTheFirstQuestion) {
  struct Case {
    const char* what;
    std::optional<std::vector<Record>> held;
    bool listed;
    bool serialPort;
  };
  const Case cases[] = {
      {"the system holds the records", pnpThenSerialPort(), true, true},
      {"it holds an empty list", std::vector<Record>{}, true, false},
      {"it holds nothing", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    int loads = 0;
    DeviceRecords records([&] {
      ++loads;
      return c.held;
    });
    EXPECT_EQ(loads, 0) << c.what;  // nothing asked before the first question
    const UuidObject serialPort(uuidFromShort(0x1101));
    EXPECT_EQ(records.withServiceClass(&serialPort) != nullptr, c.serialPort) << c.what;
    EXPECT_EQ(records.list().has_value(), c.listed) << c.what;
    const ForeignUuid foreign;
    EXPECT_EQ(records.withServiceClass(&foreign), nullptr) << c.what;
    EXPECT_EQ(records.withServiceClass(nullptr), nullptr) << c.what;
    EXPECT_EQ(loads, 1) << c.what;
  }
}

TEST(DeviceRecords, AQuerysRecordsAreNeverOverwrittenByALaterRead) {
  const UuidObject serialPort(uuidFromShort(0x1101));
  // The query started before anything was asked: the system is read first,
  // so that the query's answer, not the older cache, is what stays.
  int loads = 0;
  DeviceRecords records([&] {
    ++loads;
    return std::optional<std::vector<Record>>(pnpThenSerialPort());
  });
  records.loadOnce();
  EXPECT_EQ(loads, 1);
  records.replace({});
  EXPECT_EQ(records.withServiceClass(&serialPort), nullptr);
  ASSERT_TRUE(records.list());
  EXPECT_TRUE(records.list()->empty());

  // A replace with nothing read yet reads first, too.
  int laterLoads = 0;
  DeviceRecords replacedFirst([&] {
    ++laterLoads;
    return std::optional<std::vector<Record>>(std::vector<Record>{});
  });
  replacedFirst.replace(pnpThenSerialPort());
  EXPECT_EQ(laterLoads, 1);
  EXPECT_NE(replacedFirst.withServiceClass(&serialPort), nullptr);
  EXPECT_EQ(replacedFirst.list()->size(), 2u);
  EXPECT_EQ(laterLoads, 1);
}

TEST(DeviceRecords, WhatTheCoreWasHandedOutlivesTheQueryThatReplacesIt) {
  // The core holds the record and the listed objects while a live query
  // brings new ones; under AddressSanitizer a replace that freed them fails
  // here.
  const UuidObject serialPort(uuidFromShort(0x1101));
  DeviceRecords records([] { return std::optional<std::vector<Record>>(pnpThenSerialPort()); });
  ServiceRecord* handedOut = records.withServiceClass(&serialPort);
  ASSERT_NE(handedOut, nullptr);
  const std::vector<PlatformObject*> listed = *records.list();
  ASSERT_EQ(listed.size(), 2u);

  records.replace({});
  records.replace(pnpThenSerialPort());
  EXPECT_NE(records.withServiceClass(&serialPort), handedOut);
  std::uint8_t channel = 0;
  EXPECT_EQ(handedOut->getRFCOMMChannelID(&channel), kStatusSuccess);
  EXPECT_EQ(channel, 3);
  for (PlatformObject* object : listed) {
    const auto* record = dynamic_cast<const RecordObject*>(object);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->record().attributes.empty());
  }
}

}  // namespace
}  // namespace vexlo::sdp
