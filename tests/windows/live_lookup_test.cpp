// The live SDP lookup on its worker thread, with a stand-in for the one
// blocking call: the waiting side never blocks on it, its answer is handed
// over on the waiting side, and a call that outlives the wait is abandoned
// without anything it uses being freed, Winsock included.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "bluetooth/windows/service_lookup.h"
#include "bluetooth/windows/win32_headers.h"

namespace vexlo::windows {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A call that blocks until the test releases it (or 30 s, so that a broken
// test cannot hang the suite), then answers with one record.
struct BlockingCall {
  BlockingCall() : release(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~BlockingCall() { ::CloseHandle(release); }
  BlockingCall(const BlockingCall&) = delete;
  BlockingCall& operator=(const BlockingCall&) = delete;

  LiveLookups::Call call(std::shared_ptr<BlockingCall> self) {
    return [self] {
      ::WaitForSingleObject(self->release, 30000);
      ServiceLookup answer;
      answer.blobs.push_back({0x35, 0x00});
      self->returned.store(true);
      return answer;
    };
  }

  HANDLE release;
  std::atomic<bool> returned{false};
};

// Calls deliverFinished() until it has delivered something, for at most
// 10 s: a margin that only a lookup that never delivers exceeds.
int deliverWithin10s(LiveLookups& lookups) {
  const auto end = steady_clock::now() + std::chrono::seconds(10);
  while (steady_clock::now() < end) {
    if (const int delivered = lookups.deliverFinished(); delivered > 0) return delivered;
    ::Sleep(5);
  }
  return 0;
}

TEST(LiveLookups, StartsWithoutWaitingAndDeliversTheAnswerOnce) {
  auto blocking = std::make_shared<BlockingCall>();
  LiveLookups lookups;
  std::optional<ServiceLookup> got;
  int deliveries = 0;
  ASSERT_TRUE(lookups.start(blocking->call(blocking), [&](ServiceLookup answer) {
    got = std::move(answer);
    ++deliveries;
  }));
  // start() came back while the call still blocks, and nothing is handed
  // over before the call has returned.
  EXPECT_FALSE(blocking->returned.load());
  EXPECT_EQ(lookups.pending(), 1u);
  EXPECT_EQ(lookups.deliverFinished(), 0);
  EXPECT_EQ(deliveries, 0);

  ::SetEvent(blocking->release);
  EXPECT_EQ(deliverWithin10s(lookups), 1);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->error, 0);
  ASSERT_EQ(got->blobs.size(), 1u);
  EXPECT_EQ(got->blobs[0], (std::vector<std::uint8_t>{0x35, 0x00}));
  EXPECT_EQ(lookups.pending(), 0u);
  EXPECT_EQ(lookups.deliverFinished(), 0);
  EXPECT_EQ(deliveries, 1);
}

TEST(LiveLookups, AnErrorAnswerIsDeliveredAsItCame) {
  LiveLookups lookups;
  std::optional<ServiceLookup> got;
  ASSERT_TRUE(lookups.start([] { return ServiceLookup{WSANO_DATA, {}}; },
                            [&](ServiceLookup answer) { got = std::move(answer); }));
  EXPECT_EQ(deliverWithin10s(lookups), 1);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->error, WSANO_DATA);
  EXPECT_TRUE(got->blobs.empty());
}

TEST(LiveLookups, AWaitThatEndsFirstAbandonsTheCallSafely) {
  // The test's own Winsock reference.
  WSADATA data;
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);

  auto blocking = std::make_shared<BlockingCall>();
  std::atomic<bool> delivered{false};
  {
    LiveLookups lookups;
    ASSERT_TRUE(lookups.start(blocking->call(blocking), [&delivered](ServiceLookup) { delivered.store(true); }));
    // A short bound of the waiting side: it ends while the call blocks.
    const auto bound = steady_clock::now() + milliseconds(100);
    while (steady_clock::now() < bound) {
      EXPECT_EQ(lookups.deliverFinished(), 0);
      ::Sleep(10);
    }
    EXPECT_FALSE(blocking->returned.load());
  }  // abandoned while the call still runs

  // The call may come back now: it writes its answer into what it holds,
  // and no delivery runs.
  ::SetEvent(blocking->release);
  const auto end = steady_clock::now() + std::chrono::seconds(10);
  while (!blocking->returned.load() && steady_clock::now() < end) ::Sleep(5);
  EXPECT_TRUE(blocking->returned.load());
  ::Sleep(50);
  EXPECT_FALSE(delivered.load());

  // The abandoned call took a Winsock reference of its own: after the
  // test gives its own back, Winsock is still started.
  ASSERT_EQ(::WSACleanup(), 0);
  const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  EXPECT_NE(probe, INVALID_SOCKET) << ::WSAGetLastError();
  if (probe != INVALID_SOCKET) ::closesocket(probe);
}

}  // namespace
}  // namespace vexlo::windows
