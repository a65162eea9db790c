// The one door between the tool and the operating system's Bluetooth stack.
//
// The tool needs a small, fixed set of operations from the stack: the paired
// devices and their properties, the SDP records a device already holds, an
// SDP query, the baseband connection, one RFCOMM channel, the permission
// state, a run loop that delivers the stack's callbacks, and the clocks.
// Each backend implements exactly these classes, and nothing else is reached
// by the core: the simulated world (bluetooth/sim), macOS on IOBluetooth
// (bluetooth/macos), Linux on BlueZ and the kernel's sockets
// (bluetooth/bluez) and Windows on Winsock (bluetooth/windows). A backend is
// chosen by which files are linked: it provides openPlatform() below.
//
// The shapes follow the macOS framework the tool was designed against, so a
// reader can map every method to one call there: a missing answer is an empty
// optional or a null pointer, statuses are IOReturn-style 32-bit values, and
// callbacks only arrive from inside Platform::runLoopSlice().
//
// Ownership: every object a backend hands out through a raw pointer stays
// valid for as long as the Platform that made it lives (one run). Callback
// targets are passed as shared_ptr because the platform keeps them alive for
// as long as it may still call them: an SDP completion can come after the
// tool has stopped waiting for it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/authorization.h"
#include "bluetooth/deadline.h"
#include "bluetooth/le_central.h"
#include "bluetooth/status.h"

namespace vexlo {


class Device;
class ServiceRecord;
class RfcommChannel;

// Something the platform put into a list. Lists from the stack are untyped,
// so the tool checks what each element is before it uses it.
class PlatformObject {
 public:
  virtual ~PlatformObject() = default;
  // The element as a device, or null when it is something else.
  virtual Device* asDevice() { return nullptr; }
  // The element as an SDP service record, or null when it is something else.
  virtual ServiceRecord* asServiceRecord() { return nullptr; }
};

// An SDP UUID object (the Serial Port Profile class, 0x1101, for this tool).
class SdpUuid {
 public:
  virtual ~SdpUuid() = default;
};

// One SDP service record that the platform holds for a device.
class ServiceRecord : public PlatformObject {
 public:
  ServiceRecord* asServiceRecord() override { return this; }
  // Writes the record's RFCOMM channel ID into *channelID and returns the
  // status of the lookup. The caller sets *channelID to 0 first and reads it
  // only when the status is 0.
  virtual IOReturn getRFCOMMChannelID(std::uint8_t* channelID) = 0;
};

// Completion target of an SDP query.
class SdpQueryTarget {
 public:
  virtual ~SdpQueryTarget() = default;
  // Called once, from within a run-loop slice, when the query has ended,
  // whatever its outcome. The device may be null.
  virtual void sdpQueryComplete(Device* device, IOReturn status) = 0;
};

// Receiver of an RFCOMM channel's events.
class RfcommChannelDelegate {
 public:
  virtual ~RfcommChannelDelegate() = default;
  // Bytes from the peer. Called from within a run-loop slice.
  virtual void rfcommChannelData(RfcommChannel* channel, const void* data,
                                 std::size_t length) = 0;
  // The channel has closed. Called from within a run-loop slice.
  virtual void rfcommChannelClosed(RfcommChannel* channel) = 0;
};

// An open (or opening) RFCOMM channel.
class RfcommChannel {
 public:
  virtual ~RfcommChannel() = default;
  virtual bool isOpen() = 0;
  // The largest number of bytes one writeSync() may carry; can be 0.
  virtual std::uint16_t getMTU() = 0;
  // Writes the bytes before returning; 0 when they were written.
  virtual IOReturn writeSync(const void* data, std::uint16_t length) = 0;
  virtual void closeChannel() = 0;
};

// A Bluetooth Classic device as the platform presents it.
class Device : public PlatformObject {
 public:
  Device* asDevice() override { return this; }

  virtual std::optional<std::string> name() = 0;
  virtual std::optional<std::string> addressString() = 0;
  virtual bool isPaired() = 0;
  virtual bool isConnected() = 0;
  virtual std::uint32_t deviceClassMajor() = 0;
  virtual std::uint32_t deviceClassMinor() = 0;

  // The record for the service class uuid, or null. uuid may be null when the
  // platform could not make one; the platform's answer decides then.
  virtual ServiceRecord* getServiceRecordForUUID(const SdpUuid* uuid) = 0;
  // The records the platform holds for the device, in its order, or nothing.
  // Elements are normally records but need not be.
  virtual std::optional<std::vector<PlatformObject*>> services() = 0;
  // Starts an SDP query. On 0, the target's sdpQueryComplete() will be
  // called from a later run-loop slice, and from then on the two lookups
  // above answer from the query's records. On any other status nothing is
  // called. The platform keeps the target alive while it may call it.
  virtual IOReturn performSDPQuery(std::shared_ptr<SdpQueryTarget> target) = 0;

  virtual IOReturn openConnection() = 0;
  // Opens the channel before returning. *channel is null at the call and is
  // set to the channel object when there is one (also on some failures). The
  // platform keeps the delegate alive while it may call it.
  virtual IOReturn openRFCOMMChannelSync(RfcommChannel** channel, std::uint8_t channelID,
                                         std::shared_ptr<RfcommChannelDelegate> delegate) = 0;
  virtual void closeConnection() = 0;
};

// Why the system cannot use Bluetooth at all right now: no stack, no radio
// or adapter, a radio switched off or blocked. A print to such a system
// fails at the connection, whatever the device; staff told "not paired"
// would re-pair a printer that is fine.
struct BluetoothUnavailable {
  // The call or property that showed it, as the other details name theirs.
  std::string operation;
  // The platform status, shown in hex.
  IOReturn status = 0;
  // The system's own name of the cause (an errno or D-Bus error name, a
  // Win32 code, a power state); may be empty.
  std::string cause;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Empty while Bluetooth is usable; otherwise why it is not. Asked by
  // print only, once the address is known to be well formed.
  virtual std::optional<BluetoothUnavailable> bluetoothUnavailable() { return std::nullopt; }

  // The system's own code of the operation that failed last (connect,
  // channel, write), as "WSAECONNREFUSED 10061": the details carry it in
  // parentheses beside the mapped status, so that a field report tells
  // causes apart that map to one status. Empty where the status says it all.
  virtual std::string lastFailureCause() { return {}; }

  // The Bluetooth Low Energy central, or null when the backend has none
  // (yet): then `scan` and `print --transport le` are refused before
  // anything else is asked.
  virtual LeCentral* le() { return nullptr; }

  // The SDP UUID object for a 16-bit UUID, or null.
  virtual const SdpUuid* makeUuid16(std::uint16_t uuid16) = 0;
  // The paired devices in the platform's order, or nothing at all. Elements
  // are normally devices but need not be.
  virtual std::optional<std::vector<PlatformObject*>> pairedDevices() = 0;
  // The device for an address text, or null when the text is no address.
  // A well-formed address always yields a device: an unknown one is simply
  // not paired and has no name.
  virtual Device* deviceWithAddressString(std::string_view address) = 0;

  // The tool's Bluetooth authorisation.
  virtual Authorization authorization() = 0;
  // The same, for a run that asks the stack nothing else: a backend that
  // would otherwise fetch the devices along with it can ask for less.
  virtual Authorization authorizationAlone() { return authorization(); }

  // One slice of the run loop. Callbacks are delivered here and nowhere
  // else. When something is ready (data on a channel, a channel that
  // closed, a query's answer or its deadline, a completion left for the
  // loop), the slice handles it without waiting: at least the first thing
  // ready, and a backend may handle all that are ready (the socket backends
  // handle each ready source once, one read per channel). When nothing is
  // ready it waits until something arrives or limit passes, handles what
  // arrived, and returns: it waits no longer than to limit (give or take
  // the system timer's rounding up to its next tick). A limit that is now
  // or in the past waits not at all: runLoopSlice(steadyNow()) takes in what
  // is already there and returns. A slice may return before limit with
  // nothing handled; the caller slices again while it has time left.
  virtual void runLoopSlice(SteadyTime limit) = 0;

  // Asked by the pump before each slice, once its condition has been found
  // false: it will run slices of `slice` (runLoopSlice(now + slice)) until
  // the clock reaches deadline. A platform that drives its own clock and
  // knows when its next event is due may pass over slices in which nothing
  // can happen, as if they had run. True: it has run the wait to its end
  // that way, and the pump returns. The real stacks pass over nothing.
  virtual bool passOverIdleSlices(SteadyTime /*deadline*/, SteadyDuration /*slice*/) { return false; }

  // The clock of every wait and every timing: one that nothing can move,
  // so that a step of the time of day never stretches a wait or makes a
  // timing negative.
  virtual SteadyTime steadyNow() = 0;

  // How details name the machine the tool runs on, in Korean, as in
  // "<address> 는 이 컴퓨터에 짝지어져(페어링) 있지 않음" (is not paired with
  // this computer). The Mac's backend says "이 맥에" (with this Mac), and so
  // does the simulator, which stands in for it.
  virtual std::string_view thisMachinePhrase() { return "이 컴퓨터에"; }
};

// Provided by the linked backend. Called once at start-up.
std::unique_ptr<Platform> openPlatform();

}  // namespace vexlo
