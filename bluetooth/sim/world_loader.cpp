/*
 * Turns the JSON text of a world file into a WorldDescription, throwing a WorldError that says
 * what is wrong and where. readWorldFile makes the name used in messages, readWorldAt opens,
 * bounds and reads the file, and parseWorld checks the text through parseWorldJson and then walks
 * the document from the top, with a reader function for each kind of object. Most object readers
 * take the fields they know from an ObjectFields, leave the description's default where a field is
 * absent, and finish with rejectUnknown(). A new field must therefore be taken before that call,
 * or files that use it are refused. A Place goes down with each value so that an error can name
 * the spot.
 */
#include "bluetooth/sim/world_loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <nlohmann/json.hpp>

#include "bluetooth/sim/address_text.h"
#include "bluetooth/sim/json_fields.h"
#include "bluetooth/sim/world_json.h"
#include "os/process.h"
#include "os/unique_fd.h"

namespace vexlo::sim {
namespace {

// Reads the elements in file order, giving each its own place, so an error names the element and
// not just the array. Element has to be written out by the caller because it appears in no
// parameter; `what` is the wording of the expected value in the error.
template <typename Element, typename ReadElement>
std::vector<Element> readArray(const Json& value, const Place& at, std::string_view what, ReadElement readElement) {
  // Without this check null would pass as an empty list, since the library reports its size() as
  // 0.
  if (!value.is_array()) wrongValue(at, what, value);
  std::vector<Element> elements;
  elements.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) elements.push_back(readElement(value[i], at.element(i)));
  return elements;
}

// Both fields are optional: {} gives a record with the defaults of RecordDescription.
RecordDescription readRecord(const Json& value, const Place& at) {
  ObjectFields fields(value, at);
  RecordDescription record;
  if (const Json* v = fields.take("status")) record.status = readStatus(*v, fields.at("status"));
  if (const Json* v = fields.take("channel")) {
    // The range is checked before the narrowing cast: 300 is refused here, where the cast alone
    // would turn it into 44.
    record.channel = static_cast<std::uint8_t>(readInteger(*v, fields.at("channel"), 0, 255));
  }
  fields.rejectUnknown();
  return record;
}

// null and {} differ: null gives no record at all, {} gives a record made of defaults. The object
// check comes before readRecord so that the error also mentions null as a choice.
std::optional<RecordDescription> readNullableRecord(const Json& value, const Place& at) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) wrongValue(at, "a record object or null", value);
  return readRecord(value, at);
}

// null gives no list (nullopt), while [] gives a list with no entries. Entries keep their order
// and repeated ones are kept as well, with "notARecord" holding a place in the list like a record
// does.
ServiceList readServices(const Json& value, const Place& at) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_array()) wrongValue(at, "an array of records and \"notARecord\", or null", value);
  std::vector<ServiceListEntry> entries;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const Json& element = value[i];
    // Comparing a JSON value of another type with a string is simply false, so no type check is
    // needed first; a number or another string ends in the last branch.
    if (element == "notARecord") {
      entries.emplace_back(NotARecord{});
    } else if (element.is_object()) {
      entries.emplace_back(readRecord(element, at.element(i)));
    } else {
      wrongValue(at.element(i), "a record object or \"notARecord\"", element);
    }
  }
  return entries;
}

// Unlike in readDevice, the presence of "sppRecord" and "services" is recorded next to their
// values, because null is a meaningful value for both.
SdpQueryDescription readSdpQuery(const Json& value, const Place& at) {
  ObjectFields fields(value, at);
  SdpQueryDescription query;
  if (const Json* v = fields.take("startStatus")) query.startStatus = readStatus(*v, fields.at("startStatus"));
  if (const Json* v = fields.take("completeAfterMs")) {
    // Three outcomes: an absent field keeps the default, null sets nullopt, and a number sets that
    // duration. The explicit optional gives both branches of the conditional a common type.
    query.completeAfter =
        v->is_null() ? std::nullopt : std::optional<Duration>(readMs(*v, fields.at("completeAfterMs"), 0));
  }
  if (const Json* v = fields.take("status")) query.status = readStatus(*v, fields.at("status"));
  if (const Json* v = fields.take("sppRecord")) {
    // Set by the presence of the field, even when its value is null: "sppRecord": null gives a
    // true flag and no record, while leaving the field out does not touch the flag.
    query.replacesSppRecord = true;
    query.sppRecord = readNullableRecord(*v, fields.at("sppRecord"));
  }
  if (const Json* v = fields.take("services")) {
    query.replacesServices = true;
    query.services = readServices(*v, fields.at("services"));
  }
  fields.rejectUnknown();
  return query;
}

// For "listenChannels" and "writeFailAtCall" null means the same as leaving the field out: the
// default stays. The other fields hand null on to their value readers like any other value.
RfcommDescription readRfcomm(const Json& value, const Place& at) {
  ObjectFields fields(value, at);
  RfcommDescription rfcomm;
  if (const Json* v = fields.take("openStatus")) rfcomm.openStatus = readStatus(*v, fields.at("openStatus"));
  if (const Json* v = fields.take("returnsChannel")) rfcomm.returnsChannel = readBool(*v, fields.at("returnsChannel"));
  if (const Json* v = fields.take("isOpen")) rfcomm.isOpen = readBool(*v, fields.at("isOpen"));
  if (const Json* v = fields.take("mtu")) {
    rfcomm.mtu = static_cast<std::uint16_t>(readInteger(*v, fields.at("mtu"), 0, 65535));
  }
  if (const Json* v = fields.take("listenChannels")) {
    if (!v->is_null()) rfcomm.listenChannels = readBytes(*v, fields.at("listenChannels"));
  }
  if (const Json* v = fields.take("writeFailAtCall")) {
    if (!v->is_null()) {
      // The count starts at 1, so 0 is refused. The upper bound is the largest signed 64-bit
      // integer, which the unsigned field holds unchanged.
      rfcomm.writeFailAtCall = static_cast<std::uint64_t>(
          readInteger(*v, fields.at("writeFailAtCall"), 1, std::numeric_limits<std::int64_t>::max()));
    }
  }
  if (const Json* v = fields.take("writeFailStatus")) {
    rfcomm.writeFailStatus = readStatus(*v, fields.at("writeFailStatus"));
  }
  fields.rejectUnknown();
  return rfcomm;
}

TimedSend readSend(const Json& value, const Place& at) {
  ObjectFields fields(value, at);
  TimedSend send;
  if (const Json* v = fields.take("atMs")) send.at = readMs(*v, fields.at("atMs"), 0);
  if (const Json* v = fields.take("bytes")) send.bytes = readBytes(*v, fields.at("bytes"));
  fields.rejectUnknown();
  return send;
}

// Shared by readDevice and readLeDevice, so a change to these fields affects both kinds of device.
PrinterDescription readPrinter(const Json& value, const Place& at) {
  ObjectFields fields(value, at);
  PrinterDescription printer;
  if (const Json* v = fields.take("statusReply")) printer.statusReply = readBytes(*v, fields.at("statusReply"));
  if (const Json* v = fields.take("replyAfterMs")) printer.replyAfter = readMs(*v, fields.at("replyAfterMs"), 0);
  if (const Json* v = fields.take("sends")) {
    // The sends stay in file order; they are not sorted by their time here.
    printer.sends = readArray<TimedSend>(*v, fields.at("sends"), "an array of {\"atMs\", \"bytes\"} objects", readSend);
  }
  if (const Json* v = fields.take("closeAtMs")) {
    if (!v->is_null()) printer.closeAt = readMs(*v, fields.at("closeAtMs"), 0);
  }
  if (const Json* v = fields.take("closeAfterBytes")) {
    if (!v->is_null()) {
      // Here 0 is allowed, unlike for "writeFailAtCall", whose smallest value is 1.
      printer.closeAfterBytes = static_cast<std::uint64_t>(
          readInteger(*v, fields.at("closeAfterBytes"), 0, std::numeric_limits<std::int64_t>::max()));
    }
  }
  if (const Json* v = fields.take("keepReceived")) printer.keepReceived = readBool(*v, fields.at("keepReceived"));
  fields.rejectUnknown();
  return printer;
}

// The keys are operation names and not a fixed set of fields, so this reader uses no ObjectFields
// and does its own refusal of unknown names. Operations that are not mentioned keep the cost a new
// OperationCosts gives them.
OperationCosts readCosts(const Json& value, const Place& at) {
  // items() would also walk an array, with the indices as keys, so anything but an object has to
  // be refused first.
  if (!value.is_object()) wrongValue(at, "an object of operation names and milliseconds", value);
  OperationCosts costs;
  // In byte order of the names, as the library keeps them, so that of two
  // faults the same one is always named.
  for (const auto& member : value.items()) {
    const std::string& name = member.key();
    const std::optional<DeviceOperation> operation = operationNamed(name);
    if (!operation) {
      throw WorldError(at.text() + ": \"" + name + "\" is not an operation of a device, its records or its channel");
    }
    costs.set(*operation, readMs(member.value(), at.member(operationName(*operation)), 0));
  }
  return costs;
}

// Takes the ObjectFields of its caller instead of a value and a place: readDeviceListEntry has
// already looked for "notADevice" in it, and the rejectUnknown() below finishes the same round of
// takes.
DeviceDescription readDevice(ObjectFields& fields) {
  DeviceDescription device;
  if (const Json* v = fields.take("name")) device.name = readNullableString(*v, fields.at("name"));
  if (const Json* v = fields.take("address")) device.address = readNullableString(*v, fields.at("address"));
  if (const Json* v = fields.take("paired")) device.paired = readBool(*v, fields.at("paired"));
  if (const Json* v = fields.take("connected")) device.connected = readBool(*v, fields.at("connected"));
  // Held in 64 signed bits so that the largest 32-bit value, 4294967295, stays positive as a
  // bound. The range is that of the fields, wider than the 5 and 6 bits that a real Class of
  // Device gives to the two parts.
  constexpr std::int64_t kLargestClass = std::numeric_limits<std::uint32_t>::max();
  if (const Json* v = fields.take("classMajor")) {
    device.classMajor = static_cast<std::uint32_t>(readInteger(*v, fields.at("classMajor"), 0, kLargestClass));
  }
  if (const Json* v = fields.take("classMinor")) {
    device.classMinor = static_cast<std::uint32_t>(readInteger(*v, fields.at("classMinor"), 0, kLargestClass));
  }
  if (const Json* v = fields.take("sppRecord")) device.sppRecord = readNullableRecord(*v, fields.at("sppRecord"));
  if (const Json* v = fields.take("services")) device.services = readServices(*v, fields.at("services"));
  if (const Json* v = fields.take("sdpQuery")) device.sdpQuery = readSdpQuery(*v, fields.at("sdpQuery"));
  if (const Json* v = fields.take("connectStatus")) device.connectStatus = readStatus(*v, fields.at("connectStatus"));
  if (const Json* v = fields.take("rfcomm")) device.rfcomm = readRfcomm(*v, fields.at("rfcomm"));
  if (const Json* v = fields.take("printer")) device.printer = readPrinter(*v, fields.at("printer"));
  if (const Json* v = fields.take("costMs")) device.costs = readCosts(*v, fields.at("costMs"));
  fields.rejectUnknown();
  return device;
}

// A UUID as 4 hex digits (with or without "0x") or as the 36 characters of
// the 128-bit form, any case; kept as lower-case 128-bit text.
std::string readUuid(const Json& value, const Place& at) {
  constexpr std::string_view kWhat = "a UUID: 4 hex digits, optionally after \"0x\", or the 128-bit form";
  if (!value.is_string()) wrongValue(at, kWhat, value);
  std::string text = value.get<std::string>();
  // The prefix is dropped only from text of exactly six characters: "0x1101" becomes "1101", while
  // "0x110" keeps its prefix and fails the length check below.
  if (text.size() == 6 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
  // Plain ASCII ranges do not depend on the locale and are well defined for a negative char, which
  // std::isxdigit is not.
  const auto hexAt = [&](std::size_t i) {
    const char c = text[i];
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  bool good = text.size() == 4 || text.size() == 36;
  for (std::size_t i = 0; good && i < text.size(); ++i) {
    // The && binds tighter than the ?:, so the whole condition before the question mark picks the
    // test. In the long form the four positions after the 8-4-4-4 groups must hold a hyphen; every
    // other position, and all of the short form, must hold a hex digit.
    good = text.size() == 36 && (i == 8 || i == 13 || i == 18 || i == 23) ? text[i] == '-' : hexAt(i);
  }
  if (!good) wrongValue(at, kWhat, value);
  // A short UUID is put into the Bluetooth base UUID, so both spellings end as the same text. For
  // example "0x18F0" is cut to "18F0", becomes "000018F0-0000-1000-8000-00805f9b34fb" here and
  // gets its F lowered below.
  if (text.size() == 4) text = "0000" + text + "-0000-1000-8000-00805f9b34fb";
  // Runs after the expansion so that both forms are lowered; UUIDs can then be compared as plain
  // strings.
  for (char& c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Each name only sets a flag, so order does not matter, a repeated name changes nothing, and []
// leaves the flags at their defaults.
GattProperties readProperties(const Json& value, const Place& at) {
  constexpr std::string_view kWhat =
      "an array of \"write\", \"writeWithoutResponse\", \"notify\" and \"indicate\"";
  if (!value.is_array()) wrongValue(at, kWhat, value);
  GattProperties properties;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const Json& name = value[i];
    if (name == "write") {
      properties.write = true;
    } else if (name == "writeWithoutResponse") {
      properties.writeWithoutResponse = true;
    } else if (name == "notify") {
      properties.notify = true;
    } else if (name == "indicate") {
      properties.indicate = true;
    } else {
      wrongValue(at.element(i), kWhat, name);
    }
  }
  return properties;
}

GattCharacteristicDescription readCharacteristic(const Json& value, const Place& at) {
  ObjectFields fields(value, at);
  GattCharacteristicDescription characteristic;
  if (const Json* v = fields.take("uuid")) characteristic.uuid = readUuid(*v, fields.at("uuid"));
  if (const Json* v = fields.take("properties")) {
    characteristic.properties = readProperties(*v, fields.at("properties"));
  }
  fields.rejectUnknown();
  return characteristic;
}

GattServiceDescription readGattService(const Json& value, const Place& at) {
  ObjectFields fields(value, at);
  GattServiceDescription service;
  if (const Json* v = fields.take("uuid")) service.uuid = readUuid(*v, fields.at("uuid"));
  if (const Json* v = fields.take("characteristics")) {
    service.characteristics = readArray<GattCharacteristicDescription>(
        *v, fields.at("characteristics"), "an array of {\"uuid\", \"properties\"} objects", readCharacteristic);
  }
  fields.rejectUnknown();
  return service;
}

// For fields where null is an answer of its own: the caller stores nullopt over the default,
// whereas an absent field leaves the default in place. Compare "closeAtMs" in readPrinter, where
// null keeps the default.
std::optional<Duration> readNullableMs(const Json& value, const Place& at) {
  if (value.is_null()) return std::nullopt;
  return readMs(value, at, 0);
}

LeDeviceDescription readLeDevice(const Json& value, const Place& at) {
  ObjectFields fields(value, at);
  LeDeviceDescription device;
  if (const Json* v = fields.take("address")) {
    const std::optional<std::string> address = readNullableString(*v, fields.at("address"));
    // An LE address must be a well-formed string; null is refused here too, although
    // readNullableString lets it through. readDevice, by contrast, accepts null and does not check
    // the form.
    if (!address || !isWellFormedAddress(*address)) wrongValue(fields.at("address"), "a Bluetooth address", *v);
    device.address = *address;
  }
  if (const Json* v = fields.take("addressType")) {
    // A value that is not a string differs from both names and is refused here, so the
    // get<std::string>() below is sure to find a string.
    if (*v != "public" && *v != "random") wrongValue(fields.at("addressType"), "\"public\" or \"random\"", *v);
    device.addressType = v->get<std::string>();
  }
  if (const Json* v = fields.take("name")) device.name = readNullableString(*v, fields.at("name"));
  if (const Json* v = fields.take("rssi")) {
    // The bounds are those of a signed 8-bit number; null leaves the default.
    if (!v->is_null()) device.rssi = readInteger(*v, fields.at("rssi"), -128, 127);
  }
  if (const Json* v = fields.take("advertisedServices")) {
    device.advertisedServices =
        readArray<std::string>(*v, fields.at("advertisedServices"), "an array of UUIDs", readUuid);
  }
  if (const Json* v = fields.take("known")) device.known = readBool(*v, fields.at("known"));
  if (const Json* v = fields.take("advertiseAfterMs")) {
    device.advertiseAfter = readNullableMs(*v, fields.at("advertiseAfterMs"));
  }
  if (const Json* v = fields.take("connected")) device.connected = readBool(*v, fields.at("connected"));
  if (const Json* v = fields.take("connectAfterMs")) {
    device.connectAfter = readNullableMs(*v, fields.at("connectAfterMs"));
  }
  if (const Json* v = fields.take("connectStatus")) device.connectStatus = readStatus(*v, fields.at("connectStatus"));
  if (const Json* v = fields.take("gatt")) {
    device.services = readArray<GattServiceDescription>(
        *v, fields.at("gatt"), "an array of {\"uuid\", \"characteristics\"} objects", readGattService);
  }
  if (const Json* v = fields.take("attMtu")) {
    device.attMtu = static_cast<std::uint16_t>(readInteger(*v, fields.at("attMtu"), 0, 517));
  }
  if (const Json* v = fields.take("notifyAfterMs")) device.notifyAfter = readMs(*v, fields.at("notifyAfterMs"), 0);
  if (const Json* v = fields.take("writeResponseAfterMs")) {
    device.writeResponseAfter = readMs(*v, fields.at("writeResponseAfterMs"), 0);
  }
  if (const Json* v = fields.take("commandDropAfterBytes")) {
    if (!v->is_null()) {
      device.commandDropAfterBytes = static_cast<std::uint64_t>(
          readInteger(*v, fields.at("commandDropAfterBytes"), 0, std::numeric_limits<std::int64_t>::max()));
    }
  }
  if (const Json* v = fields.take("printer")) device.printer = readPrinter(*v, fields.at("printer"));
  fields.rejectUnknown();
  // The one field these readers insist on. The check comes after rejectUnknown(), so a misspelt
  // "adress" is reported as an unknown field and not as a missing address.
  if (device.address.empty()) throw WorldError(at.text() + ": an LE device needs its \"address\"");
  return device;
}

// An entry is either a device or the lone marker {"notADevice": true}. The marker is looked for
// first, since it decides how the rest of the object is read.
DeviceListEntry readDeviceListEntry(const Json& value, const Place& at) {
  ObjectFields fields(value, at);
  if (const Json* marker = fields.take("notADevice")) {
    // The type is tested before the value because get<bool>() on another type throws the library's
    // own exception, not a WorldError. false is refused as well: a real device just leaves the
    // field out.
    if (!marker->is_boolean() || !marker->get<bool>()) wrongValue(fields.at("notADevice"), "true", *marker);
    // Stands in for rejectUnknown(): {"notADevice": true, "name": "x"} has two members and gets
    // this clearer message, even though "name" is a valid device field.
    if (value.size() != 1) {
      throw WorldError(at.text() + ": {\"notADevice\": true} stands alone, without device fields");
    }
    return NotADevice{};
  }
  // Passes on the same ObjectFields, so the device's own rejectUnknown() covers the whole entry.
  return readDevice(fields);
}

// There is no return after the last line: the function relies on wrongValue() always throwing.
BluetoothState readBluetooth(const Json& value, const Place& at) {
  if (value == "on") return BluetoothState::On;
  if (value == "off") return BluetoothState::Off;
  if (value == "none") return BluetoothState::None;
  wrongValue(at, "\"on\", \"off\" or \"none\"", value);
}

WallClockStep readWallClockStep(const Json& value, const Place& at) {
  ObjectFields fields(value, at);
  WallClockStep step;
  if (const Json* v = fields.take("atMs")) step.at = readMs(*v, fields.at("atMs"), 0);
  // The negative bound lets the wall clock step backwards, by up to 1e12 ms, which is about 31.7
  // years; the time of the step itself cannot be negative.
  if (const Json* v = fields.take("byMs")) step.by = readMs(*v, fields.at("byMs"), -1e12);
  fields.rejectUnknown();
  return step;
}

// The names are matched exactly, case included, so "sigterm" or "TERM" is refused. Without a
// "name" the signal keeps the default of ScheduledSignal.
ScheduledSignal readScheduledSignal(const Json& value, const Place& at) {
  ObjectFields fields(value, at);
  ScheduledSignal signal;
  if (const Json* v = fields.take("atMs")) signal.at = readMs(*v, fields.at("atMs"), 0);
  if (const Json* v = fields.take("name")) {
    if (*v == "SIGTERM") {
      signal.signal = os::StopSignal::kTerminate;
    } else if (*v == "SIGINT") {
      signal.signal = os::StopSignal::kInterrupt;
    } else if (*v == "SIGHUP") {
      signal.signal = os::StopSignal::kHangUp;
    } else {
      wrongValue(fields.at("name"), "\"SIGTERM\", \"SIGINT\" or \"SIGHUP\"", *v);
    }
  }
  fields.rejectUnknown();
  return signal;
}

}  // namespace

WorldDescription parseWorld(std::string_view text) {
  // Text that is not JSON, repeats a key in an object or nests too deeply is refused here, before
  // any field is read, so the readers can count on each key occurring once.
  const Json document = parseWorldJson(text);
  const Place top;
  ObjectFields fields(document, top);
  WorldDescription world;
  if (const Json* v = fields.take("bluetooth")) world.bluetooth = readBluetooth(*v, fields.at("bluetooth"));
  if (const Json* v = fields.take("authorization")) {
    // The full 64-bit range is allowed, so any integer that fits is taken as it stands, whether or
    // not it is a known authorization value.
    world.authorization = readInteger(*v, fields.at("authorization"), std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::int64_t>::max());
  }
  if (const Json* v = fields.take("sppUuid")) world.sppUuid = readBool(*v, fields.at("sppUuid"));
  if (const Json* v = fields.take("pairedList")) world.pairedList = readBool(*v, fields.at("pairedList"));
  if (const Json* v = fields.take("wallClockSteps")) {
    world.wallClockSteps = readArray<WallClockStep>(*v, fields.at("wallClockSteps"),
                                                    "an array of {\"atMs\", \"byMs\"} objects", readWallClockStep);
  }
  if (const Json* v = fields.take("signals")) {
    world.signals = readArray<ScheduledSignal>(*v, fields.at("signals"), "an array of {\"atMs\", \"name\"} objects",
                                               readScheduledSignal);
  }
  if (const Json* v = fields.take("devices")) {
    world.devices = readArray<DeviceListEntry>(*v, fields.at("devices"), "an array of devices", readDeviceListEntry);
  }
  if (const Json* v = fields.take("le")) world.le = readBool(*v, fields.at("le"));
  if (const Json* v = fields.take("leDevices")) {
    world.leDevices =
        readArray<LeDeviceDescription>(*v, fields.at("leDevices"), "an array of LE devices", readLeDevice);
  }
  fields.rejectUnknown();
  return world;
}

namespace {

// The world in the file at path; where names the file in messages.
WorldDescription readWorldAt(const std::string& path, const std::string& where) {
  // Only builds the error; the caller throws it. Each use passes strerror(errno) right after the
  // call that failed, before another call can overwrite errno.
  const auto cannotRead = [&](const std::string& why) { return WorldError(where + ": cannot be read: " + why); };
  // Opened without blocking (a FIFO with no writer would otherwise hang the
  // open), and by its UTF-16 path on Windows.
  const os::UniqueFd file(os::openForReading(path));
  if (!file.valid()) throw cannotRead(std::strerror(errno));
  // The size of a regular file, in 64 bits on every system; a world is a
  // file: a FIFO, a device or a socket could block or never end.
  const std::optional<std::uint64_t> size = os::knownSize(file.get());
  // With no known size the file is refused in any case; the fstat() below only finds the best
  // wording, such as the system's own text for a directory.
  if (!size) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) throw cannotRead(std::strerror(errno));
    if (S_ISDIR(status.st_mode)) throw cannotRead(std::strerror(EISDIR));
    throw cannotRead("not a regular file");
  }
  // Refused before anything is read or held: a sparse file may claim any size.
  const auto tooLarge = [&] {
    return WorldError(where + ": larger than 64 MiB (" + std::to_string(kLargestWorldFile) +
                      " bytes), the most a world file may hold");
  };
  if (*size > kLargestWorldFile) throw tooLarge();
  std::string text;
  // The size is at most 67108864 by now, so the cast loses nothing, and a file that keeps its size
  // is read without regrowing the string.
  text.reserve(static_cast<std::size_t>(*size));
  std::uint8_t buffer[64 * 1024];
  // A regular file never makes a read wait, so the deadline is only a formality.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    // One read may bring fewer bytes than the buffer holds, so the loop goes on until kEnd and
    // does not trust the size found earlier.
    const os::ReadResult read = os::readSome(file.get(), buffer, sizeof buffer, deadline);
    if (read.kind == os::ReadResult::Kind::kEnd) break;
    if (read.kind != os::ReadResult::Kind::kData) throw cannotRead(std::strerror(errno));
    // A file that grows while it is read is held to the same bound.
    if (read.bytes > kLargestWorldFile - text.size()) throw tooLarge();
    // Appended only after the check, so text never grows past the limit and the unsigned
    // subtraction above cannot wrap. With 67108000 bytes held there is room for 864 more, and a
    // read of 1000 is refused.
    text.append(reinterpret_cast<const char*>(buffer), read.bytes);
  }
  // parseWorld knows nothing of the file, so its errors get the file's name here. The errors
  // thrown above carry it already and lie outside this try, which keeps the name from appearing
  // twice.
  try {
    return parseWorld(text);
  } catch (const WorldError& error) {
    throw WorldError(where + ": " + error.what());
  }
}

}  // namespace

WorldDescription readWorldFile(const std::string& path) {
  // Written as a JSON string, the path comes out quoted, with control characters escaped. The
  // replace handler matters because a path need not be valid UTF-8, and by default dump() would
  // throw on such bytes. It is built outside the try so that the handler below can still use it.
  const std::string where =
      "world file " + nlohmann::json(path).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  try {
    return readWorldAt(path, where);
  } catch (const std::bad_alloc&) {
    // A world within the size bound whose document does not fit the
    // process's memory: refused like any other, not an abort. The text and
    // the document are gone by the time the message is made.
    throw WorldError(where + ": too large to hold in memory");
  }
}

}  // namespace vexlo::sim
