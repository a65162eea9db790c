// Platform statuses: 0 for success, otherwise an IOReturn-style 32-bit code.
//
// The core shows statuses in its details as "0x" and eight hex digits, so
// every backend answers with values from this one table: the simulator's
// own answers, and the Linux backend's translation of errno values. The
// names are not IOKit's kIOReturn...: the macOS headers define those as
// macros, which would rewrite any constant of the same name.
#pragma once

#include <cstdint>

namespace vexlo {

using IOReturn = std::int32_t;

inline constexpr IOReturn kStatusSuccess = 0;
// A general failure.
inline constexpr IOReturn kStatusError = static_cast<IOReturn>(0xe00002bcu);
inline constexpr IOReturn kStatusNoMemory = static_cast<IOReturn>(0xe00002bdu);
inline constexpr IOReturn kStatusNoResources = static_cast<IOReturn>(0xe00002beu);
// The device is not there.
inline constexpr IOReturn kStatusNoDevice = static_cast<IOReturn>(0xe00002c0u);
inline constexpr IOReturn kStatusNotPrivileged = static_cast<IOReturn>(0xe00002c1u);
// An argument out of range, such as an RFCOMM channel above 255.
inline constexpr IOReturn kStatusBadArgument = static_cast<IOReturn>(0xe00002c2u);
inline constexpr IOReturn kStatusUnsupported = static_cast<IOReturn>(0xe00002c7u);
inline constexpr IOReturn kStatusIOError = static_cast<IOReturn>(0xe00002cau);
// The channel or connection has closed.
inline constexpr IOReturn kStatusNotOpen = static_cast<IOReturn>(0xe00002cdu);
inline constexpr IOReturn kStatusBusy = static_cast<IOReturn>(0xe00002d5u);
inline constexpr IOReturn kStatusTimeout = static_cast<IOReturn>(0xe00002d6u);
inline constexpr IOReturn kStatusOffline = static_cast<IOReturn>(0xe00002d7u);
// A call cut short before it finished: a stop signal came.
inline constexpr IOReturn kStatusAborted = static_cast<IOReturn>(0xe00002ebu);
// Nothing answers where it was looked for: no service on a channel.
inline constexpr IOReturn kStatusNotFound = static_cast<IOReturn>(0xe00002f0u);

}  // namespace vexlo
