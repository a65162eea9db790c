#include "app/run_command.h"

#include "app/dispatch.h"
#include "output/envelope.h"

namespace vexlo {

void runCommand(Platform& platform, const std::vector<std::string>& args) noexcept {
  try {
    const Result result = dispatch(platform, args);
    writeResultLine(result);
  } catch (...) {
    // Nothing else is done here: what the run still holds (a string, a
    // platform object) may need memory that is not there.
    writeFallbackLine();
  }
}

}  // namespace vexlo
