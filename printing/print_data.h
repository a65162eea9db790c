// The print file's bytes, held once for the whole run.
#pragma once

#include "os/page_buffer.h"

namespace vexlo {

// Taken from the system in whole pages and filled by reading the file: the
// buffer is never zero-filled first, and a large one fills with few page
// faults, which were most of the cost of a large print.
using PrintData = os::PageBuffer;

}  // namespace vexlo
