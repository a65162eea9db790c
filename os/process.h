// What the tool needs of its own process, apart from Bluetooth: the standard
// streams, the command line and the print file. The core calls only these;
// the build links the one implementation that fits the operating system.
#pragma once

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

}  // namespace vexlo::os
