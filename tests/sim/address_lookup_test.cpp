// What the world answers for address texts, paired lists and UUIDs.
#include <gtest/gtest.h>

#include "recorders.h"

namespace vexlo::sim {
namespace {

// Four entries, each for one way of reading the file: a plain device, an entry that is no device,
// an unpaired device and a device without an address. The addresses are written once with dashes
// in lower case and once with colons in upper case, so a lookup has to match across both
// spellings.
constexpr const char* kWorld = R"({"devices": [
    {"name": "Receipt Printer", "address": "00-11-22-aa-bb-cc"},
    {"notADevice": true},
    {"name": "Old Printer", "address": "00:11:22:AA:BB:DD", "paired": false},
    {"name": "Nameless", "address": null}
  ]})";

TEST(AddressLookup, WellFormedTextsFindTheirDeviceOrAnUnknownOne) {
  struct Case {
    const char* text;
    const char* found;  // a device name, "unknown" or nullptr for no device
  };
  // A text must be six pairs of hex digits in either case, with one separator, dash or colon, used
  // throughout. Five pairs, a trailing dash, the letter g, dots or no separators at all give no
  // device, which is a different answer from an unknown one.
  const Case cases[] = {
      {"00-11-22-aa-bb-cc", "Receipt Printer"},
      {"00:11:22:AA:BB:CC", "Receipt Printer"},
      {"00-11-22-Aa-bB-cc", "Receipt Printer"},
      {"00-11-22-aa-bb-dd", "Old Printer"},  // unpaired devices are found too
      {"00-11-22-aa-bb-ee", "unknown"},
      {"00-11:22-aa-bb-cc", nullptr},  // mixed separators
      {"00-11-22-aa-bb", nullptr},
      {"00-11-22-aa-bb-cc-", nullptr},
      {"0g-11-22-aa-bb-cc", nullptr},
      {"00.11.22.aa.bb.cc", nullptr},
      {"001122aabbcc", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    // A fresh world for each row, so no lookup can depend on what an earlier one did.
    auto world = worldFrom(kWorld);
    Device* device = world->deviceWithAddressString(c.text);
    if (c.found == nullptr) {
      EXPECT_EQ(device, nullptr) << c.text;
      continue;
    }
    ASSERT_NE(device, nullptr) << c.text;
    // An address missing from kWorld still gives a device, but one without a name. The row ending
    // in ee therefore reads as "unknown" through value_or.
    EXPECT_EQ(device->name().value_or("unknown"), c.found) << c.text;
  }
}

TEST(AddressLookup, AnUnknownDeviceIsUnpairedNamelessAndFailsWithNoDevice) {
  auto world = worldFrom(kWorld);
  Device* device = world->deviceWithAddressString("AA:BB:CC:DD:EE:0F");
  ASSERT_NE(device, nullptr);
  // The address comes back with dashes in lower case, however the text was spelled.
  EXPECT_EQ(device->addressString(), "aa-bb-cc-dd-ee-0f");
  EXPECT_EQ(device->name(), std::nullopt);
  EXPECT_FALSE(device->isPaired());
  EXPECT_FALSE(device->isConnected());
  EXPECT_EQ(device->deviceClassMajor(), 0u);
  EXPECT_EQ(device->services(), std::nullopt);
  EXPECT_EQ(device->getServiceRecordForUUID(world->makeUuid16(0x1101)), nullptr);
  auto target = std::make_shared<RecordingQueryTarget>();
  EXPECT_EQ(device->performSDPQuery(target), kStatusNoDevice);
  EXPECT_EQ(device->openConnection(), kStatusNoDevice);
  RfcommChannel* channel = nullptr;
  EXPECT_EQ(device->openRFCOMMChannelSync(&channel, 1, std::make_shared<RecordingDelegate>()), kStatusNoDevice);
  EXPECT_EQ(channel, nullptr);
  // A refused query must not complete later either, so the world gets a virtual minute in which a
  // completion could still arrive.
  world->runLoopSlice(world->steadyNow() + std::chrono::seconds(60));
  EXPECT_TRUE(target->completions.empty());
}

// Old Printer drops out because it says paired false; an entry that says nothing counts as paired.
// The entry that is no device keeps its place in the list, and Nameless is listed although its
// address is null.
TEST(PairedList, HoldsNonDevicesAndPairedDevicesInFileOrder) {
  auto world = worldFrom(kWorld);
  const auto paired = world->pairedDevices();
  ASSERT_TRUE(paired);
  std::vector<std::string> seen;
  for (PlatformObject* element : *paired) {
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->asServiceRecord(), nullptr);
    Device* device = element->asDevice();
    seen.push_back(device == nullptr ? "(not a device)" : device->name().value_or("(no name)"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Receipt Printer", "(not a device)", "Nameless"}));

  // A world can have no paired list at all, which is not the same as an empty one, even when the
  // file names a device.
  EXPECT_EQ(worldFrom(R"({"pairedList": false, "devices": [{}]})")->pairedDevices(), std::nullopt);
}

TEST(SdpRecords, TheSerialPortRecordNeedsTheWorldsUuidAndAQueryReplacesRecords) {
  // Only the tail of a JSON object: the opening brace and the sppUuid member are put in front of
  // it for each round of the loop.
  constexpr const char* kDevices = R"("devices": [{"address": "00-11-22-aa-bb-cc",
      "sppRecord": {"channel": 3}, "services": [{"status": 1, "channel": 9}, "notARecord"],
      "sdpQuery": {"completeAfterMs": 10, "services": [{"channel": 5}]}}]})";
  for (const bool sppUuid : {true, false}) {
    auto world = worldFrom(std::string(R"({"sppUuid": )") + (sppUuid ? "true, " : "false, ") + kDevices);
    const SdpUuid* uuid = world->makeUuid16(0x1101);
    EXPECT_EQ(uuid != nullptr, sppUuid);
    Device* device = world->deviceWithAddressString("00-11-22-aa-bb-cc");
    // In the second round uuid is null and is passed on purpose.
    ServiceRecord* spp = device->getServiceRecordForUUID(uuid);
    ASSERT_EQ(spp != nullptr, sppUuid) << "a lookup without a UUID finds nothing";
    if (spp != nullptr) {
      std::uint8_t channel = 0;
      EXPECT_EQ(spp->getRFCOMMChannelID(&channel), kStatusSuccess);
      EXPECT_EQ(channel, 3);
    }

    const auto before = device->services();
    ASSERT_TRUE(before);
    ASSERT_EQ(before->size(), 2u);
    ASSERT_NE((*before)[0]->asServiceRecord(), nullptr);
    EXPECT_EQ((*before)[1]->asServiceRecord(), nullptr);
    // Starts at 0 so that a stray write of the record's channel 9 would show.
    std::uint8_t untouched = 0;
    EXPECT_EQ((*before)[0]->asServiceRecord()->getRFCOMMChannelID(&untouched), 1);
    EXPECT_EQ(untouched, 0) << "a failed lookup writes no channel";

    ASSERT_EQ(device->performSDPQuery(std::make_shared<RecordingQueryTarget>()), kStatusSuccess);
    EXPECT_EQ(device->services()->size(), 2u) << "records change only when the query completes";
    // The slice may run for a second but stops at the completion, due 10 ms after the query.
    world->runLoopSlice(world->steadyNow() + std::chrono::seconds(1));
    const auto after = device->services();
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), 1u);
    std::uint8_t channel = 0;
    EXPECT_EQ((*after)[0]->asServiceRecord()->getRFCOMMChannelID(&channel), kStatusSuccess);
    EXPECT_EQ(channel, 5);
    // The query named no SPP record, so that one stays; and the records
    // handed out before are still usable.
    EXPECT_EQ(device->getServiceRecordForUUID(uuid), spp);
    EXPECT_EQ((*before)[0]->asServiceRecord()->getRFCOMMChannelID(&untouched), 1);
  }
}

}  // namespace
}  // namespace vexlo::sim
