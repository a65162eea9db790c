/*
 * Works the channel out of the record's attributes anew on each call; with a null channelID only
 * the status is reported.
 */
#include "bluetooth/sdp/record_objects.h"

namespace vexlo::sdp {

IOReturn RecordObject::getRFCOMMChannelID(std::uint8_t* channelID) {
  const std::optional<std::uint8_t> channel = rfcommChannel(record_);
  if (!channel) return kStatusNotFound;
  if (channelID != nullptr) *channelID = *channel;
  return kStatusSuccess;
}

}  // namespace vexlo::sdp
