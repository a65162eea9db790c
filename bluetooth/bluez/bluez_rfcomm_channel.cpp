/*
 * Connects an RFCOMM socket within kConnectWait and hands the descriptor, wrapped in a
 * ConnectedSocket, to the adopt() of the base channel.
 */
#include "bluetooth/bluez/bluez_rfcomm_channel.h"

#include "bluetooth/bluez/bluetooth_socket.h"
#include "bluetooth/bluez/connected_socket.h"

namespace vexlo::bluez {

IOReturn BluezRfcommChannel::open(const std::optional<address::DeviceAddress>& adapter, const address::DeviceAddress& device,
                                  std::uint8_t channelID) {
  os::UniqueFd connected;
  const IOReturn status = completeConnect(startRfcommConnect(adapter, device, channelID), kConnectWait, &connected);
  // After a failed connect nothing is adopted, and the caller gets the connect's own status.
  if (status == kStatusSuccess) adopt(std::move(connected));
  return status;
}

void BluezRfcommChannel::adopt(os::UniqueFd connected) {
  adopt(std::make_unique<ConnectedSocket>(std::move(connected)), kRfcommChunkBytes);
}

}  // namespace vexlo::bluez
