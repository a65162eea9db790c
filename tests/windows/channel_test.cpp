// The run loop and the RFCOMM channel over a connected socket. RFCOMM needs
// a radio, so the channel here is one end of a loopback TCP pair: the same
// Winsock calls (select, recv, send, closesocket) on a stream socket. The
// close's calls are also checked against a stand-in, since loopback TCP
// delivers what is queued even without a lingering close.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bluetooth/status.h"
#include "bluetooth/windows/rfcomm_socket.h"
#include "bluetooth/windows/run_loop.h"
#include "bluetooth/windows/windows_rfcomm_channel.h"
#include "bluetooth/windows/winsock_session.h"
#include "bluetooth/windows/wsa_status.h"

namespace vexlo::windows {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

struct Recorder : RfcommChannelDelegate {
  std::string received;
  int closes = 0;
  void rfcommChannelData(RfcommChannel*, const void* data, std::size_t length) override {
    received.append(static_cast<const char*>(data), length);
  }
  void rfcommChannelClosed(RfcommChannel*) override { ++closes; }
};

sockaddr_in loopback(u_short port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = port;
  return address;
}

// A listening socket on a free loopback port.
UniqueSocket listener(u_short* port) {
  UniqueSocket listening(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  sockaddr_in address = loopback(0);
  int length = sizeof address;
  if (::bind(listening.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listening.get(), 1) != 0 ||
      ::getsockname(listening.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return UniqueSocket();
  }
  *port = address.sin_port;
  return listening;
}

// A non-blocking socket whose connect to the loopback port has started.
UniqueSocket startConnect(u_short port) {
  UniqueSocket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  u_long on = 1;
  ::ioctlsocket(socket.get(), FIONBIO, &on);
  const sockaddr_in address = loopback(port);
  ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return socket;
}

// Two connected ends: `ours` non-blocking, as the tool's sockets are, and
// the test's `peer`.
struct ConnectedPair {
  UniqueSocket ours;
  UniqueSocket peer;
};

ConnectedPair connectedPair() {
  u_short port = 0;
  UniqueSocket listening = listener(&port);
  if (!listening.valid()) return {};
  ConnectedPair pair;
  pair.ours = startConnect(port);
  pair.peer = UniqueSocket(::accept(listening.get(), nullptr, nullptr));
  if (finishConnect(pair.ours.get(), std::chrono::seconds(2)) != 0) return {};
  return pair;
}

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConnectedPair pair = connectedPair();
    ASSERT_TRUE(pair.ours.valid() && pair.peer.valid());
    peer_ = std::move(pair.peer);
    channel_ = std::make_unique<WindowsRfcommChannel>(loop_, recorder_);
    channel_->adopt(std::move(pair.ours), 127);
  }

  // Slices until the condition holds or two seconds have passed.
  template <typename Condition>
  bool sliceUntil(Condition done) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
    while (!done() && Clock::now() < deadline) loop_.runSlice(Clock::now() + milliseconds(50));
    return done();
  }

  std::string readPeer(std::size_t size) {
    std::string got;
    std::vector<char> buffer(size);
    while (got.size() < size) {
      const int n = ::recv(peer_.get(), buffer.data(), static_cast<int>(size - got.size()), 0);
      if (n <= 0) break;
      got.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return got;
  }

  WinsockSession winsock_;
  RunLoop loop_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::unique_ptr<WindowsRfcommChannel> channel_;
  UniqueSocket peer_;
};

TEST_F(ChannelTest, BytesFromThePeerArriveInSlicesInOrder) {
  ASSERT_EQ(::send(peer_.get(), "\x12\x34", 2, 0), 2);
  ASSERT_TRUE(sliceUntil([&] { return recorder_->received.size() == 2; }));
  ASSERT_EQ(::send(peer_.get(), "abc", 3, 0), 3);
  ASSERT_TRUE(sliceUntil([&] { return recorder_->received.size() == 5; }));
  EXPECT_EQ(recorder_->received, "\x12\x34" "abc");
  EXPECT_EQ(recorder_->closes, 0);
  EXPECT_TRUE(channel_->isOpen());
}

TEST_F(ChannelTest, PeerClosingIsReportedOnceAndEndsWriting) {
  ASSERT_EQ(::send(peer_.get(), "\x12", 1, 0), 1);
  peer_.reset();
  ASSERT_TRUE(sliceUntil([&] { return recorder_->closes > 0; }));
  // The byte sent before the close is not lost.
  EXPECT_EQ(recorder_->received, "\x12");
  for (int i = 0; i < 3; ++i) loop_.runSlice(Clock::now() + milliseconds(10));
  EXPECT_EQ(recorder_->closes, 1);
  EXPECT_FALSE(channel_->isOpen());
  EXPECT_EQ(channel_->writeSync("x", 1), kStatusNotOpen);
}

TEST_F(ChannelTest, WritesReachThePeerWhole) {
  EXPECT_EQ(channel_->getMTU(), 127);
  std::string data;
  for (int i = 0; i < 4000; ++i) data += static_cast<char>(i % 251);
  EXPECT_EQ(channel_->writeSync(data.data(), static_cast<std::uint16_t>(data.size())), kStatusSuccess);
  EXPECT_EQ(channel_->writeSync(nullptr, 0), kStatusSuccess);
  EXPECT_EQ(channel_->writeSync("\x10\x04\x01", 3), kStatusSuccess);
  EXPECT_EQ(readPeer(data.size() + 3), data + "\x10\x04\x01");
}

TEST_F(ChannelTest, ClosingOurselvesTellsTheDelegateNothing) {
  channel_->closeChannel();
  EXPECT_FALSE(channel_->isOpen());
  loop_.runSlice(Clock::now() + milliseconds(20));
  EXPECT_EQ(recorder_->closes, 0);
  EXPECT_EQ(readPeer(1), "");  // the peer sees the end of the stream
}

TEST(RunLoop, PostedCompletionsRunInTheNextSliceWithoutWaiting) {
  RunLoop loop;
  std::vector<int> ran;
  loop.post([&] {
    ran.push_back(1);
    loop.post([&] { ran.push_back(3); });
  });
  loop.post([&] { ran.push_back(2); });
  EXPECT_TRUE(ran.empty());
  const Clock::time_point start = Clock::now();
  loop.runSlice(start + std::chrono::seconds(5));
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  loop.runSlice(Clock::now() + std::chrono::seconds(5));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(RunLoop, AnEmptySliceLastsUntilItsLimit) {
  RunLoop loop;
  const Clock::time_point start = Clock::now();
  loop.runSlice(start + milliseconds(60));
  EXPECT_GE(Clock::now() - start, milliseconds(50));
}

// A stop signal cannot wake a select() or a Sleep(): a slice waits no longer
// than 50 ms, whatever its limit, so that the pump sees the signal soon. The
// bound checked is far from both, so only a slice that waits to its limit
// (5 s) fails it.
TEST(RunLoop, ASliceWaitsAtMostFiftyMillisecondsWhateverItsLimit) {
  RunLoop loop;
  const Clock::time_point start = Clock::now();
  loop.runSlice(start + std::chrono::seconds(5));
  EXPECT_LT(Clock::now() - start, milliseconds(2500));
}

TEST(Connect, RefusedAndAcceptedConnectsAreToldApart) {
  WinsockSession winsock;
  u_short port = 0;
  UniqueSocket listening = listener(&port);
  ASSERT_TRUE(listening.valid());

  UniqueSocket accepted = startConnect(port);
  EXPECT_EQ(finishConnect(accepted.get(), milliseconds(2000)), 0);

  listening.reset();  // nothing listens on the port any more
  UniqueSocket refused = startConnect(port);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(finishConnect(refused.get(), milliseconds(3000)), WSAECONNREFUSED);
  EXPECT_LT(Clock::now() - start, milliseconds(2500));
}

TEST(Connect, ARefusedConnectIsToldAtOnceWithItsCode) {
  WinsockSession winsock;
  u_short port = 0;
  UniqueSocket listening = listener(&port);
  ASSERT_TRUE(listening.valid());
  listening.reset();  // nothing listens on the port
  UniqueSocket refused = startConnect(port);
  // With the tool's own 10 s bound: the answer comes from the exception set,
  // long before the bound (the margin is one only a wait for the bound
  // would exceed).
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(finishConnect(refused.get(), kConnectWait), WSAECONNREFUSED);
  EXPECT_LT(Clock::now() - start, kConnectWait / 2);
}

TEST(Connect, AConnectNobodyAnswersEndsAtItsBound) {
  WinsockSession winsock;
  u_short port = 0;
  UniqueSocket listening = listener(&port);
  ASSERT_TRUE(listening.valid());
  // Nobody accepts: once the listener's queue is full, Linux (under Wine)
  // drops further connects unanswered, as a device out of range leaves a
  // page unanswered. (Windows itself would refuse them instead.)
  std::vector<UniqueSocket> queued;
  int result = 0;
  for (int i = 0; i < 16 && result != WSAETIMEDOUT; ++i) {
    UniqueSocket client = startConnect(port);
    const Clock::time_point start = Clock::now();
    result = finishConnect(client.get(), milliseconds(300));
    if (result == WSAETIMEDOUT) {
      EXPECT_GE(Clock::now() - start, milliseconds(300));
      EXPECT_LT(Clock::now() - start, kConnectWait / 2);
    } else {
      ASSERT_EQ(result, 0);
    }
    queued.push_back(std::move(client));
  }
  EXPECT_EQ(result, WSAETIMEDOUT);
}

TEST(Write, AWriteThePeerStopsReadingEndsAtItsBound) {
  WinsockSession winsock;
  ConnectedPair pair = connectedPair();
  ASSERT_TRUE(pair.ours.valid() && pair.peer.valid());
  const std::vector<std::byte> large(64 * 1024 * 1024, std::byte{7});  // more than both ends buffer
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(sendAll(pair.ours.get(), large.data(), large.size(), milliseconds(300)), WSAETIMEDOUT);
  EXPECT_GE(Clock::now() - start, milliseconds(300));
  EXPECT_LT(Clock::now() - start, kWriteWait / 2);
}

// Stands in for the close's system calls: records them, answers as told.
struct RecordedClose : CloseCalls {
  std::vector<std::string> calls;
  int blockingResult = 0;
  int lingerResult = 0;
  std::vector<int> closeResults;  // one a close, 0 once they run out
  int setBlocking(SOCKET) override {
    calls.push_back("blocking");
    return blockingResult;
  }
  int setLinger(SOCKET, bool on, std::chrono::seconds bound) override {
    calls.push_back(on ? "linger " + std::to_string(bound.count()) + " s" : "linger off");
    return lingerResult;
  }
  int close(SOCKET) override {
    calls.push_back("close");
    if (closeResults.empty()) return 0;
    const int result = closeResults.front();
    closeResults.erase(closeResults.begin());
    return result;
  }
};

TEST(Close, LingersOnABlockingSocketWithoutAShutdownAndAlwaysCloses) {
  struct Case {
    const char* what;
    int blockingResult;
    int lingerResult;
    std::vector<int> closeResults;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"the lingering close", 0, 0, {}, {"blocking", "linger 5 s", "close"}},
      {"cannot switch to blocking", WSAEINVAL, 0, {}, {"blocking", "close"}},
      {"cannot set the linger", 0, WSAENOPROTOOPT, {}, {"blocking", "linger 5 s", "close"}},
      {"the lingering close fails", 0, 0, {WSAEWOULDBLOCK}, {"blocking", "linger 5 s", "close", "linger off", "close"}},
  };
  for (const Case& c : cases) {
    RecordedClose calls;
    calls.blockingResult = c.blockingResult;
    calls.lingerResult = c.lingerResult;
    calls.closeResults = c.closeResults;
    UniqueSocket socket(static_cast<SOCKET>(1234));
    closeLingering(socket, calls);
    EXPECT_EQ(calls.calls, c.calls) << c.what;
    EXPECT_FALSE(socket.valid()) << c.what;
    closeLingering(socket, calls);  // nothing more for a closed socket
    EXPECT_EQ(calls.calls, c.calls) << c.what;
  }
  EXPECT_EQ(kCloseWait, std::chrono::seconds(5));
}

TEST_F(ChannelTest, WhatWasWrittenBeforeTheCloseReachesThePeer) {
  std::string data;
  for (int i = 0; i < 60000; ++i) data += static_cast<char>('a' + i % 26);
  for (std::size_t offset = 0; offset < data.size(); offset += 127) {
    const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(127, data.size() - offset));
    ASSERT_EQ(channel_->writeSync(data.data() + offset, length), kStatusSuccess);
  }
  channel_->closeChannel();
  EXPECT_EQ(readPeer(data.size() + 1), data);
  EXPECT_EQ(recorder_->closes, 0);
}

TEST(Connect, NoBluetoothStackIsUnsupported) {
  WinsockSession winsock;
  const SOCKET probe = ::socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM);
  if (probe != INVALID_SOCKET) {
    ::closesocket(probe);
    GTEST_SKIP() << "this system has a Bluetooth stack";
  }
  RunLoop loop;
  WindowsRfcommChannel channel(loop, std::make_shared<Recorder>());
  const auto device = address::parseDeviceAddress("00:11:22:33:44:55");
  FailureRecord failures;
  EXPECT_EQ(channel.open(*device, 1, failures), kStatusUnsupported);
  EXPECT_FALSE(channel.isOpen());
  // The detail carries the system's own code beside the status.
  EXPECT_EQ(failures.lastCause().rfind("WSA", 0), 0u) << failures.lastCause();
}

}  // namespace
}  // namespace vexlo::windows
