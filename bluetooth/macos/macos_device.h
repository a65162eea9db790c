// One IOBluetoothDevice as the core sees it. Every method is one framework
// call; nil answers become empty ones. Included by .mm files only.
#pragma once

#include "bluetooth/macos/frameworks.h"

#include "bluetooth/macos/objc_handle.h"

namespace vexlo::macos {

class ObjectStore;

class MacosDevice : public Device {
 public:
  // The store owns this wrapper and outlives it.
  MacosDevice(IOBluetoothDevice* device, ObjectStore& store) : device_(device), store_(store) {}

  std::optional<std::string> name() override;
  std::optional<std::string> addressString() override;
  bool isPaired() override;
  bool isConnected() override;
  std::uint32_t deviceClassMajor() override;
  std::uint32_t deviceClassMinor() override;

  ServiceRecord* getServiceRecordForUUID(const SdpUuid* uuid) override;
  std::optional<std::vector<PlatformObject*>> services() override;
  IOReturn performSDPQuery(std::shared_ptr<SdpQueryTarget> target) override;

  IOReturn openConnection() override;
  IOReturn openRFCOMMChannelSync(RfcommChannel** channel, std::uint8_t channelID,
                                 std::shared_ptr<RfcommChannelDelegate> delegate) override;
  void closeConnection() override;

 private:
  ObjcHandle<IOBluetoothDevice*> device_;
  ObjectStore& store_;
};

}  // namespace vexlo::macos
