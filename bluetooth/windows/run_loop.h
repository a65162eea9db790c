// The Windows backend's run loop: the shared slice (see
// bluetooth/sockets/run_loop.h) over one select() of every source's socket.
//
// Sources are the open RFCOMM channels; the SDP lookup is synchronous and
// posts its completion for the next slice.
#pragma once

#include <span>

#include "bluetooth/sockets/run_loop.h"

namespace vexlo::windows {

using sockets::PollSource;

class RunLoop : public sockets::RunLoop {
 protected:
  // select() with every socket in the exception set as well, which is
  // where a failed connect shows. Winsock refuses a select() with no socket
  // at all, so a slice without sockets sleeps instead; at most FD_SETSIZE
  // sockets (64) are waited on, far more than a run opens.
  void waitForReady(std::span<sockets::WaitEntry> entries, SteadyDuration wait) override;
};

}  // namespace vexlo::windows
