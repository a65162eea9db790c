// The LE central on BlueZ: bluetoothd's LE devices on the first powered
// adapter (in the order of the adapters' object paths), discovery on that
// adapter with the LE transport, and the routing of bluetoothd's signals to
// the devices and the scan.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "bluetooth/bluez/bluez_le_device.h"
#include "bluetooth/bluez/le_bus.h"
#include "bluetooth/bluez/le_objects.h"
#include "bluetooth/bluez/run_loop.h"
#include "bluetooth/le_central.h"

namespace vexlo::bluez {

class BluezLeCentral : public LeCentral, private LeSignalListener {
 public:
  explicit BluezLeCentral(RunLoop& runLoop);

  LeDevice* knownDevice(std::string_view address) override;
  IOReturn startScan(std::shared_ptr<LeScanDelegate> delegate) override;
  void stopScan() override;

  // The D-Bus error name of the last LE call that failed.
  const std::string& lastFailureCause() const { return bus_.cause(); }

 private:
  void signalled(const DbusReply& message) override;
  // Opens the bus and takes the devices of the adapter from its answer.
  bool ready();
  BluezLeDevice* deviceAt(const std::string& path);
  void adopt(const std::string& path, const LeDeviceProperties& properties);
  // The device's object path that a characteristic's path lies under.
  BluezLeDevice* owningDevice(std::string_view path);

  // Declared first: the devices use it, so it goes last.
  LeBus bus_;
  bool read_ = false;
  std::string adapterPath_;
  // What bluetoothd says of each device of the adapter, by object path.
  std::map<std::string, LeDeviceProperties, std::less<>> known_;
  std::map<std::string, std::unique_ptr<BluezLeDevice>, std::less<>> devices_;
  std::shared_ptr<LeScanDelegate> scan_;
};

}  // namespace vexlo::bluez
