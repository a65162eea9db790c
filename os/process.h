// What the tool needs of its own process, apart from Bluetooth: the standard
// streams, the command line and the print file. The core calls only these;
// the build links the one implementation that fits the operating system.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::os {

// Start-up, before anything else runs:
// - the standard descriptors (input, output, error) are open: one that the
//   parent left closed is opened on the null device, so that no file the
//   tool opens later can take its number and receive the result line;
// - standard output is unbuffered, so that nothing may sit in a buffer when
//   a run ends;
// - a reader that has gone away does not end the process (writes then
//   simply fail).
void prepareProcess();

// The arguments after the program path, as UTF-8 text.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Writes the bytes to standard output, straight to the descriptor and not
// through a buffered stream. A standard output that the parent made
// non-blocking is waited on until it takes the rest, as a blocking one would
// be, so the caller gets all the bytes or, when its reader has gone, none
// after that. false when they could not all be written: a closed or broken
// standard output leaves nothing to report to.
bool writeStandardOutput(std::string_view bytes);

// Writes the line and a "\n" after it to standard output, as
// writeStandardOutput() does, in one write where the descriptor takes them
// at once: a reader never sees the line without its end, and a line that a
// pipe can take whole arrives whole. The rest of a line that does not fit
// follows as writeStandardOutput() writes it.
bool writeStandardOutputLine(std::string_view line);

// A descriptor open for reading the file at path, or -1. Opening never
// waits: a FIFO that no process writes opens at once (and then reads as
// empty), and reads from the descriptor wait only as readSome() allows.
int openForReading(const std::string& path);

// A descriptor open for writing the file at path, created or emptied, or -1
// (errno tells why).
int createForWriting(const std::string& path);

// Writes all bytes to the descriptor, waiting on it when it is non-blocking
// and full; false at the first error.
bool writeAll(int fd, std::string_view bytes);

// The size of an open file when the system knows it before reading (a
// regular file); nothing for a stream (a pipe, a device, a terminal).
std::optional<std::uint64_t> knownSize(int fd);

// What one readSome() call came to.
struct ReadResult {
  enum class Kind { kData, kEnd, kError, kTimedOut } kind;
  std::size_t bytes = 0;  // with kData, at least 1
};

// Reads at most `most` bytes from a descriptor of openForReading() into
// `into`. A stream with nothing to read yet is waited on, up to deadline;
// a stop signal ends the wait as the deadline would (kTimedOut).
ReadResult readSome(int fd, std::uint8_t* into, std::size_t most, std::chrono::steady_clock::time_point deadline);

// The signals that ask a run to stop: a caller ending the tool on its own
// timeout (SIGTERM), Ctrl+C (SIGINT), a terminal that closed (SIGHUP). On
// Windows, Ctrl+C is kInterrupt, Ctrl+Break kTerminate and a console window
// that closes kHangUp.
enum class StopSignal { kNone, kTerminate, kInterrupt, kHangUp };

// Installs the handlers of the stop signals; called once by main, before the
// platform opens. The first stop signal only notes which one came: every
// wait of the run then ends at once and the run writes its line. A second
// one ends the process at once, as if no handler were installed.
//
// The note is the one piece of global state the tool keeps: a handler has
// nowhere else to put it.
void watchStopSignals();

// The first stop signal that came, or kNone.
StopSignal stopSignal();

// "SIGTERM", "SIGINT", "SIGHUP" ("" for kNone), as the details name them.
std::string_view stopSignalName(StopSignal signal);

// The signal for a name stopSignalName() gives, or kNone.
StopSignal stopSignalNamed(std::string_view name);

// Sends the stop signal to this process as the system would, so that the
// handler runs as for one from outside (the simulator's scheduled signals).
void raiseStopSignal(StopSignal signal);

// A descriptor that is readable from the moment a stop signal came, and
// stays so: a wait that polls it among its own descriptors ends at once,
// even for a signal that came just before the wait began. -1 where the
// system has none (Windows, whose waits look at stopSignal() at least every
// 50 ms instead).
int stopSignalDescriptor();

}  // namespace vexlo::os
