// The backend's fixed mappings: errno to status, Class of Device to its two
// parts, address text to bytes, facts to the authorisation value and to
// Bluetooth's availability, and rfkill's switches as sysfs shows them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bluetooth/bluez/authorization_probe.h"
#include "printing/status_hex.h"
#include "bluetooth/bluez/authorization_rule.h"
#include "bluetooth/bluez/availability_rule.h"
#include "bluetooth/address/device_address.h"
#include "bluetooth/bluez/kernel_socket_abi.h"
#include "bluetooth/bluez/errno_status.h"
#include "bluetooth/permission.h"
#include "bluetooth/sockets/device_class.h"

namespace vexlo::bluez {
namespace {

// The status is compared as the text `hex` gives, so a wrong digit count or letter case fails here
// as well as a wrong number. The last four rows fix the fallback: -1 and 100000 show that an int
// outside the errno range still gets a status, and EAGAIN keeps the general error even though
// EBUSY and EALREADY share a status of their own. A mapping added for another errno goes unnoticed
// until it gets a row here.
TEST(ErrnoStatus, EveryRowOfTheTable) {
  struct Case {
    int error;
    const char* status;  // as the tool's details show it
  };
  const Case cases[] = {
      {0, "0x00000000"},
      {ETIMEDOUT, "0xe00002d6"},
      {EHOSTDOWN, "0xe00002c0"},
      {EHOSTUNREACH, "0xe00002c0"},
      {ENODEV, "0xe00002c0"},
      {EADDRNOTAVAIL, "0xe00002c0"},
      {ENETDOWN, "0xe00002d7"},
      {ENETUNREACH, "0xe00002d7"},
      {ECONNREFUSED, "0xe00002f0"},
      {EBUSY, "0xe00002d5"},
      {EALREADY, "0xe00002d5"},
      {EADDRINUSE, "0xe00002d5"},
      {EIO, "0xe00002ca"},
      {ENOTCONN, "0xe00002cd"},
      {EPIPE, "0xe00002cd"},
      {ECONNRESET, "0xe00002cd"},
      {ECONNABORTED, "0xe00002cd"},
      {ESHUTDOWN, "0xe00002cd"},
      {EBADF, "0xe00002cd"},
      {EACCES, "0xe00002c1"},
      {EPERM, "0xe00002c1"},
      {EAFNOSUPPORT, "0xe00002c7"},
      {EPROTONOSUPPORT, "0xe00002c7"},
      {ESOCKTNOSUPPORT, "0xe00002c7"},
      {EOPNOTSUPP, "0xe00002c7"},
      {ENOMEM, "0xe00002bd"},
      {ENOBUFS, "0xe00002bd"},
      {EMFILE, "0xe00002be"},
      {ENFILE, "0xe00002be"},
      {EINVAL, "0xe00002c2"},
      // Anything the table does not name is the general error.
      {ENOSPC, "0xe00002bc"},
      {EAGAIN, "0xe00002bc"},
      {-1, "0xe00002bc"},
      {100000, "0xe00002bc"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(statusForErrno(c.error)), c.status) << "errno " << c.error;
}

// The rows place the major class in bits 8 to 12 and the minor class in bits 2 to 7. For 0x5A020C,
// 0x5A02 & 0x1f gives major 2, and 0x0C >> 2 gives minor 3. The service bits above bit 12 must be
// masked off: without that, 0x040680 would give a major of 0x406 instead of 6. The row with all
// bits set shows the largest value of each part, 0x1f and 0x3f.
TEST(DeviceClass, MajorAndMinorBits) {
  struct Case {
    std::uint32_t deviceClass;
    std::uint32_t major;
    std::uint32_t minor;
  };
  const Case cases[] = {
      {0x040680, 6, 0x20},  // Imaging, Printer, with the Rendering service bit
      {0x000680, 6, 0x20},
      {0x0006C0, 6, 0x30},  // Printer and Scanner
      {0x000640, 6, 0x10},  // Scanner only
      {0x5A020C, 2, 0x03},  // a smartphone
      {0x000000, 0, 0x00},
      {0x000003, 0, 0x00},  // the format bits do not reach the minor class
      {0xFFFFFFFF, 0x1f, 0x3f},
  };
  for (const Case& c : cases) {
    const sockets::DeviceClassParts parts = sockets::splitDeviceClass(c.deviceClass);
    EXPECT_EQ(parts.major, c.major) << std::hex << c.deviceClass;
    EXPECT_EQ(parts.minor, c.minor) << std::hex << c.deviceClass;
  }
}

// Either separator is accepted between pairs, even mixed, and so is either letter case. Length
// alone cannot decide: the texts ending in "+3" and in a lone "C" after a doubled colon have the
// same 17 characters as a good address. The "+3" also rules out number parsing that accepts a
// sign, as strtol does.
TEST(DeviceAddress, OnlySixHexPairs) {
  // Bytes stand in the order they are written, first pair first. Each accepted text below spells
  // this one address, so a single expected value serves them all.
  const address::DeviceAddress printer{{0x66, 0x22, 0x7d, 0xa1, 0xb2, 0xc3}};
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"66:22:7D:A1:B2:C3", true},  {"66-22-7d-a1-b2-c3", true},   {"66:22-7d:A1-b2:C3", true},
      {"66:22:7D:A1:B2", false},    {"66:22:7D:A1:B2:C3:", false}, {"66:22:7D:A1:B2:C34", false},
      {"66:22:7D:A1:B2:G3", false}, {"66.22.7D.A1.B2.C3", false},  {"66 22 7D A1 B2 C3", false},
      {"6622:7DA1:B2C3:", false},   {"", false},                   {"/org/bluez/hci0/x", false},
      {"66:22:7D:A1:B2:+3", false}, {"66::22:7D:A1:B2:C", false},
  };
  for (const Case& c : cases) {
    const std::optional<address::DeviceAddress> address = address::parseDeviceAddress(c.text);
    EXPECT_EQ(address.has_value(), c.accepted) << c.text;
    // A rejected text leaves the optional empty, so only accepted ones may be dereferenced.
    if (address) {
      EXPECT_EQ(*address, printer) << c.text;
    }
  }
  EXPECT_EQ(address::dashedLowerText(printer), "66-22-7d-a1-b2-c3");
  EXPECT_EQ(address::colonUpperText(printer), "66:22:7D:A1:B2:C3");
  // The kernel form holds the same six bytes in reverse, last pair first: 66:22:7D:A1:B2:C3 starts
  // with 0xc3. The reversal belongs to this conversion alone, as both text forms above keep the
  // written order.
  const bluez::KernelAddress kernel = bluez::kernelAddress(printer);
  EXPECT_EQ(kernel.bytes, (std::array<std::uint8_t, 6>{0xc3, 0xb2, 0xa1, 0x7d, 0x22, 0x66}));
}

// Rows with two competing facts fix the order of the checks. A missing bus or a denial by the bus
// is decided before a hard block, and so are refused sockets; a hard block comes before the
// adapter count, so one adapter with a hard block is "restricted", not "allowed". An adapter in
// turn outweighs missing kernel support, which matters only when the count is 0 and then turns
// "notDetermined" into "unknown".
TEST(AuthorizationRule, FirstMatchingCheckDecides) {
  using S = SocketAccess;
  using B = BusAnswer;
  struct Case {
    const char* name;
    // Filled by position: the bus's answer, whether bluetoothd can be started, the number of
    // adapters, whether a radio is hard-blocked, and the socket result. The second and fourth are
    // both bool, so swapping them in the struct would still compile and change what the rows mean.
    AuthorizationFacts facts;
    const char* expected;
  };
  const Case cases[] = {
      {"bluetoothd with an adapter", {B::Objects, false, 1, false, S::Available}, "allowed"},
      {"an adapter proves the kernel side", {B::Objects, false, 1, false, S::NoKernelSupport}, "allowed"},
      {"socket errors other than a refusal do not count", {B::Objects, false, 2, false, S::Failed}, "allowed"},
      {"no system bus", {B::NoBus, false, 0, false, S::Available}, "unknown"},
      {"no bus wins over a hard block", {B::NoBus, false, 0, true, S::Available}, "unknown"},
      {"a bus error", {B::Failed, false, 0, false, S::Available}, "unknown"},
      {"the bus denies org.bluez", {B::AccessDenied, false, 0, false, S::Available}, "denied"},
      {"denied wins over a hard block", {B::AccessDenied, false, 0, true, S::NoKernelSupport}, "denied"},
      {"sockets refused", {B::Objects, false, 1, false, S::Refused}, "denied"},
      {"sockets refused wins over a hard block", {B::Objects, false, 1, true, S::Refused}, "denied"},
      {"hard-blocked radio", {B::Objects, false, 1, true, S::Available}, "restricted"},
      {"hard-blocked radio, bluetoothd not running", {B::NoService, true, 0, true, S::Available}, "restricted"},
      {"bluetoothd can be started", {B::NoService, true, 0, false, S::Available}, "notDetermined"},
      {"bluetoothd can be started, no Bluetooth kernel", {B::NoService, true, 0, false, S::NoKernelSupport},
       "unknown"},
      {"no bluetoothd at all", {B::NoService, false, 0, false, S::Available}, "unknown"},
      {"no adapter yet", {B::Objects, false, 0, false, S::Available}, "notDetermined"},
      {"no adapter, no Bluetooth kernel", {B::Objects, false, 0, false, S::NoKernelSupport}, "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(permissionName(decideAuthorization(c.facts)), c.expected) << c.name;
}

// A missing bluetoothd is reported first, then a block, then powered-off adapters: with one
// adapter off and its switch blocked, the cause is the block. A block also counts when there is no
// bus to ask. One adapter still on is enough to be available, unless the last fact says the
// printer's own adapter is off: counts of 2 and 1 give no error without it and `poweredOff` with
// it.
TEST(AvailabilityRule, FirstMatchingCheckDecides) {
  using B = BusAnswer;
  struct Case {
    const char* name;
    AvailabilityFacts facts;
    std::optional<BluetoothUnavailable> expected;
  };
  const RfkillSwitches none{};
  // The three numbers are all switches, the hard-blocked ones and those blocked in either way. A
  // hard-blocked switch therefore counts in both of the last two, giving {1, 1, 1}, while a soft
  // block alone gives {1, 0, 1}.
  const RfkillSwitches open{1, 0, 0};
  const RfkillSwitches soft{1, 0, 1};
  const RfkillSwitches hard{1, 1, 1};
  const RfkillSwitches oneOfTwo{2, 0, 1};
  // This cause is the D-Bus error name handed in with the facts, passed on unchanged; the causes
  // below are fixed texts that the rule supplies itself.
  const BluetoothUnavailable noService{"GetManagedObjects", kStatusNoDevice, "org.freedesktop.DBus.Error.ServiceUnknown"};
  const BluetoothUnavailable noAdapter{"GetManagedObjects", kStatusNoDevice, "no org.bluez.Adapter1"};
  const BluetoothUnavailable poweredOff{"Adapter1.Powered", kStatusOffline, "false"};
  const BluetoothUnavailable softBlock{"rfkill", kStatusOffline, "rfkill soft block"};
  const BluetoothUnavailable hardBlock{"rfkill", kStatusOffline, "rfkill hard block"};
  const Case cases[] = {
      {"an adapter that is on", {B::Objects, "", 1, 0, open}, std::nullopt},
      {"one of two adapters on", {B::Objects, "", 2, 1, none}, std::nullopt},
      {"no bluetoothd on the bus", {B::NoService, "org.freedesktop.DBus.Error.ServiceUnknown", 0, 0, none}, noService},
      {"no bluetoothd wins over a block", {B::NoService, "org.freedesktop.DBus.Error.ServiceUnknown", 0, 0, hard},
       noService},
      {"no adapter", {B::Objects, "", 0, 0, none}, noAdapter},
      {"the only adapter powered off", {B::Objects, "", 1, 1, none}, poweredOff},
      {"both adapters powered off", {B::Objects, "", 2, 2, open}, poweredOff},
      {"a soft block", {B::Objects, "", 1, 1, soft}, softBlock},
      {"a hard block", {B::Objects, "", 1, 1, hard}, hardBlock},
      {"a block with no bus to ask", {B::NoBus, "", 0, 0, soft}, softBlock},
      {"one of two switches blocked", {B::Objects, "", 2, 1, oneOfTwo}, std::nullopt},
      // A bus that cannot be asked tells nothing: the print goes on.
      {"no system bus", {B::NoBus, "", 0, 0, none}, std::nullopt},
      {"a bus error", {B::Failed, "org.freedesktop.DBus.Error.Failed", 0, 0, none}, std::nullopt},
      {"the printer's adapter off, another on", {B::Objects, "", 2, 1, none, true}, poweredOff},
      {"no bluetoothd wins over the printer's adapter",
       {B::NoService, "org.freedesktop.DBus.Error.ServiceUnknown", 0, 0, none, true}, noService},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<BluetoothUnavailable> got = decideAvailability(c.facts);
    // This must be an ASSERT: it ends the test on a mismatch, so past the next line both optionals
    // are known to hold a value and can be dereferenced.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->operation, c.expected->operation);
    EXPECT_EQ(got->status, c.expected->status);
    EXPECT_EQ(got->cause, c.expected->cause);
  }
}

// A folder laid out as /sys/class/rfkill is: one folder per switch, with
// its type and its two blocks as one-line files.
class RfkillFolder {
 public:
  RfkillFolder() {
    std::string folder = (std::filesystem::temp_directory_path() / "vexlo-rfkill-XXXXXX").string();
    // mkdtemp replaces the six X in place, which is why it gets the string's own writable buffer.
    // Each object thus has a folder of its own, and tests running side by side do not meet.
    // `folder_` is set only after success; if the constructor throws, the destructor does not run
    // and there is nothing to remove.
    if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp");
    folder_ = folder;
  }
  ~RfkillFolder() { std::filesystem::remove_all(folder_); }
  // The destructor deletes the folder, so a copy would remove it while the other object still used
  // it.
  RfkillFolder(const RfkillFolder&) = delete;
  RfkillFolder& operator=(const RfkillFolder&) = delete;

  // Each name may be used once per folder: a second call with the same name would overwrite the
  // first switch's files instead of adding a switch.
  void add(const std::string& name, const char* type, int soft, int hard) {
    const std::filesystem::path device = folder_ / name;
    std::filesystem::create_directory(device);
    // Each stream is a temporary that closes at the end of its statement, so the text is written
    // out before anyone reads the folder.
    std::ofstream(device / "type") << type << "\n";
    std::ofstream(device / "soft") << soft << "\n";
    std::ofstream(device / "hard") << hard << "\n";
  }
  std::string path() const { return folder_.string(); }

 private:
  std::filesystem::path folder_;
};

// Only switches of type "bluetooth" count: a blocked "wlan" beside an open one still gives {1, 0,
// 0}. A switch with both blocks set counts as one blocked switch, not two.
TEST(Rfkill, BluetoothSwitchesAndTheirBlocks) {
  struct Switch {
    const char* type;
    int soft, hard;
  };
  struct Case {
    const char* name;
    std::vector<Switch> switches;
    RfkillSwitches expected;
    bool hardBlocked;
  };
  const Case cases[] = {
      {"none", {}, {0, 0, 0}, false},
      {"one open", {{"bluetooth", 0, 0}}, {1, 0, 0}, false},
      {"soft-blocked", {{"bluetooth", 1, 0}}, {1, 0, 1}, false},
      {"hard-blocked", {{"bluetooth", 0, 1}}, {1, 1, 1}, true},
      {"both", {{"bluetooth", 1, 1}}, {1, 1, 1}, true},
      {"only another radio blocked", {{"wlan", 1, 1}, {"bluetooth", 0, 0}}, {1, 0, 0}, false},
      {"one of two blocked", {{"bluetooth", 0, 0}, {"bluetooth", 1, 0}}, {2, 0, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row, so that no switch from the row before is counted.
    RfkillFolder folder;
    int number = 0;
    for (const Switch& s : c.switches) folder.add("rfkill" + std::to_string(number++), s.type, s.soft, s.hard);
    const RfkillSwitches got = bluetoothSwitches(folder.path());
    EXPECT_EQ(got.count, c.expected.count);
    EXPECT_EQ(got.hardBlocked, c.expected.hardBlocked);
    EXPECT_EQ(got.blocked, c.expected.blocked);
    // What the authorisation takes as restricted.
    EXPECT_EQ(bluetoothHardBlocked(folder.path()), c.hardBlocked);
  }
  // A folder that does not exist reads as no switches rather than as an error.
  EXPECT_EQ(bluetoothSwitches("/nonexistent/rfkill").count, 0u);
}

}  // namespace
}  // namespace vexlo::bluez
