// The macOS backend's openConnection rule, proven on any machine: a failed
// call after which the device is connected is a connection ("connection
// exists" since OS X 10.7); every other answer is passed on unchanged.
#include <gtest/gtest.h>

#include "bluetooth/macos/connection_result.h"

namespace vexlo::macos {
namespace {

// One status a link that is already up can come back as: the HCI code for
// "connection already exists". The rule holds for any non-zero status.
constexpr IOReturn kHciConnectionExists = 0x0b;

struct ConnectCase {
  const char* what;
  IOReturn status;      // what openConnection returned
  bool connectedAfter;  // what isConnected answered then
  IOReturn result;      // what the backend reports
};

const ConnectCase kCases[] = {
    {"a new link", kStatusSuccess, true, kStatusSuccess},
    {"success while isConnected lags behind", kStatusSuccess, false, kStatusSuccess},
    {"the link was already up: connection exists", kHciConnectionExists, true, kStatusSuccess},
    {"a general failure, yet connected", kStatusError, true, kStatusSuccess},
    {"busy, yet connected", kStatusBusy, true, kStatusSuccess},
    {"the device is off", kStatusError, false, kStatusError},
    {"no answer in time", kStatusTimeout, false, kStatusTimeout},
    {"no such device", kStatusNoDevice, false, kStatusNoDevice},
    {"connection exists, but gone by now", kHciConnectionExists, false, kHciConnectionExists},
};

TEST(MacosConnectionResult, Table) {
  for (const ConnectCase& c : kCases) {
    EXPECT_EQ(connectionResult(c.status, c.connectedAfter), c.result) << c.what;
  }
}

}  // namespace
}  // namespace vexlo::macos
