// The print job's teardown on an in-process platform: which closes happen,
// in which order, for a link the run opened or found up, a channel opened or
// not, and a failure (or an exception) at each phase.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "printing/print_job.h"

namespace vexlo {
namespace {

using Closes = std::vector<std::string>;

struct TeardownCase {
  const char* what;
  bool linkWasUp;
  // Where the run goes wrong: "" for nowhere, "connect", "channel",
  // "channelNotOpen", "write", or the name of an operation that throws.
  const char* fault;
  const char* error;  // the result's "error", "" for success, "throw"
  Closes closes;
};

const TeardownCase kCases[] = {
    {"success on a link the run opened", false, "", "", {"closeChannel", "closeConnection"}},
    {"success on a link that was up", true, "", "", {"closeChannel"}},
    {"the connection fails", false, "connect", "BT_CONNECT_FAIL", {}},
    {"the connection fails on a link that was up", true, "connect", "BT_CONNECT_FAIL", {}},
    {"the channel fails", false, "channel", "BT_CHANNEL_FAIL", {"closeConnection"}},
    {"the channel fails on a link that was up", true, "channel", "BT_CHANNEL_FAIL", {}},
    {"a channel that is not open is not closed", false, "channelNotOpen", "BT_CHANNEL_FAIL", {"closeConnection"}},
    {"a write fails", false, "write", "BT_WRITE_FAIL", {"closeChannel", "closeConnection"}},
    {"a write fails on a link that was up", true, "write", "BT_WRITE_FAIL", {"closeChannel"}},
    {"an exception while opening the channel", false, "openRFCOMMChannelSync", "throw", {"closeConnection"}},
    {"an exception while writing", false, "writeSync", "throw", {"closeChannel", "closeConnection"}},
    {"an exception while writing on a link that was up", true, "writeSync", "throw", {"closeChannel"}},
    {"an exception during the status wait", false, "runLoopSlice", "throw", {"closeChannel", "closeConnection"}},
};

std::string errorOf(const Result& result) {
  for (const auto& [key, value] : result.members()) {
    if (key == "error") return std::get<std::string>(value);
  }
  return "";
}

TEST(PrintTeardown, ClosesOnlyWhatTheRunOpenedChannelFirst) {
  for (const TeardownCase& c : kCases) {
    fake::FakePlatform platform;
    platform.linkWasUp = c.linkWasUp;
    const std::string fault = c.fault;
    if (fault == "connect") platform.connectStatus = kStatusNoDevice;
    if (fault == "channel") platform.channelStatus = kStatusNotFound;
    if (fault == "channelNotOpen") platform.channelIsOpen = false;
    if (fault == "write") platform.writeFailAt = 1;
    if (fault == "runLoopSlice") {
      // The slice itself is no logged call; the first one throws.
      platform.events.emplace_back([] { throw std::runtime_error("slice"); });
    } else if (fault != "connect" && fault != "channel" && fault != "channelNotOpen" && fault != "write") {
      platform.throwAt = fault;
    }

    std::optional<PrintData> data = PrintData::allocate(10);
    ASSERT_TRUE(data) << c.what;
    PrintJob job{.platform = platform,
                 .device = platform.device,
                 .sppUUID = nullptr,
                 .name = "Fake Printer",
                 .options = {.channel = 1, .statusWaitMs = 200},
                 .data = std::move(*data),
                 .runStart = platform.steadyNow()};
    std::string error;
    try {
      error = errorOf(runPrintJob(job));
    } catch (const std::runtime_error&) {
      error = "throw";
    }
    EXPECT_EQ(error, c.error) << c.what;

    Closes closes;
    for (const std::string& op : platform.log) {
      if (op == "closeChannel" || op == "closeConnection") closes.push_back(op);
    }
    EXPECT_EQ(closes, c.closes) << c.what;
    // The link's state is read once, just before the connection is opened.
    const auto at = std::find(platform.log.begin(), platform.log.end(), "openConnection");
    ASSERT_NE(at, platform.log.begin()) << c.what;
    EXPECT_EQ(*(at - 1), "isConnected") << c.what;
    EXPECT_EQ(std::count(platform.log.begin(), platform.log.end(), "isConnected"), 1) << c.what;
  }
}

}  // namespace
}  // namespace vexlo
