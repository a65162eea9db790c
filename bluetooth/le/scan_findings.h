// Collects the devices a scan reports, one entry per address, the latest
// report's object kept.
#pragma once

#include <map>
#include <string>

#include "bluetooth/le_central.h"

namespace vexlo {

class ScanFindings : public LeScanDelegate {
 public:
  void leDeviceFound(LeDevice* device) override;
  // By address in the results' form (upper case with colons), sorted.
  const std::map<std::string, LeDevice*>& devices() const { return devices_; }

 private:
  std::map<std::string, LeDevice*> devices_;
};

}  // namespace vexlo
