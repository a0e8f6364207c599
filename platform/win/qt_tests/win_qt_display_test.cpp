// The Qt backend on a real display: a window appears with what it painted,
// real pointer and key events (from xdotool, through the X server) arrive as
// window messages, and a screenshot is written as win_qt_display.png in the
// working folder.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <functional>
#include <thread>
#include <vector>

#include "platform/rtl/rtl_blocked_call.h"
#include "platform/win/qt_tests/qt_test_util.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_qt.h"
#include "platform/win/win_user.h"

namespace {

using namespace platform::win;
using qttest::PumpUntil;

std::vector<MSG> gSeen;

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_KEYDOWN || m == WM_CHAR || m == WM_MOUSEMOVE)
    gSeen.push_back(MSG{h, m, w, l, 0, {}});
  return DefWindowProcW(h, m, w, l);
}

bool Seen(UINT msg) {
  for (auto& m : gSeen)
    if (m.message == msg) return true;
  return false;
}

TEST(QtDisplayTest, ShowsTheWindowAndTakesRealInput) {
  WNDCLASSEXW wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = u"DisplayTest";
  wc.hbrBackground = CreateSolidBrush(RGB(255, 0, 0));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  ASSERT_TRUE(RegisterClassExW(&wc));
  HWND top = CreateWindowExW(0, u"DisplayTest", u"Velmora", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  WNDCLASSEXW child = wc;
  child.lpszClassName = u"DisplayChild";
  child.hbrBackground = CreateSolidBrush(RGB(0, 0, 255));
  ASSERT_TRUE(RegisterClassExW(&child));
  CreateWindowExW(0, u"DisplayChild", u"", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top, nullptr, nullptr, nullptr);
  UpdateWindow(top);

  // The window is on the screen with its pixels.
  QImage shot;
  auto shown = [&] {
    shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    return shot.width() > 300 && shot.pixel(115, 115) == qRgb(0, 0, 255) && shot.pixel(300, 250) == qRgb(255, 0, 0);
  };
  EXPECT_TRUE(PumpUntil(shown, 60000));
  EXPECT_TRUE(shot.save("win_qt_display.png"));

  // Real input through the X server.
  ASSERT_EQ(std::system("xdotool mousemove 250 200 click 1"), 0);
  EXPECT_TRUE(PumpUntil([] { return Seen(WM_LBUTTONUP); }, 60000));
  bool down = false;
  for (auto& m : gSeen)
    if (m.message == WM_LBUTTONDOWN) {
      down = true;
      EXPECT_EQ(m.hwnd, top);
      EXPECT_EQ(GET_X_LPARAM(m.lParam), 150);
      EXPECT_EQ(GET_Y_LPARAM(m.lParam), 100);
    }
  EXPECT_TRUE(down);
  ASSERT_EQ(std::system("xdotool key a"), 0);
  EXPECT_TRUE(PumpUntil([] { return Seen(WM_CHAR); }, 60000));
  for (auto& m : gSeen) {
    if (m.message == WM_KEYDOWN) {
      EXPECT_EQ(m.wParam, static_cast<WPARAM>('A'));
    }
    if (m.message == WM_CHAR) {
      EXPECT_EQ(m.wParam, static_cast<WPARAM>('a'));
    }
  }
  // Space is a key as well as a character: buttons and lists act on its
  // key, text fields type its character.
  gSeen.clear();
  ASSERT_EQ(std::system("xdotool key space"), 0);
  EXPECT_TRUE(PumpUntil([] { return Seen(WM_CHAR); }, 60000));
  EXPECT_TRUE(Seen(WM_KEYDOWN));
  for (auto& m : gSeen) {
    if (m.message == WM_KEYDOWN) {
      EXPECT_EQ(m.wParam, static_cast<WPARAM>(VK_SPACE));
    }
    if (m.message == WM_CHAR) {
      EXPECT_EQ(m.wParam, static_cast<WPARAM>(' '));
    }
  }
  DestroyWindow(top);
}

// A thread busy for longer than its timer's period finds the timer due at
// every look at its queue and never waits for messages: its window is still
// mapped and painted, and real input still reaches it.
TEST(QtDisplayTest, AThreadWhoseTimerIsDueAtEveryLookStillShowsItsWindowAndTakesInput) {
  gSeen.clear();
  WNDCLASSEXW wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = u"BusyTest";
  wc.hbrBackground = CreateSolidBrush(RGB(0, 160, 0));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  ASSERT_TRUE(RegisterClassExW(&wc));
  // Shown, but not updated at once: its first frame comes by WM_PAINT.
  HWND top = CreateWindowExW(0, u"BusyTest", u"Busy", WS_POPUP | WS_VISIBLE, 500, 300, 200, 150, nullptr, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
  auto busyUntil = [&](const std::function<bool()>& done) {
    DWORD end = GetTickCount() + 20000;
    MSG m;
    while (!done() && GetTickCount() < end && GetMessageW(&m, nullptr, 0, 0)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));  // the work of each turn
    }
    return done();
  };
  QImage shot;
  EXPECT_TRUE(busyUntil([&] {
    shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    return shot.width() > 700 && shot.pixel(600, 375) == qRgb(0, 160, 0);
  }));
  ASSERT_EQ(std::system("xdotool mousemove 600 375 click 1"), 0);
  EXPECT_TRUE(busyUntil([] { return Seen(WM_LBUTTONUP); }));
  KillTimer(nullptr, timer);
  DestroyWindow(top);
}

// The window manager's ping as it sends it (to the client window), and
// whether the client answered it (to the root window) within `ms`.
bool PingAnswered(xcb_window_t window, int ms) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return false;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto atom = [c](const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
  };
  const xcb_atom_t protocols = atom("WM_PROTOCOLS"), ping = atom("_NET_WM_PING");
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = protocols;
  ev.data.data32[0] = ping;
  ev.data.data32[1] = 4711;
  ev.data.data32[2] = window;
  xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
  bool answered = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!answered && std::chrono::steady_clock::now() < end) {
    xcb_generic_event_t* e = xcb_poll_for_event(c);
    if (!e) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
      auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
      answered = m->type == protocols && m->data.data32[0] == ping && m->data.data32[1] == 4711;
    }
    std::free(e);
  }
  xcb_disconnect(c);
  return answered;
}

// While the thread waits inside a call on the network, the window manager's
// ping is answered (the window is not marked as not responding), and a
// click and a key given meanwhile are dropped instead of arriving later.
TEST(QtDisplayTest, AWaitingCallAnswersThePingAndDropsTheInputGivenMeanwhile) {
  gSeen.clear();
  WNDCLASSEXW wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = u"PingTest";
  wc.hbrBackground = CreateSolidBrush(RGB(0, 0, 160));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  ASSERT_TRUE(RegisterClassExW(&wc));
  HWND top = CreateWindowExW(0, u"PingTest", u"PingTest", WS_POPUP | WS_VISIBLE, 300, 300, 200, 150, nullptr, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  UpdateWindow(top);
  std::string id;
  EXPECT_TRUE(PumpUntil(
      [&] {
        id = qttest::Output("xdotool search --name '^PingTest$' 2>/dev/null");
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixel(400, 375) == qRgb(0, 0, 160) &&
               !id.empty();
      },
      60000));
  const xcb_window_t window = static_cast<xcb_window_t>(std::stoul(id));
  std::atomic<bool> done{false};
  bool answered = false;
  {
    platform::rtl::TBlockedCall call;
    std::thread windowManager([&] {
      // The click goes before the ping: once the ping is answered the
      // click has been taken in too.
      std::system("xdotool mousemove 400 375 click 1 key a");
      answered = PingAnswered(window, 10000);
      done = true;
    });
    while (!done) {  // as an exchange waits
      call.Waiting();
      std::this_thread::sleep_for(std::chrono::milliseconds(platform::rtl::kBlockedCallLookMs));
    }
    windowManager.join();
  }
  EXPECT_TRUE(answered);
  // Input given after the call arrives, and only that.
  ASSERT_EQ(std::system("xdotool key b"), 0);
  EXPECT_TRUE(PumpUntil([] { return Seen(WM_CHAR); }, 60000));
  for (auto& m : gSeen) {
    EXPECT_NE(m.message, static_cast<UINT>(WM_LBUTTONDOWN));
    if (m.message == WM_CHAR) {
      EXPECT_EQ(m.wParam, static_cast<WPARAM>('b'));
    }
  }
  DestroyWindow(top);
}

// A pop-up closed just before a call is gone from the screen while the call
// waits: the window it covered is shown again.
TEST(QtDisplayTest, APopupClosedBeforeAWaitingCallLeavesTheScreen) {
  WNDCLASSEXW wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = u"CoveredTest";
  wc.hbrBackground = CreateSolidBrush(RGB(0, 0, 200));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  ASSERT_TRUE(RegisterClassExW(&wc));
  WNDCLASSEXW pc = wc;
  pc.lpszClassName = u"PopupTest";
  pc.hbrBackground = CreateSolidBrush(RGB(220, 0, 0));
  ASSERT_TRUE(RegisterClassExW(&pc));
  HWND top = CreateWindowExW(0, u"CoveredTest", u"Covered", WS_POPUP | WS_VISIBLE, 100, 400, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
  HWND popup = CreateWindowExW(WS_EX_TOPMOST, u"PopupTest", u"", WS_POPUP | WS_VISIBLE, 150, 450, 100, 100, top,
                               nullptr, nullptr, nullptr);
  ASSERT_TRUE(top && popup);
  UpdateWindow(top);
  UpdateWindow(popup);
  auto pixel = [] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixel(200, 500); };
  EXPECT_TRUE(PumpUntil([&] { return pixel() == qRgb(220, 0, 0); }, 60000));
  ShowWindow(popup, SW_HIDE);
  bool uncovered = false;
  {
    platform::rtl::TBlockedCall call;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!uncovered && std::chrono::steady_clock::now() < end) {  // as an exchange waits
      call.Waiting();
      std::this_thread::sleep_for(std::chrono::milliseconds(platform::rtl::kBlockedCallLookMs));
      uncovered = pixel() == qRgb(0, 0, 200);
    }
  }
  EXPECT_TRUE(uncovered);
  DestroyWindow(popup);
  DestroyWindow(top);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "no display: nothing to test\n");
    return 0;
  }
  if (!InstallQtBackend(argc, argv)) return 1;
  return RUN_ALL_TESTS();
}
