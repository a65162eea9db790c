#include "bluetooth/macos/service_record_mac.h"

namespace vexlo::mac {

IOReturn ServiceRecordMac::getRFCOMMChannelID(std::uint8_t* channelID) {
  // BluetoothRFCOMMChannelID is the same one unsigned byte.
  return [record_.get() getRFCOMMChannelID:channelID];
}

}  // namespace vexlo::mac
