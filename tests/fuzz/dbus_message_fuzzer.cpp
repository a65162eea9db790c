// libFuzzer target: one message as the bus might send it, read as the
// Linux tool reads every reply: its length, its header, and its body as each
// answer the tool asks for (GetManagedObjects, GetAll, Introspect,
// ListActivatableNames) and as each of bluetoothd's signals the LE part
// listens to (PropertiesChanged, InterfacesAdded, InterfacesRemoved). A crash, a sanitizer report or a broken invariant
// (a view outside the input, a length past the bound) is a finding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "bluetooth/bluez/child_nodes.h"
#include "bluetooth/bluez/dbus_message.h"
#include "bluetooth/bluez/dbus_reader.h"
#include "bluetooth/bluez/le_objects.h"
#include "bluetooth/bluez/managed_objects.h"

namespace {

using namespace vexlo::bluez;

void check(bool invariant) {
  if (!invariant) __builtin_trap();
}

bool within(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void readBody(std::string_view message, const ReceivedMessage& header) {
  const auto body = [&] { return DbusReader(message, header.bigEndian, header.bodyOffset, message.size()); };
  // Whatever the signature says, each reader must hold up on the bytes.
  const ManagedObjects objects = readManagedObjects(body());
  for (const DeviceObject& device : objects.devices) check(isDbusUtf8(device.path));
  // Counting steps over the devices unread, so a broken device cannot
  // drop its object there: never fewer adapters.
  check(countAdapters(body()) >= objects.adapters.size());
  (void)readAdapterProperties(body(), "/org/bluez/hci0");
  const LeObjects le = readLeObjects(body());
  for (const auto& [path, device] : le.devices) check(isDbusUtf8(path));
  LeObjects added;
  (void)readInterfacesAdded(body(), &added);
  (void)readInterfacesRemoved(body());
  if (const std::optional<ChangedProperties> changed = readPropertiesChanged(body())) {
    check(!changed->value || changed->value->size() <= message.size());
  }
  DbusReader text = body();
  std::string_view xml;
  if (text.string(&xml)) {
    check(within(xml, message));
    for (const std::string_view name : childNodeNames(xml, 64)) check(within(name, xml));
    check(childNodeNames(xml, 64).size() <= 64);
  }
  DbusReader names = body();
  std::size_t end = 0;
  if (names.arrayStart(4, &end)) {
    DbusReader inside = names.until(end);
    std::string_view name;
    while (inside.string(&name)) check(within(name, message));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::optional<std::size_t> length = messageLength(input);
  if (!length) return 0;
  check(*length <= kLongestMessage);
  if (*length == 0 || *length > input.size()) return 0;
  const std::string_view message = input.substr(0, *length);
  const std::optional<ReceivedMessage> header = readMessageHeader(message);
  if (!header) return 0;
  check(header->bodyOffset <= message.size());
  check(within(header->errorName, message));
  check(within(header->signature, message));
  readBody(message, *header);
  return 0;
}
