// The window thread inside a call that waits on the network: the hourglass
// shows, windows keep being painted, and what the user does meanwhile is
// dropped instead of being carried out once the call is over.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/rtl/rtl_blocked_call.h"
#include "platform/win/tests/win_test_util.h"

namespace {

using namespace wintest;
using platform::rtl::TBlockedCall;
using platform::win::TGiveUp;
using platform::win::TGiveUpWhileBlocked;

class BlockedCallTest : public WinTest {
 protected:
  // Input as the window system gives it: from a thread of its own.
  static void FromTheWindowSystem(const std::function<void()>& events) {
    std::thread t(events);
    t.join();
  }
  static int Count(UINT msg, HWND hwnd) { return static_cast<int>(Find(msg, hwnd).size()); }
  static int Closes(HWND hwnd) {
    int n = 0;
    for (const Logged& l : Find(WM_SYSCOMMAND, hwnd))
      if ((l.wp & 0xFFF0) == SC_CLOSE) ++n;
    return n + Count(WM_CLOSE, hwnd);
  }
  // Closing is the test's to decide: a window asked to close stays.
  static void RefuseClosing() {
    gHandler = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m == WM_CLOSE) return 0;
      return std::nullopt;
    };
  }
  // A window with the keys, nothing of its opening left in the queue.
  HWND ActiveWindow() {
    HWND w = Top(100, 100, 200, 150);
    SetActiveWindow(w);
    SetFocus(w);
    Pump();
    return w;
  }
};

TEST_F(BlockedCallTest, InputGivenWhileACallWaitsIsDroppedAndPaintingGoesOn) {
  RefuseClosing();
  HWND w = ActiveWindow();
  const POINT inside{150, 150};
  SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
  // Something to paint while the call waits (a dialog closed just before).
  InvalidateRect(w, nullptr, TRUE);
  gLog.clear();
  {
    TBlockedCall call;
    ASSERT_TRUE(call.Watched()) << "a thread with windows watches its calls";
    EXPECT_EQ(Headless()->Cursor(), IDC_WAIT) << "the hourglass shows while the call waits";
    FromTheWindowSystem([&] {
      InjectMouseMove(inside);
      InjectMouseButton(0, true, inside);
      InjectMouseButton(0, false, inside);
      InjectKey('A', true);
      InjectText(u"a");
      InjectKey('A', false);
      InjectKey(VK_RETURN, true);
      NotifyCloseRequested(w);
    });
    call.Waiting();
    EXPECT_EQ(Count(WM_PAINT, w), 1) << "painted during the call";
    EXPECT_EQ(Count(WM_LBUTTONDOWN, w) + Count(WM_KEYDOWN, w) + Count(WM_CHAR, w) + Closes(w), 0);
    // The key is still held when the call ends.
  }
  EXPECT_EQ(Headless()->Cursor(), IDC_IBEAM) << "the cursor of before comes back";
  Pump();
  EXPECT_EQ(Count(WM_LBUTTONDOWN, w), 0);
  EXPECT_EQ(Count(WM_LBUTTONUP, w), 0);
  EXPECT_EQ(Count(WM_KEYDOWN, w), 0);
  EXPECT_EQ(Count(WM_CHAR, w), 0);
  EXPECT_EQ(Closes(w), 0) << "a close asked for during the call is refused, not carried out later";
  EXPECT_TRUE(IsWindow(w));
  EXPECT_LT(GetKeyState(VK_RETURN), 0) << "the thread sees the key held down as it is";
  EXPECT_GE(GetKeyState(VK_LBUTTON), 0);

  // Afterwards the window takes input as before.
  InjectKey(VK_RETURN, false);
  InjectMouseButton(0, true, inside);
  InjectMouseButton(0, false, inside);
  InjectKey('B', true);
  InjectKey('B', false);
  NotifyCloseRequested(w);
  Pump();
  EXPECT_EQ(Count(WM_LBUTTONDOWN, w), 1);
  EXPECT_EQ(Count(WM_KEYDOWN, w), 1);
  EXPECT_EQ(Closes(w), 2) << "the window menu's close, then the close message";
}

// A wait the user may give up: Escape, a click on its button or the request
// to close its window give it up, once; nothing of it, nor anything else
// given meanwhile, reaches a window procedure.
TEST_F(BlockedCallTest, AWaitMayBeGivenUpByEscapeItsButtonOrClosing) {
  RefuseClosing();
  HWND w = Top(100, 100, 200, 150);
  HWND button = Make(u"TestWindow", WS_CHILD | WS_VISIBLE, 20, 100, 80, 30, w);
  SetActiveWindow(w);
  SetFocus(w);
  Pump();
  const auto key = [](int vk) {
    InjectKey(vk, true);
    InjectKey(vk, false);
  };
  const auto click = [](POINT p) {
    InjectMouseButton(0, true, p);
    InjectMouseButton(0, false, p);
  };
  struct TCase {
    const char* what;
    std::function<void()> events;
    TGiveUp how;
  };
  const std::vector<TCase> cases = {
      {"Escape", [&] { key(VK_ESCAPE); }, TGiveUp::Escape},
      {"its button",
       [&] {
         click(POINT{150, 215});
       },
       TGiveUp::Button},
      {"closing", [&] { NotifyCloseRequested(w); }, TGiveUp::Close},
      {"other input",
       [&] {
         click(POINT{250, 150});
         key('A');
         key(VK_RETURN);
       },
       TGiveUp::None},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    gLog.clear();
    int givenUp = 0;
    TGiveUp how;
    {
      TGiveUpWhileBlocked giveUp(w, button, [&] { ++givenUp; });
      TBlockedCall call;
      FromTheWindowSystem([&] {
        c.events();
        key(VK_ESCAPE);  // once given up, a wait is not given up again
      });
      call.Waiting();
      how = giveUp.GivenUp();
    }
    Pump();
    EXPECT_EQ(how, c.how == TGiveUp::None ? TGiveUp::Escape : c.how);
    EXPECT_EQ(givenUp, 1);
    EXPECT_EQ(Count(WM_LBUTTONDOWN, w) + Count(WM_LBUTTONDOWN, button) + Count(WM_KEYDOWN, w) + Closes(w), 0);
  }
  // Without a wait to give up, the same input is dropped.
  gLog.clear();
  int givenUp = 0;
  TGiveUpWhileBlocked giveUp(w, button, [&] { ++givenUp; });
  FromTheWindowSystem([&] { key('B'); });
  Pump();
  EXPECT_EQ(givenUp, 0);
  EXPECT_EQ(Count(WM_KEYDOWN, w), 1) << "input outside a wait goes on as ever";
}

// A wait shows itself only once it has lasted a moment, so that quick ones
// do not flash: the time counts inside the calls alone, adding up over the
// calls of the same wait, and the show runs once, from inside the call,
// what it shows painted in the same look.
TEST_F(BlockedCallTest, AWaitShowsItselfOnlyOnceItHasLastedAMoment) {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  HWND w = ActiveWindow();
  constexpr milliseconds kMoment{200};
  const auto waitUntilShown = [](TBlockedCall& call, const int& shows, milliseconds step) {
    const auto start = Clock::now();
    while (shows == 0 && Clock::now() - start < std::chrono::seconds(10)) {
      std::this_thread::sleep_for(step);
      call.Waiting();
    }
  };
  {
    int shows = 0;
    TGiveUpWhileBlocked giveUp(w, nullptr, [] {});
    giveUp.ShowAfter(kMoment, [&] {
      ++shows;
      InvalidateRect(w, nullptr, TRUE);
    });
    // Busy, but not waiting in a call: that is no wait on anyone.
    std::this_thread::sleep_for(2 * kMoment);
    {
      TBlockedCall call;
      call.Waiting();
    }
    EXPECT_EQ(shows, 0) << "a quick call shows nothing";
    Pump();
    gLog.clear();
    const auto start = Clock::now();
    {
      TBlockedCall call;
      waitUntilShown(call, shows, milliseconds(5));
      EXPECT_EQ(shows, 1);
      EXPECT_GE(Clock::now() - start, kMoment - milliseconds(5));
      EXPECT_EQ(Count(WM_PAINT, w), 1) << "what shows the wait is painted at once";
      call.Waiting();
    }
    {
      TBlockedCall call;
      call.Waiting();
    }
    EXPECT_EQ(shows, 1) << "shown once";
  }
  {
    // Many short calls of one wait add up to a long wait.
    int shows = 0, calls = 0;
    TGiveUpWhileBlocked giveUp(w, nullptr, [] {});
    giveUp.ShowAfter(kMoment, [&] { ++shows; });
    for (const auto start = Clock::now(); shows == 0 && Clock::now() - start < std::chrono::seconds(10); ++calls) {
      TBlockedCall call;
      std::this_thread::sleep_for(kMoment / 10);
      call.Waiting();
      std::this_thread::sleep_for(kMoment / 10);  // between the calls: not counted
    }
    EXPECT_EQ(shows, 1);
    EXPECT_GT(calls, 1);
  }
  // A give-up that has ended shows nothing more.
  int shows = 0;
  {
    TGiveUpWhileBlocked giveUp(w, nullptr, [] {});
    giveUp.ShowAfter(kMoment, [&] { ++shows; });
  }
  {
    TBlockedCall call;
    for (int i = 0; i < 8; ++i) {
      std::this_thread::sleep_for(kMoment / 4);
      call.Waiting();
    }
  }
  EXPECT_EQ(shows, 0);
}

// A press queued before the call and released during it comes with its
// release: nothing stays down for the thread, and the next move carries no
// button. A release whose press the call dropped goes with it.
TEST_F(BlockedCallTest, APressQueuedBeforeTheCallComesWithItsRelease) {
  HWND w = ActiveWindow();
  const POINT inside{150, 150};
  InjectMouseMove(inside);
  Pump();
  InjectMouseButton(0, true, inside);
  InjectKey(VK_SHIFT, true);
  gLog.clear();
  {
    TBlockedCall call;
    FromTheWindowSystem([&] {
      InjectMouseButton(0, false, inside);
      InjectKey(VK_SHIFT, false);
      InjectKey(VK_CONTROL, true);  // pressed and let go during the call
      InjectKey(VK_CONTROL, false);
    });
    call.Waiting();
  }
  Pump();
  EXPECT_EQ(Count(WM_LBUTTONDOWN, w), 1);
  EXPECT_EQ(Count(WM_LBUTTONUP, w), 1);
  EXPECT_EQ(Count(WM_KEYUP, w), 1) << "Shift's release only";
  EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
  gLog.clear();
  InjectMouseMove(POINT{160, 160});
  Pump();
  ASSERT_EQ(Count(WM_MOUSEMOVE, w), 1);
  EXPECT_EQ(Find(WM_MOUSEMOVE, w)[0].wp & (MK_LBUTTON | MK_SHIFT), 0u);
}

// Alt+F4 given while a call waits: F4 is dropped with the rest, and Alt's
// release, whenever it comes, is no Alt pressed alone - it opens no menu
// bar, and Alt is up for the thread afterwards, so that the next click and
// keys reach the window as plain ones. The same when the window system takes
// Alt+F4 itself and asks to close a window that stays.
TEST_F(BlockedCallTest, AltF4DuringACallLeavesNoAltBehind) {
  RefuseClosing();  // the program asked, and the user stayed
  HWND w = ActiveWindow();
  const POINT inside{150, 150};
  struct TCase {
    const char* what;
    bool altTakenBefore;  // Alt's press taken before, else only queued
    bool wait;            // F4 during a call, else taken by the window system
    bool altUpDuring;     // released while the call waits, else after it
    int closes;
  };
  const TCase cases[] = {
      {"Alt taken before, released during", true, true, true, 0},
      {"Alt taken before, released after", true, true, false, 0},
      {"Alt queued before, released during", false, true, true, 0},
      {"Alt queued before, released after", false, true, false, 0},
      {"the window system's Alt+F4", true, false, false, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    InjectKey(VK_LMENU, true);
    if (c.altTakenBefore) Pump();
    gLog.clear();
    if (c.wait) {
      TBlockedCall call;
      FromTheWindowSystem([&] {
        InjectKey(VK_F4, true);
        InjectKey(VK_F4, false);
        if (c.altUpDuring) InjectKey(VK_LMENU, false);
      });
      call.Waiting();
    } else {
      NotifyCloseRequested(w);
      Pump();
    }
    if (!c.altUpDuring) InjectKey(VK_LMENU, false);
    Pump();
    int menus = 0;
    for (const Logged& l : Find(WM_SYSCOMMAND, w))
      if ((l.wp & 0xFFF0) == SC_KEYMENU) ++menus;
    EXPECT_EQ(menus, 0) << "Alt's release opened the menu bar";
    EXPECT_EQ(Closes(w), c.closes);
    EXPECT_GE(GetKeyState(VK_MENU), 0);
    gLog.clear();
    InjectMouseButton(0, true, inside);
    InjectMouseButton(0, false, inside);
    InjectKey('A', true);
    InjectKey('A', false);
    InjectKey(VK_RETURN, true);
    InjectKey(VK_RETURN, false);
    Pump();
    EXPECT_EQ(Count(WM_LBUTTONDOWN, w), 1);
    EXPECT_EQ(Count(WM_KEYDOWN, w), 2) << "A and Return as plain keys";
    EXPECT_EQ(Count(WM_SYSKEYDOWN, w), 0);
  }
  // Alt alone still opens the menu bar.
  gLog.clear();
  InjectKey(VK_LMENU, true);
  InjectKey(VK_LMENU, false);
  Pump();
  ASSERT_EQ(Find(WM_SYSCOMMAND, w).size(), 1u);
  EXPECT_EQ(Find(WM_SYSCOMMAND, w)[0].wp & 0xFFF0, static_cast<WPARAM>(SC_KEYMENU));
}

// Long work done as a call: on its own thread while the window thread
// shows the hourglass, paints, and drops what is given meanwhile; its
// result and its exception come back to the caller.
TEST_F(BlockedCallTest, LongWorkRunsAsACallThatWaits) {
  std::atomic<bool> painted{false};
  gHandler = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_PAINT) painted = true;
    return std::nullopt;
  };
  HWND w = ActiveWindow();
  InvalidateRect(w, nullptr, TRUE);
  gLog.clear();
  int cursor = -1;
  const int answer = platform::rtl::RunAsBlockedCall([&] {
    cursor = Headless()->Cursor();
    InjectKey(VK_RETURN, true);
    InjectKey(VK_RETURN, false);
    InjectMouseButton(0, true, POINT{150, 150});
    InjectMouseButton(0, false, POINT{150, 150});
    for (int i = 0; i < 10000 && !painted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 42;
  });
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(cursor, IDC_WAIT);
  EXPECT_TRUE(painted) << "the window was not painted while the work ran";
  Pump();
  EXPECT_EQ(Count(WM_KEYDOWN, w) + Count(WM_KEYUP, w) + Count(WM_LBUTTONDOWN, w) + Count(WM_LBUTTONUP, w), 0);
  EXPECT_THROW(platform::rtl::RunAsBlockedCall([]() -> int { throw std::runtime_error("unreadable"); }),
               std::runtime_error);
}

// Activation and moves told by the window system while a call waits would
// run window procedures (an editor losing the focus saves its text): they
// are carried out once the thread looks at its queue again.
TEST_F(BlockedCallTest, WindowSystemNewsWaitsForTheEndOfTheCall) {
  HWND a = Top(100, 100, 200, 150);
  HWND b = Top(400, 100, 200, 150);
  SetActiveWindow(a);
  Pump();
  gLog.clear();
  {
    TBlockedCall call;
    NotifyActivation(b, true);
    NotifyWindowMoved(b, RECT{420, 120, 620, 270});
    call.Waiting();
    EXPECT_EQ(Count(WM_ACTIVATE, a) + Count(WM_ACTIVATE, b), 0);
    EXPECT_EQ(Count(WM_WINDOWPOSCHANGED, b), 0);
    EXPECT_EQ(GetActiveWindow(), a);
  }
  Pump();
  EXPECT_EQ(GetActiveWindow(), b);
  RECT r;
  GetWindowRect(b, &r);
  EXPECT_EQ(r.left, 420);
  EXPECT_EQ(r.top, 120);
}

// A thread without windows (a worker) has no watcher: its calls change
// nothing of the window thread's.
TEST_F(BlockedCallTest, AThreadWithoutWindowsIsNotWatched) {
  bool watched = true;
  std::thread t([&] {
    TBlockedCall call;
    watched = call.Watched();
  });
  t.join();
  EXPECT_FALSE(watched);
}

}  // namespace
