// Mouse, keyboard, capture, focus, activation and modal loops.
#include "platform/win/tests/win_test_util.h"

namespace wintest {
namespace {

class InputTest : public WinTest {
 protected:
  void Click(POINT p, int button = 0) {
    InjectMouseButton(button, true, p);
    InjectMouseButton(button, false, p);
  }
  void Key(int vk) {
    InjectKey(vk, true);
    InjectKey(vk, false);
  }
};

TEST_F(InputTest, MouseMessagesGoToTheWindowUnderThePointInClientCoordinates) {
  HWND top = Top(100, 100, 200, 150);
  HWND child = Make(u"TestWindow", WS_CHILD | WS_VISIBLE, 20, 30, 50, 40, top);
  Pump();
  gLog.clear();
  Click({125, 135});
  Pump();
  auto down = Find(WM_LBUTTONDOWN);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].hwnd, child);
  EXPECT_EQ(GET_X_LPARAM(down[0].lp), 5);
  EXPECT_EQ(GET_Y_LPARAM(down[0].lp), 5);
  EXPECT_EQ(down[0].wp & MK_LBUTTON, MK_LBUTTON);
  EXPECT_EQ(Find(WM_SETCURSOR, child).size(), 2u);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(GetMessagePos(), static_cast<DWORD>(MAKELPARAM(125, 135)));
  EXPECT_EQ(WindowFromPoint({125, 135}), child);
  EXPECT_EQ(WindowFromPoint({105, 105}), top);
  EXPECT_EQ(WindowFromPoint({5, 5}), nullptr);
}

TEST_F(InputTest, TransparentHitTestPassesTheClickToTheParent) {
  HWND top = Top(100, 100, 200, 150);
  HWND child = Make(u"TestWindow", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top);
  gHandler = [child](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (h == child && m == WM_NCHITTEST) return HTTRANSPARENT;
    return std::nullopt;
  };
  Pump();
  gLog.clear();
  Click({110, 110});
  Pump();
  ASSERT_EQ(Find(WM_LBUTTONDOWN).size(), 1u);
  EXPECT_EQ(Find(WM_LBUTTONDOWN)[0].hwnd, top);
  EXPECT_EQ(WindowFromPoint({110, 110}), top);
}

TEST_F(InputTest, DoubleClicksOnlyForClassesThatAskForThem) {
  HWND plain = Top(100, 100, 100, 100);
  HWND dbl = Top(300, 100, 100, 100, u"TestDbl");
  Pump();
  for (POINT p : {POINT{150, 150}, POINT{350, 150}}) {
    Click(p);
    Headless()->Advance(100);
    Click(p);
    Headless()->Advance(100);
    Click(p);  // a third click starts over
  }
  Pump();
  EXPECT_EQ(Find(WM_LBUTTONDOWN, plain).size(), 3u);
  EXPECT_EQ(Find(WM_LBUTTONDBLCLK, plain).size(), 0u);
  EXPECT_EQ(Find(WM_LBUTTONDOWN, dbl).size(), 2u);
  EXPECT_EQ(Find(WM_LBUTTONDBLCLK, dbl).size(), 1u);
  // Too slow for a double click.
  gLog.clear();
  Headless()->Advance(1000);
  Click({350, 150});
  Headless()->Advance(GetDoubleClickTime() + 1);
  Click({350, 150});
  Pump();
  EXPECT_EQ(Find(WM_LBUTTONDBLCLK, dbl).size(), 0u);
}

TEST_F(InputTest, NestedCaptureLoopEndsOnButtonRelease) {
  HWND w = Top(100, 100, 200, 150);
  Pump();
  std::vector<POINT> moves;
  gHandler = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_LBUTTONDOWN) return std::nullopt;
    SetCapture(h);
    MSG msg;
    while (GetCapture() == h && GetMessageW(&msg, nullptr, 0, 0)) {
      if (msg.message == WM_MOUSEMOVE) moves.push_back({GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)});
      if (msg.message == WM_LBUTTONUP) {
        ReleaseCapture();
        break;
      }
      DispatchMessageW(&msg);
    }
    return 0;
  };
  HWND other = Top(600, 100, 100, 100);
  Pump();
  gLog.clear();
  InjectMouseButton(0, true, {150, 150});
  InjectMouseMove({650, 150});  // over another window: still ours while captured
  InjectMouseButton(2, true, {650, 150});
  InjectMouseMove({30, 30});
  InjectMouseMove({20, 20});  // over nothing at all; merged with the move before
  InjectMouseButton(0, false, {20, 20});
  Pump();
  InjectMouseButton(2, false, {20, 20});
  Pump();
  EXPECT_EQ(moves, (std::vector<POINT>{{550, 50}, {-80, -80}}));
  EXPECT_EQ(Find(WM_MOUSEMOVE, other).size(), 0u);
  EXPECT_EQ(GetCapture(), nullptr);
  auto changed = Find(WM_CAPTURECHANGED, w);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].lp, 0);
}

TEST_F(InputTest, NestedCaptureLoopEndsWhenTheApplicationLosesActivation) {
  HWND w = Top(100, 100, 200, 150);
  Pump();
  ASSERT_EQ(GetActiveWindow(), w);
  bool loopEnded = false;
  gHandler = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_LBUTTONDOWN) {
      SetCapture(h);
      PostMessageW(h, WM_USER + 9, 0, 0);
      MSG msg;
      while (GetCapture() == h && GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
      loopEnded = true;
      return 0;
    }
    if (m == WM_USER + 9) {
      NotifyActivation(h, false);  // the window system takes the activation elsewhere
      return 0;
    }
    return std::nullopt;
  };
  InjectMouseButton(0, true, {150, 150});
  Pump();
  EXPECT_TRUE(loopEnded);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(Find(WM_CANCELMODE, w).size(), 1u);
  EXPECT_EQ(Find(WM_CAPTURECHANGED, w).size(), 1u);
  EXPECT_EQ(Find(WM_ACTIVATEAPP, w).back().wp, static_cast<WPARAM>(FALSE));
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(InputTest, DisablingAWindowTakesTheCaptureFromItsChild) {
  HWND top = Top();
  HWND child = Make(u"TestWindow", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
  Pump();
  SetCapture(child);
  gLog.clear();
  EnableWindow(top, FALSE);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(Find(WM_CANCELMODE, child).size(), 1u);
  EXPECT_EQ(Find(WM_CAPTURECHANGED, child).size(), 1u);
  EnableWindow(top, TRUE);
}

TEST_F(InputTest, CaptureMovesToAnotherWindowAndHiddenWindowsMayHoldIt) {
  HWND a = Top();
  HWND hidden = Make(u"TestWindow", WS_POPUP, 0, 0, 10, 10);
  Pump();
  gLog.clear();
  SetCapture(a);
  EXPECT_EQ(SetCapture(hidden), a);
  EXPECT_EQ(GetCapture(), hidden);
  ASSERT_EQ(Find(WM_CAPTURECHANGED, a).size(), 1u);
  EXPECT_EQ(Find(WM_CAPTURECHANGED, a)[0].lp, reinterpret_cast<LPARAM>(hidden));
  Click({150, 150});
  Pump();
  EXPECT_EQ(Find(WM_LBUTTONDOWN, hidden).size(), 1u);
  DestroyWindow(hidden);
  EXPECT_EQ(GetCapture(), nullptr);
}

// The shape of a menu loop: the capture is on a helper window, messages are
// peeked and a press outside the menu ends the loop without being taken, so
// that the window under the pointer receives it afterwards.
TEST_F(InputTest, MenuLoopLeavesAnOutsideClickForTheWindowUnderIt) {
  HWND owner = Top(100, 100, 400, 300);
  HWND popup = Make(u"TestWindow", WS_POPUP, 150, 150, 100, 100, nullptr, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  ShowWindow(popup, SW_SHOWNA);
  HWND helper = Make(u"TestWindow", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE);
  Pump();
  EXPECT_EQ(GetActiveWindow(), owner);  // the popup did not take the activation
  SetCapture(helper);
  InjectMouseMove({160, 160});
  InjectMouseButton(0, true, {400, 300});  // outside the popup, over the owner
  InjectMouseButton(0, false, {400, 300});
  std::vector<UINT> handled;
  for (;;) {
    MSG m;
    if (!PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) {
      WaitMessage();
      continue;
    }
    if (m.message == WM_LBUTTONDOWN) {
      EXPECT_EQ(m.hwnd, helper);
      RECT r;
      GetWindowRect(popup, &r);
      if (!PtInRect(&r, m.pt)) break;  // the press stays queued
    }
    PeekMessageW(&m, nullptr, m.message, m.message, PM_REMOVE);
    handled.push_back(m.message);
  }
  ReleaseCapture();
  EXPECT_EQ(handled, std::vector<UINT>{WM_MOUSEMOVE});
  gLog.clear();
  Pump();
  auto down = Find(WM_LBUTTONDOWN);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].hwnd, owner);
  EXPECT_EQ(GET_X_LPARAM(down[0].lp), 300);
}

TEST_F(InputTest, FocusChangesAreSynchronous) {
  HWND top = Top();
  HWND a = Make(u"TestWindow", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
  HWND b = Make(u"TestWindow", WS_CHILD | WS_VISIBLE, 20, 0, 10, 10, top);
  Pump();
  EXPECT_EQ(GetFocus(), top);  // activation gave the top-level window the focus
  SetFocus(a);
  HWND focusDuringKill = nullptr;
  gHandler = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (h == a && m == WM_KILLFOCUS) focusDuringKill = GetFocus();
    return std::nullopt;
  };
  gLog.clear();
  EXPECT_EQ(SetFocus(b), a);
  ASSERT_EQ(gLog.size(), 2u);
  EXPECT_EQ(gLog[0].msg, WM_KILLFOCUS);
  EXPECT_EQ(gLog[0].wp, reinterpret_cast<WPARAM>(b));
  EXPECT_EQ(gLog[1].msg, WM_SETFOCUS);
  EXPECT_EQ(gLog[1].wp, reinterpret_cast<WPARAM>(a));
  EXPECT_EQ(focusDuringKill, b);
  DestroyWindow(b);
  EXPECT_EQ(GetFocus(), top);
}

TEST_F(InputTest, ActivationMessagesAndPopupsShownWithoutActivation) {
  HWND a = Top();
  EXPECT_EQ(Sequence(a, {WM_ACTIVATEAPP, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS}),
            (std::vector<UINT>{WM_ACTIVATEAPP, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS}));
  gLog.clear();
  HWND popup = Make(u"TestWindow", WS_POPUP, 0, 0, 50, 50, a, WS_EX_TOOLWINDOW);
  ShowWindow(popup, SW_SHOWNOACTIVATE);
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_TRUE(Find(WM_ACTIVATE).empty());
  // A click on a window that answers MA_NOACTIVATE keeps the activation.
  gHandler = [popup](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (h == popup && m == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
    return std::nullopt;
  };
  Click({10, 10});
  Pump();
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(Find(WM_LBUTTONDOWN, popup).size(), 1u);
  HWND b = Top(500, 100);
  EXPECT_EQ(GetActiveWindow(), b);
  EXPECT_EQ(Find(WM_ACTIVATE, a).back().wp, static_cast<WPARAM>(WA_INACTIVE));
  DestroyWindow(b);
  EXPECT_EQ(GetActiveWindow(), a);
}

TEST_F(InputTest, KeyStateFollowsTheMessagesAsTheyAreTaken) {
  HWND w = Top();
  Pump();
  InjectKey(VK_SHIFT, true);
  EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);  // not yet taken from the queue
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_KEYDOWN);
  EXPECT_EQ(m.hwnd, w);
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  InjectKey(VK_SHIFT, false);
  Pump();
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  Key(VK_CAPITAL);
  Pump();
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
  Key(VK_CAPITAL);
  Pump();
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
}

TEST_F(InputTest, FocusFromTheDesktopResetsModifiersReleasedElsewhere) {
  HWND w = Top();
  Pump();
  // Alt went down here; its release went to another window (the window
  // manager's Alt+F4), so the next keys would all be system keys.
  InjectKey(VK_MENU, true);
  Pump();
  ASSERT_LT(GetKeyState(VK_MENU), 0);
  NotifyModifierKeys(false, false, false);
  EXPECT_GE(GetKeyState(VK_MENU), 0);
  EXPECT_GE(GetAsyncKeyState(VK_MENU), 0);
  gLog.clear();
  InjectKey('A', true);
  InjectKey('A', false);
  Pump();
  bool plain = false, system = false;
  for (auto& l : gLog) {
    plain |= l.hwnd == w && l.msg == WM_KEYDOWN && l.wp == 'A';
    system |= l.msg == WM_SYSKEYDOWN;
  }
  EXPECT_TRUE(plain);
  EXPECT_FALSE(system);
  // A modifier still held when the focus comes back counts as held.
  NotifyModifierKeys(false, true, false);
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);
  NotifyModifierKeys(false, false, false);
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
}

TEST_F(InputTest, TranslateMessageOnPostedKeysUsesTheKeyStateOfTheThread) {
  HWND w = Top();
  Pump();
  auto charsFor = [&](UINT msg, WPARAM vk) {
    gLog.clear();
    PostMessageW(w, msg, vk, 0x001E0001);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    String s;
    for (auto& l : gLog)
      if (l.msg == WM_CHAR || l.msg == WM_SYSCHAR) s += static_cast<char16_t>(l.wp);
    return s;
  };
  EXPECT_EQ(charsFor(WM_KEYDOWN, 'A'), u"a");
  EXPECT_EQ(charsFor(WM_KEYDOWN, '1'), u"1");
  EXPECT_EQ(charsFor(WM_KEYDOWN, VK_RETURN), u"\r");
  EXPECT_EQ(charsFor(WM_KEYDOWN, VK_LEFT), u"");
  InjectKey(VK_SHIFT, true);
  Pump();
  EXPECT_EQ(charsFor(WM_KEYDOWN, 'A'), u"A");
  EXPECT_EQ(charsFor(WM_KEYDOWN, '1'), u"!");
  InjectKey(VK_SHIFT, false);
  InjectKey(VK_CONTROL, true);
  Pump();
  EXPECT_EQ(charsFor(WM_KEYDOWN, 'C'), String(1, u'\x03'));
  InjectKey(VK_CONTROL, false);
  Pump();
  SelectKeyboardLayout("de");
  EXPECT_EQ(charsFor(WM_KEYDOWN, 'Y'), u"z");
  EXPECT_EQ(charsFor(WM_KEYDOWN, VK_OEM_1), u"\u00F6");  // keys keep their US places
  SelectKeyboardLayout("us");
}

// A key pressed with Ctrl is a shortcut or nothing: it never types a
// printable character into the field that has the focus. Ctrl with Alt is
// AltGr only where the layout puts a character there. Shift+Tab is a Tab.
TEST_F(InputTest, CtrlCombinationsTypeNoPrintableCharacter) {
  HWND w = Top();
  Pump();
  struct Case {
    const char* Layout;
    std::vector<int> Held;
    WPARAM Vk;
    String Chars;
  } cases[] = {
      {"us", {VK_CONTROL, VK_SHIFT}, '3', u""},  // not "#"
      {"us", {VK_CONTROL, VK_SHIFT}, '1', u""},  // not "!"
      {"us", {VK_CONTROL}, '3', u""},            // not an Escape character
      {"us", {VK_CONTROL}, VK_OEM_PERIOD, u""},
      {"us", {VK_CONTROL}, VK_SPACE, u""},
      {"us", {VK_CONTROL}, 'C', String(1, u'\x03')},
      {"us", {VK_CONTROL, VK_SHIFT}, 'C', String(1, u'\x03')},
      {"us", {VK_CONTROL}, VK_OEM_4, String(1, u'\x1B')},
      {"us", {VK_CONTROL}, VK_BACK, String(1, u'\b')},
      {"us", {VK_CONTROL, VK_MENU}, '3', u""},  // no AltGr character on a US keyboard
      {"de", {VK_CONTROL, VK_MENU}, 'Q', u"@"},
      // Tab types its character with Shift too, on every layout (an editor
      // ends on it and goes back a field).
      {"us", {}, VK_TAB, u"\t"},
      {"us", {VK_SHIFT}, VK_TAB, u"\t"},
      {"de", {VK_SHIFT}, VK_TAB, u"\t"},
      {"pl", {VK_SHIFT}, VK_TAB, u"\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Layout) + " key " + std::to_string(c.Vk) + " with " + std::to_string(c.Held.size()));
    SelectKeyboardLayout(c.Layout);
    for (int k : c.Held) InjectKey(k, true);
    InjectKey(static_cast<int>(c.Vk), true);
    InjectKey(static_cast<int>(c.Vk), false);
    for (int k : c.Held) InjectKey(k, false);
    gLog.clear();
    Pump();
    String typed;
    for (auto& l : gLog)
      if (l.hwnd == w && (l.msg == WM_CHAR || l.msg == WM_SYSCHAR)) typed += static_cast<char16_t>(l.wp);
    EXPECT_EQ(typed, c.Chars);
  }
  SelectKeyboardLayout("us");
}

// The keys that type "+", "-", "," and "." unshifted are the virtual keys
// of those characters on every layout, wherever the layout puts them (the
// German plus key lies where the US "]" does, its minus key where the US
// "/" does); the keys they displace take the freed virtual keys. Each types
// its own character through its virtual key.
TEST_F(InputTest, PunctuationKeysAreTheVirtualKeysOfTheirCharacters) {
  HWND w = Top();
  Pump();
  struct Case {
    const char* Layout;
    int Code;  // the key's Linux key code
    UINT Vk;
    String Chars;
  } cases[] = {
      {"us", 12, VK_OEM_MINUS, u"-"},    {"us", 13, VK_OEM_PLUS, u"="},    {"us", 27, VK_OEM_6, u"]"},
      {"us", 53, VK_OEM_2, u"/"},        {"us", 51, VK_OEM_COMMA, u","},   {"de", 27, VK_OEM_PLUS, u"+"},
      {"de", 53, VK_OEM_MINUS, u"-"},    {"de", 12, VK_OEM_2, u"\u00DF"}, {"de", 51, VK_OEM_COMMA, u","},
      {"de", 52, VK_OEM_PERIOD, u"."},   {"de", 39, VK_OEM_1, u"\u00F6"}, {"pl", 12, VK_OEM_MINUS, u"-"},
      {"pl", 13, VK_OEM_PLUS, u"="},     {"pl", 52, VK_OEM_PERIOD, u"."},  {"de", 30, 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Layout) + " key code " + std::to_string(c.Code));
    SelectKeyboardLayout(c.Layout);
    EXPECT_EQ(OemVirtualKeyOfKeyCode(c.Code), c.Vk);
    if (!c.Vk) continue;
    EXPECT_EQ(MapVirtualKeyW(c.Vk, MAPVK_VK_TO_VSC), static_cast<UINT>(c.Code));
    gLog.clear();
    Key(static_cast<int>(c.Vk));
    Pump();
    String typed;
    for (auto& l : gLog)
      if (l.hwnd == w && l.msg == WM_CHAR) typed += static_cast<char16_t>(l.wp);
    EXPECT_EQ(typed, c.Chars);
  }
  SelectKeyboardLayout("us");
}

TEST_F(InputTest, MenuKeysOfTheDefaultProcedure) {
  HWND w = Top();
  Pump();
  auto keymenu = [&]() {
    std::vector<LPARAM> r;
    for (auto& l : gLog)
      if (l.msg == WM_SYSCOMMAND && l.wp == SC_KEYMENU) r.push_back(l.lp);
    return r;
  };
  gLog.clear();
  Key(VK_MENU);  // Alt alone
  Pump();
  EXPECT_EQ(keymenu(), std::vector<LPARAM>{0});
  gLog.clear();
  Key(VK_F10);
  Pump();
  EXPECT_EQ(keymenu(), std::vector<LPARAM>{0});
  gLog.clear();
  InjectKey(VK_MENU, true);
  Key('F');
  InjectKey(VK_MENU, false);
  Pump();
  EXPECT_EQ(Find(WM_SYSKEYDOWN, w).size(), 2u);
  EXPECT_EQ(keymenu(), std::vector<LPARAM>{'f'});
  gLog.clear();
  Key(VK_F1);
  Pump();
  EXPECT_EQ(Find(WM_KEYF1, w).size(), 1u);
}

TEST_F(InputTest, KeyboardCuesFollowTheLastInput) {
  HWND top = Top();
  HWND child = Make(u"TestWindow", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
  Pump();
  Click({150, 150});
  Pump();
  SendMessageW(child, WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, 0), 0);
  EXPECT_EQ(SendMessageW(child, WM_QUERYUISTATE, 0, 0), UISF_HIDEACCEL | UISF_HIDEFOCUS);
  Key(VK_MENU);  // Alt shows them
  Pump();
  EXPECT_EQ(SendMessageW(child, WM_QUERYUISTATE, 0, 0), 0);
  EXPECT_EQ(SendMessageW(top, WM_QUERYUISTATE, 0, 0), 0);
  Click({150, 150});
  Key(VK_LEFT);
  Pump();
  SendMessageW(top, WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, 0), 0);
  EXPECT_EQ(SendMessageW(child, WM_QUERYUISTATE, 0, 0), 0);  // the last input was a key
}

TEST_F(InputTest, WheelComesInWholeNotchesToTheFocusWindow) {
  HWND top = Top();
  HWND child = Make(u"TestWindow", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top);
  Pump();
  SetFocus(child);
  gLog.clear();
  for (int i = 0; i < 4; ++i) InjectMouseWheel(-40, {120, 120});
  Pump();
  auto wheel = Find(WM_MOUSEWHEEL, child);
  ASSERT_EQ(wheel.size(), 1u);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].wp), -120);
  EXPECT_EQ(Find(WM_MOUSEWHEEL, top).size(), 1u);  // passed up by the default procedure
  // Turning back starts over: the part of a notch left over does not count.
  for (int i = 0; i < 2; ++i) InjectMouseWheel(60, {120, 120});
  Pump();
  ASSERT_EQ(Find(WM_MOUSEWHEEL, child).size(), 2u);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(Find(WM_MOUSEWHEEL, child)[1].wp), 120);
}

TEST_F(InputTest, MouseLeaveAfterTracking) {
  HWND a = Top(100, 100, 100, 100);
  Pump();
  InjectMouseMove({150, 150});
  Pump();
  TRACKMOUSEEVENT tme;
  tme.dwFlags = TME_LEAVE;
  tme.hwndTrack = a;
  ASSERT_TRUE(TrackMouseEvent(&tme));
  InjectMouseMove({160, 160});
  Pump();
  EXPECT_TRUE(Find(WM_MOUSELEAVE, a).empty());
  InjectMouseMove({50, 50});
  Pump();
  EXPECT_EQ(Find(WM_MOUSELEAVE, a).size(), 1u);
  // Asking while the pointer is already outside reports the leave at once.
  TrackMouseEvent(&tme);
  Pump();
  EXPECT_EQ(Find(WM_MOUSELEAVE, a).size(), 2u);
}

TEST_F(InputTest, InputMethodTextArrivesAsCharacters) {
  HWND w = Top();
  Pump();
  gLog.clear();
  InjectText(u"ä€");
  Pump();
  auto chars = Find(WM_CHAR, w);
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars[0].wp, 0xE4u);
  EXPECT_EQ(chars[1].wp, 0x20ACu);
}

TEST_F(InputTest, DisabledWindowsGetNoMouseInput) {
  HWND w = Top();
  Pump();
  EnableWindow(w, FALSE);
  EXPECT_EQ(Find(WM_CANCELMODE, w).size(), 1u);
  gLog.clear();
  Click({150, 150});
  Pump();
  EXPECT_TRUE(Find(WM_LBUTTONDOWN).empty());
  EnableWindow(w, TRUE);
  Click({150, 150});
  Pump();
  EXPECT_EQ(Find(WM_LBUTTONDOWN, w).size(), 1u);
}

}  // namespace
}  // namespace wintest
