// Screen density: device capabilities, window densities, system metrics and
// the interface font answer at the screen's DPI; a window whose screen
// changes density hears WM_DPICHANGED and takes the suggested rectangle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/win/tests/win_test_util.h"
#include "platform/win/win_cursors.h"

using namespace wintest;

namespace {

// Sets the headless backend's density and checks what the window functions then measure. AskAt
// gathers one density's numbers into an Answers, and the first test compares three such sets by
// ratio. The later tests measure a system icon, watch a living window through a density change,
// and read back a child's frame pixel by pixel. The density is shared through Headless(), so each
// test sets it before making what it measures, and TearDown puts 96 back even when an ASSERT has
// ended a test early.
class WinDensity : public WinTest {
 protected:
  void TearDown() override {
    Headless()->SetDpi(96);
    WinTest::TearDown();
  }
};

// One density's measurements, in pixels except for the three DPI values. The zero defaults fail
// the later check that a size is above 0.
struct Answers {
  int capsMemory = 0, capsWindow = 0, windowDpi = 0, edge = 0, vscroll = 0, caption = 0, icon = 0, fontHeight = 0,
      tmHeight = 0, textWidth = 0, clientInset = 0;
};

// Leaves the screen at the density asked for: after the calls for 96, 192 and 144 it stays at 144
// until TearDown.
Answers AskAt(int dpi) {
  Headless()->SetDpi(dpi);
  Answers a;
  HDC mem = CreateCompatibleDC(nullptr);
  a.capsMemory = GetDeviceCaps(mem, LOGPIXELSY);
  HWND hwnd = CreateWindowExW(WS_EX_CLIENTEDGE, u"TestWindow", u"", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr,
                              nullptr, nullptr, nullptr);
  HDC wdc = GetDC(hwnd);
  a.capsWindow = GetDeviceCaps(wdc, LOGPIXELSX);
  ReleaseDC(hwnd, wdc);
  a.windowDpi = static_cast<int>(GetDpiForWindow(hwnd));
  a.edge = GetSystemMetrics(SM_CXEDGE);
  a.vscroll = GetSystemMetrics(SM_CXVSCROLL);
  a.caption = GetSystemMetrics(SM_CYCAPTION);
  a.icon = GetSystemMetrics(SM_CXICON);
  LOGFONTW lf;
  SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof lf, &lf, 0);
  // A negative lfHeight gives the character height without internal leading, so the sign is
  // turned: -12 is stored as 12.
  a.fontHeight = -lf.lfHeight;
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(mem, font);
  TEXTMETRICW tm;
  GetTextMetricsW(mem, &tm);
  a.tmHeight = tm.tmHeight;
  SIZE sz;
  // 21 is the string's length in characters, without the terminating null.
  GetTextExtentPoint32W(mem, u"Inspection of weld 12", 21, &sz);
  a.textWidth = sz.cx;
  // The font must leave the device context before it is deleted.
  SelectObject(mem, old);
  DeleteObject(font);
  DeleteDC(mem);
  RECT wr, cr;
  GetWindowRect(hwnd, &wr);
  GetClientRect(hwnd, &cr);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  a.clientInset = origin.x - wr.left;  // frame plus client edge
  DestroyWindow(hwnd);
  return a;
}

TEST_F(WinDensity, AnswersFollowTheScreensDpi) {
  Answers one = AskAt(96), two = AskAt(192), half = AskAt(144);
  EXPECT_EQ(one.capsMemory, 96);
  EXPECT_EQ(one.capsWindow, 96);
  EXPECT_EQ(one.windowDpi, 96);
  EXPECT_EQ(one.fontHeight, 12);
  EXPECT_EQ(two.capsMemory, 192);
  EXPECT_EQ(two.capsWindow, 192);
  EXPECT_EQ(two.windowDpi, 192);
  EXPECT_EQ(half.capsMemory, 144);
  struct Pair {
    const char* what;
    int at96, at192, at144;
  } sizes[] = {{"edge", one.edge, two.edge, half.edge},
               {"scroll bar", one.vscroll, two.vscroll, half.vscroll},
               {"caption", one.caption, two.caption, half.caption},
               {"icon", one.icon, two.icon, half.icon},
               {"font height", one.fontHeight, two.fontHeight, half.fontHeight},
               {"cell height", one.tmHeight, two.tmHeight, half.tmHeight},
               {"client inset", one.clientInset, two.clientInset, half.clientInset}};
  for (const Pair& p : sizes) {
    SCOPED_TRACE(p.what);
    EXPECT_GT(p.at96, 0);
    // Twice the size, give or take rounding: 17 pixels at 96 DPI allow 1 + 17 / 20 = 1, so 33 to
    // 35 at 192.
    EXPECT_LE(std::abs(p.at192 - 2 * p.at96), 1 + p.at96 / 20);
    // Both sides are doubled to keep the factor 1.5 in whole numbers: for 12, twice the size at
    // 144 may differ from 36 by 3, so 17 to 19 pass.
    EXPECT_LE(std::abs(2 * p.at144 - 3 * p.at96), 2 + p.at96 / 10);
  }
  // Hinted advances round per glyph at each size: text grows with the font,
  // not to the exact pixel.
  EXPECT_NEAR(two.textWidth, 2.0 * one.textWidth, 0.15 * one.textWidth);
}

TEST_F(WinDensity, StandardIconsAreDrawnAtTheScreensIconSize) {
  for (int dpi : {96, 192}) {
    Headless()->SetDpi(dpi);
    TCursorImage image;
    ASSERT_TRUE(GetCursorImage(LoadIconW(nullptr, MAKEINTRESOURCEW(IDI_WARNING)), image));
    // Multiplying first keeps the division exact: 32 * 192 / 96 = 64.
    EXPECT_EQ(image.Width, 32 * dpi / 96);
    EXPECT_EQ(image.Height, 32 * dpi / 96);
  }
}

TEST_F(WinDensity, ANewDensityIsAnnouncedWithASuggestedRectangle) {
  HWND hwnd = CreateWindowExW(0, u"TestWindow", u"", WS_OVERLAPPEDWINDOW, 20, 30, 300, 200, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_TRUE(hwnd);
  // Drops the messages of the window's creation, so that the count below covers the density change
  // alone.
  gLog.clear();
  Headless()->SetDpi(192);
  NotifyDisplayChanged();
  // No Pump comes before this, so the message must have been delivered by the time
  // NotifyDisplayChanged returns.
  auto changed = Find(WM_DPICHANGED, hwnd);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(LOWORD(changed[0].wp), 192);
  EXPECT_EQ(HIWORD(changed[0].wp), 192);
  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.top, 30);
  EXPECT_EQ(r.right - r.left, 600);
  EXPECT_EQ(r.bottom - r.top, 400);
  // Nothing more while the density stays.
  gLog.clear();
  NotifyDisplayChanged();
  // The rectangle is still 600 by 400, so this is a move without a change of size or density.
  NotifyWindowMoved(hwnd, RECT{40, 30, 640, 430});
  EXPECT_TRUE(Find(WM_DPICHANGED, hwnd).empty());
  // Back to 96: half the size again.
  Headless()->SetDpi(96);
  NotifyDisplayChanged();
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_EQ(GetDpiForWindow(hwnd), 96u);
  // No window has no density: the answer is 0, not the screen's 96.
  EXPECT_EQ(GetDpiForWindow(nullptr), 0u);
}

// The room a frame takes grows with the density (SM_CXBORDER, SM_CXEDGE...):
// it is painted over its whole width, or pixels of whatever lay below (the
// page a pane now covers) stay in it. The parent is first filled with a
// colour nothing draws; the child's frame must show none of it.
TEST_F(WinDensity, FramesArePaintedOverTheirWholeWidth) {
  const struct {
    const char* Name;
    DWORD Style, ExStyle;
  } frames[] = {{"border", WS_BORDER, 0},
                {"dialog frame", WS_DLGFRAME, 0},
                {"thick frame", WS_THICKFRAME, 0},
                {"client edge", 0, WS_EX_CLIENTEDGE},
                {"static edge", 0, WS_EX_STATICEDGE},
                {"border and client edge", WS_BORDER, WS_EX_CLIENTEDGE}};
  for (int dpi : {96, 192, 144}) {
    Headless()->SetDpi(dpi);
    for (const auto& f : frames) {
      SCOPED_TRACE(std::string(f.Name) + " at " + std::to_string(dpi) + " DPI");
      HWND parent = CreateWindowExW(0, u"TestWindow", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 120, nullptr, nullptr,
                                    nullptr, nullptr);
      ASSERT_TRUE(parent);
      // The parent's own painting has to be done before the fill, or a pending WM_PAINT could
      // cover the colour later.
      UpdateWindow(parent);
      HDC dc = GetDC(parent);
      const RECT all{0, 0, 200, 120};
      HBRUSH brush = CreateSolidBrush(RGB(255, 0, 255));
      FillRect(dc, &all, brush);
      DeleteObject(brush);
      ReleaseDC(parent, dc);
      // From 20,20 to 140,80 the child lies wholly inside the filled 200 by 120, so each frame
      // pixel starts out in the fill colour.
      HWND child = CreateWindowExW(f.ExStyle, u"TestWindow", u"", WS_CHILD | WS_VISIBLE | f.Style, 20, 20, 120, 60,
                                   parent, nullptr, nullptr, nullptr);
      ASSERT_TRUE(child);
      UpdateWindow(child);
      RECT cr;
      GetClientRect(child, &cr);
      POINT origin{0, 0};
      ClientToScreen(child, &origin);
      RECT wr;
      GetWindowRect(child, &wr);
      // Measured at the left edge but used for all four sides below, so it relies on frames of
      // even thickness.
      const int inset = origin.x - wr.left;
      EXPECT_GT(inset, 0);
      int unpainted = 0;
      for (int y = 0; y < wr.bottom - wr.top; ++y)
        for (int x = 0; x < wr.right - wr.left; ++x) {
          // With an inset of 2, a 120 wide child has a client width of 116: columns 2 to 117 are
          // client, 0, 1, 118 and 119 are frame.
          const bool inClient = x >= inset && x < inset + cr.right && y >= inset && y < inset + cr.bottom;
          // The mask drops the top byte, and the colour reads the same with red and blue swapped,
          // so the channel order does not matter.
          if (!inClient && (ReadWindowPixel(child, x, y) & 0xFFFFFFu) == 0xFF00FFu) ++unpainted;
        }
      EXPECT_EQ(unpainted, 0) << "frame pixels left unpainted (frame " << inset << " wide)";
      // Destroying the parent destroys the child with it, so the next frame starts with fresh
      // windows.
      DestroyWindow(parent);
    }
  }
}

}  // namespace
