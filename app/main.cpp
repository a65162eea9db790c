// The tool's entry point. The Bluetooth backend is whichever one was linked.
#include <memory>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "os/process.h"

int main(int argc, char** argv) {
  vexlo::os::prepareProcess();
  std::unique_ptr<vexlo::Platform> platform = vexlo::openPlatform();
  const std::vector<std::string> args = vexlo::os::commandLineArguments(argc, argv);
  vexlo::dispatch(*platform, args);
}
