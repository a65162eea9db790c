/*
 * Formats a status as hex, followed by the cause in parentheses unless that is empty.
 */
#include "printing/failure_detail.h"

#include "printing/status_hex.h"

namespace vexlo {
namespace {

std::string withCause(std::string shown, const std::string& cause) {
  return cause.empty() ? shown : shown + " (" + cause + ")";
}

}  // namespace

// Asks the platform for its last failure, so call it before any other platform call.
std::string failedStatus(Platform& platform, IOReturn status) {
  return withCause(hex(status), platform.lastFailureCause());
}

std::string unavailableDetail(const BluetoothUnavailable& unavailable) {
  return withCause(unavailable.operation + " " + hex(unavailable.status), unavailable.cause);
}

}  // namespace vexlo
