#include "libs/uni/src/uni_observable.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rtl/rtl_blocked_call.h"
#include "platform/vcl/vcl_extctrls.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_headless.h"
#include "platform/win/win_user.h"

namespace uni {
namespace {

using namespace platform::win;

struct Watcher {
  int calls = 0;
  int32_t reasonSeen = -1;
  void Changed(TObservable* sender) {
    ++calls;
    reasonSeen = sender->GetNotificationReason();
  }
  void Other(TObservable*) { calls += 100; }
};

TEST(ObservableTest, ObserversAreRegisteredOnceAndCalledInOrder) {
  TObservable o;
  Watcher a, b;
  auto ea = MakeNotifyEvent<&Watcher::Changed>(&a);
  o.AddObserver(ea);
  o.AddObserver(ea);                                      // once only
  o.AddObserver(MakeNotifyEvent<&Watcher::Changed>(&b));  // same method, other object
  o.AddObserver(MakeNotifyEvent<&Watcher::Other>(&a));
  o.AddObserver(TObserverEvent{});  // no code: ignored
  o.NotifyObservers(3);
  EXPECT_EQ(a.calls, 101);
  EXPECT_EQ(b.calls, 1);
  EXPECT_EQ(a.reasonSeen, 3);
  o.RemoveObserver(ea);
  o.NotifyObservers(4);
  EXPECT_EQ(a.calls, 201);
  o.ClearObservers();
  o.NotifyObservers(5);
  EXPECT_EQ(b.calls, 2);
  EXPECT_EQ(o.GetNotificationReason(), 5);
}

TEST(ObservableTest, BlockingIsAFlagNotACounter) {
  TObservable o;
  Watcher a;
  o.AddObserver(MakeNotifyEvent<&Watcher::Changed>(&a));
  o.BlockNotifications();
  o.BlockNotifications();
  o.NotifyObservers(9);
  EXPECT_EQ(a.calls, 0);
  EXPECT_EQ(o.GetNotificationReason(), 0);  // not stored while blocking
  o.UnblockNotifications(false, 0);
  o.NotifyObservers(1);
  EXPECT_EQ(a.calls, 1);
  o.BlockNotifications();
  o.UnblockNotifications(true, 7);
  EXPECT_EQ(a.calls, 2);
  EXPECT_EQ(o.GetNotificationReason(), 7);
}

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

class BusyCursorTest : public ::testing::Test {
 protected:
  using TSeen = std::vector<std::pair<UINT, WPARAM>>;

  // A window with the keys whose procedure notes the messages of the kinds
  // given, in `FSeen`, as they reach it; it goes at the test's end.
  void WatchingWindow(std::vector<UINT> kinds) {
    FKinds = std::move(kinds);
    FWatching = this;
    [[maybe_unused]] static const bool registered = [] {
      WNDCLASSEXW wc;
      wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (FWatching && std::find(FWatching->FKinds.begin(), FWatching->FKinds.end(), m) != FWatching->FKinds.end())
          FWatching->FSeen.push_back({m, w});
        return DefWindowProcW(h, m, w, l);
      };
      wc.lpszClassName = u"BusyWatchTest";
      return RegisterClassExW(&wc) != 0;
    }();
    FWindow = CreateWindowExW(0, u"BusyWatchTest", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
    SetActiveWindow(FWindow);
    SetFocus(FWindow);
  }

  static void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }

  void TearDown() override {
    if (!FWindow) return;
    DestroyWindow(FWindow);
    Pump();
    FWatching = nullptr;
  }

  TSeen FSeen;

 private:
  inline static BusyCursorTest* FWatching = nullptr;
  std::vector<UINT> FKinds;
  HWND FWindow = nullptr;
};

TEST_F(BusyCursorTest, EndRestoresTheDefaultAndDropsQueuedInput) {
  WNDCLASSEXW wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = u"BusyTest";
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);  // what the window chooses once the hourglass goes
  RegisterClassExW(&wc);
  HWND w =
      CreateWindowExW(0, u"BusyTest", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  BeginLongOperation();
  BeginLongOperationWithMessage(u"Loading");
  EXPECT_EQ(GetScreenCursor(), crHourGlass);
  EXPECT_EQ(CursorId(GetCursor()), IDC_WAIT);
  InjectMouseButton(0, true, {10, 10});
  InjectMouseButton(0, false, {10, 10});
  InjectKey('A', true);
  PostMessageW(w, WM_USER, 0, 0);
  EndLongOperation();
  EXPECT_EQ(GetScreenCursor(), crDefault);
  EXPECT_EQ(CursorId(GetCursor()), IDC_ARROW);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_KEYFIRST, WM_MOUSELAST, PM_REMOVE));
  SetHandPointCursor();
  EXPECT_EQ(CursorId(GetCursor()), IDC_HAND);
  SetDefaultCursor();
  EXPECT_EQ(GetScreenCursor(), crDefault);
  InjectKey('A', false);
  DestroyWindow(w);
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// Ctrl, held when the operation began, is let go while it waits on a call:
// after the end the thread knows Ctrl is up, and the control that saw it go
// down sees it come up. A key pressed meanwhile and still held is down.
TEST_F(BusyCursorTest, EndLeavesTheKeysAsTheDevicesHaveThem) {
  WatchingWindow({WM_KEYDOWN, WM_KEYUP, WM_MOUSEMOVE});
  InjectKey(VK_CONTROL, true);
  Pump();
  ASSERT_LT(GetKeyState(VK_CONTROL), 0);
  FSeen.clear();
  BeginLongOperation();
  InjectMouseMove({20, 20});  // given during the operation: still queued when its call ends
  {
    platform::rtl::TBlockedCall call;
    std::thread([] {
      InjectKey(VK_CONTROL, false);
      InjectKey('B', true);
    }).join();
    call.Waiting();
  }
  EndLongOperation();
  Pump();
  EXPECT_EQ(FSeen, (TSeen{{WM_KEYUP, VK_CONTROL}}));
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
  EXPECT_LT(GetKeyState('B'), 0);
  InjectKey('B', false);
}

// Keys typed while the thread opens what they were given for wait for the
// keeper's end and then come in the order given, both those that came while
// a call waited and those still queued at the end of the long operation;
// clicks are dropped as ever. A dialog begun meanwhile gets none of them,
// and neither does anything after a keeper ended by an error.
TEST_F(BusyCursorTest, KeysTypedAheadWaitForTheirKeeperAndNeverReachADialog) {
  using namespace platform::vcl;
  WatchingWindow({WM_KEYDOWN, WM_LBUTTONDOWN});
  const auto keyDuringACall = [](int Vk) {
    platform::rtl::TBlockedCall call;
    std::thread([Vk] {
      InjectKey(Vk, true);
      InjectKey(Vk, false);
      InjectMouseButton(0, true, {10, 10});
      InjectMouseButton(0, false, {10, 10});
    }).join();
    call.Waiting();
  };
  const TSeen none;
  {
    TKeepKeysWhileBusy keep;
    InjectKey('A', true);
    InjectKey('A', false);
    BeginLongOperation();
    keyDuringACall('B');
    EndLongOperation();
    Pump();
    EXPECT_EQ(FSeen, none);  // not before the keeper's end
  }
  Pump();
  EXPECT_EQ(FSeen, (TSeen{{WM_KEYDOWN, 'A'}, {WM_KEYDOWN, 'B'}}));

  // A dialog comes of the work: the keys typed ahead are not its answers.
  FSeen.clear();
  std::vector<WPARAM> dialogKeys;
  {
    TKeepKeysWhileBusy keep;
    BeginLongOperation();
    keyDuringACall('C');
    EndLongOperation();
    TForm dialog(nullptr);
    dialog.KeyPreview = true;
    dialog.OnKeyDown = [&](TObject*, uint16_t& Key, TShiftState) { dialogKeys.push_back(Key); };
    static TForm* shown;
    shown = &dialog;
    SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
      KillTimer(nullptr, id);
      shown->SetModalResult(mrOk);
    });
    dialog.ShowModal();
    BeginLongOperation();
    keyDuringACall('D');  // after the dialog: dropped as usual
    EndLongOperation();
  }
  Pump();
  EXPECT_TRUE(dialogKeys.empty());
  EXPECT_EQ(FSeen, none);

  // Ended by an error, whose message comes next.
  try {
    TKeepKeysWhileBusy keep;
    BeginLongOperation();
    keyDuringACall('E');
    EndLongOperation();
    throw std::runtime_error("refused");
  } catch (const std::runtime_error&) {
  }
  Pump();
  EXPECT_EQ(FSeen, none);
  EXPECT_GE(GetKeyState('E'), 0);
}

// A control with its own cursor under the pointer: the hourglass wins while
// the operation runs, and the control's cursor comes back at its end.
TEST_F(BusyCursorTest, TheHourglassOverridesControlsUntilTheEnd) {
  using namespace platform::vcl;
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 150);
  auto* panel = new TPanel(&form);
  panel->SetParent(&form);
  panel->SetBounds(0, 0, 200, 150);
  panel->Cursor = platform::vcl::crHandPoint;
  form.Show();
  const auto moveTo = [&form](int x, int y) {
    const platform::rtl::TPoint p = form.ClientToScreen(platform::rtl::TPoint{x, y});
    InjectMouseMove(POINT{p.X, p.Y});
  };
  moveTo(50, 50);
  Application->ProcessMessages();
  EXPECT_EQ(CursorId(GetCursor()), IDC_HAND);
  BeginLongOperation();
  EXPECT_EQ(CursorId(GetCursor()), IDC_WAIT);
  moveTo(60, 60);
  Application->ProcessMessages();  // the panel answers WM_SETCURSOR
  EXPECT_EQ(CursorId(GetCursor()), IDC_WAIT);
  EndLongOperation();
  EXPECT_EQ(GetScreenCursor(), crDefault);
  EXPECT_EQ(CursorId(GetCursor()), IDC_HAND);  // the window under the pointer chose again
}

TEST(JsonSingleTest, NumbersAndTextsHoldingNumbers) {
  auto v = platform::rtl::TJSONValue::parse(R"({"a": {"b": 1.5, "s": "abc", "n": "2.5", "t": true}, "i": 3})");
  float f = 0;
  EXPECT_TRUE(TryGetJsonSingle(v, u"a.b", f));
  EXPECT_FLOAT_EQ(f, 1.5f);
  EXPECT_TRUE(TryGetJsonSingle(v, u"i", f));
  EXPECT_FLOAT_EQ(f, 3.0f);
  EXPECT_FALSE(TryGetJsonSingle(v, u"a.s", f));
  EXPECT_TRUE(TryGetJsonSingle(v, u"a.n", f));  // a text holding a number converts
  EXPECT_FLOAT_EQ(f, 2.5f);
  EXPECT_FALSE(TryGetJsonSingle(v, u"a.t", f));
  f = 7;
  EXPECT_FALSE(TryJsonValueToSingle(platform::rtl::TJSONValue(1e300), f));  // beyond a single
  EXPECT_FALSE(TryJsonValueToSingle(platform::rtl::TJSONValue("2,5"), f));  // JSON texts use the point
  EXPECT_EQ(f, 7);
  EXPECT_FALSE(TryGetJsonSingle(v, u"a.missing", f));
  EXPECT_FALSE(TryJsonValueToSingle(v, f));
  EXPECT_TRUE(TryJsonValueToSingle(platform::rtl::TJSONValue(0.25), f));
  EXPECT_FLOAT_EQ(f, 0.25f);
}

}  // namespace
}  // namespace uni
