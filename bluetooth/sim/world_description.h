// What a world file describes: the permission state, the clocks' surprises,
// and the paired devices with their records, connection, RFCOMM channel and
// the printer listening on it. Plain values with the world file's defaults;
// the running world (World, SimDevice) is built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bluetooth/platform.h"
#include "bluetooth/sim/device_operation.h"
#include "bluetooth/sim/virtual_time.h"
#include "os/process.h"

namespace vexlo::sim {

// An SDP service record, as far as the tool can see it: the outcome of the
// RFCOMM channel lookup.
struct RecordDescription {
  IOReturn status = kStatusSuccess;
  std::uint8_t channel = 0;
};

// An element of a service list that is not a service record.
struct NotARecord {};

using ServiceListEntry = std::variant<RecordDescription, NotARecord>;
// A device's service list; no list at all is an empty optional.
using ServiceList = std::optional<std::vector<ServiceListEntry>>;

// What one SDP query does.
struct SdpQueryDescription {
  IOReturn startStatus = kStatusSuccess;                                 // not 0: the query does not start
  std::optional<Duration> completeAfter = std::chrono::milliseconds(100);  // empty: never
  IOReturn status = kStatusSuccess;                                      // handed to the completion
  // Records the query finds; when it completes they replace the device's.
  bool replacesSppRecord = false;
  std::optional<RecordDescription> sppRecord;
  bool replacesServices = false;
  ServiceList services;
};

// How the device answers an RFCOMM channel open, and what its channel does.
struct RfcommDescription {
  IOReturn openStatus = kStatusSuccess;
  bool returnsChannel = true;
  bool isOpen = true;
  std::uint16_t mtu = 990;
  // Channel IDs that anybody listens on; no list: every ID.
  std::optional<std::vector<std::uint8_t>> listenChannels;
  // The 1-based writeSync call that fails and delivers nothing.
  std::optional<std::uint64_t> writeFailAtCall;
  IOReturn writeFailStatus = kStatusError;
};

// Bytes the printer sends on its own, this long after the channel opened.
struct TimedSend {
  Duration at{0};
  std::vector<std::uint8_t> bytes;
};

// The printer on the far end of the channel.
struct PrinterDescription {
  std::vector<std::uint8_t> statusReply;  // empty: it never answers a status request
  Duration replyAfter{0};
  std::vector<TimedSend> sends;
  std::optional<Duration> closeAt;               // after the channel opened
  std::optional<std::uint64_t> closeAfterBytes;  // bytes received in total
  bool keepReceived = true;
};

struct DeviceDescription {
  std::optional<std::string> name;
  std::optional<std::string> address;
  bool paired = true;
  bool connected = false;
  std::uint32_t classMajor = 0;
  std::uint32_t classMinor = 0;
  std::optional<RecordDescription> sppRecord;
  ServiceList services;
  SdpQueryDescription sdpQuery;
  IOReturn connectStatus = kStatusSuccess;
  RfcommDescription rfcomm;
  PrinterDescription printer;
  OperationCosts costs;
};

// One GATT characteristic: its UUID (lower-case 128-bit text) and what it
// allows.
struct GattCharacteristicDescription {
  std::string uuid;
  GattProperties properties;
};

struct GattServiceDescription {
  std::string uuid;
  std::vector<GattCharacteristicDescription> characteristics;
};

// A Bluetooth Low Energy device: how it advertises, how the connect goes,
// its GATT services, and the printer behind them with its faults.
struct LeDeviceDescription {
  std::string address;
  std::string addressType = "public";
  std::optional<std::string> name;
  std::optional<std::int64_t> rssi;
  // Service UUIDs in its advertisements.
  std::vector<std::string> advertisedServices;
  // The stack knows it already (seen or connected lately); otherwise only a
  // scan finds it.
  bool known = true;
  // How long after a scan starts it is reported; empty: it does not
  // advertise.
  std::optional<Duration> advertiseAfter = std::chrono::milliseconds(100);
  bool connected = false;
  // How long a connect takes, services found; empty: it never completes.
  std::optional<Duration> connectAfter = std::chrono::milliseconds(300);
  IOReturn connectStatus = kStatusSuccess;
  std::vector<GattServiceDescription> services;
  std::uint16_t attMtu = 185;
  Duration notifyAfter = std::chrono::milliseconds(30);
  // The confirmation of a write request.
  Duration writeResponseAfter = std::chrono::milliseconds(15);
  // Write-command bytes the printer takes in before it loses the rest, as a
  // printer whose buffer overflows does; empty: it loses none.
  std::optional<std::uint64_t> commandDropAfterBytes;
  // The answer (notified), notifications of its own ("sends"), and the link
  // dropping ("closeAtMs" after the connect, "closeAfterBytes").
  PrinterDescription printer;
};

// An element of the paired list that is not a device.
struct NotADevice {};

using DeviceListEntry = std::variant<DeviceDescription, NotADevice>;

// At virtual time `at` the time of day jumps by `by` (backwards when negative).
struct WallClockStep {
  Duration at{0};
  Duration by{0};
};

// At virtual time `at` the tool receives a stop signal (SIGTERM, SIGINT,
// SIGHUP), as a caller or a terminal would send it.
struct ScheduledSignal {
  Duration at{0};
  os::StopSignal signal = os::StopSignal::kTerminate;
};

// Whether the system has usable Bluetooth: on, a radio switched off, or no
// controller at all.
enum class BluetoothState { On, Off, None };

struct WorldDescription {
  std::int64_t authorization = 3;
  BluetoothState bluetooth = BluetoothState::On;
  bool sppUuid = true;
  bool pairedList = true;
  std::vector<WallClockStep> wallClockSteps;
  std::vector<ScheduledSignal> signals;
  std::vector<DeviceListEntry> devices;
  // Whether the stack has LE at all, and the LE devices in range.
  bool le = true;
  std::vector<LeDeviceDescription> leDevices;
};

// What a device the world does not know looks like: found by a well-formed
// address, not paired, nameless, without records, failing every operation
// that has a status with kStatusNoDevice.
DeviceDescription unknownDevice(std::string address);

}  // namespace vexlo::sim
