// What the tool needs of its own process, apart from Bluetooth: the standard
// streams, the command line and the print file. The core calls only these;
// the build links the one implementation that fits the operating system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::os {

// Start-up, before anything else runs: standard output unbuffered, so that
// nothing may sit in a buffer when a run ends, and a reader that has gone
// away does not end the process (writes then simply fail).
void prepareProcess();

// The arguments after the program path, as UTF-8 text.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Writes the bytes to standard output, straight to the descriptor and not
// through a buffered stream. false when they could not all be written: a
// closed or broken standard output leaves nothing to report to.
bool writeStandardOutput(std::string_view bytes);

// A descriptor open for reading the file at path, or -1.
int openForReading(const std::string& path);

// A descriptor open for writing the file at path, created or emptied, or -1
// (errno tells why).
int createForWriting(const std::string& path);

// Reads up to size bytes into buffer: the number read, 0 at the end of the
// file, -1 on an error. An interrupted read is tried again.
std::ptrdiff_t readSome(int fd, void* buffer, std::size_t size);

// Writes all bytes to the descriptor; false at the first error.
bool writeAll(int fd, std::string_view bytes);

}  // namespace vexlo::os
