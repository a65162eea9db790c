// A device as bluetoothd's snapshot shows it (or an unknown one), with the
// records the backend holds for it, its baseband link, its SDP queries and
// its RFCOMM channels.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/address/device_address.h"
#include "bluetooth/bluez/bluez_rfcomm_channel.h"
#include "bluetooth/bluez/managed_objects.h"
#include "bluetooth/bluez/record_cache.h"
#include "bluetooth/bluez/run_loop.h"
#include "bluetooth/bluez/sdp_query.h"
#include "bluetooth/platform.h"
#include "bluetooth/sdp/device_records.h"
#include "bluetooth/sdp/record_objects.h"
#include "os/unique_fd.h"

namespace vexlo::bluez {

class BluezDevice : public Device {
 public:
  // known is bluetoothd's view of the device, or nothing for a device it does
  // not know; adapter is the address of the adapter it belongs to. Both
  // references outlive the device.
  BluezDevice(RunLoop& runLoop, RecordCache& recordCache, address::DeviceAddress address,
              std::optional<DeviceObject> known, std::optional<address::DeviceAddress> adapter);
  ~BluezDevice() override;
  BluezDevice(const BluezDevice&) = delete;
  BluezDevice& operator=(const BluezDevice&) = delete;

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
  // Only bluetoothd's cache holds the records of a device that is not
  // connected, and only root may read it; for everyone else there are none
  // until a query brings them.
  std::optional<std::vector<sdp::Record>> cachedRecords();

  RunLoop& runLoop_;
  RecordCache& recordCache_;
  address::DeviceAddress address_;
  std::optional<DeviceObject> known_;
  std::optional<address::DeviceAddress> adapter_;

  sdp::DeviceRecords records_{[this] { return cachedRecords(); }};

  std::vector<std::unique_ptr<SdpQuery>> queries_;
  std::vector<std::unique_ptr<BluezRfcommChannel>> channels_;
  os::UniqueFd link_;
};

}  // namespace vexlo::bluez
