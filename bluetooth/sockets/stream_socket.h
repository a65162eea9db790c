// The connected stream socket under a socket-backed RFCOMM channel: the few
// calls each system supplies (Linux over a kernel socket, Windows over
// Winsock), so that the channel's rules are written once.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>

#include "bluetooth/deadline.h"
#include "bluetooth/sockets/readiness.h"
#include "bluetooth/status.h"

namespace vexlo::sockets {

// How long a connect may take, and how long a write may wait for room
// before it fails: the system's own timeouts are far longer than a print
// should take.
inline constexpr std::chrono::seconds kConnectWait{10};
inline constexpr std::chrono::seconds kWriteWait{10};

// What one receive() found.
struct Received {
  enum class Kind { Bytes, Nothing, Ended };
  Kind kind = Kind::Nothing;
  std::size_t count = 0;  // bytes written to the buffer, for Bytes
};

class StreamSocket {
 public:
  virtual ~StreamSocket() = default;

  // The socket the run loop waits on, or kNoSocket once closed.
  virtual NativeSocket native() const = 0;
  // Writes all bytes or fails: a full send queue is waited on for up to
  // `bound` in all; 0, or the status of the failure (a timeout when the
  // bound ran out).
  virtual IOReturn sendAll(std::span<const std::byte> bytes, SteadyDuration bound) = 0;
  // One read without waiting: bytes, nothing yet, or the end (the peer
  // closed, or the link failed).
  virtual Received receive(std::span<std::byte> buffer) = 0;
  // Closes the socket so that what was sent still reaches the peer, as far
  // as the system allows; native() is kNoSocket afterwards.
  virtual void close() = 0;
};

}  // namespace vexlo::sockets
