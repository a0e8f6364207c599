// Painting, scrolling, the non-client area, scroll bars, sizing, regions
// and PNG output.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/win/tests/win_test_util.h"

namespace wintest {
namespace {

// Draws, scrolls and sizes windows through Win32 calls, then checks pixels, rectangles and logged
// messages. A test makes its windows with Top or Make, lets Pump or UpdateWindow deliver the
// pending paint, and reads the result back with ReadWindowPixel. Messages collect in gLog, which
// Find and Sequence search, so a test that counts messages clears the log once its setup is done.
// gHandler lets a test answer chosen messages itself. Pixels read back are 0xAARRGGBB as in these
// constants, while the COLORREF given to a brush keeps red in its low byte.
constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;

class PaintTest : public WinTest {
 protected:
  // Draws through GetDC, outside WM_PAINT, so the update region neither limits the fill nor is
  // validated by it. Callers pump first, so that a paint still pending does not come after the
  // colour they put down. The right and bottom edges of r are not filled.
  static void FillClient(HWND h, COLORREF c, RECT r) {
    HDC dc = GetDC(h);
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
    ReleaseDC(h, dc);
  }
};

TEST_F(PaintTest, BackgroundsAndChildrenPaintIntoTheTopLevelSurface) {
  HWND top = Top(100, 100, 100, 80, u"TestRed");
  // The child covers 10 to 29 of the parent's client area in both directions, so (15, 15) is the
  // child's and (30, 30) is the first diagonal pixel past it.
  HWND child = Make(u"TestBlue", WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, top);
  EXPECT_TRUE(GetUpdateRect(top, nullptr, FALSE));
  // Sends WM_PAINT directly, with no message loop. The checks below need the child painted by this
  // one call too.
  UpdateWindow(top);
  EXPECT_FALSE(GetUpdateRect(top, nullptr, FALSE));
  EXPECT_FALSE(GetUpdateRect(child, nullptr, FALSE));
  EXPECT_EQ(ReadWindowPixel(top, 0, 0), kRed);
  EXPECT_EQ(ReadWindowPixel(top, 15, 15), kBlue);
  EXPECT_EQ(ReadWindowPixel(child, 0, 0), kBlue);
  EXPECT_EQ(ReadWindowPixel(top, 30, 30), kRed);
  // WM_PAINT came to the parent before the child.
  auto paints = Find(WM_PAINT);
  ASSERT_EQ(paints.size(), 2u);
  EXPECT_EQ(paints[0].hwnd, top);
  EXPECT_EQ(paints[1].hwnd, child);
}

TEST_F(PaintTest, PaintIsMadeOnlyWhenTheQueueIsOtherwiseEmptyAndOnlyOnce) {
  HWND w = Top(100, 100, 50, 50, u"TestRed");
  Pump();
  // Two invalidations join into one update region, so a single dispatched WM_PAINT settles both
  // and the last peek finds nothing.
  InvalidateRect(w, nullptr, TRUE);
  InvalidateRect(w, nullptr, TRUE);
  // Posted after the invalidations but retrieved first, because WM_PAINT is made only when no
  // posted message is waiting.
  PostMessageW(w, WM_USER, 0, 0);
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_PAINT);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));  // not validated yet: still there
  EXPECT_EQ(m.message, WM_PAINT);
  // Dispatching is what ends the WM_PAINT: the window's handling validates the region, which
  // PM_REMOVE does not do.
  DispatchMessageW(&m);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(PaintTest, BeginPaintClipsToTheUpdateRegionAndToVisibleParts) {
  HWND top = Top(100, 100, 100, 100, u"TestWindow");
  // Without this style the parent's DC would include the child's area, and the green fill would
  // cover (10, 10).
  SetWindowLongW(top, GWL_STYLE, GetWindowLongW(top, GWL_STYLE) | WS_CLIPCHILDREN);
  HWND child = Make(u"TestWindow", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top);
  Pump();
  FillClient(top, RGB(0, 255, 0), {0, 0, 100, 100});
  EXPECT_EQ(ReadWindowPixel(top, 10, 10), 0u);  // the child's area was left alone
  EXPECT_EQ(ReadWindowPixel(top, 60, 60), kGreen);
  RECT part{60, 60, 70, 70};
  InvalidateRect(top, &part, FALSE);
  RECT seen{};
  gHandler = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (h != top || m != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    seen = ps.rcPaint;
    // Asks for the whole client area on purpose. Only the clip set by BeginPaint keeps the fill
    // inside 60 to 69, so (65, 65) turns blue and (75, 75) stays green.
    RECT all{0, 0, 100, 100};
    HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &all, b);
    DeleteObject(b);
    EndPaint(h, &ps);
    return 0;
  };
  Pump();
  EXPECT_EQ(seen, part);
  EXPECT_EQ(ReadWindowPixel(top, 65, 65), kBlue);
  EXPECT_EQ(ReadWindowPixel(top, 75, 75), kGreen);
  (void)child;
}

TEST_F(PaintTest, ScrollWindowExMovesPixelsAndChildrenAndInvalidatesTheStrip) {
  HWND top = Top(100, 100, 100, 50);
  HWND child = Make(u"TestWindow", WS_CHILD | WS_VISIBLE, 60, 10, 10, 10, top);
  Pump();
  // The colours meet at x = 50, so a scroll by -20 must put the boundary at 30: pixel 29 is the
  // last red one and 30 the first green one.
  FillClient(top, RGB(255, 0, 0), {0, 0, 50, 50});
  FillClient(top, RGB(0, 255, 0), {50, 0, 100, 50});
  RECT upd;
  // Null rectangles mean the whole client area. Moving it 20 to the left uncovers columns 80 to 99
  // over the full height, a single rectangle and hence SIMPLEREGION.
  int type = ScrollWindowEx(top, -20, 0, nullptr, nullptr, nullptr, &upd, SW_INVALIDATE | SW_SCROLLCHILDREN);
  EXPECT_EQ(type, SIMPLEREGION);
  EXPECT_EQ(upd, (RECT{80, 0, 100, 50}));
  EXPECT_EQ(ReadWindowPixel(top, 29, 5), kRed);
  EXPECT_EQ(ReadWindowPixel(top, 30, 5), kGreen);
  RECT cr;
  GetWindowRect(child, &cr);
  // In screen coordinates: the parent's left edge at 100, plus the child's 60, less the 20
  // scrolled.
  EXPECT_EQ(cr.left, 140);
  RECT pending;
  // SW_INVALIDATE also leaves the uncovered strip waiting for a paint, besides reporting it in
  // upd.
  ASSERT_TRUE(GetUpdateRect(top, &pending, FALSE));
  EXPECT_EQ(pending, (RECT{80, 0, 100, 50}));
}

TEST_F(PaintTest, ScrollWindowExInsideAScrollRectangle) {
  HWND top = Top(100, 100, 60, 60);
  Pump();
  FillClient(top, RGB(255, 0, 0), {0, 0, 60, 20});
  FillClient(top, RGB(0, 255, 0), {0, 20, 60, 40});
  FillClient(top, RGB(0, 0, 255), {0, 40, 60, 60});
  RECT area{0, 10, 60, 50};  // a header above and a footer below stay
  RECT upd;
  // The same rectangle limits both source and destination. Rows 10 to 39 land on 20 to 49, old
  // rows 40 to 49 are overwritten, and rows 10 to 19 are uncovered. Row 45 therefore shows what
  // was at 35, which is green.
  ScrollWindowEx(top, 0, 10, &area, &area, nullptr, &upd, SW_INVALIDATE);
  EXPECT_EQ(upd, (RECT{0, 10, 60, 20}));
  EXPECT_EQ(ReadWindowPixel(top, 5, 5), kRed);
  EXPECT_EQ(ReadWindowPixel(top, 5, 25), kRed);    // moved down from 15
  EXPECT_EQ(ReadWindowPixel(top, 5, 35), kGreen);  // moved down from 25
  EXPECT_EQ(ReadWindowPixel(top, 5, 45), kGreen);
  EXPECT_EQ(ReadWindowPixel(top, 5, 55), kBlue);  // outside the clip rectangle
}

TEST_F(PaintTest, RedrawWindowUpdatesNowAndValidates) {
  HWND w = Top(100, 100, 40, 40, u"TestRed");
  Pump();
  gLog.clear();
  // RDW_UPDATENOW delivers the paint before the call returns, so no Pump is needed. The erase is
  // sent from inside the handling of WM_PAINT, which is why it comes second in the log.
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  EXPECT_EQ(Sequence(w, {WM_PAINT, WM_ERASEBKGND}), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
  InvalidateRect(w, nullptr, FALSE);
  // Drops the pending update without any painting.
  ValidateRect(w, nullptr);
  EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
}

TEST_F(PaintTest, NonClientAreaBorderClientEdgeAndScrollBars) {
  HWND w = Make(u"TestWindow", WS_POPUP | WS_VISIBLE | WS_BORDER | WS_VSCROLL, 100, 100, 200, 100, nullptr,
                WS_EX_CLIENTEDGE);
  Pump();
  RECT c;
  GetClientRect(w, &c);
  // The border takes 1 pixel on each side, the client edge 2 more, and the scroll bar 17 on the
  // right: 177 by 94 remain.
  EXPECT_EQ(c, (RECT{0, 0, 200 - 2 - 4 - 17, 100 - 2 - 4}));
  POINT o{0, 0};
  ClientToScreen(w, &o);
  EXPECT_EQ(o, (POINT{103, 103}));
  // Pixels are counted from the window's corner, not the client area's, so (0, 0) lies on the
  // border.
  EXPECT_EQ(ReadWindowPixel(w, 0, 0), 0xFF646464u);  // COLOR_WINDOWFRAME border
  // The bar spans screen x 280 to 296, inside the 3 pixels of edge, so 295 falls on it.
  EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(100 + 200 - 5, 150)), HTVSCROLL);
  EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(150, 150)), HTCLIENT);
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  si.nMin = 0;
  si.nMax = 99;
  si.nPage = 10;
  si.nPos = 500;
  EXPECT_EQ(SetScrollInfo(w, SB_VERT, &si, TRUE), 90);  // clamped to max - page + 1
  SCROLLINFO got;
  got.fMask = SIF_ALL;
  GetScrollInfo(w, SB_VERT, &got);
  EXPECT_EQ(got.nPos, 90);
  EXPECT_EQ(got.nPage, 10u);
  // Nothing to scroll: the bar goes and the client area grows.
  si.fMask = SIF_RANGE | SIF_PAGE;
  // The range 0 to 5 holds six positions and a page of 10 shows them all. nPos is not in the mask,
  // so the old value left in si does not count.
  si.nMax = 5;
  si.nPage = 10;
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  GetClientRect(w, &c);
  EXPECT_EQ(c.right, 200 - 6);
  EXPECT_EQ(GetWindowLongW(w, GWL_STYLE) & WS_VSCROLL, 0);
}

// A window's own scroll bar looks like the scroll-bar control: arrow
// buttons with a glyph, and a thumb raised from the track by a dark edge,
// at either density.
TEST_F(PaintTest, AWindowsScrollBarShowsArrowGlyphsAndARaisedThumb) {
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    // Set before the window is made, so that its size and the bar's metrics belong to the same
    // density.
    Headless()->SetDpi(dpi);
    const int k = dpi / 96;
    HWND w = Make(u"TestWindow", WS_POPUP | WS_VISIBLE | WS_VSCROLL, 100, 100, 100 * k, 200 * k);
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    si.nMin = 0;
    si.nMax = 99;
    si.nPage = 20;
    // A position in the middle of 0 to 80 leaves bare track above the thumb. At 0 the sample taken
    // just under the up arrow would hit the thumb instead.
    si.nPos = 40;
    SetScrollInfo(w, SB_VERT, &si, TRUE);
    Pump();
    RECT c;
    GetClientRect(w, &c);
    // This window has no border, so client and window coordinates agree and the bar starts at
    // c.right. The arrow buttons are taken as square, as high as the bar is wide.
    const int bar = GetSystemMetrics(SM_CXVSCROLL), x0 = c.right, x1 = c.right + bar, arrow = bar;
    const uint32_t text = 0xFF000000u | GetSysColor(COLOR_BTNTEXT), dark = 0xFF000000u | GetSysColor(COLOR_3DDKSHADOW);
    // Counts the pixels of one colour in a band across the bar. Alpha is forced to 255 on both
    // sides, so only the colour decides.
    auto count = [&](int top, int bottom, uint32_t colour) {
      int n = 0;
      for (int y = top; y < bottom; ++y)
        for (int x = x0; x < x1; ++x)
          if ((ReadWindowPixel(w, x, y) | 0xFF000000u) == colour) ++n;
      return n;
    };
    EXPECT_GT(count(0, arrow, text), 2 * k) << "up arrow's glyph";
    EXPECT_GT(count(c.bottom - arrow, c.bottom, text), 2 * k) << "down arrow's glyph";
    // The thumb: a dark edge under it across the bar, the track's colour
    // above and below it differing from the thumb's face.
    int edgeRow = -1;
    // Goes down the bar's middle column between the arrow buttons and stops at the first dark row,
    // leaving -1 if there is none.
    for (int y = arrow; y < c.bottom - arrow && edgeRow < 0; ++y)
      if ((ReadWindowPixel(w, x0 + bar / 2, y) | 0xFF000000u) == dark) edgeRow = y;
    ASSERT_GE(edgeRow, 0) << "no dark edge in the track";
    const uint32_t track = ReadWindowPixel(w, x0 + bar / 2, arrow + 1);
    // Stepping up three scaled pixels from the edge lands on the thumb's face.
    const uint32_t face = ReadWindowPixel(w, x0 + bar / 2, edgeRow - 3 * k);
    EXPECT_NE(track, face);
    DestroyWindow(w);
    Headless()->SetDpi(96);
  }
}

TEST_F(PaintTest, DraggingTheScrollThumbTracksAndEndsWithThePosition) {
  HWND w = Make(u"TestWindow", WS_POPUP | WS_VISIBLE | WS_VSCROLL, 100, 100, 100, 200);
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  si.nMin = 0;
  si.nMax = 199;
  si.nPage = 100;
  si.nPos = 0;
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  Pump();
  gLog.clear();
  // Track 200 - 2 * 17 = 166 pixels, thumb 83, room 83 for 100 positions.
  InjectMouseButton(0, true, {192, 100 + 17 + 10});
  InjectMouseMove({192, 100 + 17 + 10 + 83});
  InjectMouseButton(0, false, {192, 100 + 17 + 10 + 83});
  Pump();
  std::vector<std::pair<int, int>> codes;
  // The low word is the scroll code and the high word the position, which only the thumb codes
  // carry; SB_ENDSCROLL has 0 there.
  for (auto& l : Find(WM_VSCROLL, w)) codes.push_back({LOWORD(l.wp), HIWORD(l.wp)});
  EXPECT_EQ(codes,
            (std::vector<std::pair<int, int>>{{SB_THUMBTRACK, 100}, {SB_THUMBPOSITION, 100}, {SB_ENDSCROLL, 0}}));
  gLog.clear();
  InjectMouseButton(0, true, {192, 100 + 5});  // the up arrow
  InjectMouseButton(0, false, {192, 100 + 5});
  Pump();
  ASSERT_EQ(Find(WM_VSCROLL, w).size(), 2u);
  EXPECT_EQ(Find(WM_VSCROLL, w)[0].wp, static_cast<WPARAM>(SB_LINEUP));
}

TEST_F(PaintTest, SizingBorderDragAsksWithWmSizing) {
  HWND w = Make(u"TestWindow", WS_POPUP | WS_VISIBLE | WS_THICKFRAME, 100, 100, 200, 100);
  // lp points to the proposed window rectangle, and the change made here takes effect because TRUE
  // is returned. The drag of 37 pixels proposes a width of 237, which is cut to 230, so the right
  // edge ends at 330.
  gHandler = [](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    if (m == WM_SIZING && wp == WMSZ_RIGHT) {
      RECT* r = reinterpret_cast<RECT*>(lp);
      r->right = r->left + (r->right - r->left) / 10 * 10;  // width in steps of ten
      return TRUE;
    }
    return std::nullopt;
  };
  Pump();
  EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(298, 150)), HTRIGHT);
  InjectMouseButton(0, true, {298, 150});
  InjectMouseMove({335, 150});
  InjectMouseButton(0, false, {335, 150});
  Pump();
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r, (RECT{100, 100, 330, 200}));
  EXPECT_EQ(Find(WM_ENTERSIZEMOVE, w).size(), 1u);
  EXPECT_EQ(Find(WM_EXITSIZEMOVE, w).size(), 1u);
}

TEST_F(PaintTest, WindowRegionClipsPaintingAndHitTesting) {
  HWND w = Top(100, 100, 100, 100, u"TestRed");
  // The region is in the window's own coordinates, and the system owns it after this call, so the
  // test must not delete it.
  SetWindowRgn(w, CreateRectRgn(0, 0, 50, 50), TRUE);
  UpdateWindow(w);
  EXPECT_EQ(ReadWindowPixel(w, 10, 10), kRed);
  EXPECT_EQ(ReadWindowPixel(w, 70, 70), 0u);
  EXPECT_EQ(WindowFromPoint({110, 110}), w);
  // This is (70, 70) in the window, outside its region, and no other window lies there to be
  // found.
  EXPECT_EQ(WindowFromPoint({170, 170}), nullptr);
}

TEST_F(PaintTest, LayeredWindowsKeepTheirConstantAlpha) {
  HWND w = Make(u"TestWindow", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, WS_EX_LAYERED);
  EXPECT_TRUE(SetLayeredWindowAttributes(w, 0, 128, LWA_ALPHA));
  BYTE alpha = 0;
  GetLayeredWindowAttributes(w, nullptr, &alpha, nullptr);
  EXPECT_EQ(alpha, 128);
  // Made without WS_EX_LAYERED, so setting the attributes has to fail.
  HWND plain = Top();
  EXPECT_FALSE(SetLayeredWindowAttributes(plain, 0, 128, LWA_ALPHA));
}

TEST_F(PaintTest, RegionsCombine) {
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(5, 5, 15, 15);
  // CombineRgn needs an existing region as its destination and replaces what it holds.
  HRGN r = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(r, a, b, RGN_OR), COMPLEXREGION);
  EXPECT_TRUE(PtInRegion(r, 12, 12));
  // Inside the bounding box but in neither square: x is past a, and y is above b.
  EXPECT_FALSE(PtInRegion(r, 12, 2));
  RECT box;
  GetRgnBox(r, &box);
  EXPECT_EQ(box, (RECT{0, 0, 15, 15}));
  EXPECT_EQ(CombineRgn(r, a, b, RGN_AND), SIMPLEREGION);
  GetRgnBox(r, &box);
  EXPECT_EQ(box, (RECT{5, 5, 10, 10}));
  // Takes the corner from 5 to 10 out of a and leaves an L shape. Adding inter puts exactly that
  // corner back.
  CombineRgn(r, a, b, RGN_DIFF);
  HRGN back = CreateRectRgn(0, 0, 0, 0);
  HRGN inter = CreateRectRgn(5, 5, 10, 10);
  CombineRgn(back, r, inter, RGN_OR);
  EXPECT_TRUE(EqualRgn(back, a));  // the same set gives the same region
  for (HRGN h : {a, b, r, back, inter}) DeleteObject(h);
}

TEST_F(PaintTest, DCStatesOriginAndClip) {
  // The DC draws straight into this array, with pixel (x, y) at y * 16 + x, so the array has to
  // outlive the DC.
  uint32_t px[16 * 16] = {};
  HDC dc = CreateMemoryDC(px, 16, 16);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  int saved = SaveDC(dc);
  // With the origin at -4, logical 0 falls on device pixel 4. The clip of 0 to 4 set next
  // therefore covers device pixels 4 to 7, and (8, 8) is the first one left out on the diagonal.
  SetWindowOrgEx(dc, -4, -4, nullptr);
  IntersectClipRect(dc, 0, 0, 4, 4);
  RECT all{0, 0, 16, 16};
  FillRect(dc, &all, red);
  // Brings back both the origin and the clip, so the clip box is the whole bitmap again.
  RestoreDC(dc, saved);
  EXPECT_EQ(px[4 * 16 + 4], kRed);
  EXPECT_EQ(px[7 * 16 + 7], kRed);
  EXPECT_EQ(px[8 * 16 + 8], 0u);
  EXPECT_EQ(px[0], 0u);
  RECT clip;
  GetClipBox(dc, &clip);
  EXPECT_EQ(clip, all);
  DeleteObject(red);
  DeleteDC(dc);
}

TEST_F(PaintTest, WindowWrittenAsPngReadsBackWithImageMagick) {
  HWND w = Top(100, 100, 30, 20, u"TestRed");
  HWND child = Make(u"TestBlue", WS_CHILD | WS_VISIBLE, 10, 5, 5, 5, w);
  UpdateWindow(w);
  // The process id keeps test runs at the same time from writing to one file.
  auto path = std::filesystem::temp_directory_path() / ("velmora_win_" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(WriteWindowPng(w, path.string()));
  // Samples the parent's corner and (11, 6), which is inside the child. Error output is joined in,
  // so if the convert tool is absent or fails, its message appears in the failed comparison.
  std::string cmd = "convert '" + path.string() + "' -format '%w %h %[pixel:p{0,0}] %[pixel:p{11,6}]' info: 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  std::string out(buf, n);
  EXPECT_EQ(out, "30 20 srgba(255,0,0,1) srgba(0,0,255,1)") << out;
  std::filesystem::remove(path);
  (void)child;
}

TEST_F(PaintTest, MonitorsMetricsAndParameters) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 17);
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work, (RECT{0, 0, 1920, 1040}));
  MONITORINFO mi;
  // The point is beyond the 1920-pixel-wide screen, so the flag alone decides: the nearest monitor
  // here, null with MONITOR_DEFAULTTONULL.
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint({5000, 5000}, MONITOR_DEFAULTTONEAREST), &mi));
  EXPECT_EQ(mi.rcWork, work);
  EXPECT_EQ(MonitorFromPoint({5000, 5000}, MONITOR_DEFAULTTONULL), nullptr);
  LOGFONTW lf;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof lf, &lf, 0));
  EXPECT_EQ(String(lf.lfFaceName), u"DejaVu Sans");
  // Starts as TRUE, so reading FALSE afterwards proves that the call wrote the value.
  BOOL cues = TRUE;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &cues, 0));
  EXPECT_FALSE(cues);
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 120, 215));
}

}  // namespace
}  // namespace wintest

namespace wintest {
namespace {

// The rectangles of a region, through its data.
std::vector<RECT> RegionRects(HRGN rgn) {
  // Without a buffer the call returns the number of bytes needed, header included.
  const DWORD size = GetRegionData(rgn, 0, nullptr);
  std::vector<char> buffer(size);
  auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
  EXPECT_EQ(GetRegionData(rgn, size - 1, data), 0u) << "too small: nothing";
  EXPECT_EQ(GetRegionData(rgn, size, data), size);
  EXPECT_EQ(data->rdh.iType, RDH_RECTANGLES);
  // nRgnSize counts the rectangles alone, not the header before them.
  EXPECT_EQ(data->rdh.nRgnSize, data->rdh.nCount * sizeof(RECT));
  const auto* r = reinterpret_cast<const RECT*>(buffer.data() + sizeof(RGNDATAHEADER));
  // Copies the rectangles out, since the buffer ends with this function.
  return std::vector<RECT>(r, r + data->rdh.nCount);
}

// Right and bottom edges are exclusive, so neighbouring rectangles never both claim a point.
bool Covers(const std::vector<RECT>& rects, int x, int y) {
  for (const RECT& r : rects)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

}  // namespace

TEST_F(PaintTest, TheSystemRegionIsTheVisiblePartOnTheScreen) {
  HWND back = Top(100, 100, 200, 150, u"TestWindow");
  HWND front = Top(150, 120, 50, 40, u"TestWindow");
  // Only the stacking order changes; the two flags make the zero position and size ignored.
  SetWindowPos(front, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  Pump();
  HDC dc = GetDC(back);
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  // Fills an existing region and returns 1 on success, 0 when there is none and -1 on an error.
  ASSERT_EQ(GetRandomRgn(dc, rgn, SYSRGN), 1);
  const std::vector<RECT> rects = RegionRects(rgn);
  // The front window covers 150 to 199 by 120 to 159, wholly inside the back one, so what is left
  // has a hole and cannot be one rectangle.
  EXPECT_GT(rects.size(), 1u);
  EXPECT_TRUE(Covers(rects, 100, 100)) << "screen coordinates";
  EXPECT_FALSE(Covers(rects, 160, 130)) << "under the window in front";
  EXPECT_FALSE(Covers(rects, 99, 100));
  RECT box{};
  GetRgnBox(rgn, &box);
  // A hole in the middle does not change the bounding box, which still starts at the back window's
  // corner.
  EXPECT_EQ(box.left, 100);
  EXPECT_EQ(box.top, 100);
  // Only the SYSRGN kind; a memory DC has no window.
  EXPECT_EQ(GetRandomRgn(dc, rgn, 1), -1);
  HDC mem = CreateCompatibleDC(dc);
  EXPECT_EQ(GetRandomRgn(mem, rgn, SYSRGN), 0);
  DeleteDC(mem);
  ReleaseDC(back, dc);
  DeleteObject(rgn);
}

}  // namespace wintest
