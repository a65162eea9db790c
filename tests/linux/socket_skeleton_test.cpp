// What the Linux and the Windows backends share above their system calls:
// the run loop's slice, against a wait and a clock the test plays, and the
// socket-backed channel, against a socket the test plays. Each system's own
// socket calls are tested over real sockets beside this (socket pairs here,
// loopback TCP under Wine).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/sockets/run_loop.h"
#include "bluetooth/sockets/socket_channel.h"

namespace vexlo::sockets {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Drives the shared run loop and the socket-backed channel without real time or real sockets. A
// played loop replaces the wait and the clock, so a slice returns at once and the wait it computed
// can be compared exactly; a played socket replays scripted receives and logs sends and closes.
// Data goes from that script, once the loop reports the socket ready, through the channel to a
// recording delegate. Readiness is set by socket number, so it must name the number the source or
// socket reports. Starting an hour after the clock's zero leaves room for times before the start.
const SteadyTime kStart = SteadyTime{} + std::chrono::hours(1);

// A run loop whose clock and wait the test plays: every wait is recorded
// and passes the clock by exactly what was asked; `readyOnWait` says which
// sockets show what.
class PlayedLoop : public RunLoop {
 public:
  SteadyTime clock = kStart;
  std::vector<SteadyDuration> waits;
  std::vector<std::vector<NativeSocket>> waitedOn;
  std::vector<std::pair<NativeSocket, Readiness>> readyOnWait;

 protected:
  // The clock moves only when no entry was ready: a 30 ms wait with nothing ready ends exactly 30
  // ms later, which makes a timer set for that instant due, while a ready socket ends the wait
  // with no time passed. The readiness list is not used up, so a socket in it shows ready again in
  // each later slice until the test replaces the list.
  void waitForReady(std::span<WaitEntry> entries, SteadyDuration wait) override {
    waits.push_back(wait);
    std::vector<NativeSocket> sockets;
    bool any = false;
    for (WaitEntry& entry : entries) {
      sockets.push_back(entry.socket);
      for (const auto& [socket, ready] : readyOnWait) {
        if (socket == entry.socket) {
          entry.ready = ready;
          any = true;
        }
      }
    }
    waitedOn.push_back(sockets);
    if (!any) clock += wait;
  }
  SteadyTime now() const override { return clock; }
};

// Logs its name and the readiness bits it was handed, so one log shared by several sources shows
// both the order and the reason of the calls: "a:1" is a readable socket, "timer:0" a deadline
// that passed. The log is borrowed, not owned. The hook runs after the entry is written, so a
// source that changes the loop from its hook is still on record.
class Source : public PollSource {
 public:
  Source(NativeSocket socket, std::optional<SteadyTime> deadline, std::vector<std::string>* log, std::string name)
      : socket_(socket), deadline_(deadline), log_(log), name_(std::move(name)) {}
  NativeSocket pollSocket() const override { return socket_; }
  Readiness wanted() const override { return kReadable; }
  std::optional<SteadyTime> deadline() const override { return deadline_; }
  void handle(Readiness ready, SteadyTime) override {
    log_->push_back(name_ + ":" + std::to_string(ready));
    if (onHandle) onHandle();
  }
  std::function<void()> onHandle;

 private:
  NativeSocket socket_;
  std::optional<SteadyTime> deadline_;
  std::vector<std::string>* log_;
  std::string name_;
};

// The expected wait is the earlier of limit and deadline, less the current time, and not below
// zero. With a limit of 5 s, a deadline at 30 ms gives a 30 ms wait and the timer is handled; one
// at 9 s gives the full 5 s and the timer stays silent, because the clock then stands at 5 s. A
// deadline already past costs no wait but is still handled.
TEST(RunLoopSlice, WaitsUntilTheEarlierOfTheLimitAndTheDeadlinesAndNeverForAPastOne) {
  struct Case {
    const char* what;
    SteadyTime limit;
    std::optional<SteadyTime> deadline;
    SteadyDuration wait;
    const char* handled;  // what the timer's handle() logged, or ""
  };
  const Case cases[] = {
      {"nothing due before the limit", kStart + seconds(5), std::nullopt, seconds(5), ""},
      {"a deadline before the limit", kStart + seconds(5), kStart + milliseconds(30), milliseconds(30), "timer:0"},
      {"a deadline after the limit", kStart + seconds(5), kStart + seconds(9), seconds(5), ""},
      {"a limit in the past", kStart - seconds(1), std::nullopt, SteadyDuration::zero(), ""},
      {"the limit is now", kStart, std::nullopt, SteadyDuration::zero(), ""},
      {"a deadline in the past", kStart + seconds(5), kStart - seconds(1), SteadyDuration::zero(), "timer:0"},
      {"a limit far away", SteadyTime::max(), std::nullopt, SteadyTime::max() - kStart, ""},
  };
  for (const Case& c : cases) {
    // A fresh loop for each row, since a wait moves the clock and would shift the times of the
    // next row.
    PlayedLoop loop;
    std::vector<std::string> log;
    Source timer(kNoSocket, c.deadline, &log, "timer");
    loop.add(&timer);
    loop.runSlice(c.limit);
    ASSERT_EQ(loop.waits.size(), 1u) << c.what;
    EXPECT_EQ(loop.waits[0], c.wait) << c.what;
    EXPECT_EQ(loop.waitedOn[0], std::vector<NativeSocket>{}) << c.what;  // a timer has no socket
    // An empty string stands for no call at all, so it must become an empty list and not a list
    // holding one empty entry.
    EXPECT_EQ(log, c.handled[0] ? std::vector<std::string>{c.handled} : std::vector<std::string>{}) << c.what;
  }
}

// A limit in the past shortens the wait to zero but does not skip it, so a caller that is already
// late still gets its sockets polled and handled.
TEST(RunLoopSlice, ALimitInThePastStillTakesInWhatIsReady) {
  PlayedLoop loop;
  std::vector<std::string> log;
  Source a(3, std::nullopt, &log, "a");
  loop.add(&a);
  loop.readyOnWait = {{3, kReadable}};
  loop.runSlice(loop.clock - seconds(1));
  EXPECT_EQ(loop.waits, std::vector<SteadyDuration>{SteadyDuration::zero()});
  EXPECT_EQ(log, std::vector<std::string>{"a:1"});
}

TEST(RunLoopSlice, HandlesReadySourcesInTheOrderAddedAndSkipsOneRemovedMeanwhile) {
  PlayedLoop loop;
  std::vector<std::string> log;
  Source a(3, std::nullopt, &log, "a");
  Source b(4, std::nullopt, &log, "b");
  Source c(5, std::nullopt, &log, "c");
  Source idle(6, std::nullopt, &log, "idle");
  loop.add(&c);
  loop.add(&a);
  loop.add(&idle);
  loop.add(&b);
  loop.add(&c);  // a second add keeps the first place
  // The log shows these bits as a sum: readable is 1 and failed is 4, so b with both logs "b:5".
  // Socket 6 is left out, so idle is waited on but not handled.
  loop.readyOnWait = {{3, kReadable}, {4, kReadable | kFailed}, {5, kFailed}};
  loop.runSlice(kStart + seconds(5));
  EXPECT_EQ(loop.waitedOn[0], (std::vector<NativeSocket>{5, 3, 6, 4}));
  EXPECT_EQ(log, (std::vector<std::string>{"c:4", "a:1", "b:5"}));

  log.clear();
  // All three sockets are reported ready by one wait, and a comes before b in the loop. The loop
  // must therefore check that a source is still registered before handling it, not rely on what
  // the wait returned.
  a.onHandle = [&] { loop.remove(&b); };
  loop.runSlice(kStart + seconds(5));
  EXPECT_EQ(log, (std::vector<std::string>{"c:4", "a:1"}));
  loop.runSlice(kStart + seconds(5));
  EXPECT_EQ(loop.waitedOn.back(), (std::vector<NativeSocket>{5, 3, 6}));
}

// A completion posted while others run is held for the next slice, so one that keeps posting
// cannot trap the loop inside a single slice. The second slice has nothing left pending after
// "third" and still waits zero: having run a completion is enough to make the slice return
// promptly.
TEST(RunLoopSlice, PostedCompletionsRunFirstInOrderAndTheSliceThenDoesNotWait) {
  PlayedLoop loop;
  std::vector<std::string> log;
  Source a(3, std::nullopt, &log, "a");
  loop.add(&a);
  loop.post([&] {
    log.push_back("first");
    loop.post([&] { log.push_back("third"); });
  });
  loop.post([&] { log.push_back("second"); });
  EXPECT_TRUE(log.empty());
  loop.runSlice(kStart + seconds(5));
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(loop.waits, std::vector<SteadyDuration>{SteadyDuration::zero()});
  loop.runSlice(kStart + seconds(5));
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(loop.waits.back(), SteadyDuration::zero());
  loop.runSlice(kStart + seconds(5));  // nothing posted: a whole wait
  EXPECT_EQ(loop.waits.back(), seconds(5));
}

// A socket the test plays: what send and receive answer, and what was asked.
class PlayedSocket : public StreamSocket {
 public:
  // Kept apart from the socket because the channel takes ownership of the socket, and the test
  // then has no other view of it.
  struct Log {
    std::string sent;
    std::vector<SteadyDuration> bounds;
    std::vector<std::size_t> readSizes;
    int closes = 0;
  };
  PlayedSocket(Log* log, std::deque<Received> receives, IOReturn sendStatus = kStatusSuccess)
      : log_(log), receives_(std::move(receives)), sendStatus_(sendStatus) {}
  // Tests that want the channel's socket to show ready must list 7; after a close there is no
  // number left to wait on.
  NativeSocket native() const override { return open_ ? 7 : kNoSocket; }
  // Bytes are logged even when the scripted status is a failure, so the log shows what was asked
  // for, not what succeeded.
  IOReturn sendAll(std::span<const std::byte> bytes, SteadyDuration bound) override {
    log_->sent.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    log_->bounds.push_back(bound);
    return sendStatus_;
  }
  // Each call uses up one scripted result. The bytes restart at 'a' every time, so counts of 2 and
  // then 3 reach the delegate as "ab" and "abc". A scripted count must not exceed the buffer the
  // channel passes.
  Received receive(std::span<std::byte> buffer) override {
    log_->readSizes.push_back(buffer.size());
    if (receives_.empty()) return {};
    const Received next = receives_.front();
    receives_.pop_front();
    for (std::size_t i = 0; i < next.count; ++i) buffer[i] = std::byte{static_cast<unsigned char>('a' + i)};
    return next;
  }
  void close() override {
    if (open_) ++log_->closes;
    open_ = false;
  }

 private:
  Log* log_;
  std::deque<Received> receives_;
  IOReturn sendStatus_;
  bool open_ = true;
};

struct Recorder : RfcommChannelDelegate {
  std::string received;
  int closes = 0;
  void rfcommChannelData(RfcommChannel*, const void* data, std::size_t length) override {
    received.append(static_cast<const char*>(data), length);
  }
  void rfcommChannelClosed(RfcommChannel*) override { ++closes; }
};

// The rows fix the order of the checks: a closed channel refuses even an empty write, an open one
// accepts zero bytes with a null pointer, and only a non-zero length makes null a bad argument.
TEST(SocketChannel, WriteGuardsComeBeforeTheSocket) {
  struct Case {
    const char* what;
    bool open;
    const char* data;
    std::uint16_t length;
    IOReturn status;
    std::string sent;
  };
  const Case cases[] = {
      {"not open", false, "x", 1, kStatusNotOpen, ""},
      {"not open, no bytes", false, nullptr, 0, kStatusNotOpen, ""},
      {"no bytes", true, nullptr, 0, kStatusSuccess, ""},
      {"bytes without data", true, nullptr, 3, kStatusBadArgument, ""},
      {"bytes", true, "\x1b\x40z", 3, kStatusSuccess, "\x1b\x40z"},
  };
  for (const Case& c : cases) {
    PlayedLoop loop;
    const auto recorder = std::make_shared<Recorder>();
    SocketChannel channel(loop, recorder);
    PlayedSocket::Log log;
    if (c.open) channel.adopt(std::make_unique<PlayedSocket>(&log, std::deque<Received>{}), 127, milliseconds(250));
    EXPECT_EQ(channel.isOpen(), c.open) << c.what;
    EXPECT_EQ(channel.writeSync(c.data, c.length), c.status) << c.what;
    EXPECT_EQ(log.sent, c.sent) << c.what;
    // The write bound goes to the socket as it was given.
    if (!c.sent.empty()) {
      EXPECT_EQ(log.bounds, std::vector<SteadyDuration>{milliseconds(250)}) << c.what;
    }
  }
}

TEST(SocketChannel, AFailedSendKeepsItsStatusAndTheDefaultBoundIsTenSeconds) {
  PlayedLoop loop;
  SocketChannel channel(loop, std::make_shared<Recorder>());
  PlayedSocket::Log log;
  // The bound is left out here, so the ten seconds seen in the log come from the default.
  channel.adopt(std::make_unique<PlayedSocket>(&log, std::deque<Received>{}, kStatusTimeout), 990);
  EXPECT_EQ(channel.getMTU(), 990);
  EXPECT_EQ(channel.writeSync("ab", 2), kStatusTimeout);
  EXPECT_EQ(log.bounds, std::vector<SteadyDuration>{seconds(10)});
  EXPECT_EQ(kConnectWait, seconds(10));
}

// Four scripted results take four slices: two bytes, a false alarm, three bytes, then the end. The
// false alarm must neither reach the delegate nor count as a close. The read size stays 1024
// although the MTU given is 127, so the two are independent.
TEST(SocketChannel, ReadsOncePerReadySliceAndHearsTheEndOnce) {
  PlayedLoop loop;
  const auto recorder = std::make_shared<Recorder>();
  SocketChannel channel(loop, recorder);
  PlayedSocket::Log log;
  channel.adopt(std::make_unique<PlayedSocket>(&log, std::deque<Received>{{Received::Kind::Bytes, 2},
                                                                           {Received::Kind::Nothing, 0},
                                                                           {Received::Kind::Bytes, 3},
                                                                           {Received::Kind::Ended, 0}}),
                127);
  loop.readyOnWait = {{7, kReadable}};
  loop.runSlice(kStart + seconds(1));
  EXPECT_EQ(recorder->received, "ab");
  loop.runSlice(kStart + seconds(1));  // ready, but nothing to read after all
  EXPECT_EQ(recorder->received, "ab");
  loop.runSlice(kStart + seconds(1));
  EXPECT_EQ(recorder->received, "ababc");
  EXPECT_EQ(recorder->closes, 0);
  loop.runSlice(kStart + seconds(1));
  EXPECT_EQ(recorder->closes, 1);
  EXPECT_EQ(log.closes, 1);
  EXPECT_FALSE(channel.isOpen());
  // One read of up to 1024 bytes per ready slice.
  EXPECT_EQ(log.readSizes, (std::vector<std::size_t>{1024, 1024, 1024, 1024}));
  EXPECT_EQ(channel.writeSync("x", 1), kStatusNotOpen);
  // Out of the loop, and closing again does nothing.
  loop.runSlice(kStart + seconds(1));
  EXPECT_EQ(loop.waitedOn.back(), std::vector<NativeSocket>{});
  channel.closeChannel();
  EXPECT_EQ(recorder->closes, 1);
  EXPECT_EQ(log.closes, 1);
}

// The close callback is for the other side hanging up; an owner that closes or destroys the
// channel gets no call.
TEST(SocketChannel, ClosingOurselvesTellsTheDelegateNothingAndLeavesTheLoop) {
  PlayedLoop loop;
  const auto recorder = std::make_shared<Recorder>();
  PlayedSocket::Log log;
  {
    SocketChannel channel(loop, recorder);
    channel.adopt(std::make_unique<PlayedSocket>(&log, std::deque<Received>{{Received::Kind::Bytes, 1}}), 127);
    loop.runSlice(kStart);
    EXPECT_EQ(loop.waitedOn.back(), std::vector<NativeSocket>{7});
    channel.closeChannel();
    EXPECT_EQ(log.closes, 1);
    EXPECT_FALSE(channel.isOpen());
    // Set only after the close: the scripted byte is still unread, so a channel left in the loop
    // would deliver it here.
    loop.readyOnWait = {{7, kReadable}};
    loop.runSlice(kStart);
    EXPECT_EQ(loop.waitedOn.back(), std::vector<NativeSocket>{});
    EXPECT_EQ(recorder->received, "");
  }
  EXPECT_EQ(recorder->closes, 0);
  EXPECT_EQ(log.closes, 1);

  // A channel destroyed while open closes its socket and leaves the loop.
  PlayedSocket::Log second;
  {
    // No explicit close this time, so the count below comes from the destructor alone.
    SocketChannel channel(loop, recorder);
    channel.adopt(std::make_unique<PlayedSocket>(&second, std::deque<Received>{}), 127);
  }
  EXPECT_EQ(second.closes, 1);
  loop.runSlice(kStart);
  EXPECT_EQ(loop.waitedOn.back(), std::vector<NativeSocket>{});
  EXPECT_EQ(recorder->closes, 0);
}

}  // namespace
}  // namespace vexlo::sockets
