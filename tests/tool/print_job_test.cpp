// The print job on an in-process platform: its teardown (which closes
// happen, in which order, for a link the run opened or found up, a channel
// opened or not, a failure or an exception at each phase), and what a
// failure reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "output/json_writer.h"
#include "printing/print_command.h"
#include "printing/print_job.h"

namespace vexlo {
namespace {

using Closes = std::vector<std::string>;

// One run of the job: how the link is found, where the run goes wrong, and what must follow in its
// result and its closes.
struct TeardownCase {
  const char* what;
  bool linkWasUp;
  // Where the run goes wrong: "" for nowhere, "connect", "channel",
  // "channelNotOpen", "write", or the name of an operation that throws.
  const char* fault;
  const char* error;  // the result's "error", "" for success, "throw"
  // The complete list in call order, compared as a whole, so an extra, missing or swapped close
  // fails the case.
  Closes closes;
};

// Two rules decide the closes column. closeConnection is due only if the link was down before the
// run and the connection then succeeded; closeChannel is due only if a channel really opened.
// Hence a failed write closes both on a link the run opened, but only the channel on a link that
// was already up.
const TeardownCase kCases[] = {
    {"success on a link the run opened", false, "", "", {"closeChannel", "closeConnection"}},
    {"success on a link that was up", true, "", "", {"closeChannel"}},
    {"the connection fails", false, "connect", "BT_CONNECT_FAIL", {}},
    {"the connection fails on a link that was up", true, "connect", "BT_CONNECT_FAIL", {}},
    {"the channel fails", false, "channel", "BT_CHANNEL_FAIL", {"closeConnection"}},
    {"the channel fails on a link that was up", true, "channel", "BT_CHANNEL_FAIL", {}},
    {"a channel that is not open is not closed", false, "channelNotOpen", "BT_CHANNEL_FAIL", {"closeConnection"}},
    {"a write fails", false, "write", "BT_WRITE_FAIL", {"closeChannel", "closeConnection"}},
    {"a write fails on a link that was up", true, "write", "BT_WRITE_FAIL", {"closeChannel"}},
    {"an exception while opening the channel", false, "openRFCOMMChannelSync", "throw", {"closeConnection"}},
    {"an exception while writing", false, "writeSync", "throw", {"closeChannel", "closeConnection"}},
    {"an exception while writing on a link that was up", true, "writeSync", "throw", {"closeChannel"}},
    {"an exception during the status wait", false, "runLoopSlice", "throw", {"closeChannel", "closeConnection"}},
};

// Scans the members for the key "error". A value of another type makes std::get throw
// std::bad_variant_access, which is no std::runtime_error, so it can't pass for an expected
// "throw".
std::string errorOf(const Result& result) {
  for (const auto& [key, value] : result.members()) {
    if (key == "error") return std::get<std::string>(value);
  }
  return "";
}

// A job of ten bytes on channel 1 with the least status wait.
PrintJob jobOn(fake::FakePlatform& platform, const std::string& permission = "allowed") {
  // The size shows up in the expected texts: it is the 10 in "at 4/10" and in "bytes":10.
  std::optional<PrintData> data = PrintData::allocate(10);
  if (!data) throw std::runtime_error("no memory for the print data");
  // runStart is taken from the platform's own clock rather than the real one, which is what lets
  // the exact lines below state fixed times.
  return PrintJob{.platform = platform,
                  .device = platform.device,
                  .sppUUID = nullptr,
                  .name = "Fake Printer",
                  .permission = permission,
                  .options = {.channel = 1, .statusWaitMs = 200},
                  .data = std::move(*data),
                  .runStart = platform.steadyNow()};
}

TEST(PrintTeardown, ClosesOnlyWhatTheRunOpenedChannelFirst) {
  for (const TeardownCase& c : kCases) {
    fake::FakePlatform platform;
    platform.linkWasUp = c.linkWasUp;
    // Copied into a std::string so that the comparisons below look at the text; == on two const
    // char* would compare addresses.
    const std::string fault = c.fault;
    if (fault == "connect") platform.connectStatus = kStatusNoDevice;
    if (fault == "channel") platform.channelStatus = kStatusNotFound;
    if (fault == "channelNotOpen") platform.channelIsOpen = false;
    // Writes are counted from 1, so here the first one fails, with nothing sent yet.
    if (fault == "write") platform.writeFailAt = 1;
    if (fault == "runLoopSlice") {
      // The slice itself is no logged call; the first one throws.
      platform.events.emplace_back([] { throw std::runtime_error("slice"); });
    } else if (fault != "connect" && fault != "channel" && fault != "channelNotOpen" && fault != "write") {
      // Whatever is left is taken as the name of the throwing operation: openRFCOMMChannelSync or
      // writeSync in the table, or empty for the success cases.
      platform.throwAt = fault;
    }

    // Built outside the try, so a failed allocation in jobOn isn't mistaken for the expected
    // "throw". The job also outlives the checks on the log, so the closes must come from
    // runPrintJob itself, even when it throws, and not from the job's destruction.
    PrintJob job = jobOn(platform);
    std::string error;
    try {
      error = errorOf(runPrintJob(job));
    } catch (const std::runtime_error&) {
      error = "throw";
    }
    EXPECT_EQ(error, c.error) << c.what;

    Closes closes;
    // The log holds other calls too; only the closes are kept, in the order they were made.
    for (const std::string& op : platform.log) {
      if (op == "closeChannel" || op == "closeConnection") closes.push_back(op);
    }
    EXPECT_EQ(closes, c.closes) << c.what;
    // The link's state is read once, just before the connection is opened.
    const auto at = std::find(platform.log.begin(), platform.log.end(), "openConnection");
    // Guards the at - 1 below, which would otherwise step before the start of the log. It also
    // stops on an empty log, where begin and end are the same.
    ASSERT_NE(at, platform.log.begin()) << c.what;
    // Asked any later, the link would be up in either case, and the run couldn't tell one it
    // opened from one it found.
    EXPECT_EQ(*(at - 1), "isConnected") << c.what;
    EXPECT_EQ(std::count(platform.log.begin(), platform.log.end(), "isConnected"), 1) << c.what;
  }
}

// A permission that may change between the preflight and a failure, with the exact line the job
// must then give.
struct PermissionCase {
  const char* what;
  // Only 0, undecided, is told apart; the job receives it as the word "notDetermined" and anything
  // else as "allowed".
  std::int64_t atStart;  // the permission as the preflight read it
  std::int64_t later;    // what every later read answers
  const char* fault;     // "", "connect", "channel", "write"
  const char* expected;  // the whole line
  int reads;             // how often the job read the permission
};

// A later 1 (restricted) or 2 (denied) replaces the failure with BT_PERMISSION_DENIED, and the
// address, name and times drop out of the line. That takes both an undecided start and a failed
// run. A later 0 or 3 leaves the original error standing, though the permission was still read
// once.
const PermissionCase kPermissionCases[] = {
    {"undecided, denied during the connection", 0, 2, "connect",
     R"({"authorization":"denied","detail":"블루투스 권한 denied","error":"BT_PERMISSION_DENIED","ok":false})", 1},
    {"undecided, restricted by the channel", 0, 1, "channel",
     R"({"authorization":"restricted","detail":"블루투스 권한 restricted","error":"BT_PERMISSION_DENIED","ok":false})",
     1},
    {"undecided, denied by the write", 0, 2, "write",
     R"({"authorization":"denied","detail":"블루투스 권한 denied","error":"BT_PERMISSION_DENIED","ok":false})", 1},
    {"undecided, then allowed: the connection's failure stands", 0, 3, "connect",
     R"({"address":"00:11:22:AA:BB:CC","connectMs":0,"detail":"openConnection 0xe00002c0","error":"BT_CONNECT_FAIL","ms":0,"name":"Fake Printer","ok":false})",
     1},
    {"still undecided: the channel's failure stands", 0, 0, "channel",
     R"({"address":"00:11:22:AA:BB:CC","channel":1,"channelMs":0,"connectMs":0,"detail":"openRFCOMMChannel(1) 0xe00002f0","error":"BT_CHANNEL_FAIL","ms":0,"name":"Fake Printer","ok":false})",
     1},
    {"allowed at the start: not read again", 3, 2, "write",
     R"({"address":"00:11:22:AA:BB:CC","channel":1,"channelMs":0,"connectMs":0,"detail":"writeSync 0xe00002ca at 0\/10","error":"BT_WRITE_FAIL","ms":0,"name":"Fake Printer","ok":false})",
     0},
    {"undecided and the print succeeds: not read again", 0, 2, "",
     R"({"address":"00:11:22:AA:BB:CC","bytes":10,"channel":1,"channelMs":0,"connectMs":0,"ms":50,"mtu":4,"name":"Fake Printer","ok":true,"status":18,"writeMs":0})",
     0},
};

TEST(PrintJob, AFailureAfterAnUndecidedStartReadsThePermissionAgain) {
  for (const PermissionCase& c : kPermissionCases) {
    fake::FakePlatform platform;
    platform.authorizations[0] = c.later;  // the preflight's read is not the job's
    platform.authorizations[1] = c.later;
    const std::string fault = c.fault;
    if (fault == "connect") platform.connectStatus = kStatusNoDevice;
    if (fault == "channel") platform.channelStatus = kStatusNotFound;
    if (fault == "write") platform.writeFailAt = 1;
    platform.sendLater({});  // the taking-in slice brings nothing
    // This byte comes back as "status":18 in the one case that succeeds; the failing cases end
    // before a status is reported.
    platform.sendLater({18});
    PrintJob job = jobOn(platform, c.atStart == 0 ? "notDetermined" : "allowed");
    EXPECT_EQ(toJson(runPrintJob(job)), c.expected) << c.what;
    // Zero reads are as much a part of the contract as one: neither a success nor a start already
    // allowed may ask again.
    EXPECT_EQ(std::count(platform.log.begin(), platform.log.end(), "authorization"), c.reads) << c.what;
    // the run closed what it opened before it asked
    if (c.reads == 1 && fault != "connect") {
      // A failed connection is left out above because it has nothing to close. In the other cases
      // closeConnection is the last close, so finding it right before the question shows the
      // teardown was already done.
      const auto asked = std::find(platform.log.begin(), platform.log.end(), "authorization");
      EXPECT_EQ(*(asked - 1), "closeConnection") << c.what;
    }
  }
}

struct CauseCase {
  const char* what;
  const char* fault;  // "connect", "channel", "channelNotOpen", "write", "channel256"
  const char* cause;  // what lastFailureCause() says
  const char* detail;
};

// The cause stands in parentheses right after the status, before a write's "at 4/10", and an empty
// cause leaves no parentheses behind. A channel that isn't open reports status 0x00000000, so
// there the cause is the only hint at what went wrong.
const CauseCase kCauseCases[] = {
    {"connect, with the system's code", "connect", "WSAETIMEDOUT 10060", "openConnection 0xe00002d6 (WSAETIMEDOUT 10060)"},
    {"connect, none", "connect", "", "openConnection 0xe00002d6"},
    {"channel, with the system's code", "channel", "ECONNREFUSED 111",
     "openRFCOMMChannel(1) 0xe00002f0 (ECONNREFUSED 111)"},
    {"channel, none", "channel", "", "openRFCOMMChannel(1) 0xe00002f0"},
    {"a channel that is not open, with a code", "channelNotOpen", "EHOSTDOWN 112",
     "openRFCOMMChannel(1) 0x00000000 (EHOSTDOWN 112)"},
    {"a channel above 255 reaches no call: no code", "channel256", "WSAEINVAL 10022", "openRFCOMMChannel(256) 0xe00002c2"},
    {"write, with the system's code", "write", "WSAECONNRESET 10054",
     "writeSync 0xe00002ca (WSAECONNRESET 10054) at 4/10"},
    {"write, none", "write", "", "writeSync 0xe00002ca at 4/10"},
};

std::string detailOf(const Result& result) {
  for (const auto& [key, value] : result.members()) {
    if (key == "detail") return std::get<std::string>(value);
  }
  // No expected detail is empty, so a result without one fails its case.
  return "";
}

TEST(PrintJob, DetailsCarryTheSystemsCodeOfTheFailureWhenThereIsOne) {
  for (const CauseCase& c : kCauseCases) {
    fake::FakePlatform platform;
    // Set even for channel 256, where the detail must leave it out: no call failed, so the cause
    // would belong to something else.
    platform.failureCause = c.cause;
    const std::string fault = c.fault;
    if (fault == "connect") platform.connectStatus = kStatusTimeout;
    if (fault == "channel") platform.channelStatus = kStatusNotFound;
    if (fault == "channelNotOpen") platform.channelIsOpen = false;
    // The first write takes 4 bytes, the mtu seen in the success line above, and the second fails:
    // 4 of 10 are out.
    if (fault == "write") platform.writeFailAt = 2;
    PrintJob job = jobOn(platform);
    if (fault == "channel256") job.options.channel = 256;
    EXPECT_EQ(detailOf(runPrintJob(job)), c.detail) << c.what;
  }
}

// A receipt file for the whole command, removed with the object.
class ReceiptFile {
 public:
  // path_ already has its value here, since its initializer runs before this body. The name is
  // fixed, so only one of these objects should be alive at a time.
  ReceiptFile() {
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("no receipt file");
    std::fputs("receipt", file);
    std::fclose(file);
  }
  ~ReceiptFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_ = testing::TempDir() + "vexlo-receipt.bin";
};

TEST(PrintCommand, BluetoothUnavailableIsAConnectFailureNamingItsCause) {
  struct Case {
    // Operation, status and cause, which become the detail: "powerState", kStatusOffline and "off"
    // give "powerState 0xe00002d7 (off)".
    BluetoothUnavailable unavailable;
    const char* line;
  };
  // The raw strings need the x delimiter because the details contain )" themselves, which would
  // end a plain R"( literal early.
  const Case cases[] = {
      {{"powerState", kStatusOffline, "off"},
       R"x({"address":"00:11:22:AA:BB:CC","connectMs":0,"detail":"powerState 0xe00002d7 (off)","error":"BT_CONNECT_FAIL","ms":0,"name":"Fake Printer","ok":false})x"},
      {{"adapterPowered", kStatusOffline, "org.bluez.Error.NotReady"},
       R"x({"address":"00:11:22:AA:BB:CC","connectMs":0,"detail":"adapterPowered 0xe00002d7 (org.bluez.Error.NotReady)","error":"BT_CONNECT_FAIL","ms":0,"name":"Fake Printer","ok":false})x"},
      {{"BluetoothFindFirstRadio", kStatusNoDevice, ""},
       R"x({"address":"00:11:22:AA:BB:CC","connectMs":0,"detail":"BluetoothFindFirstRadio 0xe00002c0","error":"BT_CONNECT_FAIL","ms":0,"name":"Fake Printer","ok":false})x"},
  };
  // A real file, shared by all cases, so that an unreadable one can't be the failure reported.
  const ReceiptFile receipt;
  for (const Case& c : cases) {
    fake::FakePlatform platform;
    platform.unavailable = c.unavailable;
    platform.paired = false;  // not asked: Bluetooth as a whole comes first
    // The address goes in with lower-case letters and is expected in upper case.
    EXPECT_EQ(toJson(printCommand(platform, {"print", "00:11:22:aa:bb:cc", receipt.path()}, nullptr)), c.line)
        << c.unavailable.operation;
    EXPECT_EQ(std::count(platform.log.begin(), platform.log.end(), "isPaired"), 0) << c.unavailable.operation;
    // The line still carries "connectMs":0 and BT_CONNECT_FAIL, although no connection was
    // attempted.
    EXPECT_EQ(std::count(platform.log.begin(), platform.log.end(), "openConnection"), 0) << c.unavailable.operation;
  }
}

}  // namespace
}  // namespace vexlo
