// A world file the simulator refuses.
#pragma once

#include <stdexcept>

namespace vexlo::sim {

// What is wrong with a world file, and where: the one line the simulator
// writes on standard error before it ends with exit status 2.
class WorldError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vexlo::sim
