// How the details of a print's failures show a platform's answer: the
// status in hex, then the system's own words for it in parentheses when
// there are any ("openConnection 0xe00002d6 (WSAETIMEDOUT 10060)",
// "Adapter1.Powered 0xe00002d7 (false)").
#pragma once

#include <string>

#include "bluetooth/platform.h"

namespace vexlo {

// The status of the platform call that just failed, with the system's own
// code of the failure when the platform has one.
std::string failedStatus(Platform& platform, IOReturn status);

// "<operation> <status> (<cause>)": why Bluetooth cannot be used at all.
std::string unavailableDetail(const BluetoothUnavailable& unavailable);

}  // namespace vexlo
