#include "bluetooth/sim/world_loader.h"

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <limits>

#include "bluetooth/sim/json_fields.h"
#include "bluetooth/sim/world_error.h"

namespace vexlo::sim {
namespace {

RecordDescription readRecord(const Json& value, const std::string& path) {
  ObjectFields fields(value, path);
  RecordDescription record;
  if (const Json* v = fields.take("status")) record.status = readStatus(*v, fields.pathOf("status"));
  if (const Json* v = fields.take("channel")) {
    record.channel = static_cast<std::uint8_t>(readInteger(*v, fields.pathOf("channel"), 0, 255));
  }
  fields.rejectUnknown();
  return record;
}

std::optional<RecordDescription> readNullableRecord(const Json& value, const std::string& path) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) wrongValue(path, "a record object or null", value);
  return readRecord(value, path);
}

ServiceList readServices(const Json& value, const std::string& path) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_array()) wrongValue(path, "an array of records and \"notARecord\", or null", value);
  std::vector<ServiceListEntry> entries;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const Json& element = value[i];
    if (element == "notARecord") {
      entries.emplace_back(NotARecord{});
    } else if (element.is_object()) {
      entries.emplace_back(readRecord(element, elementPath(path, i)));
    } else {
      wrongValue(elementPath(path, i), "a record object or \"notARecord\"", element);
    }
  }
  return entries;
}

SdpQueryDescription readSdpQuery(const Json& value, const std::string& path) {
  ObjectFields fields(value, path);
  SdpQueryDescription query;
  if (const Json* v = fields.take("startStatus")) query.startStatus = readStatus(*v, fields.pathOf("startStatus"));
  if (const Json* v = fields.take("completeAfterMs")) {
    query.completeAfter = v->is_null() ? std::nullopt
                                       : std::optional<Duration>(readMs(*v, fields.pathOf("completeAfterMs"), 0));
  }
  if (const Json* v = fields.take("status")) query.status = readStatus(*v, fields.pathOf("status"));
  if (const Json* v = fields.take("sppRecord")) {
    query.replacesSppRecord = true;
    query.sppRecord = readNullableRecord(*v, fields.pathOf("sppRecord"));
  }
  if (const Json* v = fields.take("services")) {
    query.replacesServices = true;
    query.services = readServices(*v, fields.pathOf("services"));
  }
  fields.rejectUnknown();
  return query;
}

RfcommDescription readRfcomm(const Json& value, const std::string& path) {
  ObjectFields fields(value, path);
  RfcommDescription rfcomm;
  if (const Json* v = fields.take("openStatus")) rfcomm.openStatus = readStatus(*v, fields.pathOf("openStatus"));
  if (const Json* v = fields.take("returnsChannel")) rfcomm.returnsChannel = readBool(*v, fields.pathOf("returnsChannel"));
  if (const Json* v = fields.take("isOpen")) rfcomm.isOpen = readBool(*v, fields.pathOf("isOpen"));
  if (const Json* v = fields.take("mtu")) {
    rfcomm.mtu = static_cast<std::uint16_t>(readInteger(*v, fields.pathOf("mtu"), 0, 65535));
  }
  if (const Json* v = fields.take("listenChannels")) {
    if (!v->is_null()) rfcomm.listenChannels = readBytes(*v, fields.pathOf("listenChannels"));
  }
  if (const Json* v = fields.take("writeFailAtCall")) {
    if (!v->is_null()) {
      rfcomm.writeFailAtCall = static_cast<std::uint64_t>(
          readInteger(*v, fields.pathOf("writeFailAtCall"), 1, std::numeric_limits<std::int64_t>::max()));
    }
  }
  if (const Json* v = fields.take("writeFailStatus")) {
    rfcomm.writeFailStatus = readStatus(*v, fields.pathOf("writeFailStatus"));
  }
  fields.rejectUnknown();
  return rfcomm;
}

TimedSend readSend(const Json& value, const std::string& path) {
  ObjectFields fields(value, path);
  TimedSend send;
  if (const Json* v = fields.take("atMs")) send.at = readMs(*v, fields.pathOf("atMs"), 0);
  if (const Json* v = fields.take("bytes")) send.bytes = readBytes(*v, fields.pathOf("bytes"));
  fields.rejectUnknown();
  return send;
}

PrinterDescription readPrinter(const Json& value, const std::string& path) {
  ObjectFields fields(value, path);
  PrinterDescription printer;
  if (const Json* v = fields.take("statusReply")) printer.statusReply = readBytes(*v, fields.pathOf("statusReply"));
  if (const Json* v = fields.take("replyAfterMs")) printer.replyAfter = readMs(*v, fields.pathOf("replyAfterMs"), 0);
  if (const Json* v = fields.take("sends")) {
    const std::string sendsPath = fields.pathOf("sends");
    if (!v->is_array()) wrongValue(sendsPath, "an array of {\"atMs\", \"bytes\"} objects", *v);
    for (std::size_t i = 0; i < v->size(); ++i) printer.sends.push_back(readSend((*v)[i], elementPath(sendsPath, i)));
  }
  if (const Json* v = fields.take("closeAtMs")) {
    if (!v->is_null()) printer.closeAt = readMs(*v, fields.pathOf("closeAtMs"), 0);
  }
  if (const Json* v = fields.take("closeAfterBytes")) {
    if (!v->is_null()) {
      printer.closeAfterBytes = static_cast<std::uint64_t>(
          readInteger(*v, fields.pathOf("closeAfterBytes"), 0, std::numeric_limits<std::int64_t>::max()));
    }
  }
  if (const Json* v = fields.take("keepReceived")) printer.keepReceived = readBool(*v, fields.pathOf("keepReceived"));
  fields.rejectUnknown();
  return printer;
}

OperationCosts readCosts(const Json& value, const std::string& path) {
  ObjectFields fields(value, path);
  OperationCosts costs;
  for (const auto& [key, cost] : value.items()) {
    const std::optional<DeviceOperation> operation = operationNamed(key);
    if (!operation) {
      throw WorldError(path + ": \"" + key + "\" is not an operation of a device, its records or its channel");
    }
    costs.set(*operation, readMs(*fields.take(key), fields.pathOf(key), 0));
  }
  return costs;
}

DeviceDescription readDevice(ObjectFields& fields) {
  DeviceDescription device;
  if (const Json* v = fields.take("name")) device.name = readNullableString(*v, fields.pathOf("name"));
  if (const Json* v = fields.take("address")) device.address = readNullableString(*v, fields.pathOf("address"));
  if (const Json* v = fields.take("paired")) device.paired = readBool(*v, fields.pathOf("paired"));
  if (const Json* v = fields.take("connected")) device.connected = readBool(*v, fields.pathOf("connected"));
  constexpr std::int64_t kLargestClass = std::numeric_limits<std::uint32_t>::max();
  if (const Json* v = fields.take("classMajor")) {
    device.classMajor = static_cast<std::uint32_t>(readInteger(*v, fields.pathOf("classMajor"), 0, kLargestClass));
  }
  if (const Json* v = fields.take("classMinor")) {
    device.classMinor = static_cast<std::uint32_t>(readInteger(*v, fields.pathOf("classMinor"), 0, kLargestClass));
  }
  if (const Json* v = fields.take("sppRecord")) device.sppRecord = readNullableRecord(*v, fields.pathOf("sppRecord"));
  if (const Json* v = fields.take("services")) device.services = readServices(*v, fields.pathOf("services"));
  if (const Json* v = fields.take("sdpQuery")) device.sdpQuery = readSdpQuery(*v, fields.pathOf("sdpQuery"));
  if (const Json* v = fields.take("connectStatus")) device.connectStatus = readStatus(*v, fields.pathOf("connectStatus"));
  if (const Json* v = fields.take("rfcomm")) device.rfcomm = readRfcomm(*v, fields.pathOf("rfcomm"));
  if (const Json* v = fields.take("printer")) device.printer = readPrinter(*v, fields.pathOf("printer"));
  if (const Json* v = fields.take("costMs")) device.costs = readCosts(*v, fields.pathOf("costMs"));
  fields.rejectUnknown();
  return device;
}

DeviceListEntry readDeviceListEntry(const Json& value, const std::string& path) {
  ObjectFields fields(value, path);
  if (const Json* marker = fields.take("notADevice")) {
    if (*marker != true) wrongValue(fields.pathOf("notADevice"), "true", *marker);
    if (value.size() != 1) {
      throw WorldError(path + ": {\"notADevice\": true} stands alone, without device fields");
    }
    return NotADevice{};
  }
  return readDevice(fields);
}

WallClockStep readWallClockStep(const Json& value, const std::string& path) {
  ObjectFields fields(value, path);
  WallClockStep step;
  if (const Json* v = fields.take("atMs")) step.at = readMs(*v, fields.pathOf("atMs"), 0);
  if (const Json* v = fields.take("byMs")) step.by = readMs(*v, fields.pathOf("byMs"), -1e12);
  fields.rejectUnknown();
  return step;
}

template <typename Element, typename ReadElement>
std::vector<Element> readArray(const Json& value, const std::string& path, std::string_view what,
                               ReadElement readElement) {
  if (!value.is_array()) wrongValue(path, what, value);
  std::vector<Element> elements;
  elements.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) elements.push_back(readElement(value[i], elementPath(path, i)));
  return elements;
}

}  // namespace

WorldDescription parseWorld(std::string_view text) {
  Json document;
  try {
    document = Json::parse(text);
  } catch (const Json::parse_error& error) {
    // The library's message without its "[json.exception...] " prefix.
    std::string message = error.what();
    if (const std::size_t end = message.find("] "); end != std::string::npos) message.erase(0, end + 2);
    throw WorldError("not valid JSON: " + message);
  }
  ObjectFields fields(document, "");
  WorldDescription world;
  if (const Json* v = fields.take("authorization")) {
    world.authorization = readInteger(*v, "authorization", std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::int64_t>::max());
  }
  if (const Json* v = fields.take("sppUuid")) world.sppUuid = readBool(*v, "sppUuid");
  if (const Json* v = fields.take("pairedList")) world.pairedList = readBool(*v, "pairedList");
  if (const Json* v = fields.take("wallClockSteps")) {
    world.wallClockSteps = readArray<WallClockStep>(*v, "wallClockSteps", "an array of {\"atMs\", \"byMs\"} objects",
                                                    readWallClockStep);
  }
  if (const Json* v = fields.take("devices")) {
    world.devices = readArray<DeviceListEntry>(*v, "devices", "an array of devices", readDeviceListEntry);
  }
  fields.rejectUnknown();
  return world;
}

WorldDescription readWorldFile(const std::string& path) {
  const std::string where = "world file " + Json(path).dump(-1, ' ', false, Json::error_handler_t::replace);
  const auto cannotRead = [&] { return WorldError(where + ": cannot be read: " + std::strerror(errno)); };
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw cannotRead();
  std::string text;
  char buffer[64 * 1024];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  // A directory opens but does not read; that shows here, with its errno.
  const bool failed = std::ferror(file) != 0;
  const WorldError readError = cannotRead();
  std::fclose(file);
  if (failed) throw readError;
  try {
    return parseWorld(text);
  } catch (const WorldError& error) {
    throw WorldError(where + ": " + error.what());
  }
}

}  // namespace vexlo::sim
