// The macOS backend: IOBluetooth for Bluetooth Classic, CoreBluetooth for
// the permission state, and the main thread's NSRunLoop for callbacks.
#include "bluetooth/macos/frameworks.h"

#include <cstring>
#include <memory>
#include <vector>

#include "bluetooth/macos/bluetooth_power.h"
#include "bluetooth/macos/framework_address.h"
#include "bluetooth/macos/object_store.h"
#include "bluetooth/macos/paired_once.h"
#include "bluetooth/macos/run_loop.h"

namespace vexlo {
namespace macos {
namespace {

// The authorisation value for systems without CBManager.authorization; the
// core names it "unknown".
constexpr std::int64_t kAuthorizationUnavailable = -1;

// The framework's factory methods return objects the caller does not own
// (autoreleased, +0); the store's wrapper takes the one strong reference the
// backend keeps. Each such call runs in its own pool, so the framework's
// reference is let go at once: the tool has no pool around its commands, and
// what is autoreleased outside one would stay until the process ends.
class MacosPlatform : public Platform {
 public:
  const SdpUuid* makeUuid16(std::uint16_t uuid16) override {
    @autoreleasepool {
      return store_.uuid([IOBluetoothSDPUUID uuid16:uuid16]);
    }
  }

  // The framework's list can hold one device twice: each address is shown
  // once (paired_once.h).
  std::optional<std::vector<PlatformObject*>> pairedDevices() override {
    std::optional<std::vector<PlatformObject*>> listed;
    @autoreleasepool {
      listed = store_.elements([IOBluetoothDevice pairedDevices]);
    }
    if (!listed) return listed;
    std::vector<PairedElement> elements;
    elements.reserve(listed->size());
    for (PlatformObject* element : *listed) {
      Device* device = element != nullptr ? element->asDevice() : nullptr;
      if (device == nullptr) {
        elements.push_back({});
      } else {
        elements.push_back({device->addressString(), device->isPaired()});
      }
    }
    std::vector<PlatformObject*> once;
    for (std::size_t index : pairedOnce(elements)) once.push_back((*listed)[index]);
    return once;
  }

  // The text is read by the tool's own address parser and the device looked
  // up by its bytes (framework_address.h); a text that is no address is
  // null, which the core reports as a bad address.
  Device* deviceWithAddressString(std::string_view address) override {
    const std::optional<FrameworkAddress> bytes = frameworkAddress(address);
    if (!bytes) return nullptr;
    BluetoothDeviceAddress parsed{};
    static_assert(sizeof parsed.data == std::tuple_size_v<FrameworkAddress>);
    std::memcpy(parsed.data, bytes->data(), bytes->size());
    @autoreleasepool {
      return store_.device([IOBluetoothDevice deviceWithAddress:&parsed]);
    }
  }

  // No controller, or its power off (bluetooth_power.h).
  std::optional<BluetoothUnavailable> bluetoothUnavailable() override {
    @autoreleasepool {
      IOBluetoothHostController* controller = [IOBluetoothHostController defaultController];
      const std::uint32_t powerState = controller != nil ? static_cast<std::uint32_t>([controller powerState]) : 0;
      return unavailableFromController(controller != nil, powerState);
    }
  }

  // Reading the class property never prompts the user.
  Authorization authorization() override {
    if (@available(macOS 10.15, *)) return authorizationFromCode(static_cast<std::int64_t>([CBManager authorization]));
    return authorizationFromCode(kAuthorizationUnavailable);
  }

  void runLoopSlice(SteadyTime limit) override { macos::runLoopSlice(limit); }

  SteadyTime steadyNow() override { return macos::steadyNow(); }
  std::string_view thisMachinePhrase() override { return "이 맥에"; }

 private:
  ObjectStore store_;
};

}  // namespace
}  // namespace macos

std::unique_ptr<Platform> openPlatform() { return std::make_unique<macos::MacosPlatform>(); }

}  // namespace vexlo
