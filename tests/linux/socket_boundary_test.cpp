// The backend's socket code at the operating-system boundary, without a
// Bluetooth kernel: each part is handed one end of a socket pair, and the
// test plays the device on the other end, byte for byte, in one thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "bluetooth/bluez/bluetooth_socket.h"
#include "bluetooth/bluez/bluez_rfcomm_channel.h"
#include "bluetooth/bluez/dbus_address.h"
#include "bluetooth/bluez/errno_status.h"
#include "bluetooth/bluez/run_loop.h"
#include "bluetooth/bluez/sdp_query.h"
#include "printing/channel_delegate.h"
#include "sdp_fixtures.h"

namespace vexlo::bluez {
namespace {

namespace testing = sdp::testing;
using std::chrono::milliseconds;
using testing::hexBytes;
using testing::joined;
using testing::sdpAnswer;

// Two connected ends: `tool` goes to the code under test, non-blocking as
// the backend's own sockets are; `peer` is the test's.
struct SocketPair {
  os::UniqueFd tool;
  os::UniqueFd peer;
};

SocketPair socketPair(int type) {
  int ends[2];
  if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair");
  ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  return {os::UniqueFd(ends[0]), os::UniqueFd(ends[1])};
}

// What has arrived at the peer so far (one packet on a packet socket).
std::vector<std::uint8_t> peerReads(const os::UniqueFd& peer) {
  std::vector<std::uint8_t> bytes(65536);
  const ssize_t got = ::recv(peer.get(), bytes.data(), bytes.size(), MSG_DONTWAIT);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

void peerSends(const os::UniqueFd& peer, const std::vector<std::uint8_t>& bytes) {
  ASSERT_EQ(::send(peer.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

SteadyTime soon() { return SteadyClock::now() + milliseconds(500); }

struct QueryOutcome {
  int calls = 0;
  IOReturn status = -1;
  std::vector<sdp::Record> records;
};

TEST(SdpQueryOverSockets, ExchangeWithContinuationByteForByte) {
  RunLoop loop;
  QueryOutcome outcome;
  SdpQuery query(loop, [&](IOReturn status, std::vector<sdp::Record> records) {
    ++outcome.calls;
    outcome.status = status;
    outcome.records = std::move(records);
  });
  SocketPair pair = socketPair(SOCK_SEQPACKET);
  const SteadyTime before = SteadyClock::now();
  query.begin(std::move(pair.tool));
  const SteadyTime after = SteadyClock::now();
  // The whole query is bounded at 15 s from its start.
  ASSERT_TRUE(query.deadline());
  EXPECT_GE(*query.deadline(), before + std::chrono::seconds(15));
  EXPECT_LE(*query.deadline(), after + std::chrono::seconds(15));

  loop.runSlice(soon());  // connected: the first request goes out
  EXPECT_EQ(peerReads(pair.peer), hexBytes("06 0001 000f  35 03 19 01 00  02 80  35 05 0a 00 00 ff ff  00"));
  const std::vector<std::uint8_t> lists = testing::twoRecordLists();
  peerSends(pair.peer, sdpAnswer(1, {lists.begin(), lists.begin() + 40}, hexBytes("ab cd")));

  loop.runSlice(soon());  // the first piece: the request for the rest goes out at once
  EXPECT_EQ(peerReads(pair.peer), hexBytes("06 0002 0011  35 03 19 01 00  02 80  35 05 0a 00 00 ff ff  02 ab cd"));
  EXPECT_EQ(outcome.calls, 0);
  peerSends(pair.peer, sdpAnswer(2, {lists.begin() + 40, lists.end()}, {}));

  loop.runSlice(soon());
  ASSERT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.status, kStatusSuccess);
  ASSERT_EQ(outcome.records.size(), 2u);
  EXPECT_EQ(sdp::rfcommChannel(outcome.records[0]), std::optional<std::uint8_t>(3));
  // Done: the socket is closed and the query has left the loop.
  EXPECT_EQ(query.pollSocket(), sockets::kNoSocket);
  EXPECT_EQ(peerReads(pair.peer), std::vector<std::uint8_t>{});
  loop.runSlice(SteadyClock::now());
  EXPECT_EQ(outcome.calls, 1);
}

TEST(SdpQueryOverSockets, EndsOnceWhenTheDeviceHangsUpOrAnswersWrongly) {
  struct Case {
    const char* what;
    std::optional<std::vector<std::uint8_t>> answer;  // none: the peer hangs up
    IOReturn status;
  };
  const Case cases[] = {
      {"hangs up after the request", std::nullopt, kStatusNotOpen},
      {"an error response", hexBytes("01 0001 0002  0003"), kStatusError},
      {"an answer to another transaction", sdpAnswer(9, testing::twoRecordLists(), {}), kStatusIOError},
      {"a malformed answer", hexBytes("07 0001 00"), kStatusIOError},
  };
  for (const Case& c : cases) {
    RunLoop loop;
    QueryOutcome outcome;
    SdpQuery query(loop, [&](IOReturn status, std::vector<sdp::Record>) {
      ++outcome.calls;
      outcome.status = status;
    });
    SocketPair pair = socketPair(SOCK_SEQPACKET);
    query.begin(std::move(pair.tool));
    loop.runSlice(soon());
    EXPECT_FALSE(peerReads(pair.peer).empty()) << c.what;
    if (c.answer) {
      peerSends(pair.peer, *c.answer);
    } else {
      pair.peer.reset();
    }
    loop.runSlice(soon());
    loop.runSlice(SteadyClock::now());
    EXPECT_EQ(outcome.calls, 1) << c.what;
    EXPECT_EQ(outcome.status, c.status) << c.what;
  }
}

// The real loop with a clock the test sets: the wait it computes from that
// clock is 0 once the clock has reached a deadline, so nothing sleeps.
class ClockedLoop : public RunLoop {
 public:
  SteadyTime clock = SteadyClock::now();

 protected:
  SteadyTime now() const override { return clock; }
};

TEST(SdpQueryOverSockets, ADeviceThatNeverAnswersEndsTheQueryAtItsDeadlineNotBefore) {
  ClockedLoop loop;
  QueryOutcome outcome;
  SdpQuery query(loop, [&](IOReturn status, std::vector<sdp::Record>) {
    ++outcome.calls;
    outcome.status = status;
  });
  SocketPair pair = socketPair(SOCK_SEQPACKET);
  query.begin(std::move(pair.tool));
  loop.runSlice(loop.clock);  // connected: the request goes out
  EXPECT_FALSE(peerReads(pair.peer).empty());
  ASSERT_TRUE(query.deadline());
  const SteadyTime deadline = *query.deadline();

  loop.clock = deadline - milliseconds(1);
  loop.runSlice(loop.clock);
  EXPECT_EQ(outcome.calls, 0);
  EXPECT_NE(query.pollSocket(), sockets::kNoSocket);

  loop.clock = deadline;
  loop.runSlice(deadline + std::chrono::hours(1));
  ASSERT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.status, kStatusTimeout);
  EXPECT_EQ(query.pollSocket(), sockets::kNoSocket);
  EXPECT_EQ(query.deadline(), std::nullopt);
  loop.clock = deadline + std::chrono::hours(1);
  loop.runSlice(loop.clock);
  EXPECT_EQ(outcome.calls, 1);
}

// What the channel tells its delegate, each delivery counted.
struct CountingDelegate : RfcommChannelDelegate {
  std::vector<std::uint8_t> received;
  int closes = 0;
  void rfcommChannelData(RfcommChannel*, const void* data, std::size_t length) override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    received.insert(received.end(), bytes, bytes + length);
  }
  void rfcommChannelClosed(RfcommChannel*) override { ++closes; }
};

TEST(RfcommChannelOverSockets, ReceivesThenHearsTheHangUpOnce) {
  RunLoop loop;
  const auto delegate = std::make_shared<CountingDelegate>();
  BluezRfcommChannel channel(loop, delegate);
  SocketPair pair = socketPair(SOCK_STREAM);
  channel.adopt(std::move(pair.tool));
  ASSERT_TRUE(channel.isOpen());
  // The Linux channel's chunk: the core writes the file in pieces of this
  // size, and the result reports it as "mtu" (docs/linux.md).
  EXPECT_EQ(channel.getMTU(), 990);

  const std::vector<std::uint8_t> receipt = hexBytes("1b 40 48 69 0a 10 04 01");
  EXPECT_EQ(channel.writeSync(receipt.data(), static_cast<std::uint16_t>(receipt.size())), kStatusSuccess);
  EXPECT_EQ(peerReads(pair.peer), receipt);

  peerSends(pair.peer, {0x12});
  loop.runSlice(soon());
  EXPECT_EQ(delegate->received, std::vector<std::uint8_t>{0x12});
  EXPECT_EQ(delegate->closes, 0);

  pair.peer.reset();
  loop.runSlice(soon());
  EXPECT_EQ(delegate->closes, 1);
  EXPECT_FALSE(channel.isOpen());
  EXPECT_EQ(channel.writeSync(receipt.data(), 1), kStatusNotOpen);
  loop.runSlice(SteadyClock::now());  // nothing more to hear
  channel.closeChannel();
  EXPECT_EQ(delegate->closes, 1);
  EXPECT_EQ(delegate->received, std::vector<std::uint8_t>{0x12});
}

TEST(RfcommChannelOverSockets, AWriteThePeerRefusesFailsWithItsStatus) {
  RunLoop loop;
  BluezRfcommChannel channel(loop, std::make_shared<ChannelDelegate>());
  SocketPair pair = socketPair(SOCK_STREAM);
  channel.adopt(std::move(pair.tool));
  pair.peer.reset();  // gone before the tool has heard of it
  const std::uint8_t byte = 0x1b;
  EXPECT_EQ(channel.writeSync(&byte, 1), statusForErrno(EPIPE));
}

TEST(SendAll, WritesEverythingOrTimesOutAgainstAPeerThatStopsReading) {
  SocketPair pair = socketPair(SOCK_STREAM);
  const std::vector<std::byte> small(100, std::byte{7});
  EXPECT_EQ(sendAll(pair.tool.get(), small.data(), small.size(), milliseconds(100)), 0);
  EXPECT_EQ(peerReads(pair.peer).size(), small.size());

  const std::vector<std::byte> large(8 * 1024 * 1024, std::byte{7});  // more than the pair buffers
  const auto start = SteadyClock::now();
  EXPECT_EQ(sendAll(pair.tool.get(), large.data(), large.size(), milliseconds(100)), ETIMEDOUT);
  EXPECT_GE(SteadyClock::now() - start, milliseconds(100));
}

TEST(CompleteConnect, HandsOverAConnectedSocketOrTheStatusOfTheFailedStep) {
  SocketPair pair = socketPair(SOCK_STREAM);
  const int fd = pair.tool.get();
  os::UniqueFd connected;
  EXPECT_EQ(completeConnect(SocketResult{std::move(pair.tool), 0}, milliseconds(100), &connected), kStatusSuccess);
  EXPECT_EQ(connected.get(), fd);

  os::UniqueFd untouched;
  EXPECT_EQ(completeConnect(SocketResult{os::UniqueFd(), ECONNREFUSED}, milliseconds(100), &untouched),
            statusForErrno(ECONNREFUSED));
  EXPECT_FALSE(untouched.valid());
}

// A source of the run loop that counts how it was handled.
class CountingSource : public PollSource {
 public:
  CountingSource(int fd, std::optional<SteadyTime> deadline) : fd_(fd), deadline_(deadline) {}
  sockets::NativeSocket pollSocket() const override { return fd_; }
  sockets::Readiness wanted() const override { return sockets::kReadable; }
  std::optional<SteadyTime> deadline() const override { return deadline_; }
  void handle(sockets::Readiness ready, SteadyTime) override {
    ++handled;
    lastReady = ready;
    if (onHandle) onHandle();
  }
  int handled = 0;
  sockets::Readiness lastReady = 0;
  std::function<void()> onHandle;

 private:
  int fd_;
  std::optional<SteadyTime> deadline_;
};

TEST(RunLoop, WakesForEachReadySourceAndEachDeadline) {
  SocketPair first = socketPair(SOCK_STREAM);
  SocketPair second = socketPair(SOCK_STREAM);
  // The timer's deadline is taken from the same instant as the start, so
  // that the wait measured below cannot come out shorter than the timer.
  const SteadyTime start = SteadyClock::now();
  const SteadyTime timerDeadline = start + milliseconds(30);
  CountingSource a(first.tool.get(), std::nullopt);
  CountingSource b(second.tool.get(), std::nullopt);
  CountingSource timer(-1, timerDeadline);
  RunLoop loop;
  loop.add(&a);
  loop.add(&b);
  loop.add(&timer);

  peerSends(second.peer, {1});
  loop.runSlice(start + milliseconds(5000));
  EXPECT_LT(SteadyClock::now() - start, milliseconds(1000));  // woke for b, not the limit
  EXPECT_EQ(a.handled, 0);
  EXPECT_EQ(b.handled, 1);
  EXPECT_EQ(b.lastReady, sockets::kReadable);
  peerReads(second.tool);

  while (timer.handled == 0 && SteadyClock::now() < start + milliseconds(1000)) {
    loop.runSlice(start + milliseconds(5000));  // nothing ready: wakes at the timer's deadline
  }
  EXPECT_EQ(timer.handled, 1);
  EXPECT_EQ(timer.lastReady, 0u);
  EXPECT_GE(SteadyClock::now(), timerDeadline);
  EXPECT_EQ(b.handled, 1);
  loop.remove(&timer);

  // A source removed by another one in the same slice is not handled.
  peerSends(first.peer, {1});
  peerSends(second.peer, {1});
  a.onHandle = [&] { loop.remove(&b); };
  loop.runSlice(soon());
  EXPECT_EQ(a.handled, 1);
  EXPECT_EQ(b.handled, 1);
}

TEST(RunLoop, PollReportsTheEndOfTheStreamAsReadable) {
  // A peer that hangs up shows as readable (and perhaps failed): the
  // channel's read then finds the end.
  SocketPair pair = socketPair(SOCK_STREAM);
  CountingSource source(pair.tool.get(), std::nullopt);
  RunLoop loop;
  loop.add(&source);
  pair.peer.reset();
  loop.runSlice(soon());
  EXPECT_EQ(source.handled, 1);
  EXPECT_NE(source.lastReady & sockets::kReadable, 0u);
  loop.remove(&source);
}

TEST(SystemBus, WithoutTheVariableTheToolDialsTheSystemBusSocket) {
  // The one socket the tool connects to when DBUS_SYSTEM_BUS_ADDRESS is
  // not set (docs/linux.md): bluetoothd's bus on every current system.
  EXPECT_EQ(kDefaultSystemBusAddress, "unix:path=/run/dbus/system_bus_socket");
  const std::vector<UnixSocketAddress> dialled = unixSocketAddresses(kDefaultSystemBusAddress);
  ASSERT_EQ(dialled.size(), 1u);
  EXPECT_EQ(dialled[0].path, "/run/dbus/system_bus_socket");
  EXPECT_FALSE(dialled[0].abstract);
}

}  // namespace
}  // namespace vexlo::bluez
