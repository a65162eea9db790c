// What an LE print hears from its device: the connect's outcome, a link that
// dropped, notifications turned on, write confirmations and the notified
// bytes of the printer's answer characteristic.
#pragma once

#include <cstdint>
#include <optional>

#include "bluetooth/le_central.h"
#include "printing/channel_delegate.h"

namespace vexlo {

class LeJobDelegate : public LeDeviceDelegate {
 public:
  void leConnected(LeDevice* device, IOReturn status) override;
  void leDisconnected(LeDevice* device) override;
  void leNotifyStarted(GattCharacteristic* characteristic, IOReturn status) override;
  void leWriteComplete(GattCharacteristic* characteristic, IOReturn status) override;
  void leNotified(GattCharacteristic* characteristic, const std::uint8_t* data, std::size_t length) override;

  // Only the answer characteristic's bytes count as the printer's.
  void listenTo(GattCharacteristic* characteristic) { answers_ = characteristic; }

  std::optional<IOReturn> connected() const { return connected_; }
  bool disconnected() const { return incoming_.closed(); }
  std::optional<IOReturn> notifyStarted() const { return notifyStarted_; }
  // The confirmation of the write under way; cleared before each write.
  std::optional<IOReturn> writeComplete() const { return writeComplete_; }
  void expectWrite() { writeComplete_.reset(); }
  // The notified bytes in arrival order and the link's drop, as a channel's.
  const ChannelDelegate& incoming() const { return incoming_; }

 private:
  std::optional<IOReturn> connected_;
  std::optional<IOReturn> notifyStarted_;
  std::optional<IOReturn> writeComplete_;
  GattCharacteristic* answers_ = nullptr;
  ChannelDelegate incoming_;
};

}  // namespace vexlo
