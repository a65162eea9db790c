// The status request and its waits alone, on one open channel of a small
// simulated world: what the answer is and how long the tool waited for it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "bluetooth/sim/sim_platform.h"
#include "bluetooth/sim/world_loader.h"
#include "printing/channel_delegate.h"
#include "fake_platform.h"
#include "printing/status_request.h"

namespace vexlo {
namespace {

using std::chrono::milliseconds;

struct StatusCase {
  const char* what;
  const char* printer;  // the device's "printer" and "rfcomm" members
  std::int64_t statusWaitMs;
  std::optional<std::uint8_t> answer;
  milliseconds waited;
};

const StatusCase kCases[] = {
    {"answers at once", R"("printer": {"statusReply": [18]})", 3000, 18, milliseconds(0)},
    {"answers after 150 ms", R"("printer": {"statusReply": [18], "replyAfterMs": 150})", 3000, 18,
     milliseconds(150)},
    {"silent: the status wait, then the closing wait", R"("printer": {})", 3000, std::nullopt,
     milliseconds(3800)},
    {"a wait below the least is the least", R"("printer": {})", 50, std::nullopt, milliseconds(1000)},
    {"no wait at all is the least too", R"("printer": {})", 0, std::nullopt, milliseconds(1000)},
    {"a negative wait is the least too", R"("printer": {})", -5, std::nullopt, milliseconds(1000)},
    {"answers after the status wait: too late", R"("printer": {"statusReply": [18], "replyAfterMs": 5000})",
     3000, std::nullopt, milliseconds(3800)},
    {"hangs up on the request: both waits end", R"("printer": {"closeAfterBytes": 3})", 3000, std::nullopt,
     milliseconds(0)},
    {"hangs up later, during the closing wait", R"("printer": {"closeAtMs": 3500})", 3000, std::nullopt,
     milliseconds(3500)},
    {"XON at link-up is set aside: the answer is the status",
     R"("printer": {"statusReply": [18], "replyAfterMs": 100, "sends": [{"atMs": 0, "bytes": [17]}]})", 3000, 18,
     milliseconds(100)},
    {"XON at link-up and no answer: no status after the full waits",
     R"("printer": {"sends": [{"atMs": 0, "bytes": [17]}]})", 3000, std::nullopt, milliseconds(3800)},
    {"a byte of its own after the request, before the answer, is the status",
     R"("printer": {"statusReply": [18], "replyAfterMs": 100, "sends": [{"atMs": 40, "bytes": [7]}]})", 3000, 7,
     milliseconds(40)},
    {"the request cannot be written: no status wait, only the closing wait",
     R"("rfcomm": {"writeFailAtCall": 1}, "printer": {"statusReply": [18]})", 3000, std::nullopt,
     milliseconds(800)},
};

TEST(StatusRequest, AnswerAndWaits) {
  for (const StatusCase& c : kCases) {
    const std::string text = std::string(R"({"devices": [{"address": "00-00-00-00-00-01", )") + c.printer + "}]}";
    sim::SimPlatform world(sim::parseWorld(text), sim::Trace{});
    Device& device = *world.devices().front();
    ASSERT_EQ(device.openConnection(), kStatusSuccess) << c.what;
    const auto delegate = std::make_shared<ChannelDelegate>();
    RfcommChannel* channel = nullptr;
    ASSERT_EQ(device.openRFCOMMChannelSync(&channel, 1, delegate), kStatusSuccess) << c.what;
    ASSERT_NE(channel, nullptr) << c.what;

    const SteadyTime start = world.steadyNow();
    EXPECT_EQ(requestStatus(world, *channel, *delegate, c.statusWaitMs), c.answer) << c.what;
    EXPECT_EQ(std::chrono::duration_cast<milliseconds>(world.steadyNow() - start), c.waited) << c.what;
  }
}

// The least status wait to the millisecond, on a clock that each slice moves
// by 1 ms: an answer in the slice that ends 200 ms after the request is the
// status; one a millisecond later is not, and the closing wait then runs its
// whole 800 ms.
TEST(StatusRequest, TheLeastStatusWaitIs200MsExactly) {
  struct Case {
    std::int64_t statusWaitMs;
    milliseconds answerAt;  // after the request
    std::optional<std::uint8_t> answer;
    milliseconds waited;
  };
  const Case cases[] = {
      {0, milliseconds(200), 18, milliseconds(200)},
      {0, milliseconds(201), std::nullopt, milliseconds(1000)},
      {199, milliseconds(200), 18, milliseconds(200)},
      {199, milliseconds(201), std::nullopt, milliseconds(1000)},
      {201, milliseconds(201), 18, milliseconds(201)},
      {201, milliseconds(202), std::nullopt, milliseconds(1001)},
  };
  for (const Case& c : cases) {
    fake::FakePlatform platform;
    platform.sliceStep = milliseconds(1);
    const auto delegate = std::make_shared<ChannelDelegate>();
    platform.channel.delegate = delegate;
    bool answered = false;
    platform.afterSlice = [&] {
      if (answered || platform.channel.writeTimes.empty()) return;
      if (platform.now - platform.channel.writeTimes.back() < c.answerAt) return;
      answered = true;
      platform.send({18});
    };
    EXPECT_EQ(requestStatus(platform, platform.channel, *delegate, c.statusWaitMs), c.answer) << c.statusWaitMs;
    ASSERT_EQ(platform.channel.writeTimes.size(), 1u);
    const SteadyTime request = platform.channel.writeTimes.front();
    EXPECT_EQ(std::chrono::duration_cast<milliseconds>(platform.now - request), c.waited) << c.statusWaitMs;
    // One slice a millisecond after the request, up to the deadlines and no further.
    std::size_t after = 0;
    for (const SteadyTime limit : platform.sliceLimits) {
      if (limit <= request) continue;
      ++after;
    }
    EXPECT_EQ(after, static_cast<std::size_t>(c.waited.count())) << c.statusWaitMs;
  }
}

}  // namespace
}  // namespace vexlo
