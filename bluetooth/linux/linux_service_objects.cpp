/*
 * Derives the RFCOMM channel from the parsed record on each call; a null channelID turns it into a
 * plain test.
 */
#include "bluetooth/linux/linux_service_objects.h"

#include "bluetooth/linux/errno_status.h"

namespace vexlo::bluez {

IOReturn LinuxServiceRecord::getRFCOMMChannelID(std::uint8_t* channelID) {
  const std::optional<std::uint8_t> channel = rfcommChannel(record_);
  if (!channel) return kIOReturnNotFound;
  if (channelID != nullptr) *channelID = *channel;
  return kStatusSuccess;
}

}  // namespace vexlo::bluez
