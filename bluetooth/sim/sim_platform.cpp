// openPlatform() for vexlo-btprint-sim: the world named by VEXLO_SIM_WORLD
// (the default world without it), traced into VEXLO_SIM_TRACE when that is
// set. A world that cannot be used ends the run before the tool starts, with
// one line on standard error and exit status 2.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "bluetooth/platform.h"
#include "bluetooth/sim/default_world.h"
#include "bluetooth/sim/json_fields.h"
#include "bluetooth/sim/world.h"
#include "bluetooth/sim/world_loader.h"
#include "os/process.h"

namespace vexlo::sim {
namespace {

[[noreturn]] void refuse(const std::string& message) {
  const std::string line = "vexlo-btprint-sim: " + message + "\n";
  std::fputs(line.c_str(), stderr);
  std::exit(2);
}

WorldDescription chosenWorld() {
  const char* path = std::getenv("VEXLO_SIM_WORLD");
  std::string problem;
  try {
    return path != nullptr ? readWorldFile(path) : parseWorld(kDefaultWorldJson);
  } catch (const WorldError& error) {
    problem = error.what();
  }
  // Refused outside the handler, so that no exception is alive at exit.
  refuse(problem);
}

Trace chosenTrace() {
  const char* path = std::getenv("VEXLO_SIM_TRACE");
  if (path == nullptr) return Trace();
  const int fd = os::createForWriting(path);
  if (fd < 0) {
    refuse("trace file " + nlohmann::json(path).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           ": cannot be created: " + std::strerror(errno));
  }
  return Trace(fd);
}

// The run's world lives here rather than with the caller: a run ends with
// exit(), which destroys static objects but not the caller's locals, and the
// world writes its printer summaries into the trace when it is destroyed.
std::unique_ptr<World>& runWorld() {
  static std::unique_ptr<World> world;
  return world;
}

// What the caller holds: the run's world, reached through the holder above.
class SimPlatform : public Platform {
 public:
  explicit SimPlatform(World& world) : world_(world) {}
  const SdpUuid* makeUuid16(std::uint16_t uuid16) override { return world_.makeUuid16(uuid16); }
  std::optional<std::vector<PlatformObject*>> pairedDevices() override { return world_.pairedDevices(); }
  Device* deviceWithAddressString(std::string_view address) override { return world_.deviceWithAddressString(address); }
  std::int64_t authorization() override { return world_.authorization(); }
  void runLoopSlice(SteadyTime limit) override { world_.runLoopSlice(limit); }
  bool passOverIdleSlices(SteadyTime deadline, SteadyDuration slice) override { return world_.passOverIdleSlices(deadline, slice); }
  SteadyTime steadyNow() override { return world_.steadyNow(); }
  // The simulator shows integrators the Mac's exact lines.
  std::string_view thisMachinePhrase() override { return "이 맥에"; }

 private:
  World& world_;
};

}  // namespace
}  // namespace vexlo::sim

namespace vexlo {

std::unique_ptr<Platform> openPlatform() {
  sim::WorldDescription description = sim::chosenWorld();
  sim::Trace trace = sim::chosenTrace();
  sim::runWorld() = std::make_unique<sim::World>(std::move(description), std::move(trace));
  return std::make_unique<sim::SimPlatform>(*sim::runWorld());
}

}  // namespace vexlo
