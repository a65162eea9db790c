#include "bluetooth/macos/macos_service_record.h"

namespace vexlo::macos {

IOReturn MacosServiceRecord::getRFCOMMChannelID(std::uint8_t* channelID) {
  // BluetoothRFCOMMChannelID is the same one unsigned byte.
  return [record_.get() getRFCOMMChannelID:channelID];
}

}  // namespace vexlo::macos
