// A small harness for window tests on the headless backend: one window class
// whose procedure logs every message and lets the test answer any of them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "platform/win/win_gdi.h"
#include "platform/win/win_headless.h"
#include "platform/win/win_user.h"

namespace wintest {

using namespace platform::win;
using platform::rtl::String;

struct Logged {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};

// Shared by all windows of the test classes, in order of arrival; SetUp and TearDown empty it
// between tests.
inline std::vector<Logged> gLog;
// Answers a message instead of DefWindowProcW when it returns a value.
inline std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> gHandler;

// Logs before asking gHandler, so a message the test answers itself is still recorded, and
// messages sent from inside the handler come after the one that caused them. An empty optional
// passes the message on to DefWindowProcW.
inline LRESULT TestProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  gLog.push_back({h, m, w, l});
  if (gHandler)
    if (auto r = gHandler(h, m, w, l)) return *r;
  return DefWindowProcW(h, m, w, l);
}

inline void RegisterTestClasses() {
  // SetUp calls this for every test, but the class names may be registered only once in a process.
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSEXW wc;
  wc.lpfnWndProc = TestProc;
  wc.lpszClassName = u"TestWindow";
  wc.cbWndExtra = 16;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassExW(&wc);
  // The same structure is reused, so procedure, extra bytes and cursor carry over to each later
  // class. The style has to be set back to 0 below, or the coloured classes would get
  // double-clicks too.
  wc.lpszClassName = u"TestDbl";
  wc.style = CS_DBLCLKS;
  RegisterClassExW(&wc);
  wc.style = 0;
  wc.lpszClassName = u"TestRed";
  wc.hbrBackground = CreateSolidBrush(RGB(255, 0, 0));
  RegisterClassExW(&wc);
  wc.lpszClassName = u"TestBlue";
  wc.hbrBackground = CreateSolidBrush(RGB(0, 0, 255));
  RegisterClassExW(&wc);
}

// Messages of one kind in the log, for one window (or any).
inline std::vector<Logged> Find(UINT msg, HWND hwnd = nullptr) {
  std::vector<Logged> r;
  for (auto& l : gLog)
    if (l.msg == msg && (!hwnd || l.hwnd == hwnd)) r.push_back(l);
  return r;
}

// The order in which `hwnd` got the messages listed in `only`. Repeats are kept and other messages
// dropped, so a test can compare order without knowing the rest of the traffic.
inline std::vector<UINT> Sequence(HWND hwnd, std::initializer_list<UINT> only) {
  std::vector<UINT> r;
  for (auto& l : gLog)
    if (l.hwnd == hwnd && std::find(only.begin(), only.end(), l.msg) != only.end()) r.push_back(l.msg);
  return r;
}

class WinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestClasses();
    Headless()->SetAutoAdvance(true);
    gLog.clear();
    gHandler = nullptr;
  }
  void TearDown() override {
    // Cleared first: a handler may refer to locals of the test body, which has ended, and
    // destroying the windows sends more messages.
    gHandler = nullptr;
    // A window may already be gone, closed by the test or destroyed along with its parent.
    for (HWND h : FCreated)
      if (IsWindow(h)) DestroyWindow(h);
    ReleaseCapture();
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    // A negative state means the key is down. Keys and buttons a test left held are released here,
    // and the second drain removes the messages this queues, so the next test starts with nothing
    // pressed.
    for (int vk : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LBUTTON, VK_RBUTTON})
      if (GetKeyState(vk) < 0 || GetAsyncKeyState(vk) < 0) {
        if (vk == VK_LBUTTON || vk == VK_RBUTTON)
          InjectMouseButton(vk == VK_LBUTTON ? 0 : 1, false, {5000, 5000});
        else
          InjectKey(vk, false);
      }
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    SetActiveWindow(nullptr);
    gLog.clear();
  }

  HWND Make(const char16_t* cls, DWORD style, int x, int y, int w, int h, HWND parent = nullptr, DWORD ex = 0) {
    HWND hwnd = CreateWindowExW(ex, cls, u"", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and cannot stand in
    // a function that returns one.
    EXPECT_NE(hwnd, nullptr);
    FCreated.push_back(hwnd);
    return hwnd;
  }
  HWND Top(int x = 100, int y = 100, int w = 200, int h = 150, const char16_t* cls = u"TestWindow") {
    return Make(cls, WS_POPUP | WS_VISIBLE, x, y, w, h);
  }
  // Dispatches everything that is queued now (paint and timers included).
  void Pump() {
    MSG m;
    // The cap ends the loop when dispatching keeps producing messages, as a window that never
    // validates its paint area would.
    int guard = 0;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) && ++guard < 10000) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }

  std::vector<HWND> FCreated;
};

}  // namespace wintest
