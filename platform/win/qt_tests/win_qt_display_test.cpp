// The Qt backend on a real display: a window appears with what it painted,
// real pointer and key events (from xdotool, through the X server) arrive as
// window messages, and a screenshot is written as win_qt_display.png in the
// working folder.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdlib>
#include <functional>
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
