/*
 * Keeps the status each callback brings until the waiting print job polls for it, and passes
 * notified bytes and the link's drop on to incoming_.
 */
#include "printing/le_job_delegate.h"

namespace vexlo {

void LeJobDelegate::leConnected(LeDevice* /*device*/, IOReturn status) {
  if (!connected_) connected_ = status;
}

void LeJobDelegate::leDisconnected(LeDevice* /*device*/) { incoming_.rfcommChannelClosed(nullptr); }

void LeJobDelegate::leNotifyStarted(GattCharacteristic* /*characteristic*/, IOReturn status) {
  if (!notifyStarted_) notifyStarted_ = status;
}

void LeJobDelegate::leWriteComplete(GattCharacteristic* /*characteristic*/, IOReturn status) {
  // The first status stays until expectWrite clears it, so a second confirmation for the same
  // write changes nothing.
  if (!writeComplete_) writeComplete_ = status;
}

void LeJobDelegate::leNotified(GattCharacteristic* characteristic, const std::uint8_t* data, std::size_t length) {
  if (characteristic == nullptr || characteristic != answers_) return;
  incoming_.rfcommChannelData(nullptr, data, length);
}

}  // namespace vexlo
