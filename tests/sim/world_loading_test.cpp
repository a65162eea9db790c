// World files: what is refused, and with which message; what the defaults
// and the example worlds hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdint>
#include <fstream>
#include <random>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "bluetooth/sim/default_world.h"
#include "bluetooth/sim/json_fields.h"
#include "bluetooth/sim/world_loader.h"

namespace vexlo::sim {
namespace {

// A folder of this run's own: two test runs on one machine (two builds,
// two checkouts) must not write each other's files.
std::filesystem::path ownTempFolder(const std::string& name) {
  // The random number only makes a name. Nothing is created here, so each caller makes the folder
  // before writing into it and removes it at its end.
  return std::filesystem::temp_directory_path() / (name + "-" + std::to_string(std::random_device{}()));
}

// Gives the text of the WorldError that parseWorld throws, or "(accepted)" when it throws none, so
// a world wrongly let through shows up as a mismatch. Only WorldError is caught; an exception of
// another type leaves the helper and fails the test that called it.
std::string refusal(const std::string& world) {
  try {
    parseWorld(world);
  } catch (const WorldError& error) {
    return error.what();
  }
  return "(accepted)";
}

TEST(WorldLoading, RefusesMalformedWorldsNamingPlaceAndProblem) {
  struct Case {
    const char* world;
    const char* message;
  };
  // Many rows sit just past a bound: 9223372036854775808 is one more than a signed 64-bit integer
  // holds, 65536 one more than 16 bits, 4294967296 one more than 32 bits, 256 one more than a
  // byte. In the first row the text is 13 characters long, so the error at column 14 is where the
  // text ends too early. Indices in the expected paths count from 0.
  const Case cases[] = {
      {R"({"devices": [)", "not valid JSON: parse error at line 1, column 14"},
      {R"({"authorization": 3,})", "not valid JSON"},
      {R"([])", "top level: expected an object, got []"},
      {R"({"authorisation": 3})", "top level: unknown field \"authorisation\""},
      {R"({"authorization": 1.5})", "authorization: expected an integer"},
      {R"({"authorization": 9223372036854775808})", "authorization: expected an integer"},
      {R"({"sppUuid": 1})", "sppUuid: expected true or false, got 1"},
      {R"({"devices": {}})", "devices: expected an array of devices, got {}"},
      {R"({"devices": [{"name": 5}]})", "devices[0].name: expected a string or null, got 5"},
      {R"({"devices": [{}, {"rfcomm": {"mtu": 65536}}]})",
       "devices[1].rfcomm.mtu: expected an integer from 0 to 65535, got 65536"},
      {R"({"devices": [{"rfcomm": {"writeFailAt": 2}}]})", "devices[0].rfcomm: unknown field \"writeFailAt\""},
      {R"({"devices": [{"connectStatus": "0xe00002bc"}]})", "devices[0].connectStatus: expected a status"},
      {R"({"devices": [{"connectStatus": 4294967296}]})", "devices[0].connectStatus: expected an integer"},
      {R"({"devices": [{"sppRecord": {"channel": 256}}]})",
       "devices[0].sppRecord.channel: expected an integer from 0 to 255"},
      {R"({"devices": [{"services": [{"channel": 1}, "record"]}]})",
       "devices[0].services[1]: expected a record object or \"notARecord\", got \"record\""},
      {R"({"devices": [{"notADevice": false}]})", "devices[0].notADevice: expected true, got false"},
      {R"({"devices": [{"notADevice": true, "name": "x"}]})", "devices[0]: {\"notADevice\": true} stands alone"},
      {R"({"devices": [{"sdpQuery": {"completeAfterMs": -1}}]})",
       "devices[0].sdpQuery.completeAfterMs: expected a number"},
      {R"({"devices": [{"printer": {"statusReply": [18, 300]}}]})",
       "devices[0].printer.statusReply[1]: expected an integer"},
      {R"({"devices": [{"printer": {"sends": [{"at": 0}]}}]})", "devices[0].printer.sends[0]: unknown field \"at\""},
      {R"({"devices": [{"costMs": {"openconnection": 5}}]})",
       "devices[0].costMs: \"openconnection\" is not an operation"},
      {R"({"devices": [{"costMs": {"writeSync": -1}}]})", "devices[0].costMs.writeSync: expected a number"},
      {R"({"wallClockSteps": [{"atMs": 1, "byMs": "back"}]})", "wallClockSteps[0].byMs: expected a number"},
      {R"({"devices": [{"name": "a", "name": "b"}]})", "devices[0]: field \"name\" appears twice"},
      {R"({"pairedList": true, "sppUuid": true, "pairedList": false})", "top level: field \"pairedList\" appears twice"},
      {R"({"devices": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
       "not valid JSON: nested deeper than 64 levels"},
  };
  for (const Case& c : cases) {
    const std::string message = refusal(c.world);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test: 0
    // when the message begins with the expected text, npos otherwise. That is why rows may leave
    // out the tail of a message, such as the library's own wording or the value that was got.
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.world << "\n  gave: " << message;
  }
}

TEST(WorldLoading, ANulByteIsRefusedWhereverItIs) {
  using namespace std::string_literals;
  // The s suffix makes a std::string of the literal's full length; as a plain C string the text
  // would end at the NUL, which would never reach the parser. The object before it takes 15
  // characters, so the NUL is at column 16.
  EXPECT_EQ(refusal("{\"devices\": []}\0{}"s), "not valid JSON: a NUL byte at line 1, column 16");
  EXPECT_EQ(refusal("{\"devices\":\n [\0]}"s), "not valid JSON: a NUL byte at line 2, column 3");
}

TEST(WorldLoading, AFileThatCannotBeUsedIsNamedInTheMessage) {
  const std::filesystem::path folder = ownTempFolder("vexlo-sim-world-loading");
  std::filesystem::create_directories(folder);
  const std::string bad = (folder / "typo.json").string();
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is read below.
  std::ofstream(bad) << R"({"devices": [{"adress": "00-11-22-33-44-55"}]})";
  const std::string missing = (folder / "missing.json").string();

  struct Case {
    std::string path;
    std::string message;
  };
  // Whole messages are compared here, not prefixes. The last row passes the folder itself as the
  // path, and the two reasons after "cannot be read" are the system's texts for those errors.
  const Case cases[] = {
      {bad, "world file \"" + bad + "\": devices[0]: unknown field \"adress\""},
      {missing, "world file \"" + missing + "\": cannot be read: No such file or directory"},
      {folder.string(), "world file \"" + folder.string() + "\": cannot be read: Is a directory"},
  };
  for (const Case& c : cases) {
    try {
      readWorldFile(c.path);
      // A non-fatal failure: the loop goes on to the remaining paths and the folder is still
      // removed.
      ADD_FAILURE() << c.path << " was accepted";
    } catch (const WorldError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  std::filesystem::remove_all(folder);
}

TEST(WorldLoading, BluetoothIsOnOffOrMissing) {
  struct Case {
    const char* world;
    BluetoothState state;
  };
  const Case cases[] = {
      {"{}", BluetoothState::On},
      {R"({"bluetooth": "on"})", BluetoothState::On},
      {R"({"bluetooth": "off"})", BluetoothState::Off},
      {R"({"bluetooth": "none"})", BluetoothState::None},
  };
  for (const Case& c : cases) EXPECT_EQ(parseWorld(c.world).bluetooth, c.state) << c.world;
  // Each value is JSON text pasted in as it stands, and the refusal must give it back in the same
  // spelling. The list covers wrong case, an empty string, a cut-off word and values that are not
  // strings; null is refused too, although leaving the field out means on.
  for (const char* value : {R"("On")", R"("")", R"("of")", "true", "0", "null", R"(["on"])"}) {
    EXPECT_EQ(refusal(std::string(R"({"bluetooth": )") + value + "}"),
              std::string(R"(bluetooth: expected "on", "off" or "none", got )") + value);
  }
}

// Up to 64 MiB a world file is read; one byte more and it is refused before
// any of it is read, however large it claims to be.
TEST(WorldLoading, AWorldFileAbove64MiBIsRefusedUnread) {
  constexpr std::uintmax_t kLargest = std::uintmax_t{64} << 20;
  const std::filesystem::path folder = ownTempFolder("vexlo-sim-world-size");
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "world.json").string();
  const std::string tooLarge =
      "world file \"" + path + "\": larger than 64 MiB (67108864 bytes), the most a world file may hold";
  {
    // A world padded with spaces to the bound exactly.
    std::ofstream out(path, std::ios::binary);
    out << R"({"bluetooth": "off"})";
    // The object written above is 20 bytes long, so 20 + (67108864 - 20) gives the bound exactly.
    // Whitespace after the value is valid JSON, so the padding leaves the world unchanged.
    out << std::string(kLargest - 20, ' ');
  }
  // The stream went out of scope with the block above, so every byte is in the file by now. A
  // wrong size ends the test, since the checks below would no longer be testing the bound.
  ASSERT_EQ(std::filesystem::file_size(path), kLargest);
  EXPECT_EQ(readWorldFile(path).bluetooth, BluetoothState::Off);
  // One byte past the bound, then 100 GB, a size that could not reasonably be read into memory.
  const std::uintmax_t larger[] = {kLargest + 1, std::uintmax_t{100} * 1000 * 1000 * 1000};
  for (const std::uintmax_t size : larger) {
    // Sparse past the bound: the file's end is NUL bytes nobody wrote, which
    // would be refused as such were they read.
    std::filesystem::resize_file(path, size);
    try {
      readWorldFile(path);
      ADD_FAILURE() << size << " bytes were accepted";
    } catch (const WorldError& error) {
      EXPECT_EQ(std::string(error.what()), tooLarge) << size;
    }
  }
  std::filesystem::remove_all(folder);
}

TEST(WorldLoading, AnEmptyDeviceHasTheDocumentedDefaults) {
  const WorldDescription world = parseWorld(R"({"devices": [{}]})");
  EXPECT_EQ(world.authorization, 3);
  EXPECT_TRUE(world.sppUuid);
  EXPECT_TRUE(world.pairedList);
  // Fatal on failure, because the next line indexes the first device.
  ASSERT_EQ(world.devices.size(), 1u);
  // An entry of the list is a variant; std::get throws if it holds something other than a device
  // description, which also fails the test.
  const auto& device = std::get<DeviceDescription>(world.devices[0]);
  // This checks that no value is present, which is different from a name that is present but
  // empty.
  EXPECT_FALSE(device.name);
  EXPECT_FALSE(device.address);
  EXPECT_TRUE(device.paired);
  EXPECT_FALSE(device.connected);
  EXPECT_FALSE(device.sppRecord);
  EXPECT_FALSE(device.services);
  EXPECT_EQ(device.sdpQuery.completeAfter, std::chrono::milliseconds(100));
  EXPECT_EQ(device.rfcomm.mtu, 990);
  EXPECT_TRUE(device.rfcomm.returnsChannel);
  EXPECT_TRUE(device.rfcomm.isOpen);
  EXPECT_FALSE(device.rfcomm.listenChannels);
  EXPECT_FALSE(device.rfcomm.writeFailAtCall);
  // The literal has its top bit set and is unsigned, while IOReturn is signed, so the cast is
  // needed for both sides to have one type. The value is -536870212 as a signed number.
  EXPECT_EQ(device.rfcomm.writeFailStatus, static_cast<IOReturn>(0xe00002bcu));
  EXPECT_TRUE(device.printer.statusReply.empty());
  EXPECT_TRUE(device.printer.keepReceived);
  // An operation that the world gives no cost for reads as zero.
  EXPECT_EQ(device.costs.of(DeviceOperation::writeSync), Duration{0});
}

TEST(WorldLoading, StatusesReadInEitherSpelling) {
  const WorldDescription world =
      parseWorld(R"({"devices": [{"connectStatus": 3758097088, "rfcomm": {"openStatus": -536870212}}]})");
  const auto& device = std::get<DeviceDescription>(world.devices[0]);
  // 3758097088 is 0xe00002c0 written as an unsigned number. The other status is written as a
  // signed one: -536870212 + 4294967296 = 3758097084, which is 0xe00002bc.
  EXPECT_EQ(device.connectStatus, static_cast<IOReturn>(0xe00002c0u));
  EXPECT_EQ(device.rfcomm.openStatus, static_cast<IOReturn>(0xe00002bcu));
}

// Returns the file's bytes unchanged. A file that cannot be opened gives an empty string, which
// the JSON parser below refuses by throwing.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(WorldLoading, TheExampleWorldsLoadAndTheDefaultOneIsTheEmbeddedWorld) {
  std::size_t examples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VEXLO_EXAMPLE_WORLDS)) {
    if (entry.path().extension() != ".json") continue;
    ++examples;
    // Non-fatal, so one run reports every example that does not load, each by its path.
    EXPECT_NO_THROW(readWorldFile(entry.path().string())) << entry.path();
  }
  // Without this, a folder holding no .json file would pass, as the loop would check nothing.
  EXPECT_GT(examples, 0u);
  const auto example = nlohmann::json::parse(fileText(std::filesystem::path(VEXLO_EXAMPLE_WORLDS) / "default.json"));
  // Parsed values are compared rather than text, so the two may differ in whitespace and in the
  // order of keys, but not in any field or value.
  EXPECT_EQ(example, nlohmann::json::parse(kDefaultWorldJson));
}

}  // namespace
}  // namespace vexlo::sim
