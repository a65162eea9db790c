// A world file the simulator refuses, with what is wrong and where.
#pragma once

#include <stdexcept>
#include <string>

namespace vexlo::sim {

class WorldError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vexlo::sim
