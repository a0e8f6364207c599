// The owner's usual round (posting to its own window, taking the message,
// dispatching it) goes a short way that remembers the last window; these
// cases must still see what the full way sees.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/win/tests/win_test_util.h"

namespace wintest {
namespace {

class QueueQuickTest : public WinTest {};

std::atomic<int> gQuickTimerCalls{0};
HWND gQuickTimerHwnd = nullptr;
void QuickTimerProc(HWND h, UINT, UINT_PTR, DWORD) {
  gQuickTimerHwnd = h;
  ++gQuickTimerCalls;
}

TEST_F(QueueQuickTest, SelfPostsCarryTheirTimeAndCursorAndPeekWithoutRemovingLeavesThemInOrder) {
  HWND w = Top();
  Pump();
  SetCursorPos(20, 30);
  Pump();
  const DWORD t0 = GetTickCount();
  PostMessageW(w, WM_USER + 1, 11, 12);  // the first post to it finds the window
  Headless()->Advance(5);
  SetCursorPos(25, 35);
  PostMessageW(w, WM_USER + 2, 21, 22);  // later ones take the short way
  Headless()->Advance(5);
  PostMessageW(w, WM_USER + 3, 31, 32);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 1u);
  struct {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
  } const want[] = {{WM_USER + 1, 11, 12, t0, {20, 30}},
                    {WM_USER + 2, 21, 22, t0 + 5, {25, 35}},
                    {WM_USER + 3, 31, 32, t0 + 10, {25, 35}}};
  for (const auto& x : want) {
    // The input the cursor moves made comes after the posted messages.
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(m.message, x.message);
    EXPECT_EQ(m.wParam, x.wParam);
    EXPECT_EQ(m.lParam, x.lParam);
    EXPECT_EQ(m.time, x.time);
    EXPECT_EQ(m.pt.x, x.pt.x);
    EXPECT_EQ(m.pt.y, x.pt.y);
    EXPECT_EQ(static_cast<DWORD>(GetMessageTime()), x.time);
  }
  Pump();
  // Many at once: the ring they go to grows on the way, in order.
  for (WPARAM i = 0; i < 100; ++i) ASSERT_TRUE(PostMessageW(w, WM_USER + 7, i, 0));
  for (WPARAM i = 0; i < 100; ++i) {
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    ASSERT_EQ(m.message, WM_USER + 7u);
    ASSERT_EQ(m.wParam, i);
  }
  // A window posted to before and destroyed since takes no more posts; a
  // post without a window goes to the thread.
  PostMessageW(w, WM_USER + 4, 0, 0);
  ASSERT_TRUE(DestroyWindow(w));
  EXPECT_FALSE(PostMessageW(w, WM_USER + 5, 0, 0));
  EXPECT_TRUE(PostMessageW(nullptr, WM_USER + 6, 0, 0));
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 6u);
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
}

TEST_F(QueueQuickTest, DispatchReachesEachMessagesOwnWindowOnly) {
  HWND a = Top();
  HWND b = Top(400, 100);
  Pump();
  gLog.clear();
  MSG m;
  for (UINT i = 0; i < 6; ++i) PostMessageW(i % 3 ? a : b, WM_USER + i, 0, 0);
  while (PeekMessageW(&m, nullptr, WM_USER, WM_USER + 10, PM_REMOVE)) DispatchMessageW(&m);
  std::vector<std::pair<HWND, UINT>> got;
  for (auto& l : gLog)
    if (l.msg >= WM_USER) got.push_back({l.hwnd, l.msg - WM_USER});
  EXPECT_EQ(got, (std::vector<std::pair<HWND, UINT>>{{b, 0}, {a, 1}, {a, 2}, {b, 3}, {a, 4}, {a, 5}}));

  // A timer's message with a procedure calls the procedure, also for the
  // window dispatched to last.
  gQuickTimerCalls = 0;
  gLog.clear();
  MSG timer{a, WM_TIMER, 7, reinterpret_cast<LPARAM>(&QuickTimerProc), GetTickCount(), {}};
  EXPECT_EQ(DispatchMessageW(&timer), 0);
  EXPECT_EQ(gQuickTimerCalls.load(), 1);
  EXPECT_EQ(gQuickTimerHwnd, a);
  EXPECT_TRUE(Find(WM_TIMER, a).empty());

  // The last window dispatched to, destroyed: a message still naming it
  // reaches nobody, and the next window gets its own.
  MSG stale{a, WM_USER + 8, 0, 0, 0, {}};
  ASSERT_TRUE(DestroyWindow(a));
  HWND c = Top(100, 400);
  gLog.clear();
  EXPECT_EQ(DispatchMessageW(&stale), 0);
  MSG toC{c, WM_USER + 9, 0, 0, 0, {}};
  DispatchMessageW(&toC);
  ASSERT_EQ(gLog.size(), 1u);
  EXPECT_EQ(gLog[0].hwnd, c);

  // Another thread's window is never called from this thread.
  std::atomic<HWND> other{nullptr};
  std::atomic<bool> done{false};
  std::thread owner([&] {
    HWND h = CreateWindowExW(0, u"TestWindow", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    other = h;
    while (!done) std::this_thread::yield();
    DestroyWindow(h);
  });
  while (!other) std::this_thread::yield();
  gLog.clear();  // its creation is logged by now; nothing else runs there until `done`
  MSG foreign{other.load(), WM_USER + 10, 0, 0, 0, {}};
  EXPECT_EQ(DispatchMessageW(&foreign), 0);
  EXPECT_EQ(DispatchMessageW(&foreign), 0);
  EXPECT_TRUE(gLog.empty());
  done = true;
  owner.join();
}

std::vector<UINT> gQuickHookTaken, gQuickHookSent;
HHOOK gQuickGetHook = nullptr, gQuickSendHook = nullptr, gQuickCbtHook = nullptr;

LRESULT QuickGetMessageHook(int code, WPARAM wp, LPARAM lp) {
  gQuickHookTaken.push_back(reinterpret_cast<MSG*>(lp)->message);
  return CallNextHookEx(gQuickGetHook, code, wp, lp);
}
LRESULT QuickCallWndProcHook(int code, WPARAM wp, LPARAM lp) {
  gQuickHookSent.push_back(reinterpret_cast<CWPSTRUCT*>(lp)->message);
  return CallNextHookEx(gQuickSendHook, code, wp, lp);
}
LRESULT QuickCbtHook(int code, WPARAM wp, LPARAM lp) { return CallNextHookEx(gQuickCbtHook, code, wp, lp); }

TEST_F(QueueQuickTest, ARetrievalHookSeesEveryMessageTakenWhileItIsSetOtherHooksDoNotMatter) {
  HWND w = Top();
  Pump();
  gQuickHookTaken.clear();
  gQuickHookSent.clear();
  gQuickSendHook = SetWindowsHookExW(WH_CALLWNDPROC, QuickCallWndProcHook, nullptr, GetCurrentThreadId());
  gQuickCbtHook = SetWindowsHookExW(WH_CBT, QuickCbtHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(gQuickSendHook, nullptr);
  ASSERT_NE(gQuickCbtHook, nullptr);
  for (UINT i = 1; i <= 5; ++i) PostMessageW(w, WM_USER + i, 0, 0);
  MSG m;
  std::vector<UINT> got;
  for (int i = 0; i < 2; ++i) {  // the first take moves all five out of the shared queue
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    got.push_back(m.message - WM_USER);
  }
  gQuickGetHook = SetWindowsHookExW(WH_GETMESSAGE, QuickGetMessageHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(gQuickGetHook, nullptr);
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  got.push_back(m.message - WM_USER);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  got.push_back(m.message - WM_USER);
  EXPECT_TRUE(UnhookWindowsHookEx(gQuickGetHook));
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  got.push_back(m.message - WM_USER);
  EXPECT_EQ(got, (std::vector<UINT>{1, 2, 3, 4, 5}));
  EXPECT_EQ(gQuickHookTaken, (std::vector<UINT>{WM_USER + 3, WM_USER + 4, WM_USER + 4}));
  // The hook on sent messages kept watching those.
  SendMessageW(w, WM_USER + 9, 0, 0);
  EXPECT_EQ(std::count(gQuickHookSent.begin(), gQuickHookSent.end(), WM_USER + 9u), 1);
  EXPECT_TRUE(UnhookWindowsHookEx(gQuickSendHook));
  EXPECT_TRUE(UnhookWindowsHookEx(gQuickCbtHook));
}

}  // namespace
}  // namespace wintest
