// What a socket backend waits for on a socket, and what the wait found.
//
// The two socket backends name their sockets differently (a file
// descriptor, a Winsock SOCKET); both fit in a NativeSocket, and both use
// -1 (INVALID_SOCKET is all ones) for "no socket".
#pragma once

#include <cstdint>

namespace vexlo::sockets {

using NativeSocket = std::intptr_t;
inline constexpr NativeSocket kNoSocket = -1;

// Bits of a readiness: what a source wants (readable or writable) and what
// the wait saw (any of the three).
using Readiness = unsigned;
inline constexpr Readiness kReadable = 1;
inline constexpr Readiness kWritable = 2;
// An error or the end of the connection: the next call on the socket tells
// which. Never asked for; always reported.
inline constexpr Readiness kFailed = 4;

}  // namespace vexlo::sockets
