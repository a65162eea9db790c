// The tool's Bluetooth authorisation, as every backend answers it.
#pragma once

#include <cstdint>

namespace vexlo {

enum class Authorization { NotDetermined, Restricted, Denied, Allowed, Unknown };

// From the numbering the permission has on the Mac, which the backends'
// own rules use too: 0 not determined, 1 restricted, 2 denied, 3 allowed;
// any other value is none of these.
constexpr Authorization authorizationFromCode(std::int64_t code) {
  switch (code) {
    case 0: return Authorization::NotDetermined;
    case 1: return Authorization::Restricted;
    case 2: return Authorization::Denied;
    case 3: return Authorization::Allowed;
    default: return Authorization::Unknown;
  }
}

}  // namespace vexlo
