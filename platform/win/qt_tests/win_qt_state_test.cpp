// Window states and icons of the Qt backend on a real X server with a real
// window manager (openbox, started here when it is installed): maximising and
// restoring go through the window manager, its own changes come back as
// window messages, and the window's icon reaches the desktop (_NET_WM_ICON).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/qt_tests/qt_test_util.h"
#include "platform/win/win_backend.h"
#include "platform/win/win_cursors.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_qt.h"
#include "platform/win/win_user.h"

namespace {

using namespace platform::win;
using qttest::Output;
using qttest::PumpUntil;

bool gWindowManager = false;
std::vector<WPARAM> gSizes;  // WM_SIZE kinds
int gCloseRequests = 0;      // desktop close requests, counted once handled

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_SIZE) gSizes.push_back(w);
  const LRESULT r = DefWindowProcW(h, m, w, l);
  if (m == WM_SYSCOMMAND && (w & 0xFFF0) == SC_CLOSE) ++gCloseRequests;
  return r;
}

// The X window that shows a window of ours, found by its title.
WId XWindowOf(const QString& title) {
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (w->title() == title && w->isVisible()) return w->winId();
  return 0;
}

std::string Id(WId id) { return std::to_string(static_cast<unsigned long long>(id)); }

// _NET_FRAME_EXTENTS of an X window: left, right, top, bottom; empty until framed.
std::vector<long> FrameExtents(WId x) {
  std::vector<long> v;
  std::string p = Output("xprop -id " + Id(x) + " _NET_FRAME_EXTENTS");
  size_t eq = p.find(" = ");
  if (eq == std::string::npos) return v;
  const char* c = p.c_str() + eq + 3;
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    v.push_back(std::strtol(c, &end, 10));
    if (!end || *end != ',') break;
    c = end + 1;
  }
  return v.size() == 4 ? v : std::vector<long>();
}

class QtStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool registered = false;
    if (!registered) {
      WNDCLASSEXW wc;
      wc.lpfnWndProc = Proc;
      wc.lpszClassName = u"StateTest";
      wc.hbrBackground = CreateSolidBrush(RGB(0, 128, 0));
      wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      ASSERT_TRUE(RegisterClassExW(&wc));
      registered = true;
    }
    FTop = CreateWindowExW(0, u"StateTest", u"", WS_OVERLAPPEDWINDOW, 100, 100, 300, 200, nullptr, nullptr, nullptr,
                           nullptr);
    ASSERT_NE(FTop, nullptr);
    SetWindowTextW(FTop, u"Velmora state");
    ShowWindow(FTop, SW_SHOWNORMAL);
    UpdateWindow(FTop);
    ASSERT_TRUE(PumpUntil([&] { return (FX = XWindowOf(QStringLiteral("Velmora state"))) != 0; }, 60000));
    // The window manager has taken the window over (framed it) before the test starts.
    if (gWindowManager)
      PumpUntil([&] { return Output("xprop -id " + Id(FX) + " _NET_FRAME_EXTENTS").find(" = ") != std::string::npos; },
                20000);
    gSizes.clear();
  }
  void TearDown() override {
    if (IsWindow(FTop)) DestroyWindow(FTop);
  }
  std::string WmState() { return Output("xprop -id " + Id(FX) + " _NET_WM_STATE"); }
  RECT Rect() {
    RECT r;
    GetWindowRect(FTop, &r);
    return r;
  }
  // A window of its own placed by its frame at X,Y before it shows, framed
  // by the window manager once it is up; Extents its frame's widths.
  void ShowPlacedByFrame(const char16_t* Title, const QString& XTitle, int X, int Y, HWND& W, std::vector<long>& Extents) {
    W = CreateWindowExW(0, u"StateTest", Title, WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(W, nullptr);
    ASSERT_TRUE(SetWindowFramePos(W, X, Y));
    ShowWindow(W, SW_SHOWNORMAL);
    UpdateWindow(W);
    WId x = 0;
    ASSERT_TRUE(PumpUntil([&] { return (x = XWindowOf(XTitle)) != 0; }, 60000));
    ASSERT_TRUE(PumpUntil([&] { return !(Extents = FrameExtents(x)).empty(); }, 20000));
  }
  HWND FTop = nullptr;
  WId FX = 0;
};

TEST_F(QtStateTest, MaximiseAndRestoreARealWindow) {
  ShowWindow(FTop, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(IsZoomed(FTop));
  ASSERT_FALSE(gSizes.empty());
  EXPECT_EQ(gSizes.front(), SIZE_MAXIMIZED);
  if (gWindowManager) {
    // The window manager maximised the X window, and its size came back.
    EXPECT_TRUE(PumpUntil([&] { return WmState().find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos; }, 60000));
    EXPECT_TRUE(PumpUntil([&] { return Rect().right - Rect().left > 900; }, 60000));
    EXPECT_TRUE(IsZoomed(FTop));
  }
  ShowWindow(FTop, SW_RESTORE);
  EXPECT_FALSE(IsZoomed(FTop));
  if (gWindowManager) {
    EXPECT_TRUE(PumpUntil([&] { return WmState().find("MAXIMIZED") == std::string::npos; }, 60000));
  }
  EXPECT_TRUE(PumpUntil(
      [&] {
        RECT r = Rect();
        return r.right - r.left == 300 && r.bottom - r.top == 200;
      },
      60000));
  EXPECT_FALSE(IsZoomed(FTop));
}

TEST_F(QtStateTest, TheWindowManagersChangesComeBack) {
  if (!gWindowManager) GTEST_SKIP() << "no window manager";
  ASSERT_EQ(std::system(("wmctrl -i -r " + Id(FX) + " -b add,maximized_vert,maximized_horz").c_str()), 0);
  EXPECT_TRUE(PumpUntil([&] { return IsZoomed(FTop) != 0; }, 60000));
  EXPECT_TRUE(std::find(gSizes.begin(), gSizes.end(), SIZE_MAXIMIZED) != gSizes.end());
  ASSERT_EQ(std::system(("wmctrl -i -r " + Id(FX) + " -b remove,maximized_vert,maximized_horz").c_str()), 0);
  EXPECT_TRUE(PumpUntil([&] { return !IsZoomed(FTop); }, 60000));
  ASSERT_EQ(std::system(("xdotool windowminimize " + Id(FX)).c_str()), 0);
  EXPECT_TRUE(PumpUntil([&] { return IsIconic(FTop) != 0; }, 60000));
  EXPECT_EQ(gSizes.back(), SIZE_MINIMIZED);
  // Shown again from our side: the window manager maps it again.
  ShowWindow(FTop, SW_RESTORE);
  EXPECT_FALSE(IsIconic(FTop));
  EXPECT_TRUE(PumpUntil([&] { return Output("xprop -id " + Id(FX) + " WM_STATE").find("Normal") != std::string::npos; },
                        60000));
}

// The user restores the maximised window and at once drags its edge: the
// size the window ends at is the size our layer lays it out at.
TEST_F(QtStateTest, AResizeRightAfterARestoreIsKept) {
  if (!gWindowManager) GTEST_SKIP() << "no window manager";
  ShowWindow(FTop, SW_SHOWMAXIMIZED);
  ASSERT_TRUE(PumpUntil([&] { return WmState().find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos; }, 60000));
  ASSERT_TRUE(PumpUntil([&] { return Rect().right - Rect().left > 900; }, 60000));
  ShowWindow(FTop, SW_RESTORE);
  ASSERT_EQ(std::system(("xdotool windowsize " + Id(FX) + " 420 260").c_str()), 0);
  RECT r{};
  EXPECT_TRUE(PumpUntil(
      [&] {
        r = Rect();
        return r.right - r.left == 420 && r.bottom - r.top == 260;
      },
      20000))
      << r.right - r.left << " x " << r.bottom - r.top;
}

TEST_F(QtStateTest, TheTitleGivenAtCreationReachesTheDesktop) {
  HWND w = CreateWindowExW(0, u"StateTest", u"Velmora titled", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 100,
                           nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  WId x = 0;
  EXPECT_TRUE(PumpUntil([&] { return (x = XWindowOf(QStringLiteral("Velmora titled"))) != 0; }, 60000));
  if (x) {
    std::string name;
    EXPECT_TRUE(PumpUntil(
        [&] { return (name = Output("xprop -id " + Id(x) + " _NET_WM_NAME")).find("Velmora titled") != std::string::npos; },
        60000))
        << name;
  }
  DestroyWindow(w);
}

TEST_F(QtStateTest, AWindowTooBigForTheScreenKeepsItsFrameInTheWorkArea) {
  if (!gWindowManager) GTEST_SKIP() << "no window manager";
  // Larger than the 1024 x 768 screen, at its corner: the title bar would be
  // above the screen and the bottom edge below it.
  HWND w = CreateWindowExW(0, u"StateTest", u"Velmora big", WS_OVERLAPPEDWINDOW, 0, 0, 1200, 1000, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  ShowWindow(w, SW_SHOWNORMAL);
  UpdateWindow(w);
  WId x = 0;
  ASSERT_TRUE(PumpUntil([&] { return (x = XWindowOf(QStringLiteral("Velmora big"))) != 0; }, 60000));
  std::vector<long> ext;
  ASSERT_TRUE(PumpUntil([&] { return !(ext = FrameExtents(x)).empty(); }, 20000));
  ASSERT_GT(ext[2], 0) << "the window manager gave no title bar";
  RECT r{};
  auto inside = [&] {
    GetWindowRect(w, &r);
    return r.left - ext[0] >= 0 && r.top - ext[2] >= 0 && r.right + ext[1] <= 1024 && r.bottom + ext[3] <= 768;
  };
  EXPECT_TRUE(PumpUntil(inside, 20000)) << r.left << "," << r.top << " - " << r.right << "," << r.bottom;
  // Our layer learnt the size the window really has.
  RECT c{};
  GetClientRect(w, &c);
  EXPECT_EQ(c.right, r.right - r.left);
  EXPECT_LE(c.bottom, 768 - ext[2] - ext[3]);
  DestroyWindow(w);
}

TEST_F(QtStateTest, TheWindowIconReachesTheDesktop) {
  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(IDI_WARNING));
  ASSERT_NE(icon, nullptr);
  SendMessageW(FTop, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  std::string prop;
  EXPECT_TRUE(PumpUntil(
      [&] {
        prop = Output("xprop -id " + Id(FX) + " _NET_WM_ICON");
        return prop.find("32 x 32") != std::string::npos || prop.find("32, 32") != std::string::npos;
      },
      60000))
      << prop;
  DestroyIcon(icon);
}

TEST_F(QtStateTest, ADisabledCloseEntryKeepsTheWindowOpen) {
  HMENU menu = GetSystemMenu(FTop, FALSE);
  EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  // Qt tells the desktop through the Motif hints: their functions (the
  // second value) leave out close (0x20) and keep move (0x04).
  auto functions = [&]() -> long {
    std::string hints = Output("xprop -id " + Id(FX) + " _MOTIF_WM_HINTS");
    size_t eq = hints.find(" = ");
    size_t comma = eq == std::string::npos ? eq : hints.find(',', eq);
    return comma == std::string::npos ? -1 : std::strtol(hints.c_str() + comma + 1, nullptr, 16);
  };
  long f = -1;
  EXPECT_TRUE(PumpUntil([&] { return (f = functions()) >= 0; }, 60000));
  EXPECT_EQ(f & 0x20, 0) << f;
  EXPECT_EQ(f & 0x04, 0x04) << f;
  if (gWindowManager) {
    // The desktop's close request arrives and is refused while Close is
    // disabled ...
    gCloseRequests = 0;
    ASSERT_EQ(std::system(("wmctrl -i -c " + Id(FX)).c_str()), 0);
    ASSERT_TRUE(PumpUntil([] { return gCloseRequests > 0; }, 60000)) << "the close request never arrived";
    EXPECT_TRUE(IsWindow(FTop));
    // ... and closes the window once it is enabled again, which the desktop
    // learns from the hints.
    EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
    EXPECT_TRUE(PumpUntil([&] { return ((f = functions()) & 0x20) != 0; }, 60000)) << f;
    ASSERT_EQ(std::system(("wmctrl -i -c " + Id(FX)).c_str()), 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(FTop); }, 60000));
  }
}



// A window placed by its frame before the window manager framed it stands
// with its frame there once framed, and again when moved by its frame; its
// frame is still known after it was hidden (a program saves its place then).
TEST_F(QtStateTest, AWindowPlacedByItsFrameHasItsFrameThere) {
  if (!gWindowManager) GTEST_SKIP() << "no window manager";
  HWND w = nullptr;
  std::vector<long> ext;
  ASSERT_NO_FATAL_FAILURE(ShowPlacedByFrame(u"Velmora framed", QStringLiteral("Velmora framed"), 300, 200, w, ext));
  RECT r{}, f{};
  auto at = [&](int fx, int fy) {
    return [&, fx, fy] {
      GetWindowRect(w, &r);
      GetWindowFrameRect(w, &f);
      return r.left == fx + ext[0] && r.top == fy + ext[2] && f.left == fx && f.top == fy;
    };
  };
  EXPECT_TRUE(PumpUntil(at(300, 200), 20000)) << r.left << "," << r.top << " frame " << f.left << "," << f.top;
  ASSERT_TRUE(SetWindowFramePos(w, 250, 150));
  EXPECT_TRUE(PumpUntil(at(250, 150), 20000)) << r.left << "," << r.top << " frame " << f.left << "," << f.top;
  ShowWindow(w, SW_HIDE);
  GetWindowFrameRect(w, &f);
  EXPECT_EQ(f.left, 250);
  EXPECT_EQ(f.top, 150);
  DestroyWindow(w);
}

// The program saves its window's place as it ends, also when the display
// went away: the place saved is the frame's, as after a normal end, not the
// window's inside it (which would move the window down by its title bar at
// every start after a lost display).
TEST_F(QtStateTest, AWindowsFrameIsKnownAfterItsDisplayWentAway) {
  if (!gWindowManager) GTEST_SKIP() << "no window manager";
  HWND w = nullptr;
  std::vector<long> ext;
  ASSERT_NO_FATAL_FAILURE(ShowPlacedByFrame(u"Velmora lost", QStringLiteral("Velmora lost"), 280, 170, w, ext));
  RECT f{};
  ASSERT_TRUE(PumpUntil([&] { return GetWindowFrameRect(w, &f) && f.left == 280 && f.top == 170; }, 20000))
      << f.left << "," << f.top;
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        SetDisplayLostHandler([w] {
          RECT lost{};
          GetWindowFrameRect(w, &lost);
          std::fprintf(stderr, "frame at %ld,%ld\n", static_cast<long>(lost.left), static_cast<long>(lost.top));
        });
        NotifyDisplayLost();
      },
      ::testing::ExitedWithCode(kExitDisplayLost), "frame at 280,170");
  DestroyWindow(w);
}

// A window id in xprop's output after `key`, 0 when there is none.
unsigned long WindowIdIn(const std::string& out, const std::string& key) {
  size_t at = out.find(key);
  if (at == std::string::npos) return 0;
  at = out.find("0x", at);
  return at == std::string::npos ? 0 : std::strtoul(out.c_str() + at, nullptr, 16);
}

// The X windows of the window manager's stacking list, bottom first.
std::vector<unsigned long> Stacking() {
  std::vector<unsigned long> ids;
  std::string out = Output("xprop -root _NET_CLIENT_LIST_STACKING");
  for (size_t at = out.find("0x"); at != std::string::npos; at = out.find("0x", at + 2))
    ids.push_back(std::strtoul(out.c_str() + at, nullptr, 16));
  return ids;
}

// An owned window is transient for its owner on the desktop; while the
// owner is disabled (a modal window runs), clicking the owner leaves the
// owned window above it and makes it the active one.
TEST_F(QtStateTest, AnOwnedWindowStaysAboveItsDisabledOwnerAndTakesTheClick) {
  HWND dialog = CreateWindowExW(0, u"StateTest", u"Velmora owned", WS_POPUP | WS_CAPTION | WS_SYSMENU, 150, 150, 150,
                                80, FTop, nullptr, nullptr, nullptr);
  ASSERT_NE(dialog, nullptr);
  EnableWindow(FTop, FALSE);
  ShowWindow(dialog, SW_SHOWNORMAL);
  UpdateWindow(dialog);
  WId dx = 0;
  ASSERT_TRUE(PumpUntil([&] { return (dx = XWindowOf(QStringLiteral("Velmora owned"))) != 0; }, 60000));
  std::string transient;
  EXPECT_TRUE(PumpUntil(
      [&] { return WindowIdIn(transient = Output("xprop -id " + Id(dx) + " WM_TRANSIENT_FOR"), "window id") == FX; },
      20000))
      << transient;
  if (gWindowManager) {
    auto above = [&] {
      std::vector<unsigned long> s = Stacking();
      auto d = std::find(s.begin(), s.end(), dx), o = std::find(s.begin(), s.end(), FX);
      return d != s.end() && o != s.end() && d > o;
    };
    EXPECT_TRUE(PumpUntil(above, 20000));
    // A click on the owner's client area, away from the dialog.
    ASSERT_EQ(std::system(("xdotool mousemove 380 280 click 1")), 0);
    EXPECT_TRUE(PumpUntil(
        [&] {
          return above() && GetActiveWindow() == dialog &&
                 WindowIdIn(Output("xprop -root _NET_ACTIVE_WINDOW"), "window id") == dx;
        },
        20000))
        << Output("xprop -root _NET_ACTIVE_WINDOW");
  }
  // A hint or a menu shown meanwhile belongs with the active window.
  HWND hint = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, u"StateTest", u"Velmora hint",
                              WS_POPUP, 160, 160, 60, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hint, nullptr);
  SetActiveWindow(dialog);
  ShowWindow(hint, SW_SHOWNA);
  UpdateWindow(hint);
  WId hx = 0;
  ASSERT_TRUE(PumpUntil([&] { return (hx = XWindowOf(QStringLiteral("Velmora hint"))) != 0; }, 60000));
  EXPECT_TRUE(PumpUntil(
      [&] { return WindowIdIn(transient = Output("xprop -id " + Id(hx) + " WM_TRANSIENT_FOR"), "window id") == dx; },
      20000))
      << transient;
  DestroyWindow(hint);
  EnableWindow(FTop, TRUE);
  DestroyWindow(dialog);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no X display: nothing to test\n");
    return 0;
  }
  qttest::TWindowManager wm;
  gWindowManager = wm.Running();
  if (!InstallQtBackend(argc, argv)) return 1;
  return RUN_ALL_TESTS();
}
