// One SDP service record a simulated device holds.
#pragma once

#include <cstddef>
#include <optional>

#include "bluetooth/platform.h"
#include "bluetooth/sim/world_description.h"

namespace vexlo::sim {

class SimDevice;

class SimServiceRecord : public ServiceRecord {
 public:
  // servicesIndex: the record's place in the device's service list, or
  // nothing for the device's Serial Port Profile record.
  SimServiceRecord(SimDevice& device, RecordDescription description, std::optional<std::size_t> servicesIndex)
      : device_(device), description_(description), servicesIndex_(servicesIndex) {}

  IOReturn getRFCOMMChannelID(std::uint8_t* channelID) override;

 private:
  SimDevice& device_;
  RecordDescription description_;
  std::optional<std::size_t> servicesIndex_;
};

}  // namespace vexlo::sim
