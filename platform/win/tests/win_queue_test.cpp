// Windows, message queues, timers, threads and hooks.
#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/win/tests/win_test_util.h"

namespace wintest {
namespace {

// Drives windows, queues, timers and hooks from the test thread, sometimes with a worker beside
// it, and checks which messages come out and in what order. What the window procedure receives is
// recorded in gLog, which Find and Sequence search; a test sets gHandler to answer a message
// itself, and nullopt leaves that message to the usual handling. Tests that look at exact
// retrieval order mostly call Pump after creating windows, so that messages left from creation do
// not mix with their own. Timers run on the clock of Headless(), which moves by Advance or while a
// retrieval waits, so due times are exact numbers.
class QueueTest : public WinTest {};

TEST_F(QueueTest, CreationAndDestructionSendTheirMessagesInOrder) {
  HWND parent = Top();
  HWND child = Make(u"TestWindow", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, parent);
  EXPECT_EQ(Sequence(child, {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}),
            (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}));
  ASSERT_EQ(Find(WM_PARENTNOTIFY, parent).size(), 1u);
  EXPECT_EQ(GetParent(child), parent);
  EXPECT_TRUE(IsChild(parent, child));
  gLog.clear();
  EXPECT_TRUE(DestroyWindow(parent));
  std::vector<std::pair<HWND, UINT>> order;
  for (auto& l : gLog)
    if (l.msg == WM_DESTROY || l.msg == WM_NCDESTROY) order.push_back({l.hwnd, l.msg});
  // WM_DESTROY goes from the parent down, while the child still exists; WM_NCDESTROY comes back
  // up, so the child is finished before its parent.
  EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{
                       {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}}));
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(PostMessageW(parent, WM_USER, 0, 0));
  // A new window never gets a handle that was just freed.
  HWND again = Top();
  EXPECT_NE(again, parent);
  EXPECT_NE(again, child);
}

TEST_F(QueueTest, CreateFailsWhenTheWindowRefusesIt) {
  gHandler = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // -1 from WM_CREATE refuses the window: CreateWindowExW destroys it again and returns null.
    if (m == WM_CREATE) return -1;
    return std::nullopt;
  };
  EXPECT_EQ(CreateWindowExW(0, u"TestWindow", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  // The refused window still gets its WM_NCDESTROY, exactly once, so a procedure that frees its
  // data there leaks nothing.
  EXPECT_EQ(Find(WM_NCDESTROY).size(), 1u);
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  // WS_CHILD needs a parent; with a null one the creation fails.
  EXPECT_EQ(CreateWindowExW(0, u"TestWindow", u"", WS_CHILD, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
            nullptr);
}

TEST_F(QueueTest, WindowLongsExtraBytesAndSubclassing) {
  HWND w = Top();
  // The setter returns the previous value, which is 0 for a new window.
  EXPECT_EQ(SetWindowLongPtrW(w, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 1234);
  // An index that is not negative is a byte offset into the window's extra bytes: eight bytes at 8
  // fill 8 to 15, and the read at 16 starts just after them.
  SetWindowLongPtrW(w, 8, 0x1122334455667788LL);
  EXPECT_EQ(GetWindowLongPtrW(w, 8), 0x1122334455667788LL);
  EXPECT_EQ(GetWindowLongPtrW(w, 16), 0);  // beyond the extra bytes
  SetWindowLongW(w, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(w, GWL_EXSTYLE)), WS_EX_TOOLWINDOW);
  // Static, because a lambda used as a WNDPROC cannot capture; the count is therefore reset by
  // hand for a repeated run.
  static WNDPROC old;
  static int seen;
  seen = 0;
  // The unary plus turns the lambda into a plain function pointer, which the cast needs. The call
  // returns the procedure it replaces, kept for passing messages on.
  old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_USER + 5) {
          ++seen;
          return 77 + CallWindowProcW(old, h, m, wp, lp);
        }
        return CallWindowProcW(old, h, m, wp, lp);
      })));
  EXPECT_EQ(old, &TestProc);
  // 77 comes from the new procedure plus 0 from the original, so the result passes back through
  // both.
  EXPECT_EQ(SendMessageW(w, WM_USER + 5, 0, 0), 77);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(Find(WM_USER + 5, w).size(), 1u);  // passed on to the original procedure
}

TEST_F(QueueTest, RetrievalOrderPostedThenInputThenPaintThenTimer) {
  HWND w = Top();
  Pump();
  // The four kinds are made ready in the reverse of the expected order: timer due first, then
  // paint, mouse move and posts. Only the queue's priorities can produce the order checked at the
  // end.
  SetTimer(w, 1, 10, nullptr);
  Headless()->Advance(20);
  InvalidateRect(w, nullptr, FALSE);
  InjectMouseMove({150, 150});
  PostMessageW(w, WM_USER + 1, 0, 0);
  PostMessageW(w, WM_USER + 2, 0, 0);
  std::vector<UINT> got;
  MSG m;
  while (got.size() < 5 && GetMessageW(&m, nullptr, 0, 0)) {
    got.push_back(m.message);
    // WM_PAINT keeps coming while the window has an invalid area, so it must be dispatched before
    // the lower-ranked WM_TIMER can be reached.
    DispatchMessageW(&m);
    if (m.message == WM_TIMER) KillTimer(w, 1);
  }
  EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_MOUSEMOVE, WM_PAINT, WM_TIMER}));
}

TEST_F(QueueTest, PeekFiltersByWindowAndRangeAndLeavesTheRestQueued) {
  HWND a = Top();
  HWND b = Top(400, 100);
  HWND child = Make(u"TestWindow", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, a);
  Pump();
  PostMessageW(b, WM_USER + 1, 0, 0);
  PostMessageW(child, WM_USER + 2, 0, 0);
  PostMessageW(a, WM_USER + 3, 0, 0);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 4, 0, 0);
  MSG m;
  // The message for b is older but does not match the filter; PM_NOREMOVE leaves the child's
  // message queued for the last peek that succeeds.
  ASSERT_TRUE(PeekMessageW(&m, a, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 2u);  // a child of the filter window matches
  ASSERT_TRUE(PeekMessageW(&m, a, WM_USER + 3, WM_USER + 3, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(m.hwnd, a);
  // A window filter of -1 matches only messages without a window, such as those from
  // PostThreadMessageW.
  ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 4u);
  EXPECT_EQ(m.hwnd, nullptr);
  // Messages 3 and 4 were taken from the middle, so 1 and 2 remain, still in posting order.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 1u);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 2u);
  // The range limits the check to this test's messages; one the system makes, such as a paint,
  // would not count.
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
}

TEST_F(QueueTest, PostedMessagesKeepTheirOrderWhileTheQueueWrapsGrowsAndLosesMessagesInside) {
  HWND a = Top();
  HWND b = Top(400, 100);
  Pump();
  MSG m;
  // Taking some before posting more moves the start, so the queue wraps and
  // then grows while wrapped.
  UINT next = 0;
  // Multiples of three go to b. After six are taken, 6 to 9 remain, and the next loop adds 10 to
  // 59.
  for (; next < 10; ++next) PostMessageW(next % 3 ? a : b, WM_USER + next, 0, 0);
  for (UINT i = 0; i < 6; ++i) {
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + i);
  }
  for (; next < 60; ++next) PostMessageW(next % 3 ? a : b, WM_USER + next, 0, 0);
  // Those for b are taken from the middle; the others keep their order.
  std::vector<UINT> forB, rest;
  while (PeekMessageW(&m, b, 0, 0, PM_REMOVE)) forB.push_back(m.message - WM_USER);
  // All of b's messages are already taken here, so its destruction must not cost a any of its own.
  DestroyWindow(b);
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
    if (m.message >= WM_USER) rest.push_back(m.message - WM_USER);
  std::vector<UINT> wantB, wantRest;
  // Of 6 to 59, b gets the 18 multiples of three and a the other 36, both rising.
  for (UINT i = 6; i < 60; ++i) (i % 3 ? wantRest : wantB).push_back(i);
  EXPECT_EQ(forB, wantB);
  EXPECT_EQ(rest, wantRest);
  // A destroyed window's messages go with it, wherever they are queued.
  HWND c = Top(100, 400);
  for (UINT i = 0; i < 40; ++i) PostMessageW(i % 2 ? a : c, WM_USER + i, 0, 0);
  DestroyWindow(c);
  rest.clear();
  while (PeekMessageW(&m, nullptr, WM_USER, WM_USER + 100, PM_REMOVE)) {
    EXPECT_EQ(m.hwnd, a);
    rest.push_back(m.message - WM_USER);
  }
  // Of 40 posts the even ones went to c and vanished with it; the 20 odd ones for a are left.
  EXPECT_EQ(rest.size(), 20u);
  EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end()));
}

TEST_F(QueueTest, MessagesTakenTogetherStillMeetFiltersQuitDestructionAndSentMessages) {
  // Taking one posted message takes the others waiting with it; the rest
  // must behave as if they were still queued.
  HWND a = Top();
  HWND b = Top(400, 100);
  Pump();
  // 1 and 3 go to a, 2 and 4 to b.
  for (UINT i = 1; i <= 4; ++i) PostMessageW(i % 2 ? a : b, WM_USER + i, 0, 0);
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 1u);
  PostMessageW(a, WM_USER + 5, 0, 0);
  EXPECT_EQ(GetQueueStatus(QS_POSTMESSAGE), static_cast<DWORD>(QS_POSTMESSAGE));
  // A filter finds the newer message past the older ones, and the older
  // first when both match.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 5, WM_USER + 5, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 5u);
  ASSERT_TRUE(PeekMessageW(&m, b, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 2u);
  // A message another thread sends is handled before the next posted one is taken.
  std::thread([b] { SendNotifyMessageW(b, WM_APP + 9, 0, 0); }).join();
  // The sent message runs b's procedure inside this peek and is not returned by it. The thread
  // could be joined beforehand because SendNotifyMessageW does not wait for the receiver;
  // SendMessageW would have blocked the join for good.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 2u);
  EXPECT_EQ(Find(WM_APP + 9, b).size(), 1u);
  // WM_QUIT waits for the posted messages; a destroyed window's go with it.
  PostQuitMessage(7);
  // 3 and 4 are still waiting: 4 goes with b, so one message for a remains before the quit.
  DestroyWindow(b);
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 3u);
  EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(GetQueueStatus(QS_POSTMESSAGE), 0u);
}

TEST_F(QueueTest, HandlesOfDestroyedWindowsStayDeadWhenTheirSlotsAreUsedAgain) {
  // Enough windows come and go for freed places in the handle table to be
  // used again; no old handle may reach a newer window.
  std::vector<HWND> dead;
  // Each window is destroyed before the next is created, so freed places come up for use early and
  // often.
  for (int i = 0; i < 700; ++i) {
    HWND w = Make(u"TestWindow", WS_POPUP, 0, 0, 10, 10);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) >> 32, 0u);  // handles fit in 32 bits
    EXPECT_TRUE(DestroyWindow(w));
    dead.push_back(w);
  }
  std::vector<HWND> live;
  // These stay alive together, so each old handle can be compared with 300 current ones.
  for (int i = 0; i < 300; ++i) live.push_back(Make(u"TestWindow", WS_POPUP, 0, 0, 10, 10));
  for (HWND d : dead) {
    EXPECT_FALSE(IsWindow(d));
    EXPECT_FALSE(PostMessageW(d, WM_USER, 0, 0));
    EXPECT_EQ(std::count(live.begin(), live.end(), d), 0);
  }
  for (HWND l : live) {
    // A handle given out twice would fail here the second time, since the first pass has destroyed
    // its window.
    EXPECT_TRUE(IsWindow(l));
    EXPECT_TRUE(DestroyWindow(l));
  }
}

TEST_F(QueueTest, QuitEndsGetMessageWithTheExitCode) {
  HWND w = Top();
  // The quit is requested before the post, yet comes out after it: WM_QUIT is produced only once
  // no posted message is left.
  PostQuitMessage(3);
  PostMessageW(w, WM_USER, 0, 0);
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER);
  // GetMessageW returns 0 for WM_QUIT but still fills in the message, so the exit code can be read
  // from wParam.
  EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
}

TEST_F(QueueTest, MessagesFromAWorkerArriveInOrderAndWakeTheLoop) {
  HWND w = Top();
  Pump();
  constexpr int kCount = 2000;
  std::thread worker([w] {
    for (int i = 0; i < kCount; ++i) PostMessageW(w, WM_APP, static_cast<WPARAM>(i), 0);
  });
  MSG m;
  int expect = 0;
  // The worker posts while this loop may be asleep; a lost wake-up would leave it blocked with
  // messages waiting.
  while (expect < kCount && GetMessageW(&m, nullptr, 0, 0)) {
    if (m.message != WM_APP) continue;
    // wParam is the running number, so a lost, repeated or swapped message shows at once.
    ASSERT_EQ(m.wParam, static_cast<WPARAM>(expect));
    ++expect;
  }
  worker.join();
  EXPECT_EQ(expect, kCount);
}

TEST_F(QueueTest, SendMessageAcrossThreadsBlocksUntilAnswered) {
  HWND w = Top();
  gHandler = [](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_APP + 1) return static_cast<LRESULT>(wp * 2);
    return std::nullopt;
  };
  std::atomic<LRESULT> result{0};
  std::atomic<bool> notified{false};
  std::thread worker([&] {
    // The worker stops here until the owner enters GetMessageW, where the handler runs on the
    // owner's thread and answers 21 * 2 = 42. Joining the worker before the loop would therefore
    // deadlock.
    result = SendMessageW(w, WM_APP + 1, 21, 0);
    SendNotifyMessageW(w, WM_APP + 2, 0, 0);
    notified = true;
    // Posted last, it ends the loop. Sent messages are handled before posted ones are returned, so
    // WM_APP + 2 has been delivered by then.
    PostMessageW(w, WM_APP + 3, 0, 0);
  });
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) && m.message != WM_APP + 3) DispatchMessageW(&m);
  worker.join();
  EXPECT_EQ(result.load(), 42);
  EXPECT_TRUE(notified);
  EXPECT_EQ(Find(WM_APP + 2, w).size(), 1u);
}

TEST_F(QueueTest, TimersUnderTheTestClock) {
  HWND w = Top();
  Pump();
  uint64_t start = GetTickCount64();
  SetTimer(w, 103, 15, nullptr);
  std::vector<DWORD> times;
  MSG m;
  // With nothing queued, each wait moves the test clock to the next due time. The start is cut to
  // 32 bits to match the width of MSG::time.
  while (times.size() < 4 && GetMessageW(&m, nullptr, 0, 0))
    if (m.message == WM_TIMER && m.wParam == 103) times.push_back(m.time - static_cast<DWORD>(start));
  EXPECT_EQ(times, (std::vector<DWORD>{15, 30, 45, 60}));
  // Setting the same id again replaces the timer.
  start = GetTickCount64();
  // The new period counts from this call: the old timer, if it had survived, would fire after 15,
  // not 40.
  SetTimer(w, 103, 40, nullptr);
  ASSERT_TRUE(GetMessageW(&m, nullptr, WM_TIMER, WM_TIMER));
  EXPECT_EQ(m.time - start, 40u);
  EXPECT_TRUE(KillTimer(w, 103));
  EXPECT_FALSE(KillTimer(w, 103));
  Headless()->Advance(1000);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(QueueTest, GetMessageForOneWindowWaitsForItsOwnTimerOnly) {
  HWND a = Top();
  HWND b = Top(400, 100);
  HWND child = Make(u"TestWindow", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, a);
  Pump();
  uint64_t start = GetTickCount64();
  SetTimer(b, 1, 10, nullptr);
  SetTimer(child, 2, 30, nullptr);
  MSG m;
  // The timer of b is due at 10 but must neither be returned nor end the wait; the child's, due at
  // 30, matches because the filter includes children.
  ASSERT_TRUE(GetMessageW(&m, a, WM_TIMER, WM_TIMER));
  EXPECT_EQ(m.hwnd, child);
  EXPECT_EQ(m.time - start, 30u);
  KillTimer(b, 1);
  KillTimer(child, 2);
}

TEST_F(QueueTest, AnOverdueTimerIsPendingOnlyOnce) {
  HWND w = Top();
  Pump();
  SetTimer(w, 1, 15, nullptr);
  Headless()->Advance(200);  // thirteen periods pass unserved
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE));
  // A timer is only marked as due, not queued once per period, so after one WM_TIMER nothing is
  // left.
  EXPECT_FALSE(PeekMessageW(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE));
  KillTimer(w, 1);
}

TEST_F(QueueTest, TimerProcedureAndDestroyedWindowsTimers) {
  static int calls = 0;
  calls = 0;
  // Without a window the given id is ignored and a new one is returned, which KillTimer needs
  // later.
  UINT_PTR id = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++calls; });
  ASSERT_NE(id, 0u);
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, WM_TIMER, WM_TIMER));
  // DispatchMessageW calls the timer procedure itself, as there is no window procedure to receive
  // the message.
  DispatchMessageW(&m);
  EXPECT_EQ(calls, 1);
  // Ends this timer first, so that the last peek could only find one belonging to the destroyed
  // window.
  KillTimer(nullptr, id);
  HWND w = Top();
  SetTimer(w, 5, 10, nullptr);
  DestroyWindow(w);
  Headless()->Advance(50);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(QueueTest, GetMessageHookMayRewriteTheMessage) {
  HWND w = Top();
  Pump();
  static std::vector<WPARAM> flags;
  flags.clear();
  static HHOOK hook;
  hook = SetWindowsHookExW(
      WH_GETMESSAGE,
      [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
        flags.push_back(wp);
        auto* m = reinterpret_cast<MSG*>(lp);
        if (code == HC_ACTION && m->message == WM_USER + 1) {
          m->message = WM_USER + 2;
          m->wParam = 99;
        }
        // Passing the call on keeps other hooks in the chain working; it needs the handle, static
        // because the procedure cannot capture.
        return CallNextHookEx(hook, code, wp, lp);
      },
      nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  PostMessageW(w, WM_USER + 1, 1, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 2u);
  EXPECT_EQ(m.wParam, 99u);
  DispatchMessageW(&m);
  EXPECT_EQ(Find(WM_USER + 2, w).size(), 1u);
  // One hook call for each retrieval, with wParam telling whether the message is being removed:
  // the peek leaves it, the get takes it.
  EXPECT_EQ(flags, (std::vector<WPARAM>{PM_NOREMOVE, PM_REMOVE}));
  EXPECT_TRUE(UnhookWindowsHookEx(hook));
}

TEST_F(QueueTest, CallWndProcAndCbtHooks) {
  static std::vector<UINT> sent;
  static std::vector<HWND> destroyed;
  sent.clear();
  destroyed.clear();
  static HHOOK cwp, cbt;
  cwp = SetWindowsHookExW(
      WH_CALLWNDPROC,
      [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
        sent.push_back(reinterpret_cast<CWPSTRUCT*>(lp)->message);
        return CallNextHookEx(cwp, code, wp, lp);
      },
      nullptr, 0);
  cbt = SetWindowsHookExW(
      WH_CBT,
      [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
        if (code == HCBT_DESTROYWND) destroyed.push_back(reinterpret_cast<HWND>(wp));
        return CallNextHookEx(cbt, code, wp, lp);
      },
      nullptr, 0);
  HWND w = Top();
  EXPECT_NE(std::find(sent.begin(), sent.end(), WM_ACTIVATE), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), WM_WINDOWPOSCHANGED), sent.end());
  // Drops the sent messages of the creation, so the search below covers only what Pump delivers.
  sent.clear();
  PostMessageW(w, WM_USER, 0, 0);
  Pump();  // dispatched messages do not pass the hook
  EXPECT_EQ(std::find(sent.begin(), sent.end(), WM_USER), sent.end());
  DestroyWindow(w);
  EXPECT_EQ(destroyed, std::vector<HWND>{w});
  // A hook left installed would go on recording the windows of later tests.
  UnhookWindowsHookEx(cwp);
  UnhookWindowsHookEx(cbt);
}

TEST_F(QueueTest, WindowDestroyedDuringNestedDispatch) {
  HWND w = Top();
  Pump();
  bool stillThere = true;
  int nested = 0;
  gHandler = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER + 1) {
      // A nested loop, as a modal operation runs one.
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0)) {
        ++nested;
        DispatchMessageW(&msg);
        // The message that ends the nested loop goes to the other window, since w is dead by then
        // and would not receive it.
        if (msg.message == WM_USER + 3) break;
      }
      stillThere = IsWindow(h);
      SetWindowLongPtrW(h, GWLP_USERDATA, 5);  // harmless on a dead handle
      return 0;
    }
    if (m == WM_USER + 2) {
      DestroyWindow(h);
      return 0;
    }
    return std::nullopt;
  };
  HWND other = Top(400, 400);
  Pump();
  // The outer get takes the first message; its handler's nested loop then takes the second, which
  // destroys w while w's own procedure is still running, and the third, which ends that loop.
  PostMessageW(w, WM_USER + 1, 0, 0);
  PostMessageW(w, WM_USER + 2, 0, 0);
  PostMessageW(other, WM_USER + 3, 0, 0);
  MSG msg;
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  DispatchMessageW(&msg);
  EXPECT_FALSE(stillThere);
  EXPECT_EQ(Find(WM_NCDESTROY, w).size(), 1u);
  // The 5 written after the destruction was dropped; a dead handle reads as 0.
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 0);
  EXPECT_GE(nested, 2);
}

TEST_F(QueueTest, MsgWaitTimesOutOnTheTestClockAndSeesPostedMessages) {
  HWND w = Top();
  Pump();
  uint64_t t0 = GetTickCount64();
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT), WAIT_TIMEOUT);
  // The timeout of 1 passes on the test clock, by exactly that amount.
  EXPECT_EQ(GetTickCount64() - t0, 1u);
  PostMessageW(w, WM_USER, 0, 0);
  // With no handles to wait for, WAIT_OBJECT_0 means that input is there. The message is never
  // taken, so the two checks that follow find it too.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT), WAIT_OBJECT_0);
  EXPECT_TRUE(WaitMessage());
  EXPECT_EQ(GetQueueStatus(QS_ALLINPUT) & QS_POSTMESSAGE, QS_POSTMESSAGE);
}

TEST_F(QueueTest, ManualClockWakesAWaitingLoop) {
  HWND w = Top();
  Pump();
  // Otherwise the wait itself would move the clock to the due time, and the driver's wake-up would
  // go untested.
  Headless()->SetAutoAdvance(false);
  SetTimer(w, 7, 15, nullptr);
  std::thread driver([] {
    for (int i = 0; i < 3; ++i) {
      // A real pause, giving the owner time to fall asleep in GetMessageW before the clock moves.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // The timer is due at 15, so the second step, to 20, wakes the loop.
      Headless()->Advance(10);
    }
  });
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, WM_TIMER, WM_TIMER));
  // Joined before automatic advance returns, so the driver no longer moves the clock by then.
  driver.join();
  EXPECT_EQ(m.wParam, 7u);
  Headless()->SetAutoAdvance(true);
  KillTimer(w, 7);
}

}  // namespace
}  // namespace wintest
