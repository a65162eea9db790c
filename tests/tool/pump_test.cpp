// The run-loop pump against a small simulated world: when the condition is
// evaluated, when the loop runs, and what ends a wait.
#include <gtest/gtest.h>

#include <chrono>

#include "bluetooth/pump.h"
#include "bluetooth/service_discovery.h"
#include "bluetooth/sim/sim_platform.h"
#include "bluetooth/sim/world_loader.h"

namespace vexlo {
namespace {

using std::chrono::milliseconds;

// A printer-class device whose SDP query completes after the given time.
sim::SimPlatform worldWithQuery(int completeAfterMs, const char* extra = "") {
  // `extra` lands before the "devices" key, so a non-empty one must be whole JSON members ending
  // in a comma.
  const std::string text = std::string(R"({)") + extra + R"("devices": [{"address": "00-00-00-00-00-01",
      "classMajor": 6, "classMinor": 32, "sdpQuery": {"completeAfterMs": )" +
                           std::to_string(completeAfterMs) + "}}]}";
  return sim::SimPlatform(sim::parseWorld(text), sim::Trace{});
}

// Reads the platform's own steady clock, which is simulated here, so the tests can demand exact
// durations.
milliseconds sinceStart(Platform& platform, SteadyTime start) {
  return std::chrono::duration_cast<milliseconds>(platform.steadyNow() - start);
}

TEST(Pump, NoTimeMeansNoEvaluationAndNoSlice) {
  sim::SimPlatform world = worldWithQuery(0);
  const SteadyTime start = world.steadyNow();
  const SteadyDuration waits[] = {SteadyDuration::zero(), -SteadyDuration(std::chrono::seconds(1)),
                                  SteadyDuration::min()};
  for (const SteadyDuration wait : waits) {
    int evaluations = 0;
    // The comma operator counts the call and then yields false, so the count shows how often the
    // pump asked.
    pump(world, wait, [&] { return ++evaluations, false; });
    EXPECT_EQ(evaluations, 0) << wait.count();
  }
  EXPECT_EQ(sinceStart(world, start), milliseconds(0));
}

TEST(Pump, ConditionAlreadyTrueIsEvaluatedOnce) {
  sim::SimPlatform world = worldWithQuery(0);
  const SteadyTime start = world.steadyNow();
  int evaluations = 0;
  pump(world, std::chrono::seconds(5), [&] { return ++evaluations, true; });
  EXPECT_EQ(evaluations, 1);
  EXPECT_EQ(sinceStart(world, start), milliseconds(0));
}

TEST(Pump, ConditionThatNeverHoldsEndsAtTheDeadlineWithoutALastEvaluation) {
  sim::SimPlatform world = worldWithQuery(0);
  const SteadyTime start = world.steadyNow();
  int evaluations = 0;
  // The evaluations fall at 0, 50, ... 950 ms, which makes 20; at 1000 ms the time is up and there
  // is no 21st.
  pump(world, std::chrono::seconds(1), [&] { return ++evaluations, false; });
  EXPECT_EQ(sinceStart(world, start), milliseconds(1000));
  EXPECT_EQ(evaluations, 20);  // once before each 50 ms slice
}

TEST(Pump, ACallbackDuringASliceEndsTheWaitAtTheNextEvaluation) {
  sim::SimPlatform world = worldWithQuery(120);
  Device& device = *world.devices().front();
  const auto waiter = std::make_shared<SDPWaiter>();
  ASSERT_EQ(device.performSDPQuery(waiter), kStatusSuccess);
  const SteadyTime start = world.steadyNow();
  pump(world, std::chrono::seconds(8), [&] { return waiter->done(); });
  EXPECT_TRUE(waiter->done());
  // The slices end at 50 and 100 ms, and the third ends with the callback at 120 ms instead of
  // running on to 150.
  EXPECT_EQ(sinceStart(world, start), milliseconds(120));
}

TEST(Pump, SettingTheWallClockBackDoesNotStretchTheWait) {
  // At 100 ms the wall clock drops by 60 s, so after 500 ms it stands about 59.5 s before
  // `wallStart`. A deadline kept on that clock would still be 60 s away.
  sim::SimPlatform world = worldWithQuery(0, R"("wallClockSteps": [{"atMs": 100, "byMs": -60000}], )");
  const SteadyTime start = world.steadyNow();
  const sim::WallTime wallStart = world.wallNow();
  pump(world, milliseconds(500), [] { return false; });
  EXPECT_EQ(sinceStart(world, start), milliseconds(500));
  EXPECT_LT(world.wallNow(), wallStart);
}

TEST(Pump, AHugeWaitSaturatesAndStillEndsOnTheCondition) {
  sim::SimPlatform world = worldWithQuery(3000);
  Device& device = *world.devices().front();
  const auto waiter = std::make_shared<SDPWaiter>();
  ASSERT_EQ(device.performSDPQuery(waiter), kStatusSuccess);
  const SteadyTime start = world.steadyNow();
  // Adding the largest duration to a start above zero would overflow. A deadline wrapped into the
  // past would end the wait at 0 ms, before the query completes at 3000.
  pump(world, SteadyDuration::max(), [&] { return waiter->done(); });
  EXPECT_EQ(sinceStart(world, start), milliseconds(3000));
}

}  // namespace
}  // namespace vexlo
