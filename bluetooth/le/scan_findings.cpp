/*
 * Ignores null reports and keys the others by formatted address, so a repeat overwrites instead of
 * adding an entry.
 */
#include "bluetooth/le/scan_findings.h"

#include "bluetooth/address/address_text.h"

namespace vexlo {

void ScanFindings::leDeviceFound(LeDevice* device) {
  if (device == nullptr) return;
  devices_[address::prettyAddress(device->addressString())] = device;
}

}  // namespace vexlo
