/*
 * Looks up the RFCOMM channel in the stored SDP record afresh on each call.
 */
#include "bluetooth/windows/windows_service_record.h"

#include "bluetooth/status.h"

namespace vexlo::windows {

IOReturn WindowsServiceRecord::getRFCOMMChannelID(std::uint8_t* channelID) {
  const std::optional<std::uint8_t> channel = sdp::rfcommChannel(record_);
  if (!channel) return kStatusNotFound;
  // A null channelID still learns from the status whether a channel exists.
  if (channelID != nullptr) *channelID = *channel;
  return kStatusSuccess;
}

}  // namespace vexlo::windows
