/*
 * Looks the RFCOMM channel up in the parsed record on each call.
 */
#include "bluetooth/bluez/bluez_service_record.h"

#include "bluetooth/bluez/errno_status.h"

namespace vexlo::bluez {

IOReturn BluezServiceRecord::getRFCOMMChannelID(std::uint8_t* channelID) {
  const std::optional<std::uint8_t> channel = sdp::rfcommChannel(record_);
  if (!channel) return kStatusNotFound;
  // With a null channelID the status alone tells whether there is a channel.
  if (channelID != nullptr) *channelID = *channel;
  return kStatusSuccess;
}

}  // namespace vexlo::bluez
