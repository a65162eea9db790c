// The tool's entry point. The Bluetooth backend is whichever one was linked.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/dispatch.h"

int main(int argc, char** argv) {
  // Unbuffered first: nothing may sit in a buffer when a run ends.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // A reader that has gone away must not kill the run; writes then simply
  // fail and the run still ends with status 0.
  std::signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<vexlo::Platform> platform = vexlo::openPlatform();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  vexlo::dispatch(*platform, args);
}
