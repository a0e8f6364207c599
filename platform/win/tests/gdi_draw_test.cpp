// GDI's pixel rules at chosen points: fills, frames, lines, polygons, blits,
// stretching, blending, gradients, edges, clipping and the alpha byte.
#include <gtest/gtest.h>

#include "platform/win/tests/gdi_test_util.h"
#include "platform/win/tests/win_test_util.h"

using namespace gditest;

namespace {

// Checks GDI calls by drawing onto small in-memory bitmaps and comparing single pixels or whole
// rows with values worked out by hand. Row turns one row into text, with # where the pixel has the
// given colour. The colour constants are 0xRRGGBB as pixels hold them, while RGB() builds a
// COLORREF with red in the low byte, so a brush of RGB(255, 0, 0) is checked against kRed. Tests
// take their pens and brushes out of the DC before deleting them. The last test draws on a real
// window and needs the fixture above it.
constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00, kWhite = 0xFFFFFF;

TEST(GdiFill, FillRectExcludesRightAndBottomAndLeavesAlphaZeroOnADib) {
  // The bitmap starts with alpha 0xFF so that the zero alpha checked below must have been written
  // by the fill.
  Dib d(8, 8, 0xFF123456);
  HBRUSH b = CreateSolidBrush(RGB(255, 0, 0));
  RECT r{1, 2, 4, 5};
  FillRect(d.dc, &r, b);
  EXPECT_EQ(d.At(1, 2), 0x00FF0000u);
  EXPECT_EQ(d.At(3, 4), 0x00FF0000u);
  // These three lie just past the right edge, just past the bottom and just left of the rectangle,
  // which covers columns 1 to 3 and rows 2 to 4.
  EXPECT_EQ(d.At(4, 4), 0xFF123456u);
  EXPECT_EQ(d.At(3, 5), 0xFF123456u);
  EXPECT_EQ(d.At(0, 2), 0xFF123456u);
  // A system-colour brush handle (COLOR_x + 1) fills with the system colour.
  RECT all{0, 0, 1, 1};
  // The + 1 keeps colour index 0 from looking like a null handle. No object is made, so there is
  // nothing to delete.
  FillRect(d.dc, &all, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1)));
  // RGB puts its first argument in the low byte, so passing blue first and red last turns the
  // COLORREF into the 0xRRGGBB order that Rgb returns.
  EXPECT_EQ(d.Rgb(0, 0), RGB(GetBValue(GetSysColor(COLOR_BTNFACE)), GetGValue(GetSysColor(COLOR_BTNFACE)),
                             GetRValue(GetSysColor(COLOR_BTNFACE))));
  DeleteObject(b);
}

TEST(GdiFill, FrameRectDrawsOnePixelJustInside) {
  Dib d(8, 8);
  HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
  RECT r{1, 1, 6, 5};
  FrameRect(d.dc, &r, b);
  EXPECT_EQ(d.Row(1, kBlue), ".#####..");
  EXPECT_EQ(d.Row(2, kBlue), ".#...#..");
  EXPECT_EQ(d.Row(4, kBlue), ".#####..");
  EXPECT_EQ(d.Row(5, kBlue), "........");
  DeleteObject(b);
}

TEST(GdiFill, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
  Dib d(8, 8);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ op = SelectObject(d.dc, pen), ob = SelectObject(d.dc, brush);
  // The right and bottom edges are left out, so the pen runs along columns 1 and 5 and rows 1 and
  // 4, and the brush gets columns 2 to 4 of rows 2 and 3.
  Rectangle(d.dc, 1, 1, 6, 5);
  EXPECT_EQ(d.Row(1, kRed), ".#####..");
  EXPECT_EQ(d.Row(2, kRed), ".#...#..");
  EXPECT_EQ(d.Row(2, kBlue), "..###...");
  EXPECT_EQ(d.Row(4, kRed), ".#####..");
  // Without a pen the fill covers one pixel less at the right and bottom.
  Dib e(8, 8);
  SelectObject(e.dc, GetStockObject(NULL_PEN));
  SelectObject(e.dc, brush);
  Rectangle(e.dc, 1, 1, 6, 5);
  EXPECT_EQ(e.Row(1, kBlue), ".####...");
  EXPECT_EQ(e.Row(3, kBlue), ".####...");
  EXPECT_EQ(e.Row(4, kBlue), "........");
  // Puts the DC's default pen and brush back, because brush must not be selected anywhere when it
  // is deleted below.
  SelectObject(e.dc, GetStockObject(BLACK_PEN));
  SelectObject(e.dc, GetStockObject(WHITE_BRUSH));
  SelectObject(d.dc, op);
  SelectObject(d.dc, ob);
  DeleteObject(pen);
  DeleteObject(brush);
}

TEST(GdiLines, LineToLeavesOutItsEndPixelAndMovesThePosition) {
  Dib d(10, 10);
  HPEN pen = CreatePen(PS_SOLID, 0, RGB(0, 255, 0));
  HGDIOBJ old = SelectObject(d.dc, pen);
  MoveToEx(d.dc, 1, 1, nullptr);
  // Draws columns 1 to 5 and leaves the position at (6, 1), the pixel it did not draw.
  LineTo(d.dc, 6, 1);
  EXPECT_EQ(d.Row(1, kGreen), ".#####....");
  LineTo(d.dc, 6, 4);  // continues from (6, 1)
  EXPECT_EQ(d.Rgb(6, 1), kGreen);
  EXPECT_EQ(d.Rgb(6, 3), kGreen);
  EXPECT_EQ(d.Rgb(6, 4), 0u);
  // A diagonal covers one pixel per step.
  MoveToEx(d.dc, 0, 5, nullptr);
  LineTo(d.dc, 4, 9);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d.Rgb(i, 5 + i), kGreen) << i;
  EXPECT_EQ(d.Rgb(4, 9), 0u);
  POINT pts[] = {{8, 0}, {8, 3}, {9, 3}};
  // The joint at (8, 3) is drawn as the first pixel of the second segment. Only the very last
  // point, (9, 3), is left out.
  Polyline(d.dc, pts, 3);
  EXPECT_EQ(d.Rgb(8, 2), kGreen);
  EXPECT_EQ(d.Rgb(8, 3), kGreen);
  EXPECT_EQ(d.Rgb(9, 3), 0u);
  SelectObject(d.dc, old);
  DeleteObject(pen);
}

TEST(GdiLines, PolygonFillsPixelCentresInsideAndClosesTheOutline) {
  Dib d(10, 10);
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ ob = SelectObject(d.dc, brush), op = SelectObject(d.dc, GetStockObject(NULL_PEN));
  // Fills columns 1 to 4 and rows 1 to 3. With no pen selected, nothing covers the edges at x = 5
  // and y = 4.
  POINT square[] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}};
  Polygon(d.dc, square, 4);
  EXPECT_EQ(d.Row(1, kBlue), ".####.....");
  EXPECT_EQ(d.Row(3, kBlue), ".####.....");
  EXPECT_EQ(d.Row(4, kBlue), "..........");
  SelectObject(d.dc, GetStockObject(BLACK_PEN));
  POINT tri[] = {{6, 9}, {9, 6}, {9, 9}};
  Polygon(d.dc, tri, 3);
  EXPECT_EQ(d.Rgb(9, 9), 0u);  // outline's end pixel is its start: drawn
  // The slanted side runs along x + y = 15. This pixel has 16 and lies short of column 9 and row
  // 9, so it is inside and takes the brush, not the pen.
  EXPECT_EQ(d.Rgb(8, 8), kBlue);
  SelectObject(d.dc, ob);
  SelectObject(d.dc, op);
  DeleteObject(brush);
}

TEST(GdiBlit, PatBltWithTheDitherPatternAndRasterOperations) {
  Dib d(8, 4);
  // The high bit is the leftmost pixel: 0x55 is 01010101, so row 0 starts with a 0 bit and has its
  // 1 bits, in the background colour, at the odd columns. 0xAA is the opposite.
  const WORD rows[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
  HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
  HBRUSH dither = CreatePatternBrush(pattern);
  SetTextColor(d.dc, RGB(255, 0, 0));  // 0 bits
  SetBkColor(d.dc, RGB(0, 0, 255));    // 1 bits
  HGDIOBJ ob = SelectObject(d.dc, dither);
  PatBlt(d.dc, 0, 0, 8, 2, PATCOPY);
  EXPECT_EQ(d.Row(0, kBlue), ".#.#.#.#");
  EXPECT_EQ(d.Row(1, kRed), ".#.#.#.#");
  // The pattern starts at the brush origin, and so do the dots of a focus frame.
  POINT oldOrg{};
  // With the origin at 1, column x takes pattern column x - 1. Column 0 therefore wraps round to
  // pattern column 7, a 1 bit, and turns blue.
  EXPECT_TRUE(SetBrushOrgEx(d.dc, 1, 0, &oldOrg));
  EXPECT_EQ(oldOrg, (POINT{0, 0}));
  PatBlt(d.dc, 0, 0, 8, 1, PATCOPY);
  EXPECT_EQ(d.Row(0, kBlue), "#.#.#.#.");
  RECT line{0, 1, 8, 2};
  // A focus frame inverts what is under it, so the row is made white first and the dots come out
  // black. It is whitened again before the second frame, or the dots of the first would still be
  // there.
  PatBlt(d.dc, 0, 1, 8, 1, WHITENESS);
  DrawFocusRect(d.dc, &line);
  EXPECT_EQ(d.Row(1, 0), "#.#.#.#.");
  SetBrushOrgEx(d.dc, 0, 0, nullptr);
  PatBlt(d.dc, 0, 1, 8, 1, WHITENESS);
  DrawFocusRect(d.dc, &line);
  EXPECT_EQ(d.Row(1, 0), ".#.#.#.#");
  PatBlt(d.dc, 0, 2, 8, 1, BLACKNESS);
  PatBlt(d.dc, 0, 3, 8, 1, WHITENESS);
  EXPECT_EQ(d.Row(2, 0), "########");
  EXPECT_EQ(d.Row(3, kWhite), "########");
  PatBlt(d.dc, 0, 3, 2, 1, DSTINVERT);
  EXPECT_EQ(d.Rgb(0, 3), 0u);
  EXPECT_EQ(d.Rgb(2, 3), kWhite);
  SelectObject(d.dc, ob);
  DeleteObject(dither);
  DeleteObject(pattern);
}

TEST(GdiBlit, BitBltCopiesAlphaAndCombinesWithRasterOperations) {
  Dib src(4, 4, 0x80112233), dst(4, 4, 0xFF0000F0);
  EXPECT_TRUE(BitBlt(dst.dc, 1, 1, 2, 2, src.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(dst.At(1, 1), 0x80112233u);  // the source's alpha travels with SRCCOPY
  EXPECT_EQ(dst.At(3, 3), 0xFF0000F0u);
  EXPECT_EQ(dst.At(0, 0), 0xFF0000F0u);
  BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, SRCPAINT);
  // 0x112233 or 0x0000F0: the low byte is 0x33 | 0xF0 = 0xF3. The AND and XOR below give 0x30 and
  // 0xC3 from the same two bytes, each on a corner the first blit did not touch.
  EXPECT_EQ(dst.Rgb(0, 0), 0x1122F3u);
  BitBlt(dst.dc, 3, 3, 1, 1, src.dc, 0, 0, SRCAND);
  EXPECT_EQ(dst.Rgb(3, 3), 0x000030u);
  BitBlt(dst.dc, 0, 3, 1, 1, src.dc, 0, 0, SRCINVERT);
  EXPECT_EQ(dst.Rgb(0, 3), 0x1122C3u);
  // A blit onto itself, shifted, reads the pixels from before it.
  Dib self(4, 1);
  for (int i = 0; i < 4; ++i) self.px[i] = i;
  // Copying in place from left to right would spread pixel 0 over the whole row. The expected 0,
  // 1, 2 need the source to be read before it is overwritten.
  BitBlt(self.dc, 1, 0, 3, 1, self.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(self.At(1, 0), 0u);
  EXPECT_EQ(self.At(2, 0), 1u);
  EXPECT_EQ(self.At(3, 0), 2u);
}

TEST(GdiBlit, OneBitBitmapsConvertThroughTextAndBackgroundColours) {
  // Rows are padded to 16 bits and the low byte comes first in memory. 0x40 is 01000000, so its
  // two pixels are 0 and 1; 0x80 gives 1 and 0.
  const WORD rows[2] = {0x40, 0x80};  // first bytes 01.. / 10..
  HBITMAP mono = CreateBitmap(2, 2, 1, 1, rows);
  HDC mdc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mdc, mono);
  Dib d(2, 2);
  SetTextColor(d.dc, RGB(255, 0, 0));
  SetBkColor(d.dc, RGB(0, 255, 0));
  // The colours come from the destination DC: 0 bits take its text colour, 1 bits its background
  // colour.
  BitBlt(d.dc, 0, 0, 2, 2, mdc, 0, 0, SRCCOPY);
  EXPECT_EQ(d.Rgb(0, 0), kRed);
  EXPECT_EQ(d.Rgb(1, 0), kGreen);
  EXPECT_EQ(d.Rgb(0, 1), kGreen);
  // Colour into 1 bit: pixels of the source's background colour become white.
  Dib c(2, 1);
  c.px[0] = 0x00FF00FF;
  c.px[1] = 0x00123456;
  // In this direction it is the source DC's background colour that counts, so it is set on c and
  // not on mdc.
  SetBkColor(c.dc, RGB(0xFF, 0, 0xFF));
  BitBlt(mdc, 0, 0, 2, 1, c.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(mdc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(mdc, 1, 0), RGB(0, 0, 0));
  SelectObject(mdc, old);
  DeleteDC(mdc);
  DeleteObject(mono);
}

TEST(GdiBlit, StretchNearestAndHalftone) {
  Dib src(2, 2);
  src.px[0] = 0x000000;
  src.px[1] = 0xFFFFFF;
  src.px[2] = 0xFF0000;
  src.px[3] = 0x0000FF;
  Dib big(4, 4);
  // Each source pixel becomes a 2 x 2 block, so (1, 1) still shows source (0, 0), while (2, 1) is
  // the first column of source (1, 0).
  StretchBlt(big.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY);
  EXPECT_EQ(big.Rgb(1, 1), 0u);
  EXPECT_EQ(big.Rgb(2, 1), kWhite);
  EXPECT_EQ(big.Rgb(3, 3), kBlue);
  // Mirrored by a negative destination width.
  StretchBlt(big.dc, 3, 0, -4, 4, src.dc, 0, 0, 2, 2, SRCCOPY);
  EXPECT_EQ(big.Rgb(0, 0), kWhite);
  EXPECT_EQ(big.Rgb(3, 0), 0u);
  Dib one(1, 1);
  // The mode belongs to the destination DC, hence a separate bitmap for the averaging case.
  SetStretchBltMode(one.dc, HALFTONE);
  StretchBlt(one.dc, 0, 0, 1, 1, src.dc, 0, 0, 2, 2, SRCCOPY);
  // The average of the four: (0 + 255 + 255 + 0) / 4 and so on.
  uint32_t p = one.Rgb(0, 0);
  EXPECT_EQ(p >> 16, 128u);       // red: (0 + 255 + 255 + 0 + 2) / 4
  EXPECT_EQ(p >> 8 & 0xFF, 64u);  // green: (255 + 2) / 4
  EXPECT_EQ(p & 0xFF, 128u);      // blue: (255 + 255 + 2) / 4
}

TEST(GdiBlit, StretchDIBitsTakesBothRowOrders) {
  const uint32_t rows[2] = {0x00AAAAAA, 0x00555555};  // first row in memory
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = 1;
  bi.bmiHeader.biBitCount = 32;
  Dib d(1, 4);
  bi.bmiHeader.biHeight = -2;  // top-down: memory's first row on top
  // The same memory is drawn twice, to rows 0 and 1 and then to rows 2 and 3. Only the sign of
  // biHeight differs, so the lower pair must mirror the upper.
  StretchDIBits(d.dc, 0, 0, 1, 2, 0, 0, 1, 2, rows, &bi, DIB_RGB_COLORS, SRCCOPY);
  bi.bmiHeader.biHeight = 2;  // bottom-up: memory's first row at the bottom
  StretchDIBits(d.dc, 0, 2, 1, 2, 0, 0, 1, 2, rows, &bi, DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(d.Rgb(0, 0), 0xAAAAAAu);
  EXPECT_EQ(d.Rgb(0, 1), 0x555555u);
  EXPECT_EQ(d.Rgb(0, 2), 0x555555u);
  EXPECT_EQ(d.Rgb(0, 3), 0xAAAAAAu);
}

TEST(GdiBlend, AlphaBlendPerPixelAndConstant) {
  Dib src(2, 1), dst(2, 1, 0xFF0000FF);
  src.px[0] = 0x80800000;  // half-transparent red, premultiplied
  src.px[1] = 0x00000000;  // transparent
  BLENDFUNCTION bf;
  bf.AlphaFormat = AC_SRC_ALPHA;
  ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, bf));
  // D = S + D x (255 - 128) / 255.
  EXPECT_EQ(dst.At(0, 0), 0xFF80007Fu);
  EXPECT_EQ(dst.At(1, 0), 0xFF0000FFu);
  Dib c(1, 1, 0x00000000), w(1, 1, 0x00FFFFFF);
  BLENDFUNCTION half;
  half.SourceConstantAlpha = 51;  // 20 %
  AlphaBlend(c.dc, 0, 0, 1, 1, w.dc, 0, 0, 1, 1, half);
  // Without AC_SRC_ALPHA the source's zero alpha does not make it transparent: each colour is 255
  // x 51 / 255 = 0x33, and alpha, 0 on both sides, stays 0.
  EXPECT_EQ(c.At(0, 0), 0x00333333u);
  // A source rectangle outside the source fails.
  EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 1, 0, 2, 1, bf));
}

TEST(GdiBlend, GradientFillHorizontalAndVertical) {
  Dib d(11, 11);
  TRIVERTEX v[2];
  v[0].x = 0;
  v[0].y = 0;
  v[0].Red = 0;
  v[1].x = 10;
  v[1].y = 11;
  v[1].Red = 0xFF00;
  v[1].Blue = 0xFF00;
  GRADIENT_RECT gr{0, 1};
  GradientFill(d.dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_H);
  EXPECT_EQ(d.Rgb(0, 0), 0u);
  EXPECT_EQ(d.Rgb(5, 3), 0x7F007Fu);  // 0xFF00 x 5 / 10 >> 8
  // 0xFF00 x 9 / 10 = 0xE580, and the high byte is the pixel value. The ramp divides by the full
  // width of 10, so the last column stays short of the end colour.
  EXPECT_EQ(d.Rgb(9, 10), 0xE500E5u);
  EXPECT_EQ(d.Rgb(10, 0), 0u);  // right edge excluded
  GradientFill(d.dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_V);
  EXPECT_EQ(d.Rgb(3, 0), 0u);
  EXPECT_EQ(d.Rgb(3, 10), 0xE700E7u);  // 0xFF00 x 10 / 11 >> 8
}

TEST(GdiEdges, DrawEdgeColoursAndAdjust) {
  Dib d(6, 6);
  RECT r{0, 0, 6, 6};
  // The sunken edge is two one-pixel rings, an outer and an inner. BF_ADJUST therefore moves each
  // side of r in by 2, and without BF_MIDDLE the inside is not painted.
  DrawEdge(d.dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  auto sys = [](int i) {
    COLORREF c = GetSysColor(i);
    return static_cast<uint32_t>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
  };
  EXPECT_EQ(d.Rgb(0, 0), sys(COLOR_BTNSHADOW));
  EXPECT_EQ(d.Rgb(5, 0), sys(COLOR_BTNHIGHLIGHT));  // top-right corner: bottom-right colour
  EXPECT_EQ(d.Rgb(0, 5), sys(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(d.Rgb(1, 1), sys(COLOR_3DDKSHADOW));
  EXPECT_EQ(d.Rgb(4, 4), sys(COLOR_3DLIGHT));
  EXPECT_EQ(r, (RECT{2, 2, 4, 4}));
  EXPECT_EQ(d.Rgb(2, 2), 0u);
}

TEST(GdiClip, ClipRectsViewportOriginAndSavedStates) {
  Dib d(10, 10);
  HBRUSH b = CreateSolidBrush(RGB(255, 0, 0));
  RECT all{0, 0, 10, 10};
  int saved = SaveDC(d.dc);
  // Clipping is kept in device pixels, so both clip calls come before the viewport origin moves.
  // They leave columns 2, 3, 6 and 7 of rows 2 to 7.
  IntersectClipRect(d.dc, 2, 2, 8, 8);
  ExcludeClipRect(d.dc, 4, 0, 6, 10);
  SetViewportOrgEx(d.dc, 1, 0, nullptr);
  SelectObject(d.dc, GetStockObject(NULL_PEN));
  SetTextColor(d.dc, RGB(1, 2, 3));
  EXPECT_TRUE(RectVisible(d.dc, &all));
  RECT hidden{3, 0, 4, 10};  // logical 3 is device 4: excluded
  EXPECT_FALSE(RectVisible(d.dc, &hidden));
  FillRect(d.dc, &all, b);
  EXPECT_EQ(d.Row(5, kRed), "..##..##..");
  EXPECT_EQ(d.Row(1, kRed), "..........");
  RECT box;
  GetClipBox(d.dc, &box);
  // The device box (2, 2, 8, 8) given in logical coordinates, one less in x. The gap at columns 4
  // and 5 does not show in a bounding box.
  EXPECT_EQ(box, (RECT{1, 2, 7, 8}));
  // Undoes the clip, the origin, the pen and the text colour together, so the region selected next
  // starts from an unshifted DC.
  RestoreDC(d.dc, saved);
  EXPECT_EQ(GetTextColor(d.dc), 0u);
  EXPECT_EQ(GetCurrentObject(d.dc, OBJ_PEN), GetStockObject(BLACK_PEN));
  HRGN rgn = CreateRectRgn(0, 0, 1, 1);
  SelectClipRgn(d.dc, rgn);
  FillRect(d.dc, &all, b);
  EXPECT_EQ(d.Row(0, kRed), "#.........");
  DeleteObject(rgn);
  DeleteObject(b);
}

TEST(GdiFill, FrameRgnAndFillRgnFollowTheRegion) {
  Dib d(8, 8);
  HRGN a = CreateRectRgn(1, 1, 7, 4), b = CreateRectRgn(1, 1, 4, 7);
  CombineRgn(a, a, b, RGN_OR);  // an L shape
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  ASSERT_TRUE(FrameRgn(d.dc, a, blue, 1, 1));
  EXPECT_EQ(d.Row(1, kBlue), ".######.");
  EXPECT_EQ(d.Row(2, kBlue), ".#....#.");
  // Columns 4 to 6 are the bottom edge of the top bar. (3, 3) stays open: its neighbours to the
  // right and below are in the region, and only the diagonal one at (4, 4) is outside.
  EXPECT_EQ(d.Row(3, kBlue), ".#..###.");
  EXPECT_EQ(d.Row(5, kBlue), ".#.#....");
  EXPECT_EQ(d.Row(6, kBlue), ".###....");
  Dib f(8, 8);
  FillRgn(f.dc, a, blue);
  EXPECT_EQ(f.Row(3, kBlue), ".######.");
  EXPECT_EQ(f.Row(4, kBlue), ".###....");
  EXPECT_EQ(OpenThemeData(nullptr, u"toolbar"), nullptr);
  DeleteObject(blue);
  DeleteObject(a);
  DeleteObject(b);
}

TEST(GdiObjects, GetObjectReadsBackWhatWasMade) {
  Dib d(3, 2);
  DIBSECTION ds;
  ASSERT_EQ(GetObjectW(d.bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmWidth, 3);
  EXPECT_EQ(ds.dsBm.bmHeight, 2);
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 32);
  EXPECT_EQ(ds.dsBm.bmBits, d.px);
  // Negative height means the first row in memory is the top one.
  EXPECT_EQ(ds.dsBmih.biHeight, -2);
  LOGFONTW lf;
  lf.lfHeight = -13;
  lf.lfWeight = FW_BOLD;
  lf.lfItalic = 1;
  std::u16string face = u"DejaVu Sans";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  HFONT f = CreateFontIndirectW(&lf);
  LOGFONTW back;
  ASSERT_EQ(GetObjectW(f, sizeof back, &back), static_cast<int>(sizeof back));
  EXPECT_EQ(back.lfHeight, -13);
  EXPECT_EQ(back.lfWeight, FW_BOLD);
  EXPECT_EQ(back.lfItalic, 1);
  EXPECT_EQ(std::u16string(back.lfFaceName), face);
  DeleteObject(f);
  HPEN p = CreatePen(PS_SOLID, 3, RGB(1, 2, 3));
  LOGPEN lp;
  GetObjectW(p, sizeof lp, &lp);
  EXPECT_EQ(lp.lopnWidth.x, 3);
  EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
  DeleteObject(p);
  // GetDIBits gives rows in the order the header asks for.
  d.px[0] = 1;
  d.px[3] = 2;
  BITMAPINFO bi{};
  // With no buffer, the call only fills in the header and returns the number of rows.
  EXPECT_EQ(GetDIBits(d.dc, d.bitmap, 0, 2, nullptr, &bi, DIB_RGB_COLORS), 2);
  // A positive height asks for the bottom row first, so the 2 stored at the start of row 1 (px[3],
  // as rows are 3 wide) comes out at out[0].
  bi.bmiHeader.biHeight = 2;
  uint32_t out[6] = {};
  SelectObject(d.dc, d.old);  // Windows wants the bitmap out of any DC
  EXPECT_EQ(GetDIBits(nullptr, d.bitmap, 0, 2, out, &bi, DIB_RGB_COLORS), 2);
  EXPECT_EQ(out[0], 2u);
  EXPECT_EQ(out[3], 1u);
  // Selects the bitmap again so that the fixture's clean-up finds the DC as it was made.
  d.old = SelectObject(d.dc, d.bitmap);
}

TEST(GdiObjects, StockObjectsStayAndSelectedBitmapsCannotBeDeleted) {
  HGDIOBJ black = GetStockObject(BLACK_BRUSH);
  // Deleting a stock object reports success but does nothing, as the type check after it shows.
  EXPECT_TRUE(DeleteObject(black));
  EXPECT_EQ(GetObjectType(black), OBJ_BRUSH);
  Dib d(1, 1);
  EXPECT_FALSE(DeleteObject(d.bitmap));
  EXPECT_EQ(GetObjectType(d.dc), OBJ_MEMDC);
  // Top-down 32-bit only: other formats are refused.
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = 2;
  // A positive height asks for bottom-up rows, which is what makes this request fail.
  bi.bmiHeader.biHeight = 2;
  bi.bmiHeader.biBitCount = 32;
  // Starts as a non-null value so that the check below proves the failing call set it to null.
  void* bits = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
}

TEST(GdiColours, SystemColourFlagAndThemes) {
  EXPECT_EQ(ColorToRGB(clSystemColor | COLOR_WINDOW), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(ColorToRGB(0x00123456), 0x123456u);
  EXPECT_EQ(ColorToRGB(clNone), 0xFFFFFFu);
  EXPECT_FALSE(IsThemeActive());
  // GDI itself ignores the top byte: a colour with an alpha byte draws its RGB.
  Dib d(1, 1);
  EXPECT_EQ(SetPixel(d.dc, 0, 0, 0xFF123456), 0x123456u);
  // In a COLORREF the low byte is red, so 0x123456 has red 0x56, green 0x34 and blue 0x12.
  EXPECT_EQ(d.Rgb(0, 0), 0x563412u);
}

// CreateWindowExW needs the TestWindow class registered first. The bitmap tests above need no
// window and so do without this fixture.
class GdiWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::win::Headless();
    wintest::RegisterTestClasses();
  }
};

TEST_F(GdiWindowTest, DrawingOnAWindowIsOpaqueAndBlitsFromABitmapToo) {
  HWND w =
      CreateWindowExW(0, u"TestWindow", u"", WS_POPUP | WS_VISIBLE, 0, 0, 20, 10, nullptr, nullptr, nullptr, nullptr);
  HDC dc = GetDC(w);
  HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
  RECT r{0, 0, 5, 5};
  FillRect(dc, &r, b);
  // Between bitmaps SRCCOPY carries the source's alpha along. On a window the zero alpha must come
  // out as 0xFF instead.
  Dib src(2, 2, 0x00FF0000);  // alpha 0
  BitBlt(dc, 10, 0, 2, 2, src.dc, 0, 0, SRCCOPY);
  ReleaseDC(w, dc);
  TSurfaceView s = GetWindowSurface(w);
  // Both pixels are in the surface's first row, so the index is simply x, whatever the row length.
  EXPECT_EQ(s.Pixels[0], 0xFF0000FFu);
  EXPECT_EQ(s.Pixels[10], 0xFFFF0000u);
  DeleteObject(b);
  DestroyWindow(w);
}

}  // namespace
