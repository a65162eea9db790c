// One IOBluetoothSDPServiceRecord as the core sees it. Included by .mm files only.
#pragma once

#include "bluetooth/macos/frameworks.h"

#include "bluetooth/macos/objc_handle.h"

namespace vexlo::macos {

class MacosServiceRecord : public ServiceRecord {
 public:
  explicit MacosServiceRecord(IOBluetoothSDPServiceRecord* record) : record_(record) {}

  IOReturn getRFCOMMChannelID(std::uint8_t* channelID) override;

 private:
  ObjcHandle<IOBluetoothSDPServiceRecord*> record_;
};

}  // namespace vexlo::macos
