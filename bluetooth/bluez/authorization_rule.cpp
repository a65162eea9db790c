/*
 * Reduces the facts to one code through ordered early returns, so each test relies on the earlier
 * ones not having matched.
 */
#include "bluetooth/bluez/authorization_rule.h"

namespace vexlo::bluez {

std::int64_t decideAuthorization(const AuthorizationFacts& facts) {
  if (facts.bus == BusAnswer::NoBus || facts.bus == BusAnswer::Failed) return kAuthorizationUnknown;
  if (facts.bus == BusAnswer::AccessDenied) return kAuthorizationDenied;
  if (facts.socket == SocketAccess::Refused) return kAuthorizationDenied;
  if (facts.radioHardBlocked) return kAuthorizationRestricted;
  // Only a missing socket family counts against the kernel: with SocketAccess::Failed and no
  // adapter the result is still not determined.
  const bool kernelHasBluetooth = facts.socket != SocketAccess::NoKernelSupport;
  if (facts.bus == BusAnswer::NoService) {
    return facts.bluezActivatable && kernelHasBluetooth ? kAuthorizationNotDetermined : kAuthorizationUnknown;
  }
  if (facts.adapters == 0) return kernelHasBluetooth ? kAuthorizationNotDetermined : kAuthorizationUnknown;
  return kAuthorizationAllowed;
}

}  // namespace vexlo::bluez
