// The world's time: what operations cost, how far one run-loop slice goes,
// in which order callbacks come, and what the time of day does.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "bluetooth/sim/virtual_time.h"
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

TEST(VirtualTime, SumsSaturateAtTheEndsOfTimeInsteadOfOverflowing) {
  using std::chrono::nanoseconds;
  const nanoseconds most = nanoseconds::max();
  const nanoseconds least = nanoseconds::min();
  struct Case {
    nanoseconds a, b, sum;
  };
  const Case cases[] = {
      {nanoseconds(1), nanoseconds(2), nanoseconds(3)},
      {nanoseconds(-5), nanoseconds(2), nanoseconds(-3)},
      {kEndOfTime, nanoseconds(0), kEndOfTime},
      {kEndOfTime - nanoseconds(1), nanoseconds(1), kEndOfTime},
      {kEndOfTime - nanoseconds(1), nanoseconds(2), kEndOfTime},
      {kEndOfTime, kEndOfTime, kEndOfTime},
      {most, most, kEndOfTime},
      {least, least, -kEndOfTime},
      {-kEndOfTime, nanoseconds(-1), -kEndOfTime},
      {most, least, nanoseconds(0)},
      {kEndOfTime, -kEndOfTime, nanoseconds(0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(saturatingAdd(c.a, c.b), c.sum) << c.a.count() << " + " << c.b.count();
    EXPECT_EQ(saturatingAdd(c.b, c.a), c.sum) << c.b.count() << " + " << c.a.count();
  }
  // The end is the steady clock's last instant less a day past its origin
  // and a day to spare: some 292 years of virtual time.
  EXPECT_EQ(kEndOfTime, nanoseconds::max() - std::chrono::hours(48));
}

constexpr SteadyDuration kSlice = std::chrono::milliseconds(50);

// The pump's contract, slice by slice: the condition before each slice and
// not after the last; with passOver, the world asked first whether it
// passes over idle slices. The slices run are counted.
void waitInSlices(SimPlatform& world, SteadyTime deadline, const std::function<bool()>& until, bool passOver,
                  std::size_t& slices) {
  if (!(world.steadyNow() < deadline)) return;
  for (;;) {
    if (until()) return;
    if (passOver && world.passOverIdleSlices(deadline, kSlice)) return;
    world.runLoopSlice(world.steadyNow() + kSlice);
    ++slices;
    if (!(world.steadyNow() < deadline)) return;
  }
}

// Passing over idle slices changes nothing but how many run: the same
// callbacks at the same virtual times, the wait ending at the same instant.
TEST(VirtualClock, PassingOverIdleSlicesEndsWhereEverySliceWouldHaveEnded) {
  struct Case {
    const char* name;
    const char* printer;  // the printer's JSON, which the channel open starts
    double deadlineMs;
    bool untilFirstCallback;  // otherwise the wait runs to its deadline
    bool passesOver;          // a run of idle slices longer than the trace shows one by one
  };
  const Case cases[] = {
      {"silent, the deadline on a slice's end", R"({})", 100000, false, true},
      {"silent, the deadline inside a slice", R"({})", 100000.001, false, true},
      {"an answer long before the deadline", R"({"sends": [{"atMs": 70000, "bytes": [18]}]})", 1e9, true, true},
      {"an answer inside a slice", R"({"sends": [{"atMs": 70000.5, "bytes": [18]}]})", 1e9, true, true},
      {"an answer at the deadline", R"({"sends": [{"atMs": 100000, "bytes": [18]}]})", 100000, true, true},
      {"an answer in the last slice, past the deadline", R"({"sends": [{"atMs": 100020, "bytes": [18]}]})", 100000,
       true, true},
      {"an answer just after the last slice", R"({"sends": [{"atMs": 100050.5, "bytes": [18]}]})", 100000, true,
       true},
      {"two answers and a close within a wait that ignores them",
       R"({"sends": [{"atMs": 30000, "bytes": [1]}, {"atMs": 90000, "bytes": [2]}], "closeAtMs": 160000})", 200000,
       false, true},
      // 1201 slices to the answer: 1200 idle ones, then the one that delivers it.
      {"an idle run just at the bound", R"({"sends": [{"atMs": 60050, "bytes": [18]}]})", 1e9, true, false},
      {"an idle run one past the bound", R"({"sends": [{"atMs": 60050.001, "bytes": [18]}]})", 1e9, true, true},
      {"a short silent wait", R"({})", 3000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Outcome {
      VirtualTime end;
      std::vector<std::string> calls;
      std::size_t slices = 0;
    };
    const auto outcome = [&](bool passOver) {
      auto world = worldFrom(std::string(R"({"devices": [{"address": "00-11-22-aa-bb-cc", "printer": )") + c.printer +
                             "}]}");
      auto delegate = std::make_shared<RecordingDelegate>();
      RfcommChannel* channel = nullptr;
      EXPECT_EQ(world->deviceWithAddressString(kPrinterAddress)->openRFCOMMChannelSync(&channel, 1, delegate),
                kStatusSuccess);
      const SteadyTime deadline =
          world->steadyNow() +
          std::chrono::duration_cast<SteadyDuration>(std::chrono::duration<double, std::milli>(c.deadlineMs));
      Outcome out;
      waitInSlices(
          *world, deadline, [&] { return c.untilFirstCallback && !delegate->calls.empty(); }, passOver, out.slices);
      out.end = world->now();
      out.calls = delegate->calls;
      return out;
    };
    const Outcome sliced = outcome(false);
    const Outcome passed = outcome(true);
    EXPECT_EQ(passed.end, sliced.end);
    EXPECT_EQ(passed.calls, sliced.calls);
    EXPECT_LE(passed.slices, sliced.slices);
    EXPECT_EQ(passed.slices < sliced.slices, c.passesOver) << passed.slices << " of " << sliced.slices;
  }
}

TEST(VirtualClock, AWaitPastTheEndOfTimeEndsThere) {
  auto world = worldFrom("{}");
  const auto deadline = SteadyTime::max();
  std::size_t slices = 0;
  waitInSlices(*world, deadline, [] { return false; }, true, slices);
  EXPECT_EQ(world->now(), kEndOfTime);
  EXPECT_EQ(slices, 0u);
  // A wait that starts there ends at once; the clock cannot move on.
  waitInSlices(*world, world->steadyNow() + std::chrono::milliseconds(800), [] { return false; }, true, slices);
  EXPECT_EQ(world->now(), kEndOfTime);
  EXPECT_EQ(slices, 0u);
  // A slice there, as the pump's limit would have it, stays at the end.
  world->runLoopSlice(world->steadyNow() + kSlice);
  EXPECT_EQ(world->now(), kEndOfTime);
}

}  // namespace
}  // namespace vexlo::sim
