// Bluetooth unavailable on a Mac, from the host controller: none, or its
// power off; any other power state is usable.
#include <gtest/gtest.h>

#include "bluetooth/macos/bluetooth_power.h"

namespace vexlo::macos {
namespace {

// Runs a table of controller states through the availability check and compares the operation,
// status and cause it reports, or expects no report when Bluetooth is usable.
struct PowerCase {
  const char* what;
  bool hasController;
  std::uint32_t powerState;
  std::optional<BluetoothUnavailable> unavailable;
};

// A missing controller wins over the power state, so 0x01 and 0x00 give the same answer there.
// With a controller, only 0x00 means off; 0xff and 0x02 must not block the tool.
const PowerCase kCases[] = {
    {"no controller", false, 0x01, BluetoothUnavailable{"powerState", kStatusNoDevice, "no controller"}},
    {"no controller, whatever the state reads", false, 0x00,
     BluetoothUnavailable{"powerState", kStatusNoDevice, "no controller"}},
    {"switched off", true, 0x00, BluetoothUnavailable{"powerState", kStatusOffline, "off"}},
    {"on", true, 0x01, std::nullopt},
    {"still starting up (uninitialised)", true, 0xff, std::nullopt},
    {"a state the framework does not name", true, 0x02, std::nullopt},
};

TEST(MacosBluetoothPower, Table) {
  for (const PowerCase& c : kCases) {
    const std::optional<BluetoothUnavailable> got = unavailableFromController(c.hasController, c.powerState);
    ASSERT_EQ(got.has_value(), c.unavailable.has_value()) << c.what;
    // The assertion above has matched both sides, so past this point the expected value is present
    // too.
    if (!got) continue;
    EXPECT_EQ(got->operation, c.unavailable->operation) << c.what;
    EXPECT_EQ(got->status, c.unavailable->status) << c.what;
    EXPECT_EQ(got->cause, c.unavailable->cause) << c.what;
  }
  // Pins the numbers themselves, which the table cannot do because it compares the constants with
  // themselves.
  EXPECT_EQ(static_cast<std::uint32_t>(kStatusOffline), 0xe00002d7u);
  EXPECT_EQ(static_cast<std::uint32_t>(kStatusNoDevice), 0xe00002c0u);
}

}  // namespace
}  // namespace vexlo::macos
