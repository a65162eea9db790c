/*
 * Answers the channel lookup of one service record from its fixed description and traces the
 * outcome.
 */
#include "bluetooth/sim/sim_service_record.h"

#include "bluetooth/sim/sim_device.h"

namespace vexlo::sim {

IOReturn SimServiceRecord::getRFCOMMChannelID(std::uint8_t* channelID) {
  TraceLine line = device_.perform(DeviceOperation::getRFCOMMChannelID);
  // On a failure status the caller's byte stays untouched. A null channelID does not change the
  // returned status; it just makes the trace show a null channel.
  const bool writes = description_.status == kStatusSuccess && channelID != nullptr;
  if (writes) *channelID = description_.channel;
  if (servicesIndex_) {
    line.integer("record", static_cast<std::int64_t>(*servicesIndex_));
  } else {
    line.text("record", "spp");
  }
  line.integer("status", description_.status);
  if (writes) {
    line.integer("channel", description_.channel);
  } else {
    line.null("channel");
  }
  return description_.status;
}

}  // namespace vexlo::sim
