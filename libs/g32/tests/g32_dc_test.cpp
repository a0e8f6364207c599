// Pixmaps in DIB sections and blits onto device contexts: memory DCs and a
// window on the headless backend, checked pixel by pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "libs/g32/g32_base.h"
#include "libs/g32/g32_blt.h"
#include "libs/g32/g32_pixmaps.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_headless.h"
#include "platform/win/win_user.h"

namespace {

using namespace g32;
namespace win = platform::win;

// Turns a flag's ordinal into its bit, so Flags() can be compared with an OR of several.
constexpr uint32_t Flag(TG32PixmapFlag F) { return 1u << F; }

// A 32-bit top-down DIB section selected into a memory DC, filled with one value.
struct Dib {
  win::HDC dc = nullptr;
  win::HBITMAP bitmap = nullptr;
  // What the new DC held before the bitmap went in; the destructor selects it back.
  win::HGDIOBJ old = nullptr;
  // Points into the section's own bits, so it dies with the bitmap and must not be freed.
  uint32_t* px = nullptr;
  win::BITMAPINFO info{};
  // The width also serves as the row stride, because 32-bit rows have no padding.
  int w, h;
  Dib(int width, int height, uint32_t fill) : w(width), h(height) {
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first in memory, which the y * w + x indexing in Rgb
    // relies on.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap = win::CreateDIBSection(nullptr, &info, win::DIB_RGB_COLORS, &bits, nullptr, 0);
    px = static_cast<uint32_t*>(bits);
    dc = win::CreateCompatibleDC(nullptr);
    old = win::SelectObject(dc, bitmap);
    std::fill_n(px, width * height, fill);
  }
  // The order matters: GDI does not delete a bitmap that is still selected into a DC, so the old
  // object goes back first.
  ~Dib() {
    win::SelectObject(dc, old);
    win::DeleteDC(dc);
    win::DeleteObject(bitmap);
  }
  // Drops the top byte, leaving 0xRRGGBB, so tests do not depend on what GDI leaves in the alpha
  // byte.
  uint32_t Rgb(int x, int y) const { return px[y * w + x] & 0xFFFFFF; }
};

// Takes logical coordinates with right and bottom exclusive, and the DC's origin and clip apply.
// The tests use it to see where a pixmap's DC really draws.
void FillDC(win::HDC dc, int l, int t, int r, int b, win::COLORREF c) {
  win::HBRUSH brush = win::CreateSolidBrush(c);
  win::RECT rc{l, t, r, b};
  win::FillRect(dc, &rc, brush);
  win::DeleteObject(brush);
}

TEST(G32PixmapDC, DibSectionPixelsAreTheBitmapsBits) {
  TG32Pixmap pm(6, 4, true);
  ASSERT_FALSE(pm.Empty());
  EXPECT_EQ(pm.Flags(), Flag(pfOwnsDC) | Flag(pfOwnsBitmapHandle) | Flag(pfDIBSection));
  ASSERT_NE(pm.BitmapHandle(), nullptr);
  EXPECT_FALSE(pm.DCAllocated());
  win::DIBSECTION ds;
  // GetObjectW fills a whole DIBSECTION just for a DIB section; for another bitmap the returned
  // size would be smaller.
  ASSERT_EQ(win::GetObjectW(pm.BitmapHandle(), sizeof ds, &ds), int(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmBits, pm.RC.DataBits);
  EXPECT_EQ(ds.dsBmih.biHeight, -4);

  pm.ClearARGB(0xFF000000);
  pm.SetPixel(2, 1, 0xFF102030);
  win::HDC dc = pm.DC();
  ASSERT_NE(dc, nullptr);
  EXPECT_TRUE(pm.DCAllocated());
  EXPECT_EQ(pm.GetDC(), dc);  // made once
  EXPECT_EQ(win::GetPixel(dc, 2, 1), win::RGB(0x10, 0x20, 0x30));
  // The fill covers columns 4 to 5 and rows 2 to 3, so (5, 3) is its last pixel and (3, 3) lies
  // just outside with its alpha intact.
  FillDC(dc, 4, 2, 6, 4, win::RGB(0xAA, 0xBB, 0xCC));  // GDI writes straight into the pixmap
  EXPECT_EQ(*pm.PixelPtr(5, 3) & 0xFFFFFF, 0xAABBCCu);
  EXPECT_EQ(*pm.PixelPtr(3, 3), 0xFF000000u);
  pm.ReleaseDC();
  EXPECT_FALSE(pm.DCAllocated());
  EXPECT_NE(pm.DC(), nullptr);  // made again on demand
}

TEST(G32PixmapDC, EmptyAndMemoryPixmapsHaveNoDC) {
  // The negative width is clamped to 0 while the height stays 10; one zero side is enough to make
  // the pixmap empty.
  TG32Pixmap negative(-5, 10, true);
  EXPECT_TRUE(negative.Empty());
  EXPECT_EQ(negative.Width(), 0);
  EXPECT_EQ(negative.Height(), 10);
  EXPECT_EQ(negative.BitmapHandle(), nullptr);
  EXPECT_EQ(negative.DC(), nullptr);
  TG32Pixmap memory(4, 4, false);
  EXPECT_FALSE(memory.Empty());
  EXPECT_EQ(memory.Flags(), Flag(pfOwnsMemory));
  EXPECT_EQ(memory.DC(), nullptr);
  EXPECT_FALSE(memory.DCAllocated());
}

TEST(G32PixmapDC, DCFollowsOriginAndClip) {
  TG32Pixmap pm(20, 10, true);
  pm.ClearARGB(0);
  // The origin is the logical coordinate of the top left pixel, so (10, 20) on the DC must land in
  // DataBits[0].
  pm.SetOrigin({10, 20});
  win::HDC dc = pm.DC();  // made after the origin moved
  win::SetPixel(dc, 10, 20, win::RGB(1, 2, 3));
  EXPECT_EQ(pm.RC.DataBits[0] & 0xFFFFFF, 0x010203u);
  pm.SetOrigin({0, 0});  // and while it exists
  win::SetPixel(dc, 3, 0, win::RGB(4, 5, 6));
  EXPECT_EQ(pm.RC.DataBits[3] & 0xFFFFFF, 0x040506u);

  EXPECT_TRUE(pm.IntersectClipRect({2, 2, 4, 5}));
  // The fill asks for the whole pixmap, but the clip leaves columns 2 to 3 and rows 2 to 4: 2 x 3
  // = 6 white pixels.
  FillDC(dc, 0, 0, 20, 10, win::RGB(255, 255, 255));
  int white = 0;
  for (int i = 0; i < 200; ++i) white += (pm.RC.DataBits[i] & 0xFFFFFF) == 0xFFFFFF;
  EXPECT_EQ(white, 6);
  EXPECT_EQ(*pm.PixelPtr(3, 4) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_FALSE(pm.IntersectClipRect({30, 30, 40, 40}));
  EXPECT_EQ(win::GetPixel(dc, 3, 4), win::CLR_INVALID);  // the DC's clip is empty too
  pm.ResetClipRect();
  FillDC(dc, 0, 0, 20, 10, win::RGB(255, 255, 255));
  EXPECT_EQ(*pm.PixelPtr(19, 9) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(G32PixmapDC, OverAnExistingDibAndDC) {
  Dib dib(16, 8, 0);
  // A viewport origin of (-5, -3) maps logical (5, 3) to pixel (0, 0). The pixmap takes the
  // negated value as its origin, so its content runs to (5 + 16, 3 + 8) = (21, 11), which also
  // cuts the clip's 30s down.
  win::SetViewportOrgEx(dib.dc, -5, -3, nullptr);
  win::IntersectClipRect(dib.dc, 6, 4, 30, 30);  // logical: pixel (1, 1) on
  TG32Pixmap pm(&dib.info, dib.dc, dib.px);
  ASSERT_FALSE(pm.Empty());
  // No flag means nothing is owned: the DC and the bits stay with dib, which is declared first and
  // so outlives the pixmap.
  EXPECT_EQ(pm.Flags(), 0u);
  EXPECT_EQ(pm.DC(), dib.dc);
  EXPECT_EQ(pm.GetOrigin(), (TPoint{5, 3}));
  EXPECT_EQ(pm.GetContentRect(), (TRect{5, 3, 21, 11}));
  EXPECT_EQ(pm.ClipRect(), (TRect{6, 4, 21, 11}));
  pm.ReleaseDC();  // not ours: kept
  EXPECT_EQ(pm.DC(), dib.dc);

  TG32Pixmap plain(&dib.info, nullptr, dib.px);
  EXPECT_FALSE(plain.Empty());
  EXPECT_EQ(plain.DC(), nullptr);
  EXPECT_EQ(plain.ClipRect(), (TRect{0, 0, 16, 8}));

  struct Case {
    const char* what;
    void (*change)(win::BITMAPINFOHEADER&);
  };
  const Case cases[] = {
      {"small header", [](win::BITMAPINFOHEADER& h) { h.biSize = 12; }},
      {"two planes", [](win::BITMAPINFOHEADER& h) { h.biPlanes = 2; }},
      {"bit fields", [](win::BITMAPINFOHEADER& h) { h.biCompression = win::BI_BITFIELDS; }},
      {"24 bits", [](win::BITMAPINFOHEADER& h) { h.biBitCount = 24; }},
      {"no width", [](win::BITMAPINFOHEADER& h) { h.biWidth = 0; }},
      {"bottom-up", [](win::BITMAPINFOHEADER& h) { h.biHeight = 8; }},
  };
  for (const Case& c : cases) {
    // A fresh copy per case, so that one broken field at a time is what gets the header refused.
    win::BITMAPINFO bad = dib.info;
    c.change(bad.bmiHeader);
    TG32Pixmap p(&bad, dib.dc, dib.px);
    EXPECT_TRUE(p.Empty()) << c.what;
    EXPECT_EQ(p.DC(), nullptr) << c.what;
  }
  EXPECT_TRUE(TG32Pixmap(&dib.info, dib.dc, nullptr).Empty());
}

// Distinct pixels: red 0x40 per column, green 0x50 per row (memory coordinates), blue 0x11.
void FillSource(TG32Pixmap& Src, uint32_t Alpha) {
  // Steps by RowStride, not Width. The channels stay apart only for small pixmaps: column 4 would
  // give 0x100 and spill from red into alpha, and row 4 would give 0x140 and spill from green into
  // red.
  for (int y = 0; y < Src.Height(); ++y)
    for (int x = 0; x < Src.Width(); ++x)
      Src.RC.DataBits[y * Src.RC.RowStride + x] = (Alpha << 24) | (x * 0x40 << 16) | (y * 0x50 << 8) | 0x11;
}

TEST(G32BltToDC, CopiesClippedSourceAtItsPlace) {
  TG32Pixmap src(4, 3);
  FillSource(src, 0x80);  // the device ignores alpha
  // Context (10, 10) is now source (0, 0). The blit puts context (9, 9) at device (2, 1), so
  // source (3, 1), context (13, 11), arrives at (13 - 9 + 2, 11 - 9 + 1) = (6, 3).
  src.SetOrigin({10, 10});
  Dib dst(12, 8, 0);
  win::IntersectClipRect(dst.dc, 0, 0, 12, 5);
  // The rectangle reaches one pixel left of and one row above the content.
  G32BltToDC(dst.dc, 2, 1, {9, 9, 14, 13}, src.RC);
  EXPECT_EQ(dst.Rgb(2, 1), 0u);         // nothing for the missing column and row
  EXPECT_EQ(dst.Rgb(3, 2), 0x000011u);  // source (0, 0)
  EXPECT_EQ(dst.Rgb(6, 3), 0xC05011u);  // source (3, 1)
  EXPECT_EQ(dst.Rgb(4, 4), 0x40A011u);  // source (1, 2)
  EXPECT_EQ(dst.Rgb(4, 5), 0u);         // below the DC's clip
  EXPECT_EQ(dst.Rgb(7, 2), 0u);         // right of the source

  Dib none(4, 4, 0);
  win::IntersectClipRect(none.dc, 10, 10, 20, 20);  // clip box empty
  G32BltToDC(none.dc, 0, 0, {10, 10, 14, 13}, src.RC);
  EXPECT_EQ(none.Rgb(0, 0), 0u);
}

TEST(G32BltToDC, AlphaBltBlendsPremultiplied) {
  TG32Pixmap src(2, 1);
  src.SetColorSpace(csSRGB);  // taken as linear all the same
  *src.PixelPtr(0, 0) = 0x80FF0000;
  *src.PixelPtr(1, 0) = 0xFF0000FF;
  Dib dst(3, 1, 0x00FFFFFF);
  G32AlphaBltToDC(dst.dc, 1, 0, 255, {0, 0, 2, 1}, src.RC);
  EXPECT_EQ(dst.Rgb(0, 0), 0xFFFFFFu);
  // Red at alpha 0x80 over white: premultiplied red 128 plus 255 x 127 / 255 = 127 gives about
  // 255, while green and blue keep just the 127. The tolerances allow for rounding.
  const uint32_t half = dst.Rgb(1, 0);
  EXPECT_GE(half >> 16, 0xFEu);
  EXPECT_NEAR(int((half >> 8) & 0xFF), 127, 1);
  EXPECT_NEAR(int(half & 0xFF), 127, 1);
  EXPECT_EQ(dst.Rgb(2, 0), 0x0000FFu);

  Dib faded(1, 1, 0x00FFFFFF);
  G32AlphaBltToDC(faded.dc, 0, 0, 0, {1, 0, 2, 1}, src.RC);
  EXPECT_EQ(faded.Rgb(0, 0), 0xFFFFFFu);  // constant alpha 0: nothing
  // The constant alpha scales the opaque blue pixel to 128 of 255, so white's red falls to about
  // 127 and blue stays full at 128 + 127.
  G32AlphaBltToDC(faded.dc, 0, 0, 128, {1, 0, 2, 1}, src.RC);
  EXPECT_NEAR(int(faded.Rgb(0, 0) >> 16), 127, 1);
  EXPECT_EQ(faded.Rgb(0, 0) & 0xFF, 0xFFu);
}

TEST(G32BltToDC, StretchScalesContextCoordinates) {
  TG32Pixmap src(4, 3);
  FillSource(src, 0xFF);
  // Context x = -2 is source column 0, so the rectangle's -1 and 0 are columns 1 and 2, and y = 5
  // is row 0.
  src.SetOrigin({-2, 5});
  Dib dst(8, 8, 0);
  // Set beforehand so the check after the blit can tell that the caller's mode survives.
  win::SetStretchBltMode(dst.dc, win::HALFTONE);
  // Source columns 1..2 and rows 0..1 (context -1..1, 5..7) doubled.
  G32StretchBltToDC(dst.dc, {0, 0, 4, 4}, src.RC, {-1, 5, 1, 7});
  EXPECT_EQ(win::GetStretchBltMode(dst.dc), win::HALFTONE);  // restored
  EXPECT_EQ(dst.Rgb(0, 0), 0x400011u);
  EXPECT_EQ(dst.Rgb(1, 1), 0x400011u);
  EXPECT_EQ(dst.Rgb(2, 0), 0x800011u);
  // Device (3, 3) halves to cell (1, 1) of the source rectangle, which is source column 2, row 1:
  // red 0x80, green 0x50.
  EXPECT_EQ(dst.Rgb(3, 3), 0x805011u);
  EXPECT_EQ(dst.Rgb(4, 0), 0u);
}

TEST(G32BltToDC, OntoAWindowOnTheHeadlessScreen) {
  ASSERT_NE(win::Headless(), nullptr);
  win::WNDCLASSEXW wc;
  wc.lpfnWndProc = win::DefWindowProcW;
  wc.lpszClassName = u"G32DCTest";
  win::RegisterClassExW(&wc);
  win::HWND hwnd = win::CreateWindowExW(0, u"G32DCTest", u"", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 20, 20, nullptr,
                                        nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  TG32Pixmap src(4, 4);
  src.ClearARGB(0xFF204060);
  win::HDC dc = win::GetDC(hwnd);
  // The blit spans columns 3 to 6 and rows 5 to 8; this clip cuts column 6, so (5, 8) is the last
  // corner drawn and (6, 5) must differ.
  win::IntersectClipRect(dc, 0, 0, 6, 20);
  G32BltToDC(dc, 3, 5, {0, 0, 4, 4}, src.RC);
  win::ReleaseDC(hwnd, dc);
  EXPECT_EQ(win::ReadWindowPixel(hwnd, 3, 5), 0xFF204060u);
  EXPECT_EQ(win::ReadWindowPixel(hwnd, 5, 8), 0xFF204060u);
  EXPECT_NE(win::ReadWindowPixel(hwnd, 6, 5), 0xFF204060u);  // clipped
  win::DestroyWindow(hwnd);
}

}  // namespace
