// The Linux backend's run loop: the shared slice (see
// bluetooth/sockets/run_loop.h) over one poll() of every source's socket.
//
// Sources are each open RFCOMM channel, each SDP query in progress and the
// LE part's bus connection (le_bus), whose replies and signals come as they
// will; the bus connection of `auth`, `list` and a Classic print is read by
// its own calls and is not in the loop.
#pragma once

#include <span>

#include "bluetooth/sockets/run_loop.h"

namespace vexlo::bluez {

using sockets::PollSource;

class RunLoop : public sockets::RunLoop {
 protected:
  void waitForReady(std::span<sockets::WaitEntry> entries, SteadyDuration wait) override;
};

}  // namespace vexlo::bluez
