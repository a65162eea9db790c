/*
 * Takes one LE device from connecting through loading its GATT services to notifications and
 * writes, as a state machine kept in step_. connect() asks bluetoothd for the link,
 * connectAnswered() waits for the services to be resolved, and servicesLoaded() builds services_
 * and reports success. Signals routed in by the central move the same steps, so replies and
 * signals check step_ before they act. Calls sent with callLater report their outcome to the
 * delegate, and a failed reply leaves its D-Bus error name as the bus's cause.
 */
#include "bluetooth/bluez/bluez_le_device.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "bluetooth/address/device_address.h"
#include "bluetooth/bluez/dbus_error_status.h"
#include "bluetooth/bluez/dbus_writer.h"

namespace vexlo::bluez {
namespace {

constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr std::int16_t kRssiNotAvailable = 127;
constexpr std::string_view kDualModeHint =
    "; a dual-mode device that bluetoothd connects over Classic: use --transport classic";

std::string lowerCase(std::string text) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

GattProperties propertiesOf(const std::vector<std::string>& flags) {
  GattProperties properties;
  // Flags not listed here are passed over: {"read", "notify"} sets notify and nothing else.
  for (const std::string& flag : flags) {
    if (flag == "write") properties.write = true;
    if (flag == "write-without-response") properties.writeWithoutResponse = true;
    if (flag == "notify") properties.notify = true;
    if (flag == "indicate") properties.indicate = true;
  }
  return properties;
}

// Whether path lies under parent ("/a/b" under "/a").
bool isUnder(std::string_view path, std::string_view parent) {
  // "/a/bc" is not under "/a/b": the prefix matches, but the character after it is 'c' and not a
  // slash. The length test comes first so that this index exists.
  return path.size() > parent.size() && path.substr(0, parent.size()) == parent && path[parent.size()] == '/';
}

}  // namespace

BluezLeDevice::BluezLeDevice(LeBus& bus, std::string path, const LeDeviceProperties& properties)
    : bus_(bus), path_(std::move(path)), properties_(properties) {}

std::string BluezLeDevice::addressString() {
  const std::optional<address::DeviceAddress> parsed = address::parseDeviceAddress(properties_.address.value_or(""));
  // An address that does not parse is returned as bluetoothd wrote it.
  return parsed ? address::colonUpperText(*parsed) : properties_.address.value_or("");
}

std::string BluezLeDevice::addressType() {
  // Any value but "random", a missing one included, counts as "public", so callers see one of two
  // words.
  return properties_.addressType.value_or("public") == "random" ? "random" : "public";
}

std::optional<std::string> BluezLeDevice::name() { return properties_.name; }

std::optional<std::int64_t> BluezLeDevice::rssi() {
  // 127 is the controller's "not available", which bluetoothd passes on.
  if (!properties_.rssi || *properties_.rssi == kRssiNotAvailable) return std::nullopt;
  return *properties_.rssi;
}

std::vector<std::string> BluezLeDevice::advertisedServices() {
  std::vector<std::string> uuids;
  for (const std::string& uuid : properties_.uuids.value_or(std::vector<std::string>{})) uuids.push_back(lowerCase(uuid));
  return uuids;
}

IOReturn BluezLeDevice::connect(std::shared_ptr<LeDeviceDelegate> delegate) {
  // Each operation starts by clearing the cause, so an error name left by an earlier call is not
  // taken for this one's.
  bus_.setCause({});
  delegate_ = std::move(delegate);
  // This destroys the services of an earlier connect, and with them the pointers that services()
  // and characteristicAt() gave out.
  services_.clear();
  connectReturned_ = false;
  if (properties_.connected.value_or(false)) {
    // Up already (another program's link): only the services are wanted.
    step_ = Step::Resolving;
    // No Connect call is made here, so there is no reply to wait for. If the services are already
    // resolved, loading starts at once; if not, propertiesChanged() starts it.
    connectReturned_ = true;
    loadWhenResolved();
    return kStatusSuccess;
  }
  // bluetoothd connects a device it has seen over Classic over Classic;
  // asking the adapter for the LE bearer by address type is the one way to
  // the LE one, where bluetoothd offers it.
  const bool dualMode = properties_.deviceClass.has_value();
  bool sent = false;
  if (dualMode) {
    DbusWriter body;
    // The options hold views of these two strings, so they are named locals that live until the
    // body is written.
    const std::string address = addressString();
    const std::string type = addressType();
    const std::array<DbusOption, 2> options{DbusOption{"Address", std::string_view(address)},
                                            DbusOption{"AddressType", std::string_view(type)}};
    body.options(options);
    const std::string adapter = properties_.adapterPath.value_or("");
    MethodCall call{kBluezService, adapter, kAdapterInterface, "ConnectDevice", false, std::nullopt};
    call.signature = "a{sv}";
    call.body = body.bytes();
    sent = bus_.callLater(call, [this](const DbusReply& reply) { connectAnswered(reply, true); });
  } else {
    const MethodCall call{kBluezService, path_, kDeviceInterface, "Connect", false, std::nullopt};
    sent = bus_.callLater(call, [this](const DbusReply& reply) { connectAnswered(reply, false); });
  }
  // A call that could not be sent is reported by the return value alone. Success means that the
  // attempt has begun; its outcome arrives through leConnected.
  if (!sent) return kStatusNotOpen;
  step_ = Step::Connecting;
  return kStatusSuccess;
}

void BluezLeDevice::connectAnswered(const DbusReply& reply, bool dualMode) {
  // The step has moved on when disconnect() or removed() came before the reply, and the attempt is
  // then already settled.
  if (step_ != Step::Connecting) return;
  // AlreadyConnected is an error by name, but the link that was wanted is there, so it goes on as
  // a success.
  if (reply.isError() && reply.header().errorName != "org.bluez.Error.AlreadyConnected") {
    IOReturn status = failedCall(reply);
    if (dualMode) {
      // Whatever bluetoothd's reason (an unknown method, a device it has
      // already), the printer itself is fine: the plain failed status, not
      // one that says the system lacks something.
      status = kStatusError;
      // failedCall() has just set the cause to the error name, so the hint follows it:
      // "org.bluez.Error.Failed; a dual-mode device ...".
      bus_.setCause(bus_.cause() + std::string(kDualModeHint));
    }
    connectFailed(status);
    return;
  }
  connectReturned_ = true;
  step_ = Step::Resolving;
  // The services may have been resolved before this reply came, with no further signal to follow,
  // so the check is made here as well.
  loadWhenResolved();
}

void BluezLeDevice::loadWhenResolved() {
  // connect(), connectAnswered() and propertiesChanged() all call this, in whichever order events
  // arrive. Moving to Loading lets the first call that finds everything ready send the request and
  // turns the later ones away.
  if (step_ != Step::Resolving || !connectReturned_ || !properties_.servicesResolved.value_or(false)) return;
  step_ = Step::Loading;
  const MethodCall call{kBluezService, "/", kObjectManager, "GetManagedObjects", true, std::nullopt};
  if (!bus_.callLater(call, [this](const DbusReply& reply) { servicesLoaded(reply); })) connectFailed(kStatusNotOpen);
}

void BluezLeDevice::servicesLoaded(const DbusReply& reply) {
  if (step_ != Step::Loading) return;
  // The signature is checked before the body is read; an answer of another shape fails the connect
  // with the plain error status, as it has no error name to translate.
  if (reply.isError() || reply.header().signature != kManagedObjectsSignature) {
    connectFailed(reply.isError() ? failedCall(reply) : kStatusError);
    return;
  }
  const LeObjects objects = readLeObjects(reply.body());
  std::vector<const GattServiceObject*> mine;
  for (const GattServiceObject& service : objects.services) {
    // The answer covers all of bluetoothd's objects, so services of other devices are left out
    // here. mine points into objects, which must outlive it.
    if (service.devicePath == path_ && isUnder(service.path, path_)) mine.push_back(&service);
  }
  // Object paths follow the handles: in that order, the stack's.
  std::sort(mine.begin(), mine.end(), [](const auto* a, const auto* b) { return a->path < b->path; });
  for (const GattServiceObject* service : mine) {
    auto held = std::make_unique<BluezGattService>(service->path, lowerCase(service->uuid));
    std::vector<const GattCharacteristicObject*> characteristics;
    for (const GattCharacteristicObject& characteristic : objects.characteristics) {
      if (characteristic.servicePath == service->path) characteristics.push_back(&characteristic);
    }
    std::sort(characteristics.begin(), characteristics.end(),
              [](const auto* a, const auto* b) { return a->path < b->path; });
    for (const GattCharacteristicObject* characteristic : characteristics) {
      // Characteristics may each state an MTU, and the largest is kept: 23 and then 185 give 185
      // when mtu_ was no higher before.
      if (characteristic->mtu) mtu_ = std::max(mtu_, *characteristic->mtu);
      held->add(std::make_unique<BluezGattCharacteristic>(characteristic->path, lowerCase(characteristic->uuid),
                                                          propertiesOf(characteristic->flags)));
    }
    services_.push_back(std::move(held));
  }
  // Set before the delegate is told, so that a disconnect() made from within leConnected ends in
  // Idle and is not overwritten.
  step_ = Step::Connected;
  if (delegate_) delegate_->leConnected(this, kStatusSuccess);
}

void BluezLeDevice::connectFailed(IOReturn status) {
  step_ = Step::Failed;
  if (delegate_) delegate_->leConnected(this, status);
}

IOReturn BluezLeDevice::failedCall(const DbusReply& reply) {
  const std::string_view name = reply.header().errorName;
  // The central's lastFailureCause() returns this name, while the caller gets the status it
  // translates to.
  bus_.setCause(std::string(name));
  return statusForDbusError(name);
}

// This is the link as bluetoothd reports it, not step_: it can be true while services are still
// loading, or when another program holds the link.
bool BluezLeDevice::isConnected() { return properties_.connected.value_or(false); }

std::vector<GattService*> BluezLeDevice::services() {
  std::vector<GattService*> list;
  // The pointers stay owned by services_ and last until the next connect() clears it.
  for (const auto& service : services_) list.push_back(service.get());
  return list;
}

std::uint16_t BluezLeDevice::attMtu() { return mtu_; }

BluezGattCharacteristic* BluezLeDevice::characteristicAt(std::string_view path) {
  for (const auto& service : services_) {
    for (const auto& characteristic : service->held()) {
      if (characteristic->path() == path) return characteristic.get();
    }
  }
  return nullptr;
}

IOReturn BluezLeDevice::startNotify(GattCharacteristic* characteristic) {
  bus_.setCause({});
  // The cast is unchecked: the characteristic must be one that services() of this backend gave
  // out.
  auto* held = static_cast<BluezGattCharacteristic*>(characteristic);
  const MethodCall call{kBluezService, held->path(), kGattCharacteristicInterface, "StartNotify", false, std::nullopt};
  const bool sent = bus_.callLater(call, [this, held](const DbusReply& reply) {
    const IOReturn status = reply.isError() ? failedCall(reply) : kStatusSuccess;
    if (delegate_) delegate_->leNotifyStarted(held, status);
  });
  // This says whether the call was sent. bluetoothd's own answer goes to leNotifyStarted, which is
  // not called when sending failed.
  return sent ? kStatusSuccess : kStatusNotOpen;
}

IOReturn BluezLeDevice::writeValue(GattCharacteristic* characteristic, const std::uint8_t* data, std::size_t length,
                                   GattWriteType type) {
  bus_.setCause({});
  auto* held = static_cast<BluezGattCharacteristic*>(characteristic);
  DbusWriter body;
  // The bytes go in before the options because the body must match the signature "aya{sv}": a byte
  // array, then a dictionary.
  body.byteArray(data, length);
  const std::array<DbusOption, 1> options{
      DbusOption{"type", std::string_view(type == GattWriteType::Request ? "request" : "command")}};
  body.options(options);
  MethodCall call{kBluezService, held->path(), kGattCharacteristicInterface, "WriteValue", false, std::nullopt};
  call.signature = "aya{sv}";
  call.body = body.bytes();
  // A command's result is the return value, and leWriteComplete is not called for it. A request
  // returns once sent and reports through leWriteComplete.
  if (type == GattWriteType::Command) {
    // bluetoothd answers a command once it is queued for the air: waiting
    // for that keeps the job's pace to what bluetoothd takes.
    const std::optional<DbusReply> reply = bus_.callNow(call);
    if (!reply) return kStatusTimeout;
    return reply->isError() ? failedCall(*reply) : kStatusSuccess;
  }
  const bool sent = bus_.callLater(call, [this, held](const DbusReply& reply) {
    const IOReturn status = reply.isError() ? failedCall(reply) : kStatusSuccess;
    if (delegate_) delegate_->leWriteComplete(held, status);
  });
  return sent ? kStatusSuccess : kStatusNotOpen;
}

void BluezLeDevice::disconnect() {
  // Also cancels a connect still in progress. Reported to no delegate.
  const std::shared_ptr<LeDeviceDelegate> quiet = std::move(delegate_);
  // Idle makes connectAnswered() and servicesLoaded() drop replies still on their way, and lets
  // the coming Connected=false signal pass without a report. services_ is left alone, so its
  // pointers remain valid.
  step_ = Step::Idle;
  // Sent, not waited for: bluetoothd answers only once its own grace
  // before it drops the link has passed (1.3-2.7 s measured), and it drops
  // the link whether or not the tool is still there to hear it. The bus
  // hands bluetoothd the call before it tells bluetoothd that the tool's
  // connection has gone.
  const MethodCall call{kBluezService, path_, kDeviceInterface, "Disconnect", false, std::nullopt};
  bus_.callLater(call, [](const DbusReply&) {});
}

void BluezLeDevice::propertiesChanged(const LeDeviceProperties& change) {
  // This holds when the change carries Connected as false; a change without it goes on to the
  // check below. While Connecting, nothing is done here, since the reply to the connect call
  // decides.
  if (change.connected == false) {
    if (step_ == Step::Connected) {
      // Leaving Connected first means that a removal following this signal does not report the
      // disconnect a second time.
      step_ = Step::Failed;
      if (delegate_) delegate_->leDisconnected(this);
    } else if (step_ == Step::Resolving || step_ == Step::Loading) {
      // Up and down again before its services were known: the connect
      // failed, which no later reply would say.
      connectFailed(kStatusNotOpen);
    }
    return;
  }
  // The presence of either property is enough to ask; loadWhenResolved() itself tests whether the
  // services are resolved.
  if (change.servicesResolved || change.connected) loadWhenResolved();
}

void BluezLeDevice::characteristicChanged(std::string_view path, const ChangedProperties& change) {
  // The MTU is taken at any step, even from a change that carries no value.
  if (change.mtu) mtu_ = std::max(mtu_, *change.mtu);
  // Values are passed on in Connected alone, when services_ is complete and the delegate has been
  // told of it.
  if (!change.value || !delegate_ || step_ != Step::Connected) return;
  if (BluezGattCharacteristic* characteristic = characteristicAt(path)) {
    // The bytes belong to change, so a delegate that needs them after this call must copy them.
    delegate_->leNotified(characteristic, reinterpret_cast<const std::uint8_t*>(change.value->data()),
                          change.value->size());
  }
}

void BluezLeDevice::removed() {
  if (step_ == Step::Connected) {
    step_ = Step::Failed;
    if (delegate_) delegate_->leDisconnected(this);
  } else if (step_ == Step::Connecting || step_ == Step::Resolving || step_ == Step::Loading) {
    // A connect under way ends through leConnected, an established one through leDisconnected
    // above; in Idle or Failed there is nobody waiting, and nothing is reported.
    connectFailed(kStatusNoDevice);
  }
}

}  // namespace vexlo::bluez
