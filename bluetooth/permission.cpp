#include "bluetooth/permission.h"

namespace vexlo {

std::string permissionName(std::int64_t authorization) {
  switch (static_cast<std::uint64_t>(authorization)) {
    case 0: return "notDetermined";
    case 1: return "restricted";
    case 2: return "denied";
    case 3: return "allowed";
    default: return "unknown";
  }
}

bool isRefusal(const std::string& permission) { return permission == "denied" || permission == "restricted"; }

std::string authorizationName(Platform& platform) { return permissionName(platform.authorization()); }

std::string authorizationAloneName(Platform& platform) { return permissionName(platform.authorizationAlone()); }

}  // namespace vexlo
