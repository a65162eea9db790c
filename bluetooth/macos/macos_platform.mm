// The macOS backend: IOBluetooth for Bluetooth Classic, CoreBluetooth for
// the permission state, and the main thread's NSRunLoop for callbacks.
#include "bluetooth/macos/frameworks.h"

#include <chrono>
#include <memory>

#include "bluetooth/macos/ns_text.h"
#include "bluetooth/macos/object_store.h"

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

  std::optional<std::vector<PlatformObject*>> pairedDevices() override {
    @autoreleasepool {
      return store_.elements([IOBluetoothDevice pairedDevices]);
    }
  }

  Device* deviceWithAddressString(std::string_view address) override {
    @autoreleasepool {
      NSString* text = nsStringFrom(address);
      if (text == nil) return nullptr;
      return store_.device([IOBluetoothDevice deviceWithAddressString:text]);
    }
  }

  // Reading the class property never prompts the user.
  Authorization authorization() override {
    if (@available(macOS 10.15, *)) return authorizationFromCode(static_cast<std::int64_t>([CBManager authorization]));
    return authorizationFromCode(kAuthorizationUnavailable);
  }

  // Callbacks arrive on the main thread's run loop, in the default mode. The
  // pool drains whatever the framework autoreleased while handling them.
  void runLoopSlice(SteadyTime limit) override {
    @autoreleasepool {
      const double seconds = std::chrono::duration<double>(limit - steadyNow()).count();
      [[NSRunLoop currentRunLoop] runMode:NSDefaultRunLoopMode beforeDate:[NSDate dateWithTimeIntervalSinceNow:seconds]];
    }
  }

  SteadyTime steadyNow() override { return std::chrono::steady_clock::now(); }
  std::string_view thisMachinePhrase() override { return "이 맥에"; }

 private:
  ObjectStore store_;
};

}  // namespace
}  // namespace macos

std::unique_ptr<Platform> openPlatform() { return std::make_unique<macos::MacosPlatform>(); }

}  // namespace vexlo
