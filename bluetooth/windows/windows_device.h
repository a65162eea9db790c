// A device as Windows remembers it (or one it does not know), with the
// records the backend holds for it and its RFCOMM channels.
//
// Windows opens no bare baseband link on request, so openConnection() only
// checks that the radio and the device are still there; the link comes up
// with the RFCOMM channel, and its paging time is part of the channel's.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/address/device_address.h"
#include "bluetooth/platform.h"
#include "bluetooth/sdp/device_records.h"
#include "bluetooth/sdp/record_objects.h"
#include "bluetooth/windows/bluetooth_api.h"
#include "bluetooth/windows/device_search.h"
#include "bluetooth/windows/run_loop.h"
#include "bluetooth/windows/service_lookup.h"
#include "bluetooth/windows/wsa_status.h"
#include "bluetooth/windows/windows_rfcomm_channel.h"

namespace vexlo::windows {

// What the device may use of the system: the Bluetooth calls and the radio,
// both absent on a system without Bluetooth.
struct LocalBluetooth {
  const BluetoothApi* api = nullptr;
  HANDLE radio = nullptr;
  bool present() const { return api != nullptr && radio != nullptr; }
};

class WindowsDevice : public Device {
 public:
  // facts is what the system holds for the device, or nothing for a device
  // it does not know. The run loop, the live lookups and the failure record
  // are the platform's, and outlive the device.
  WindowsDevice(RunLoop& runLoop, LiveLookups& lookups, FailureRecord& failures, LocalBluetooth bluetooth,
                address::DeviceAddress address, std::optional<DeviceFacts> facts);
  ~WindowsDevice() override;
  WindowsDevice(const WindowsDevice&) = delete;
  WindowsDevice& operator=(const WindowsDevice&) = delete;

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
  // What Windows has cached, asked without going over the air, or nothing.
  std::optional<std::vector<sdp::Record>> cachedRecords();

  RunLoop& runLoop_;
  LiveLookups& lookups_;
  FailureRecord& failures_;
  LocalBluetooth bluetooth_;
  address::DeviceAddress address_;
  std::optional<DeviceFacts> facts_;

  sdp::DeviceRecords records_{[this] { return cachedRecords(); }};

  std::vector<std::unique_ptr<WindowsRfcommChannel>> channels_;
};

}  // namespace vexlo::windows
