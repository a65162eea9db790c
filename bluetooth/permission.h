// The permission name: the platform's Bluetooth authorisation as a word.
#pragma once

#include <cstdint>
#include <string>

#include "bluetooth/platform.h"

namespace vexlo {

// "notDetermined", "restricted", "denied", "allowed" for 0 to 3; "unknown"
// for every other value, negative ones included.
std::string permissionName(std::int64_t authorization);

// Reads the platform's state anew and names it. Called at most once a run.
std::string authorizationName(Platform& platform);
// The same for a run that asks the platform nothing else (auth).
std::string authorizationAloneName(Platform& platform);

}  // namespace vexlo
