// A device as bluetoothd's snapshot shows it (or an unknown one), with the
// records the backend holds for it, its baseband link, its SDP queries and
// its RFCOMM channels.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/linux/device_address.h"
#include "bluetooth/linux/linux_rfcomm_channel.h"
#include "bluetooth/linux/linux_service_objects.h"
#include "bluetooth/linux/managed_objects.h"
#include "bluetooth/linux/run_loop.h"
#include "bluetooth/linux/sdp_query.h"
#include "bluetooth/linux/unique_fd.h"
#include "bluetooth/platform.h"

namespace vexlo::bluez {

class LinuxDevice : public Device {
 public:
  // known is bluetoothd's view of the device, or nothing for a device it does
  // not know; adapter is the address of the adapter it belongs to.
  LinuxDevice(RunLoop& runLoop, DeviceAddress address, std::optional<BluezDevice> known,
              std::optional<DeviceAddress> adapter);
  ~LinuxDevice() override;
  LinuxDevice(const LinuxDevice&) = delete;
  LinuxDevice& operator=(const LinuxDevice&) = delete;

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
  using Records = std::vector<std::unique_ptr<LinuxServiceRecord>>;

  const std::optional<Records>& heldRecords();
  void replaceRecords(std::vector<SdpRecord> records);

  RunLoop& runLoop_;
  DeviceAddress address_;
  std::optional<BluezDevice> known_;
  std::optional<DeviceAddress> adapter_;

  bool recordsLoaded_ = false;
  std::optional<Records> records_;
  // Records a query replaced: the core may still hold pointers to them.
  std::vector<Records> replacedRecords_;

  std::vector<std::unique_ptr<SdpQuery>> queries_;
  std::vector<std::unique_ptr<LinuxRfcommChannel>> channels_;
  UniqueFd link_;
};

}  // namespace vexlo::bluez
