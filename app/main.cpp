// The tool's entry point. The Bluetooth backend is whichever one was linked.
// The command returns its result; the one line is written while the
// platform (and what it holds of the run) is still alive, and the platform
// goes when main returns. A stop signal (SIGTERM, SIGINT, SIGHUP) ends every
// wait, and the command returns its result as it stands.
#include <memory>
#include <string>
#include <vector>

#include "app/run_command.h"
#include "os/process.h"
#include "output/envelope.h"

int main(int argc, char** argv) {
  vexlo::os::prepareProcess();
  // Before the platform opens: a stop signal from here on ends the run with
  // its line.
  vexlo::os::watchStopSignals();
  std::unique_ptr<vexlo::Platform> platform;
  std::vector<std::string> args;
  try {
    platform = vexlo::openPlatform();
    args = vexlo::os::commandLineArguments(argc, argv);
  } catch (...) {
    // No memory for the platform or the arguments: still the one line.
    vexlo::writeFallbackLine();
    return 0;
  }
  vexlo::runCommand(*platform, args);
  return 0;
}
