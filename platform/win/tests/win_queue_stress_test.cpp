// Many threads posting at once to one window while its owner also posts to
// itself: every message arrives once, each sender's messages in the order
// it posted them, the owner never sleeps through a post, and a quit posted
// last ends the loop after all of them.
#include <atomic>
#include <thread>
#include <vector>

#include "platform/win/tests/win_test_util.h"

namespace wintest {
namespace {

class QueueStressTest : public WinTest {};

// wParam carries the sender (high 16 bits) and its running number.
constexpr WPARAM StressTag(int sender, int n) { return (static_cast<WPARAM>(sender) << 16) | static_cast<WPARAM>(n); }

TEST_F(QueueStressTest, ManyPostersKeepEachSendersOrderAndNoWakeUpIsLost) {
  HWND w = Top();
  Pump();
  constexpr int kPosters = 6;
  constexpr int kPerPoster = 3000;
  constexpr int kSelf = 3000;
  constexpr UINT kStressMsg = WM_APP + 40;
  const DWORD owner = GetCurrentThreadId();
  std::atomic<int> started{0};
  std::vector<std::thread> posters;
  for (int p = 1; p <= kPosters; ++p) {
    posters.emplace_back([&, p] {
      ++started;
      while (started.load() < kPosters) std::this_thread::yield();
      for (int i = 0; i < kPerPoster; ++i) {
        // Half to the window, half to the thread: both keep the sender's order.
        const bool toThread = (i % 7) == 3;
        const BOOL ok = toThread ? PostThreadMessageW(owner, kStressMsg, StressTag(p, i), 1)
                                 : PostMessageW(w, kStressMsg, StressTag(p, i), 0);
        ASSERT_TRUE(ok);
        // Now and then a pause, so that the owner catches up and sleeps.
        if (i % 500 == 499) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  std::vector<int> next(kPosters + 1, 0);
  int received = 0, selfPosted = 0;
  MSG m;
  // The owner posts to itself between gets, so its own messages mix with
  // the others' in one queue.
  while (received < kPosters * kPerPoster + kSelf) {
    // At most two of its own pending, so the loop never waits for nothing.
    if (selfPosted < kSelf && selfPosted - next[0] < 2) PostMessageW(w, kStressMsg, StressTag(0, selfPosted++), 0);
    const BOOL r = GetMessageW(&m, nullptr, 0, 0);
    ASSERT_TRUE(r);
    if (m.message != kStressMsg) {
      DispatchMessageW(&m);
      continue;
    }
    const int sender = static_cast<int>(m.wParam >> 16), n = static_cast<int>(m.wParam & 0xFFFF);
    ASSERT_LE(sender, kPosters);
    ASSERT_EQ(n, next[sender]) << "sender " << sender;
    EXPECT_EQ(m.hwnd, m.lParam ? nullptr : w);
    ++next[sender];
    ++received;
  }
  for (auto& t : posters) t.join();
  for (int p = 1; p <= kPosters; ++p) EXPECT_EQ(next[p], kPerPoster);
  EXPECT_EQ(next[0], kSelf);
  // A quit from another thread after a last message: that message first,
  // then WM_QUIT with the code, then nothing.
  std::thread([w] {
    PostMessageW(w, kStressMsg, StressTag(1, 0), 0);
    PostQuitMessage(0);  // that thread's own queue: ignored here
  }).join();
  PostQuitMessage(5);
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, kStressMsg);
  EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 5u);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

// A message another thread posted before the owner posts its own comes
// first, also when the owner's posts take its quick way.
TEST_F(QueueStressTest, AnEarlierPostOfAnotherThreadComesBeforeTheOwnersOwn) {
  HWND w = Top();
  Pump();
  constexpr UINT kOrderMsg = WM_APP + 42;
  MSG m;
  for (int round = 0; round < 3; ++round) {
    PostMessageW(w, kOrderMsg, 10, 0);  // the owner's own, as a warm-up
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.wParam, 10u);
    std::thread([w] { PostMessageW(w, kOrderMsg, 1, 0); }).join();
    PostMessageW(w, kOrderMsg, 2, 0);
    PostMessageW(w, kOrderMsg, 3, 0);
    for (WPARAM expect : {1u, 2u, 3u}) {
      ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
      EXPECT_EQ(m.message, kOrderMsg);
      EXPECT_EQ(m.wParam, expect) << "round " << round;
    }
  }
}

// A window destroyed while others still post to it: nothing of it is
// dispatched afterwards, and the owner's queue keeps working.
TEST_F(QueueStressTest, PostsToAWindowThatGoesAreDropped) {
  HWND keep = Top();
  HWND gone = Top(300, 300);
  Pump();
  constexpr UINT kGoneMsg = WM_APP + 41;
  std::atomic<bool> stop{false};
  std::atomic<int> refused{0};
  std::thread poster([&] {
    while (!stop.load()) {
      if (!PostMessageW(gone, kGoneMsg, 0, 0)) ++refused;
      std::this_thread::yield();
    }
  });
  MSG m;
  for (int i = 0; i < 200; ++i) {
    PostMessageW(gone, kGoneMsg, 1, 0);
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    DispatchMessageW(&m);
  }
  PostMessageW(gone, kGoneMsg, 2, 0);
  DestroyWindow(gone);
  gLog.clear();
  PostMessageW(keep, kGoneMsg, 3, 0);
  bool sawKeep = false;
  while (!sawKeep && GetMessageW(&m, nullptr, 0, 0)) {
    ASSERT_NE(m.hwnd, gone);
    sawKeep = m.hwnd == keep && m.message == kGoneMsg;
    DispatchMessageW(&m);
  }
  while (refused.load() == 0) std::this_thread::yield();
  stop = true;
  poster.join();
  Pump();
  EXPECT_TRUE(Find(kGoneMsg, gone).empty());
  EXPECT_EQ(Find(kGoneMsg, keep).size(), 1u);
}

}  // namespace
}  // namespace wintest
