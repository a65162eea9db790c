/*
 * Turns the platform's authorisation into a fixed word through one switch that every other naming
 * function here ends in. isRefusal() works on that word, so its two literals must match the
 * switch's.
 */
#include "bluetooth/permission.h"

namespace vexlo {

std::string permissionName(Authorization authorization) {
  switch (authorization) {
    case Authorization::NotDetermined: return "notDetermined";
    case Authorization::Restricted: return "restricted";
    case Authorization::Denied: return "denied";
    case Authorization::Allowed: return "allowed";
    // Leaves for the return below, which also serves a value outside the enumerators.
    case Authorization::Unknown: break;
  }
  return "unknown";
}

std::string permissionName(std::int64_t code) { return permissionName(authorizationFromCode(code)); }

bool isRefusal(const std::string& permission) { return permission == "denied" || permission == "restricted"; }

std::string authorizationName(Platform& platform) { return permissionName(platform.authorization()); }

std::string authorizationAloneName(Platform& platform) { return permissionName(platform.authorizationAlone()); }

}  // namespace vexlo
