/*
 * Turns address text into six bytes through the shared parser, passing on its byte order and its
 * refusals unchanged.
 */
#include "bluetooth/macos/framework_address.h"

#include "bluetooth/address/device_address.h"

namespace vexlo::macos {

std::optional<FrameworkAddress> frameworkAddress(std::string_view text) {
  const std::optional<address::DeviceAddress> parsed = address::parseDeviceAddress(text);
  if (!parsed) return std::nullopt;
  return parsed->bytes;
}

}  // namespace vexlo::macos
