// An in-process platform for the core's own tables: one device with one
// channel, each call written into a log, a clock the test moves, and events
// the test queues for the run loop to deliver, one per slice.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bluetooth/platform.h"

namespace vexlo::fake {

class FakePlatform;

class FakeChannel : public RfcommChannel {
 public:
  explicit FakeChannel(FakePlatform& platform) : platform_(platform) {}
  bool isOpen() override;
  std::uint16_t getMTU() override;
  IOReturn writeSync(const void* data, std::uint16_t length) override;
  void closeChannel() override;

  std::shared_ptr<RfcommChannelDelegate> delegate;
  // Every write's bytes and the time it was made, in order.
  std::vector<std::vector<std::uint8_t>> writes;
  std::vector<SteadyTime> writeTimes;

 private:
  FakePlatform& platform_;
};

class FakeDevice : public Device {
 public:
  explicit FakeDevice(FakePlatform& platform) : platform_(platform) {}
  std::optional<std::string> name() override;
  std::optional<std::string> addressString() override;
  bool isPaired() override;
  bool isConnected() override;
  std::uint32_t deviceClassMajor() override { return 6; }
  std::uint32_t deviceClassMinor() override { return 0x20; }
  ServiceRecord* getServiceRecordForUUID(const SdpUuid*) override { return nullptr; }
  std::optional<std::vector<PlatformObject*>> services() override { return std::nullopt; }
  IOReturn performSDPQuery(std::shared_ptr<SdpQueryTarget>) override { return kStatusUnsupported; }
  IOReturn openConnection() override;
  IOReturn openRFCOMMChannelSync(RfcommChannel** channel, std::uint8_t channelID,
                                 std::shared_ptr<RfcommChannelDelegate> delegate) override;
  void closeConnection() override;

 private:
  FakePlatform& platform_;
};

class FakePlatform : public Platform {
 public:
  FakePlatform() : device(*this), channel(*this) {}

  // What the world is like; set before the run.
  bool paired = true;
  bool linkWasUp = false;
  IOReturn connectStatus = kStatusSuccess;
  IOReturn channelStatus = kStatusSuccess;
  bool returnsChannel = true;
  bool channelIsOpen = true;
  std::uint16_t mtu = 4;
  // The 1-based write that fails with writeFailStatus; 0 for none.
  int writeFailAt = 0;
  IOReturn writeFailStatus = kStatusIOError;
  // The operation that throws std::runtime_error instead of answering.
  std::string throwAt;
  std::int64_t authorizations[2] = {3, 3};  // the first read, then every later one
  std::optional<BluetoothUnavailable> unavailable;
  std::string failureCause;
  // How far one slice moves the clock: to its limit when empty.
  std::optional<SteadyDuration> sliceStep;

  // Delivered one per slice, in order.
  std::deque<std::function<void()>> events;
  // Called at the end of every slice, once the clock has moved.
  std::function<void()> afterSlice;

  // What the run did.
  std::vector<std::string> log;
  std::vector<SteadyTime> sliceLimits;
  SteadyTime now = SteadyTime{} + std::chrono::hours(1);
  int authorizationReads = 0;
  int writes = 0;

  FakeDevice device;
  FakeChannel channel;

  // Called with each operation's name as it is logged.
  std::function<void(const std::string&)> onCall;

  void call(const std::string& op) {
    log.push_back(op);
    if (onCall) onCall(op);
    if (op == throwAt) throw std::runtime_error(op);
  }

  // Bytes from the printer, delivered now.
  void send(const std::vector<std::uint8_t>& bytes) {
    if (channel.delegate) channel.delegate->rfcommChannelData(&channel, bytes.data(), bytes.size());
  }

  // Queues bytes from the printer for a later slice.
  void sendLater(std::vector<std::uint8_t> bytes) {
    events.emplace_back([this, bytes = std::move(bytes)] { send(bytes); });
  }

  std::optional<BluetoothUnavailable> bluetoothUnavailable() override {
    call("bluetoothUnavailable");
    return unavailable;
  }
  std::string lastFailureCause() override { return failureCause; }
  const SdpUuid* makeUuid16(std::uint16_t) override { return nullptr; }
  std::optional<std::vector<PlatformObject*>> pairedDevices() override { return std::nullopt; }
  Device* deviceWithAddressString(std::string_view) override {
    call("deviceWithAddressString");
    return &device;
  }
  Authorization authorization() override {
    call("authorization");
    return authorizationFromCode(authorizations[authorizationReads++ == 0 ? 0 : 1]);
  }
  void runLoopSlice(SteadyTime limit) override {
    log.push_back("runLoopSlice");
    sliceLimits.push_back(limit);
    if (sliceStep) {
      now += *sliceStep;
    } else if (now < limit) {
      now = limit;
    }
    if (!events.empty()) {
      auto event = std::move(events.front());
      events.pop_front();
      event();
    }
    if (afterSlice) afterSlice();
  }
  SteadyTime steadyNow() override { return now; }
};

inline bool FakeChannel::isOpen() {
  platform_.call("isOpen");
  return platform_.channelIsOpen;
}
inline std::uint16_t FakeChannel::getMTU() {
  platform_.call("getMTU");
  return platform_.mtu;
}
inline IOReturn FakeChannel::writeSync(const void* data, std::uint16_t length) {
  platform_.call("writeSync");
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  writes.emplace_back(bytes, bytes + length);
  writeTimes.push_back(platform_.now);
  return ++platform_.writes == platform_.writeFailAt ? platform_.writeFailStatus : kStatusSuccess;
}
inline void FakeChannel::closeChannel() { platform_.call("closeChannel"); }

inline std::optional<std::string> FakeDevice::name() {
  platform_.call("name");
  return "Fake Printer";
}
inline std::optional<std::string> FakeDevice::addressString() {
  platform_.call("addressString");
  return "00-11-22-aa-bb-cc";
}
inline bool FakeDevice::isPaired() {
  platform_.call("isPaired");
  return platform_.paired;
}
inline bool FakeDevice::isConnected() {
  platform_.call("isConnected");
  return platform_.linkWasUp;
}
inline IOReturn FakeDevice::openConnection() {
  platform_.call("openConnection");
  return platform_.connectStatus;
}
inline IOReturn FakeDevice::openRFCOMMChannelSync(RfcommChannel** channel, std::uint8_t /*channelID*/,
                                                  std::shared_ptr<RfcommChannelDelegate> delegate) {
  platform_.call("openRFCOMMChannelSync");
  if (platform_.returnsChannel) {
    platform_.channel.delegate = std::move(delegate);
    *channel = &platform_.channel;
  }
  return platform_.channelStatus;
}
inline void FakeDevice::closeConnection() { platform_.call("closeConnection"); }

}  // namespace vexlo::fake
