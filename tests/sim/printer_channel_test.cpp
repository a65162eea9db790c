// The RFCOMM channel and the printer on it: status requests found anywhere in
// the stream, failing and refused writes, the printer's close, and the trace
// with its printer summary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "bluetooth/sim/virtual_printer.h"
#include "recorders.h"

namespace vexlo::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Must equal the address written out in the JSON that OpenChannel builds, or its lookup would not
// find the printer.
constexpr const char* kPrinterAddress = "00-11-22-aa-bb-cc";

TEST(VirtualPrinter, FindsEveryStatusRequestWhereverTheWritesSplitIt) {
  struct Case {
    const char* what;
    std::vector<Bytes> writes;
    std::size_t requests;
  };
  // The request is 10 04 01. A byte that breaks a partial match may itself start the next one: in
  // 10 10 04 01 the second 10 counts as a new start, and in 10 04 10 04 01 the third byte does. A
  // matcher that only went back to its beginning would miss both.
  const Case cases[] = {
      {"whole", {{0x10, 0x04, 0x01}}, 1},
      {"after print data", {{0x1b, 0x40, 0x41, 0x10, 0x04, 0x01}}, 1},
      {"split after the first byte", {{0x41, 0x10}, {0x04, 0x01}}, 1},
      {"split after the second byte", {{0x10, 0x04}, {0x01}}, 1},
      {"one byte per write, an empty write between", {{0x10}, {}, {0x04}, {0x01}}, 1},
      {"a DLE just before", {{0x10, 0x10, 0x04, 0x01}}, 1},
      {"a broken one, then a whole one", {{0x10, 0x04, 0x10, 0x04, 0x01}}, 1},
      {"two in a row", {{0x10, 0x04, 0x01, 0x10, 0x04, 0x01}}, 2},
      {"another status kind", {{0x10, 0x04, 0x02}}, 0},
      {"the tail alone", {{0x04, 0x01}}, 0},
      {"interrupted", {{0x10, 0x04}, {0x00, 0x01}}, 0},
  };
  for (const Case& c : cases) {
    VirtualPrinter printer(true, true);
    std::size_t requests = 0;
    Bytes all;
    for (const Bytes& write : c.writes) {
      // A request counts in the write that brings its last byte, so the matcher's state has to
      // survive from one call to the next, empty writes included.
      requests += printer.receive(write.data(), write.size());
      all.insert(all.end(), write.begin(), write.end());
    }
    EXPECT_EQ(requests, c.requests) << c.what;
    EXPECT_EQ(printer.received(), all) << c.what;
    EXPECT_EQ(printer.bytesReceived(), all.size()) << c.what;
  }
}

// FNV-1a 64 as its authors define it, byte by byte.
std::uint64_t fnv1a64Of(const Bytes& bytes) {
  std::uint64_t hash = 14695981039346656037u;
  // The exclusive or comes before the multiplication, and the unsigned product wraps at 64 bits,
  // which the hash relies on.
  for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211u;
  return hash;
}

// The printer keeps the first 64 KiB of a job and no more, however the writes
// fall; it still counts, hashes and scans all of it.
TEST(VirtualPrinter, KeepsTheFirst64KiBAndCountsAndHashesTheWholeJob) {
  constexpr std::size_t kBound = 65536;
  struct Case {
    std::size_t size;  // print data, then a status request
    std::size_t write;  // bytes per write
  };
  // Every job is three bytes longer than its size here. kBound - 3 gives exactly 65536 bytes, all
  // kept; kBound - 2 gives 65537, so the request's last byte is counted but not kept. With kBound
  // the request lies wholly past the bound, and the second write of that row crosses it. The last
  // row sends 196628 bytes in a single write.
  const Case cases[] = {
      {100, 990}, {kBound - 3, 990}, {kBound - 2, 990}, {kBound, 65535}, {kBound + 1, 1},
      {3 * kBound + 17, 990}, {3 * kBound + 17, 3 * kBound + 20},
  };
  for (const Case& c : cases) {
    Bytes job(c.size);
    // Each value is 131 more than the one before, modulo 251, so 16 is followed by 147 and never
    // by 4. The data therefore holds no request of its own. The pattern repeats every 251 bytes,
    // which does not divide 65536, so a shifted block would show.
    for (std::size_t i = 0; i < job.size(); ++i) job[i] = static_cast<std::uint8_t>((i * 131 + 7) % 251);
    job.insert(job.end(), {0x10, 0x04, 0x01});
    for (const bool keep : {true, false}) {
      VirtualPrinter printer(keep, true);
      std::size_t requests = 0;
      for (std::size_t at = 0; at < job.size(); at += c.write) {
        // The last write carries only what is left of the job.
        requests += printer.receive(job.data() + at, std::min(c.write, job.size() - at));
      }
      // Without keeping, nothing is stored, yet the count, the hash and the requests found must be
      // the same.
      const Bytes kept = keep ? Bytes(job.begin(), job.begin() + static_cast<std::ptrdiff_t>(std::min(job.size(), kBound)))
                              : Bytes();
      EXPECT_EQ(printer.received(), kept) << c.size << " bytes in writes of " << c.write;
      EXPECT_EQ(printer.bytesReceived(), job.size()) << c.size;
      EXPECT_EQ(printer.fnv1a64(), fnv1a64Of(job)) << c.size;
      EXPECT_EQ(requests, 1u) << c.size;
    }
  }
}

// A channel on the world's one printer, with what its delegate was told.
struct OpenChannel {
  std::unique_ptr<SimPlatform> world;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  RfcommChannel* channel = nullptr;

  // The fields are spliced in after the address and a comma, so they must be at least one JSON
  // member, without outer braces.
  explicit OpenChannel(const std::string& deviceFields, Trace trace = Trace()) {
    world = std::make_unique<SimPlatform>(
        parseWorld(R"({"devices": [{"address": "00-11-22-aa-bb-cc", )" + deviceFields + "}]}"), std::move(trace));
    Device* device = world->deviceWithAddressString(kPrinterAddress);
    // EXPECT and not ASSERT, because the fatal form returns from the function and cannot be used
    // in a constructor.
    EXPECT_EQ(device->openRFCOMMChannelSync(&channel, 1, delegate), kStatusSuccess);
  }
  IOReturn write(const Bytes& bytes) {
    // The length is 16 bits wide, so one write can carry at most 65535 bytes.
    return channel->writeSync(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
  }
  // Runs slices until the limit; returns the callbacks that came.
  std::vector<std::string> runUntil(std::chrono::milliseconds limit) {
    // The limit counts from the clock's origin, not from now, so later calls continue on the same
    // timeline.
    const SteadyTime end = kSteadyOrigin + limit;
    while (world->steadyNow() < end) world->runLoopSlice(end);
    // Events still due at the limit itself.
    for (std::size_t i = 0; i < 8; ++i) world->runLoopSlice(end);
    // Everything since the channel opened, not just what this call delivered.
    return delegate->calls;
  }
};

TEST(SimRfcommChannel, AnswersASplitStatusRequestOnceAfterItsDelay) {
  OpenChannel open(R"("printer": {"statusReply": [18, 0], "replyAfterMs": 40}, "costMs": {"writeSync": 10})");
  EXPECT_EQ(open.write({0x41, 0x10}), kStatusSuccess);
  EXPECT_EQ(open.write({0x04, 0x01}), kStatusSuccess);  // completes the request at 20 ms
  // The reply is due at 20 + 40 = 60 ms, so nothing may have come at 59.
  EXPECT_TRUE(open.runUntil(std::chrono::milliseconds(59)).empty());
  EXPECT_EQ(open.runUntil(std::chrono::milliseconds(60)), std::vector<std::string>{"data:1200"});
  EXPECT_EQ(open.runUntil(std::chrono::milliseconds(1000)).size(), 1u);
}

TEST(SimRfcommChannel, WriteFailuresAndTheirEffectOnWhatThePrinterReceives) {
  // JSON has no hexadecimal numbers, so the first case writes this same value as 3758097109.
  const IOReturn failStatus = static_cast<IOReturn>(0xe00002d5u);
  struct Case {
    const char* what;
    std::string fields;
    std::vector<IOReturn> statuses;  // of four writes of two bytes each
    std::uint64_t bytesReceived;
    bool openAfter;
  };
  // A failed or refused write delivers none of its bytes. The close after three bytes does not cut
  // a write short: the second one takes the count from 2 to 4 and still succeeds, and only the
  // third is refused. With the close at 15 ms, the second write starts at 10 and would end at 20,
  // so it is refused and 2 bytes remain.
  const Case cases[] = {
      {"the second call fails alone",
       R"("rfcomm": {"writeFailAtCall": 2, "writeFailStatus": 3758097109})",
       {0, failStatus, 0, 0},
       6,
       true},
      {"the printer closes after three bytes",
       R"("printer": {"closeAfterBytes": 3})",
       {0, 0, kStatusNotOpen, kStatusNotOpen},
       4,
       false},
      {"the printer closes at once",
       R"("printer": {"closeAfterBytes": 0})",
       {kStatusNotOpen, kStatusNotOpen, kStatusNotOpen, kStatusNotOpen},
       0,
       false},
      {"the printer closes at 15 ms, each write costing 10",
       R"("printer": {"closeAtMs": 15}, "costMs": {"writeSync": 10})",
       {0, kStatusNotOpen, kStatusNotOpen, kStatusNotOpen},
       2,
       false},
  };
  for (const Case& c : cases) {
    OpenChannel open(c.fields);
    std::vector<IOReturn> statuses;
    for (int i = 0; i < 4; ++i) statuses.push_back(open.write({0x41, 0x42}));
    EXPECT_EQ(statuses, c.statuses) << c.what;
    const auto& channel = *open.world->devices()[0]->channels()[0];
    EXPECT_EQ(channel.printer().bytesReceived(), c.bytesReceived) << c.what;
    // Read before the tool's own close below, after which it would no longer tell whether the
    // printer had closed.
    EXPECT_EQ(open.channel->isOpen(), c.openAfter) << c.what;
    // However it closed, the delegate hears of it once; the tool's own close
    // is not reported to it.
    open.channel->closeChannel();
    const auto calls = open.runUntil(std::chrono::seconds(1));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "closed"), c.openAfter ? 0 : 1) << c.what;
  }
}

TEST(SimRfcommChannel, ScheduledDataStillArrivesAfterThePrinterClosed) {
  OpenChannel open(
      R"("printer": {"closeAtMs": 10, "sends": [{"atMs": 10, "bytes": [7]}, {"atMs": 30, "bytes": [8]}]})");
  // At 10 ms the data comes before the close, although the JSON names the close first.
  EXPECT_EQ(open.runUntil(std::chrono::milliseconds(100)), (std::vector<std::string>{"data:07", "closed", "data:08"}));
}

std::vector<nlohmann::json> traceLines(std::FILE* file) {
  // The trace writes through a duplicated descriptor that shares this file's position, so reading
  // has to go back to the start first.
  std::rewind(file);
  std::vector<nlohmann::json> lines;
  // A trace line must fit in here with its newline; a longer one would be read in pieces that do
  // not parse.
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) lines.push_back(nlohmann::json::parse(buffer));
  return lines;
}

TEST(Trace, RecordsCallsAndCallbacksAndEndsWithThePrinterSummary) {
  struct Case {
    bool keepReceived;
    bool dataShown;
  };
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
      // The trace gets a descriptor of its own, so the file can still be read once the world is
      // gone. The block ends before the reading, which puts the summary in the file by then.
      OpenChannel open(
          std::string(R"("costMs": {"writeSync": 0.5}, "printer": {"statusReply": [18], "keepReceived": )") +
              (c.keepReceived ? "true" : "false") + "}",
          Trace(::dup(::fileno(file))));
      EXPECT_EQ(open.write({0x41, 0x42}), kStatusSuccess);
      EXPECT_EQ(open.write({0x10, 0x04, 0x01}), kStatusSuccess);
      open.world->runLoopSlice(open.world->steadyNow() + std::chrono::milliseconds(50));
    }
    const std::vector<nlohmann::json> lines = traceLines(file);
    std::fclose(file);
    // The lookup, the open, two writes, the slice, its callback and the summary. Fatal, since the
    // lines are indexed next.
    ASSERT_EQ(lines.size(), 7u);
    const auto& [first, open, write, request, slice, data, summary] =
        std::tie(lines[0], lines[1], lines[2], lines[3], lines[4], lines[5], lines[6]);
    EXPECT_EQ(first, nlohmann::json::parse(
                         R"({"t":0,"op":"deviceWithAddressString","address":"00-11-22-aa-bb-cc","found":"device"})"));
    EXPECT_EQ(
        open,
        nlohmann::json::parse(
            R"({"t":0,"op":"openRFCOMMChannelSync","device":"00-11-22-aa-bb-cc","channel":1,"status":0,"returnedChannel":true})"));
    // A call is stamped with the time at its end, its cost of 0.5 ms included.
    EXPECT_EQ(write["t"], 0.5);
    EXPECT_EQ(write["length"], 2);
    EXPECT_EQ(write.contains("data"), c.dataShown);
    if (c.dataShown) {
      EXPECT_EQ(request["data"], "100401");
    }
    // The slice comes before the callback it delivered. Its limit is 1 + 50 = 51 ms, but it stops
    // at 1 ms, where the reply is already due.
    EXPECT_EQ(slice, nlohmann::json::parse(R"({"t":1,"op":"runLoopSlice","limit":51,"handled":"rfcommChannelData"})"));
    EXPECT_EQ(data,
              nlohmann::json::parse(R"({"t":1,"op":"rfcommChannelData","device":"00-11-22-aa-bb-cc","data":"12"})"));
    // FNV-1a 64 of 41 42 10 04 01.
    EXPECT_EQ(summary, nlohmann::json::parse(R"({"t":1,"op":"printerSummary","device":"00-11-22-aa-bb-cc",
                                                 "bytes":5,"writes":2,"fnv1a64":"cf9aa6496927cc4d"})"));
  }
}

}  // namespace
}  // namespace vexlo::sim
