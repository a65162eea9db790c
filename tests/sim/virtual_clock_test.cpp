// The world's time: what operations cost, how far one run-loop slice goes,
// in which order callbacks come, and what the time of day does.
#include <gtest/gtest.h>

#include "recorders.h"

namespace vexlo::sim {
namespace {

constexpr const char* kPrinterAddress = "00-11-22-aa-bb-cc";

TEST(VirtualClock, AnOperationsCostAdvancesBothClocksByExactlyThatMuch) {
  auto world = worldFrom(R"({"devices": [{"address": "00-11-22-aa-bb-cc",
      "costMs": {"openConnection": 120, "openRFCOMMChannelSync": 30, "writeSync": 0.25}}]})");
  Device* device = world->deviceWithAddressString(kPrinterAddress);
  ASSERT_NE(device, nullptr);
  const SteadyTime steadyStart = world->steadyNow();
  const WallTime wallStart = world->wallNow();
  const auto expectBothAt = [&](double ms, const char* after) {
    EXPECT_EQ(msSince(steadyStart, world->steadyNow()), ms) << after;
    EXPECT_EQ(msSince(wallStart, world->wallNow()), ms) << after;
  };

  ASSERT_EQ(device->openConnection(), kStatusSuccess);
  expectBothAt(120, "openConnection");
  RfcommChannel* channel = nullptr;
  ASSERT_EQ(device->openRFCOMMChannelSync(&channel, 1, std::make_shared<RecordingDelegate>()), kStatusSuccess);
  expectBothAt(150, "openRFCOMMChannelSync");
  const std::uint8_t byte = 0x1b;
  ASSERT_EQ(channel->writeSync(&byte, 1), kStatusSuccess);
  ASSERT_EQ(channel->writeSync(&byte, 1), kStatusSuccess);
  expectBothAt(150.5, "two writeSync calls");
  device->name();
  channel->getMTU();
  expectBothAt(150.5, "operations without a cost");
}

TEST(VirtualClock, ASliceGoesToTheNextEventOrItsLimitWhicheverComesFirst) {
  auto world = worldFrom(R"({"devices": [{"address": "00-11-22-aa-bb-cc", "sdpQuery": {"completeAfterMs": 100}}]})");
  Device* device = world->deviceWithAddressString(kPrinterAddress);
  auto target = std::make_shared<RecordingQueryTarget>();
  ASSERT_EQ(device->performSDPQuery(target), kStatusSuccess);
  const SteadyTime start = world->steadyNow();
  const auto sliceTo = [&](double limitMs) {
    world->runLoopSlice(
        start + std::chrono::duration_cast<SteadyTime::duration>(std::chrono::duration<double, std::milli>(limitMs)));
  };

  struct Step {
    double limitMs;
    double nowAfterMs;
    std::size_t completionsAfter;
  };
  const Step steps[] = {
      {50, 50, 0},    // nothing due before the limit: the slice waits until it
      {30, 50, 0},    // a limit already passed: no time goes by
      {400, 100, 1},  // the completion comes before the limit: the slice stops there
      {400, 400, 1},  // nothing left: on to the limit
  };
  for (const Step& step : steps) {
    sliceTo(step.limitMs);
    EXPECT_EQ(msSince(start, world->steadyNow()), step.nowAfterMs) << "slice to " << step.limitMs;
    EXPECT_EQ(target->completions.size(), step.completionsAfter) << "slice to " << step.limitMs;
  }
  ASSERT_EQ(target->completions.size(), 1u);
  EXPECT_EQ(target->completions[0].device, device);
}

TEST(VirtualClock, CallbacksDueTogetherComeOnePerSliceInTheOrderTheyWereScheduled) {
  auto world = worldFrom(R"({"devices": [{"address": "00-11-22-aa-bb-cc",
      "printer": {"sends": [{"atMs": 5, "bytes": [1]}, {"atMs": 5, "bytes": [2]}], "closeAtMs": 5}}]})");
  Device* device = world->deviceWithAddressString(kPrinterAddress);
  auto delegate = std::make_shared<RecordingDelegate>();
  RfcommChannel* channel = nullptr;
  ASSERT_EQ(device->openRFCOMMChannelSync(&channel, 1, delegate), kStatusSuccess);
  const SteadyTime start = world->steadyNow();
  const std::vector<std::string> expected = {"data:01", "data:02", "closed"};
  for (std::size_t slice = 1; slice <= expected.size(); ++slice) {
    world->runLoopSlice(start + std::chrono::seconds(1));
    ASSERT_EQ(delegate->calls.size(), slice);
    EXPECT_EQ(delegate->calls.back(), expected[slice - 1]);
    EXPECT_EQ(msSince(start, world->steadyNow()), 5.0);
  }
  world->runLoopSlice(start + std::chrono::seconds(1));
  EXPECT_EQ(delegate->calls.size(), expected.size());
  EXPECT_EQ(msSince(start, world->steadyNow()), 1000.0);
}

TEST(VirtualClock, AWallClockStepMovesTheTimeOfDayButNotTheSteadyClock) {
  auto world = worldFrom(R"({"wallClockSteps": [{"atMs": 0, "byMs": 1000}, {"atMs": 100, "byMs": -5000}]})");
  const SteadyTime steadyStart = world->steadyNow();
  const WallTime wallStart = world->wallNow();
  struct Step {
    double sliceToMs;
    double wallAfterMs;  // since the first reading, which already has the step at 0
  };
  const Step steps[] = {{99, 99}, {100, -4900}, {250, -4750}};
  for (const Step& step : steps) {
    world->runLoopSlice(steadyStart + std::chrono::duration_cast<SteadyTime::duration>(
                                          std::chrono::duration<double, std::milli>(step.sliceToMs)));
    EXPECT_EQ(msSince(steadyStart, world->steadyNow()), step.sliceToMs);
    EXPECT_EQ(msSince(wallStart, world->wallNow()), step.wallAfterMs) << "at " << step.sliceToMs;
  }
}

// Counts its completions somewhere that outlives it.
class CountingQueryTarget : public SdpQueryTarget {
 public:
  explicit CountingQueryTarget(int& completions) : completions_(completions) {}
  void sdpQueryComplete(Device* /*device*/, IOReturn /*status*/) override { ++completions_; }

 private:
  int& completions_;
};

TEST(VirtualClock, TheWorldKeepsAQueryTargetAliveUntilItsLateCompletion) {
  auto world = worldFrom(R"({"devices": [{"address": "00-11-22-aa-bb-cc", "sdpQuery": {"completeAfterMs": 9000}}]})");
  Device* device = world->deviceWithAddressString(kPrinterAddress);
  int completions = 0;
  std::weak_ptr<SdpQueryTarget> watched;
  {
    auto target = std::make_shared<CountingQueryTarget>(completions);
    watched = target;
    ASSERT_EQ(device->performSDPQuery(target), kStatusSuccess);
  }
  // The caller has let go of its target, as a wait that gave up does.
  ASSERT_FALSE(watched.expired());
  world->runLoopSlice(world->steadyNow() + std::chrono::seconds(10));
  EXPECT_EQ(world->now(), std::chrono::milliseconds(9000));
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace vexlo::sim
