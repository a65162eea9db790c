// The Bluetooth Low Energy part of the platform interface: a central that
// scans for advertising devices and connects to one, the device's GATT
// services and characteristics, and writes and notifications on them.
//
// Shaped so that both BlueZ's GATT objects over D-Bus and CoreBluetooth can
// implement it: every operation that waits for the far end starts here and
// finishes with a callback of the device's delegate, delivered only from
// inside Platform::runLoopSlice(), as the Classic part's callbacks are. The
// core bounds each wait itself with the pump. UUIDs cross the interface as
// lower-case 128-bit text ("000018f0-0000-1000-8000-00805f9b34fb"); a
// backend whose stack shortens 16-bit UUIDs spells them out.
//
// Ownership: as for the Classic part, every object handed out through a raw
// pointer lives as long as the Platform; delegates are shared because a
// callback can come after the tool stopped waiting for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/status.h"

namespace vexlo {

class LeDevice;

// What a characteristic allows, as its properties declare it.
struct GattProperties {
  bool write = false;                // write with response
  bool writeWithoutResponse = false;  // write command
  bool notify = false;
  bool indicate = false;
};

class GattCharacteristic {
 public:
  virtual ~GattCharacteristic() = default;
  virtual std::string uuid() = 0;
  virtual GattProperties properties() = 0;
};

class GattService {
 public:
  virtual ~GattService() = default;
  virtual std::string uuid() = 0;
  // The service's characteristics in the stack's order.
  virtual std::vector<GattCharacteristic*> characteristics() = 0;
};

// How a write goes on the air: a write request, which the peer confirms, or
// a write command, which nothing confirms.
enum class GattWriteType { Request, Command };

// Receiver of one device's events, each from within a run-loop slice.
class LeDeviceDelegate {
 public:
  virtual ~LeDeviceDelegate() = default;
  // The connection is up and the services are known (status 0), or the
  // connect failed.
  virtual void leConnected(LeDevice* device, IOReturn status) = 0;
  // The link went down without the tool asking for it.
  virtual void leDisconnected(LeDevice* device) = 0;
  // Notifications are on (status 0) or could not be turned on.
  virtual void leNotifyStarted(GattCharacteristic* characteristic, IOReturn status) = 0;
  // The peer confirmed a write request (status 0) or refused it.
  virtual void leWriteComplete(GattCharacteristic* characteristic, IOReturn status) = 0;
  // A value the peer notified or indicated.
  virtual void leNotified(GattCharacteristic* characteristic, const std::uint8_t* data, std::size_t length) = 0;
};

// A device the stack knows or a scan found.
class LeDevice {
 public:
  virtual ~LeDevice() = default;
  virtual std::string addressString() = 0;
  // "public" or "random".
  virtual std::string addressType() = 0;
  virtual std::optional<std::string> name() = 0;
  virtual std::optional<std::int64_t> rssi() = 0;
  // The service UUIDs it advertises.
  virtual std::vector<std::string> advertisedServices() = 0;

  // Starts the connection and the discovery of its services; on 0,
  // leConnected() follows in a later slice (or never, when the device is
  // gone: the caller bounds the wait). On any other status nothing is
  // called. The delegate is kept while the platform may call it.
  virtual IOReturn connect(std::shared_ptr<LeDeviceDelegate> delegate) = 0;
  virtual bool isConnected() = 0;
  // The services found at the connect, in the stack's order.
  virtual std::vector<GattService*> services() = 0;
  // The ATT MTU of the connection (23 until the two sides agreed on more).
  virtual std::uint16_t attMtu() = 0;
  // Starts notifications; on 0, leNotifyStarted() follows.
  virtual IOReturn startNotify(GattCharacteristic* characteristic) = 0;
  // Writes one value. A request: on 0, leWriteComplete() follows. A command:
  // the status says all; nothing follows.
  virtual IOReturn writeValue(GattCharacteristic* characteristic, const std::uint8_t* data, std::size_t length,
                              GattWriteType type) = 0;
  // Ends the connection this run made; reported to no delegate.
  virtual void disconnect() = 0;
};

// Receiver of a scan's findings, from within a run-loop slice.
class LeScanDelegate {
 public:
  virtual ~LeScanDelegate() = default;
  // A device advertised; it may be reported again with newer facts.
  virtual void leDeviceFound(LeDevice* device) = 0;
};

class LeCentral {
 public:
  virtual ~LeCentral() = default;
  // The device the stack already knows by that address (upper case with
  // colons), or null: then only a scan can find it.
  virtual LeDevice* knownDevice(std::string_view address) = 0;
  // Starts scanning; on 0, findings reach the delegate until stopScan().
  virtual IOReturn startScan(std::shared_ptr<LeScanDelegate> delegate) = 0;
  virtual void stopScan() = 0;
};

}  // namespace vexlo
