// The Qt backend on a real display: a window appears with what it painted,
// real pointer and key events (from xdotool, through the X server) arrive as
// window messages, and a screenshot is written as win_qt_display.png in the
// working folder.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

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
