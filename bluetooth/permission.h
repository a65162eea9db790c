// The permission name: the platform's Bluetooth authorisation as a word.
#pragma once

#include <cstdint>
#include <string>

#include "bluetooth/platform.h"

namespace vexlo {

// "notDetermined", "restricted", "denied", "allowed", or "unknown".
std::string permissionName(Authorization authorization);
// The same for the numbering of authorizationFromCode(): "unknown" for every
// value beyond 0 to 3, negative ones included.
std::string permissionName(std::int64_t code);

// Whether the name is one that stops a print: "denied" or "restricted".
bool isRefusal(const std::string& permission);

// Reads the platform's state anew and names it. Called once a run, and once
// more by a print that fails after starting with the permission undecided.
std::string authorizationName(Platform& platform);
// The same for a run that asks the platform nothing else (auth).
std::string authorizationAloneName(Platform& platform);

}  // namespace vexlo
