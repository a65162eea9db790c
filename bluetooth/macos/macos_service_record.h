// One IOBluetoothSDPServiceRecord as the core sees it. Included by .mm files only.
#pragma once

#include "bluetooth/macos/frameworks_mac.h"

#include "bluetooth/macos/objc_handle.h"

namespace vexlo::mac {

class ServiceRecordMac : public ServiceRecord {
 public:
  explicit ServiceRecordMac(IOBluetoothSDPServiceRecord* record) : record_(record) {}

  IOReturn getRFCOMMChannelID(std::uint8_t* channelID) override;

 private:
  ObjcHandle<IOBluetoothSDPServiceRecord*> record_;
};

}  // namespace vexlo::mac
