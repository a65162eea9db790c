// The tool's Bluetooth authorisation on Linux, decided from facts a process
// can see. Linux has no per-application Bluetooth permission; what stands in
// for one is whether the bus lets us reach bluetoothd, whether a switch
// blocks the radio, whether bluetoothd runs with an adapter, and whether the
// kernel lets us open Bluetooth sockets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bluetooth/bluez/bluez_bus.h"

namespace vexlo::bluez {

inline constexpr std::int64_t kAuthorizationNotDetermined = 0;
inline constexpr std::int64_t kAuthorizationRestricted = 1;
inline constexpr std::int64_t kAuthorizationDenied = 2;
inline constexpr std::int64_t kAuthorizationAllowed = 3;
// Outside 0-3: the tool reports it as "unknown".
inline constexpr std::int64_t kAuthorizationUnknown = -1;

enum class SocketAccess {
  Available,        // socket(AF_BLUETOOTH, ...) worked
  NoKernelSupport,  // EAFNOSUPPORT: no Bluetooth in this kernel
  Refused,          // EACCES or EPERM
  Failed,           // any other error
};

struct AuthorizationFacts {
  BusAnswer bus = BusAnswer::NoBus;
  bool bluezActivatable = false;  // looked at only with BusAnswer::NoService
  std::size_t adapters = 0;
  bool radioHardBlocked = false;
  SocketAccess socket = SocketAccess::Failed;
};

// The checks, first match wins:
//  1. no bus, or a bus error            -> unknown
//  2. the bus denies org.bluez          -> denied
//  3. Bluetooth sockets are refused     -> denied
//  4. rfkill hard-blocks Bluetooth      -> restricted
//  5. org.bluez is not running: not determined when the bus could start it
//     and the kernel has Bluetooth, else unknown
//  6. no adapter yet: not determined when the kernel has Bluetooth, else
//     unknown
//  7. otherwise (bluetoothd answers with an adapter) -> allowed
// An adapter on the bus proves the kernel side, so from step 7 on a missing
// kernel socket family does not count: a bus that answers decides.
std::int64_t decideAuthorization(const AuthorizationFacts& facts);

}  // namespace vexlo::bluez
