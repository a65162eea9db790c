// The tool's Bluetooth permission on Windows, from what the system shows.
//
// A desktop program gets no Bluetooth permission prompt and has no
// permission state to read: Windows' privacy settings for Bluetooth apply to
// Store apps only. What decides whether the tool can use Bluetooth is
// whether there is a radio. A radio present is "allowed" (3): nothing in the
// system can refuse the tool. No radio, or no Bluetooth support at all, is
// "unknown" (-1): there is no permission to speak of, and "denied" would
// stop a print for a reason that is not a refusal. "notDetermined" and
// "restricted" never occur: nothing is ever asked, and no policy the tool
// can read restricts it.
#pragma once

#include <cstdint>

namespace vexlo::windows {

constexpr std::int64_t authorizationFor(bool bluetoothSupported, bool radioPresent) {
  return bluetoothSupported && radioPresent ? 3 : -1;
}

}  // namespace vexlo::windows
