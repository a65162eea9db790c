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
#include "bluetooth/sim/sim_platform.h"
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

}  // namespace
}  // namespace vexlo::sim

namespace vexlo {

std::unique_ptr<Platform> openPlatform() {
  sim::WorldDescription description = sim::chosenWorld();
  sim::Trace trace = sim::chosenTrace();
  // The world lives as long as the caller's platform: it writes its printer
  // summaries into the trace when the run is over and the platform goes.
  return std::make_unique<sim::SimPlatform>(std::move(description), std::move(trace));
}

}  // namespace vexlo
