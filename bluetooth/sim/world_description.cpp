/*
 * Starts from the world file's defaults and overrides the pairing, the statuses and
 * returnsChannel, whose default would hand out a channel.
 */
#include "bluetooth/sim/world_description.h"

namespace vexlo::sim {

DeviceDescription unknownDevice(std::string address) {
  DeviceDescription device;
  device.address = std::move(address);
  device.paired = false;
  device.sdpQuery.startStatus = kStatusNoDevice;
  device.connectStatus = kStatusNoDevice;
  device.rfcomm.openStatus = kStatusNoDevice;
  device.rfcomm.returnsChannel = false;
  return device;
}

}  // namespace vexlo::sim
