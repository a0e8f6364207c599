/*
 * Checks colour arithmetic by comparing returned values with worked numbers, and drawing routines
 * by painting into a bitmap in memory and reading its pixels back. A drawing test fills a Dib with
 * a background colour, calls a routine on its DC, then compares single pixels or whole rows turned
 * into text. Many expected colours are themselves computed with the blend, shade and offset
 * helpers that the first test pins to numbers, so a failure there explains failures further down.
 * Rectangles leave out their right and bottom edges throughout.
 */
#include "libs/uni/src/uni_uigfx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/win_user.h"

namespace uni {
namespace {

using namespace platform::win;

// A 32-bit top-down DIB section selected into a memory DC.
struct Dib {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  // The bitmap the new DC came with. The destructor selects it back, since GDI does not delete a
  // bitmap that a DC still holds.
  HGDIOBJ old = nullptr;
  // Points into memory that belongs to `bitmap` and dies with it. Pixels of 32 bits need no row
  // padding, so rows lie exactly `w` entries apart.
  uint32_t* px = nullptr;
  int w, h;
  Dib(int width, int height, COLORREF fill = 0x808080) : w(width), h(height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = width;
    // A negative height puts the top row first in memory, so px[y * w + x] is the same pixel the
    // DC calls (x, y). With a positive height every row check would read upside down.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    px = static_cast<uint32_t*>(bits);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
    Fill(fill);
  }
  ~Dib() {
    // The order matters: free the bitmap from the DC, delete the DC, then delete the bitmap with
    // its pixels.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  void Fill(COLORREF c) { FillRectCoords(dc, 0, 0, w, h, c); }
  // The pixel as a COLORREF.
  COLORREF At(int x, int y) const {
    // Memory holds 0x00RRGGBB while a COLORREF is 0x00BBGGRR, so red and blue trade places: a
    // stored 0x00FF0000 comes back as 0x000000FF. The top byte is dropped and plays no part in
    // comparisons.
    uint32_t p = px[y * w + x];
    return RGB(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF);
  }
  // A row as text: '#' where the pixel is `c`, '.' elsewhere.
  std::string Row(int y, COLORREF c, int x0 = 0, int x1 = -1) const {
    std::string s;
    // x1 is exclusive and a negative one means the full width: Row(y, c, 2, 9) gives the seven
    // pixels 2 to 8.
    for (int x = x0; x < (x1 < 0 ? w : x1); ++x) s += At(x, y) == c ? '#' : '.';
    return s;
  }
};

COLORREF Rgb(int r, int g, int b) { return RGB(r, g, b); }

TEST(UiGfxColorTest, ArithmeticCases) {
  struct Case {
    const char* what;
    COLORREF got, want;
  };
  const COLORREF white = 0xFFFFFF;
  // The blend weight sits on the first colour, and a weight of 128 or more counts one higher, so
  // that 255 is the whole of it. For weight 128, 255 * 129 / 256 = 128.5 gives 128 and 255 * 127 /
  // 256 = 126.5 gives 127. Gamma blending mixes amounts of light instead: about half the light
  // encodes to 186, the entry GammaEncodeTable holds at 128. The top byte matters too, as some
  // helpers keep it and others clear it.
  const Case cases[] = {
      {"blend weight 0 is Y", BlendColors(Rgb(10, 20, 30), Rgb(200, 100, 50), 0), Rgb(200, 100, 50)},
      {"blend weight 255 is X", BlendColors(Rgb(10, 20, 30), Rgb(200, 100, 50), 255), Rgb(10, 20, 30)},
      {"blend 128 counts 129/256 on X", BlendColors(Rgb(255, 0, 0), Rgb(0, 255, 0), 128), Rgb(128, 127, 0)},
      {"blend 127 counts 127/256 on X", BlendColors(Rgb(255, 0, 0), Rgb(0, 255, 0), 127), Rgb(127, 128, 0)},
      {"blend clears the top byte", BlendColors(0x7F000000 | white, 0x7F000000 | white, 255), white},
      {"offset 0 keeps the top byte", OffsetColor(0x12345678, 0), 0x12345678},
      {"offset 1 clears the top byte", OffsetColor(0x12FF0010, 1), 0x00FF0111},
      {"offset -20 clamps at 0", OffsetColor(Rgb(10, 30, 255), -20), Rgb(0, 10, 235)},
      {"shade white by 0", ShadeColor(white, 0), Rgb(254, 254, 254)},
      {"shade 128 by 16", ShadeColor(Rgb(128, 128, 128), 16), Rgb(151, 151, 151)},
      {"shade 128 by -16", ShadeColor(Rgb(128, 128, 128), -16), Rgb(104, 104, 104)},
      {"shade -300 is black, top byte kept", ShadeColor(0x55123456, -300), 0x55000000},
      {"shade 1000 is white, top byte kept", ShadeColor(0x55123456, 1000), 0x55FFFFFF},
      {"desaturate red 128", DesaturateColor(Rgb(255, 0, 0), 128), Rgb(159, 32, 32)},
      {"desaturate red 255", DesaturateColor(Rgb(255, 0, 0), 255), Rgb(64, 64, 64)},
      {"desaturate 0 is the argument", DesaturateColor(0x44FF0000, 0), 0x44FF0000},
      {"text on a dark grey is white", ContrastingTextColor(Rgb(96, 96, 96)), white},
      {"text on the panels' mid grey is black", ContrastingTextColor(Rgb(160, 160, 160)), 0},
      {"text on the highlight blue is white", ContrastingTextColor(Rgb(0, 84, 188)), white},
      {"gamma blend 255/0 at 128", GammaBlendColors(Rgb(255, 0, 255), Rgb(0, 255, 0), 128), Rgb(186, 186, 186)},
      {"gamma blend clears the top byte", GammaBlendColors(0xFF000000, 0xFF000000, 10), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Text in the contrasting colour reads on every background: at least 4.5:1,
// and never the weaker of white and black.
TEST(UiGfxColorTest, ContrastingTextReadsOnEveryBackground) {
  // Black on white is the largest ratio there is: (1 + 0.05) / (0 + 0.05) = 21.
  EXPECT_NEAR(ContrastRatio(0, 0xFFFFFF), 21.0, 1e-3);
  // White on this grey stays far below 4.5, which is why the table above expects black text on it.
  EXPECT_NEAR(ContrastRatio(Rgb(160, 160, 160), 0xFFFFFF), 2.6, 0.05);
  // Steps of 5 reach both 0 and 255, so the 52 values per channel include pure black, pure white
  // and the full primaries.
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 5)
      for (int b = 0; b < 256; b += 5) {
        // The ink is black or white, so flipping its 24 colour bits yields the other candidate to
        // compare with.
        const COLORREF c = Rgb(r, g, b), ink = ContrastingTextColor(c);
        const double got = ContrastRatio(c, ink), other = ContrastRatio(c, ink ^ 0xFFFFFFu);
        // ASSERT ends the test at the first bad colour; EXPECT could print a line for each of some
        // 140,000.
        ASSERT_GE(got, 4.5) << r << "," << g << "," << b;
        ASSERT_GE(got, other) << r << "," << g << "," << b;
      }
}

TEST(UiGfxColorTest, GammaTablesAndPattern) {
  // The entries fit a power of 2.2 rounded to the nearest integer: 255 * (128 / 255)^2.2 = 55.98
  // is stored as 56. Inputs up to 14 round down to 0 and 15 is the first to give 1, so the darkest
  // shades cannot survive a round trip.
  for (auto [i, want] : std::vector<std::pair<int, int>>{{0, 0}, {14, 0}, {15, 1}, {128, 56}, {254, 253}, {255, 255}})
    EXPECT_EQ(GammaDecodeTable[i], want) << i;
  for (auto [i, want] :
       std::vector<std::pair<int, int>>{{0, 0}, {1, 21}, {2, 28}, {3, 34}, {128, 186}, {254, 255}, {255, 255}})
    EXPECT_EQ(GammaEncodeTable[i], want) << i;
  EXPECT_EQ(DitherPattern[0], 0x55);
  EXPECT_EQ(DitherPattern[7], 0xAA);
}

TEST(UiGfxColorTest, SelectionColorFollowsTheHighlightsLightness) {
  // The highlight colour comes from the running system, so the expected result is worked out from
  // it here and not written as a constant.
  const COLORREF c = GetSysColor(COLOR_HIGHLIGHT);
  // Green counts twice, and the 2 rounds the division by 4. Rgb(0, 84, 188) gives (0 + 168 + 188 +
  // 2) / 4 = 89.
  const int l = (GetRValue(c) + 2 * GetGValue(c) + GetBValue(c) + 2) / 4;
  // The first match wins, so the limits must run from high to low. Light highlights are darkened,
  // those below 60 lightened, and 60 to 100 is left alone.
  const int amount = l > 170 ? -40 : l > 120 ? -30 : l > 100 ? -20 : l < 60 ? 20 : 0;
  // An amount of 0 must bypass ShadeColor, which is not neutral at 0: it turns white into 254.
  EXPECT_EQ(GetSelectionColor(), amount ? ShadeColor(c, amount) : c);
}

// Every routine leaves the DC's pen, brush, colours and background mode as they were.
TEST(UiGfxDrawTest, EveryRoutineRestoresTheDC) {
  Dib d(40, 40);
  // Each colour and the pen width are unlike the defaults of a DC, so a routine that resets the
  // state to defaults is caught as well as one that leaves its own behind.
  HPEN pen = CreatePen(PS_SOLID, 3, Rgb(1, 2, 3));
  HBRUSH brush = CreateSolidBrush(Rgb(4, 5, 6));
  SelectObject(d.dc, pen);
  SelectObject(d.dc, brush);
  SetTextColor(d.dc, Rgb(7, 8, 9));
  SetBkColor(d.dc, Rgb(10, 11, 12));
  SetBkMode(d.dc, OPAQUE);
  TUniTextAttributes a;
  a.TextColor = Rgb(200, 0, 0);
  a.Effect = uteRecessed;
  a.EffectColor = Rgb(0, 0, 200);
  const uint16_t mask[4] = {0xF000, 0x9000, 0x9000, 0xF000};
  HRGN rgn = CreateRectRgn(2, 2, 20, 20);
  const RECT r{2, 2, 30, 30};
  std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"FrameRectColor", [&] { FrameRectColor(d.dc, r, 0xFF); }},
      {"FillRectColor", [&] { FillRectColor(d.dc, r, 0xFF); }},
      {"RoundRectOutline", [&] { RoundRectOutline(d.dc, 2, 2, 30, 30, 3, 3, 3, 3, 0xFF); }},
      {"RoundRectFill", [&] { RoundRectFill(d.dc, 2, 2, 30, 30, 3, 3, 3, 3, 0xFF, 0xFF00); }},
      {"GradientFillRectVert", [&] { GradientFillRectVert(d.dc, r, 0, 0xFFFFFF); }},
      {"GradientFillRectHorz", [&] { GradientFillRectHorz(d.dc, r, 0, 0xFFFFFF); }},
      {"DitherFillRect", [&] { DitherFillRect(d.dc, r, 0, 0xFFFFFF); }},
      {"DitherFrameRgn", [&] { DitherFrameRgn(d.dc, rgn); }},
      {"DrawLineColor", [&] { DrawLineColor(d.dc, 0, 0, 20, 20, 0xFF); }},
      {"DrawPolygonColor",
       [&] {
         POINT p[3] = {{2, 2}, {20, 2}, {2, 20}};
         DrawPolygonColor(d.dc, p, 3, 0xFF, 0xFF00);
         // Nothing is drawn with both colours absent, yet the DC must still come back as it was.
         DrawPolygonColor(d.dc, p, 3, clNoColor, clNoColor);
       }},
      {"DrawSmoothRoundRect", [&] { DrawSmoothRoundRect(d.dc, 2, 2, 30, 30, 4, 0, 0xFF, 0xFF00); }},
      {"DrawSmoothFrame", [&] { DrawSmoothFrame(d.dc, r, 0xC0C0C0, 0xFFFFFF, 2); }},
      {"FillRectWithEffect", [&] { FillRectWithEffect(d.dc, r, a); }},
      {"DrawMaskWithEffect", [&] { DrawMaskWithEffect(d.dc, 5, 5, 4, 4, mask, a); }},
      {"DrawPolygonWithEffect",
       [&] {
         POINT p[3] = {{5, 5}, {15, 5}, {10, 10}};
         DrawPolygonWithEffect(d.dc, p, 3, a);
       }},
      {"DrawTextWithEffect",
       [&] {
         // The text routine takes its rectangle by reference, and `r` is const and shared with the
         // other calls, so it gets a copy.
         RECT t = r;
         DrawTextWithEffect(d.dc, u"Weld", 4, t, DT_SINGLELINE, a);
       }},
  };
  // The state is set once, before the loop. A routine that fails to restore it makes the later
  // entries fail too, so the first name reported is the one to look at.
  for (auto& [name, call] : calls) {
    call();
    EXPECT_EQ(GetCurrentObject(d.dc, OBJ_PEN), pen) << name;
    EXPECT_EQ(GetCurrentObject(d.dc, OBJ_BRUSH), brush) << name;
    EXPECT_EQ(GetTextColor(d.dc), Rgb(7, 8, 9)) << name;
    EXPECT_EQ(GetBkColor(d.dc), Rgb(10, 11, 12)) << name;
    EXPECT_EQ(GetBkMode(d.dc), OPAQUE) << name;
  }
  // Stock objects take the place of the test's own pen and brush, which must be out of the DC
  // before they are deleted.
  SelectObject(d.dc, GetStockObject(BLACK_PEN));
  SelectObject(d.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(pen);
  DeleteObject(brush);
  DeleteObject(rgn);
}

TEST(UiGfxDrawTest, CutCornerRectangles) {
  Dib d(12, 8, 0xFFFFFF);
  RoundRectOutline(d.dc, 1, 1, 11, 7, 0, 0, 0, 0, 0);
  EXPECT_EQ(d.Row(0, 0), "............");
  EXPECT_EQ(d.Row(1, 0), ".##########.");
  EXPECT_EQ(d.Row(3, 0), ".#........#.");
  EXPECT_EQ(d.Row(6, 0), ".##########.");
  EXPECT_EQ(d.Row(7, 0), "............");
  // Radii 2 (top left), 0, 1, 3 (bottom right): straight diagonal cuts; -5 counts as 0.
  d.Fill(0xFFFFFF);
  // The radii run top left, top right, bottom left, bottom right. A radius of 2 starts row 0 at x
  // = 2, row 1 at x = 1 and row 2 at x = 0. The 3 at the bottom right ends the last four rows at x
  // = 11, 10, 9 and 8.
  RoundRectOutline(d.dc, 0, 0, 12, 8, 2, -5, 1, 3, 0);
  EXPECT_EQ(d.Row(0, 0), "..##########");
  EXPECT_EQ(d.Row(1, 0), ".#.........#");
  EXPECT_EQ(d.Row(2, 0), "#..........#");
  EXPECT_EQ(d.Row(4, 0), "#..........#");
  EXPECT_EQ(d.Row(5, 0), "#.........#.");
  EXPECT_EQ(d.Row(6, 0), "#........#..");
  EXPECT_EQ(d.Row(7, 0), ".########...");
  d.Fill(0xFFFFFF);
  // Each row's outermost pixels are border, so in row 1 the face spans only x = 2 to 9, between
  // the cut's pixels at 1 and 10.
  RoundRectFill(d.dc, 0, 0, 12, 8, 2, 2, 2, 2, 0, 0xFF);
  EXPECT_EQ(d.Row(0, 0), "..########..");
  EXPECT_EQ(d.Row(1, 0xFF, 2, 10), "########");
  EXPECT_EQ(d.Row(4, 0xFF), ".##########.");
}

TEST(UiGfxDrawTest, SmoothCornersForEveryRadius) {
  const COLORREF o = Rgb(255, 255, 255), b = Rgb(0, 0, 128), f = Rgb(200, 220, 240), bg = Rgb(1, 2, 3);
  // The corner pixel's colour and the recipe pixel (1, 0) for each radius.
  struct Case {
    int radius;
    COLORREF corner, step;
  };
  // The weight is the border's share against the outside colour. It shrinks as the radius grows,
  // until from radius 4 on the corner pixel is purely the outside colour.
  const Case cases[] = {
      {1, GammaBlendColors(b, o, 206), b},  // (1, 0) lies on the border row
      {2, GammaBlendColors(b, o, 84), GammaBlendColors(b, o, 228)},
      {3, GammaBlendColors(b, o, 8), GammaBlendColors(b, o, 152)},
      {4, o, GammaBlendColors(b, o, 40)},
      {5, o, o},
      {6, o, o},
  };
  for (const Case& c : cases) {
    Dib d(24, 20, bg);
    DrawSmoothRoundRect(d.dc, 2, 2, 22, 18, c.radius, o, b, f);
    const int r = c.radius;
    // The same recipe at all four corners, mirrored across the diagonal.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{2, 2}, {21, 2}, {21, 17}, {2, 17}})
      EXPECT_EQ(d.At(x, y), c.corner) << "radius " << r << " at " << x << "," << y;
    // Pixel (1, 0) of the recipe, its mirror image (0, 1), and the same step seen from the bottom
    // right corner.
    EXPECT_EQ(d.At(3, 2), c.step) << r;
    EXPECT_EQ(d.At(2, 3), c.step) << r;
    EXPECT_EQ(d.At(20, 17), c.step) << r;
    // Border and face between the corners; nothing outside.
    EXPECT_EQ(d.At(2 + r, 2), b) << r;
    EXPECT_EQ(d.At(2, 2 + r), b) << r;
    // (9, 8) lies beyond the largest corner square, which ends at 7 for radius 6, so one probe
    // serves every radius.
    EXPECT_EQ(d.At(9, 8), f) << r;
    EXPECT_EQ(d.At(11, 17), b) << r;
    EXPECT_EQ(d.At(1, 1), bg) << r;
    EXPECT_EQ(d.At(22, 18), bg) << r;
  }
  // Radius 5 carries g(F, B, 240) at (2, 2) and the face at (3, 3).
  Dib d5(20, 16, bg);
  DrawSmoothRoundRect(d5.dc, 2, 2, 18, 14, 5, o, b, f);
  EXPECT_EQ(d5.At(4, 4), GammaBlendColors(f, b, 240));
  EXPECT_EQ(d5.At(5, 5), f);
  EXPECT_EQ(d5.At(3, 3), GammaBlendColors(b, o, 129));
  // Radius 7: border and face drawn, the 7 x 7 corner squares untouched.
  Dib d7(24, 20, bg);
  // With 7 the corner squares cover 2 to 8 at the top left, and x 15 to 21 by y 11 to 17 at the
  // bottom right. They must still show the background, while the straight edges begin right beside
  // them.
  DrawSmoothRoundRect(d7.dc, 2, 2, 22, 18, 7, o, b, f);
  for (int y = 2; y < 9; ++y) EXPECT_EQ(d7.Row(y, bg, 2, 9), "#######") << y;
  for (int y = 11; y < 18; ++y) EXPECT_EQ(d7.Row(y, bg, 15, 22), "#######") << y;
  EXPECT_EQ(d7.At(9, 2), b);
  EXPECT_EQ(d7.At(2, 9), b);
  EXPECT_EQ(d7.At(12, 10), f);
  // A bad corner number or radius draws nothing.
  Dib dn(8, 8, bg);
  DrawSmoothCorner(dn.dc, 4, 4, 3, 4, o, b, f);
  DrawSmoothCorner(dn.dc, 4, 4, 0, 1, o, b, f);
  for (int y = 0; y < 8; ++y) EXPECT_EQ(dn.Row(y, bg), "########");
}

TEST(UiGfxDrawTest, SmoothFrameStyles) {
  const COLORREF f = Rgb(200, 200, 200), o = Rgb(255, 255, 255), bg = Rgb(9, 9, 9);
  for (int style : {0, 1, 2, 3}) {
    Dib d(20, 12, bg);
    const RECT r{2, 2, 18, 10};
    DrawSmoothFrame(d.dc, r, f, o, style);
    // Expected colours of the top and bottom border rows and of the face's top and bottom rows.
    // Style 0 keeps all four at the face colour.
    COLORREF bt = f, bb = f, ft = f, fb = f;
    if (style == 1 || style == 3) bt = bb = ShadeColor(f, -16);
    if (style == 2) {
      // The two shades stay nested and are not folded into one amount, because ShadeColor rounds
      // at each call.
      bt = ShadeColor(ShadeColor(f, -16), 8);
      bb = ShadeColor(ShadeColor(f, -16), -8);
      ft = ShadeColor(f, 16);
      fb = ShadeColor(f, -16);
    }
    if (style == 3) {
      ft = ShadeColor(f, -4);
      fb = ShadeColor(f, 4);
    }
    // Outer corner pixels, their neighbours and the inner corners.
    EXPECT_EQ(d.At(2, 2), o) << style;
    EXPECT_EQ(d.At(17, 9), o) << style;
    // Corners are softened with the plain blend, not the gamma one. In style 0 this is 255 * 96 /
    // 256 + 200 * 160 / 256, about 221.
    EXPECT_EQ(d.At(3, 2), BlendColors(o, bt, 96)) << style;
    EXPECT_EQ(d.At(2, 3), BlendColors(o, bt, 96)) << style;
    EXPECT_EQ(d.At(16, 9), BlendColors(o, bb, 96)) << style;
    EXPECT_EQ(d.At(17, 8), BlendColors(o, bb, 96)) << style;
    EXPECT_EQ(d.At(3, 3), BlendColors(bt, ft, 96)) << style;
    EXPECT_EQ(d.At(16, 8), BlendColors(bb, fb, 96)) << style;
    // Border rows, the face's top and bottom rows, and nothing outside.
    EXPECT_EQ(d.At(9, 2), bt) << style;
    EXPECT_EQ(d.At(9, 9), bb) << style;
    EXPECT_EQ(d.At(9, 3), ft) << style;
    // Styles 2 and 3 have different colours at the top and bottom of the face, and for them the
    // exact colour of the last face row is left open.
    if (style <= 1) {
      EXPECT_EQ(d.At(9, 8), fb) << style;
    }
    EXPECT_EQ(d.At(1, 1), bg) << style;
    EXPECT_EQ(d.At(18, 10), bg) << style;
  }
}

TEST(UiGfxDrawTest, GradientsRunFromTheFirstColourToTheSecond) {
  Dib d(64, 64, 0);
  GradientFillVert(d.dc, 0, 0, 64, 64, Rgb(0, 0, 0), Rgb(252, 128, 0));
  EXPECT_EQ(d.At(10, 0), Rgb(0, 0, 0));
  EXPECT_EQ(d.At(30, 0), d.At(60, 0));  // rows are even
  // Only a lower bound: the first row is exactly the first colour, but the last one may stop short
  // of the second.
  EXPECT_GE(GetRValue(d.At(10, 63)), 240);
  EXPECT_LT(GetRValue(d.At(10, 20)), GetRValue(d.At(10, 40)));
  // Covers the whole bitmap, so the vertical gradient needs no clearing first.
  GradientFillHorz(d.dc, 0, 0, 64, 64, Rgb(0, 0, 0), Rgb(0, 0, 252));
  EXPECT_EQ(d.At(0, 10), Rgb(0, 0, 0));
  EXPECT_EQ(d.At(30, 0), d.At(30, 60));  // columns are even
  EXPECT_GE(GetBValue(d.At(63, 10)), 240);
}

TEST(UiGfxDrawTest, DitherFillsAndFrames) {
  const COLORREF c1 = Rgb(255, 0, 0), c2 = Rgb(0, 0, 255);
  Dib d(8, 4, 0);
  DitherFillRect(d.dc, RECT{0, 0, 8, 4}, c1, c2);
  // Pattern bits 0 take Colour1; the first row is 0x55 (bits from the left: 0 1 0 1 ...).
  EXPECT_EQ(d.Row(0, c1), "#.#.#.#.");
  EXPECT_EQ(d.Row(1, c1), ".#.#.#.#");
  EXPECT_EQ(d.Row(0, c2), ".#.#.#.#");
  // Fully clipped: nothing.
  d.Fill(0);
  // The clip covers x 0 to 1 and the fill starts at x = 4, so the two do not meet. SelectClipRgn
  // works on a copy of the region, which is why it can be deleted here.
  HRGN clip = CreateRectRgn(0, 0, 2, 2);
  SelectClipRgn(d.dc, clip);
  DitherFillRect(d.dc, RECT{4, 0, 8, 4}, c1, c2);
  SelectClipRgn(d.dc, nullptr);
  DeleteObject(clip);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(d.Row(y, 0), "########");
  // The focus frame: one pixel around the region, in the DC's text and background colours.
  Dib f(8, 8, Rgb(0, 255, 0));
  // DitherFrameRgn has no colour arguments, so the two colours have to be set on the DC
  // beforehand.
  SetTextColor(f.dc, c1);
  SetBkColor(f.dc, c2);
  HRGN rgn = CreateRectRgn(1, 1, 7, 7);
  DitherFrameRgn(f.dc, rgn);
  DeleteObject(rgn);
  // No green left in row 1 means the frame drew every pixel of it; in row 3 only the two ends are
  // drawn and the inside stays.
  EXPECT_EQ(f.Row(1, Rgb(0, 255, 0), 1, 7), "......");
  EXPECT_EQ(f.Row(3, Rgb(0, 255, 0), 1, 7), ".####.");
  // Neighbours must differ, but which of the two colours comes first is not fixed.
  EXPECT_NE(f.At(1, 1), f.At(2, 1));
  EXPECT_TRUE(f.At(1, 1) == c1 || f.At(1, 1) == c2);
}

TEST(UiGfxDrawTest, LinesAndPolygonsWithNoColour) {
  Dib d(8, 8, 0xFFFFFF);
  DrawLineColor(d.dc, 0, 2, 8, 2, clNoColor);
  EXPECT_EQ(d.Row(2, 0xFFFFFF), "########");
  DrawLineColor(d.dc, 0, 2, 6, 2, 0xFF);
  EXPECT_EQ(d.Row(2, 0xFF), "######..");  // the end pixel is not drawn
  d.Fill(0xFFFFFF);
  POINT p[4] = {{1, 1}, {7, 1}, {7, 7}, {1, 7}};
  // Border colour first, then fill. Without a border the fill stops before the right and bottom
  // edges, covering x = 1 to 6.
  DrawPolygonColor(d.dc, p, 4, clNoColor, 0xFF);
  EXPECT_EQ(d.Row(3, 0xFF), ".######.");
  d.Fill(0xFFFFFF);
  DrawPolygonColor(d.dc, p, 4, 0xFF00, clNoColor);
  // The outline runs through the corner points themselves, so it reaches x = 7, one pixel further
  // than the fill alone.
  EXPECT_EQ(d.Row(1, 0xFF00), ".#######");
  EXPECT_EQ(d.Row(4, 0xFF00), ".#.....#");
}

TEST(UiGfxEffectTest, CopiesAreDrawnBeforeTheFace) {
  TUniTextAttributes a;
  a.TextColor = Rgb(255, 0, 0);
  a.EffectColor = Rgb(100, 100, 100);
  const COLORREF bg = 0xFFFFFF;
  // Recessed bottom: side copies at (+1, +1) and (-1, +1), then (0, +1) in a lighter colour, the face on top.
  a.Effect = uteRecessedBottom;
  {
    Dib d(10, 8, bg);
    FillRectWithEffect(d.dc, RECT{3, 2, 6, 5}, a);
    const COLORREF side = OffsetColor(a.EffectColor, 16), mid = OffsetColor(a.EffectColor, 24);
    EXPECT_EQ(d.Row(4, a.TextColor), "...###....");
    // The side copies cover x 4 to 6 and 2 to 4 in this row. The middle copy comes later and takes
    // 3 to 5, leaving the side colour only at 2 and 6.
    EXPECT_EQ(d.Row(5, mid), "...###....");
    EXPECT_EQ(d.At(2, 5), side);
    EXPECT_EQ(d.At(6, 5), side);
    EXPECT_EQ(d.At(2, 3), side);
    // All copies of this effect go downwards, so nothing may appear above the face.
    EXPECT_EQ(d.At(6, 1), bg);
  }
  {
    Dib d(10, 8, bg);
    POINT p[3] = {{2, 2}, {7, 2}, {2, 6}};
    DrawPolygonWithEffect(d.dc, p, 3, a);
    // The caller's points must come back unchanged, although the shape is drawn at several
    // offsets.
    EXPECT_EQ(p[0].x, 2);
    EXPECT_EQ(p[2].y, 6);
    EXPECT_EQ(d.At(2, 2), a.TextColor);
    EXPECT_EQ(d.At(1, 3), OffsetColor(a.EffectColor, 16));  // the (-1, +1) copy
    EXPECT_EQ(d.At(2, 7), OffsetColor(a.EffectColor, 24));  // the (0, +1) copy, drawn last
  }
  // Recessed: copies above; shadow: one copy at (+1, +1).
  a.Effect = uteRecessed;
  {
    Dib d(10, 8, bg);
    FillRectWithEffect(d.dc, RECT{3, 3, 6, 6}, a);
    // Here the copies are darker than EffectColor: 100 - 24 = 76 in the middle and 84 at the
    // sides.
    EXPECT_EQ(d.Row(2, OffsetColor(a.EffectColor, -24)), "...###....");
    EXPECT_EQ(d.At(2, 2), OffsetColor(a.EffectColor, -16));
    EXPECT_EQ(d.At(6, 2), OffsetColor(a.EffectColor, -16));
  }
  a.Effect = uteShadow;
  {
    Dib d(10, 8, bg);
    FillRectWithEffect(d.dc, RECT{3, 3, 6, 6}, a);
    // The copy covers x and y from 4 to 6. Row 6 lies below the face and shows all of it, while in
    // row 5 the face hides all but x = 6.
    EXPECT_EQ(d.Row(6, a.EffectColor), "....###...");
    EXPECT_EQ(d.Row(5, a.EffectColor), "......#...");
    EXPECT_EQ(d.Row(3, a.TextColor), "...###....");
  }
}

TEST(UiGfxEffectTest, MaskPaintsItsSetBits) {
  TUniTextAttributes a;
  a.TextColor = Rgb(255, 0, 0);
  a.Effect = uteShadow;
  a.EffectColor = Rgb(0, 0, 255);
  // A 4 x 3 mask, rows padded to 16 bits: the top row full, then the left pixel.
  const uint8_t bits[6] = {0xF0, 0, 0x80, 0, 0x80, 0};
  Dib d(8, 6, 0xFFFFFF);
  DrawMaskWithEffect(d.dc, 1, 1, 4, 3, bits, a);
  EXPECT_EQ(d.Row(1, a.TextColor), ".####...");
  EXPECT_EQ(d.Row(2, a.TextColor), ".#......");
  // This is the shadow of the full top row, moved to x = 2 to 5. The face has only x = 1 in this
  // row, so none of it is hidden.
  EXPECT_EQ(d.Row(2, a.EffectColor), "..####..");
  EXPECT_EQ(d.Row(4, a.EffectColor), "..#.....");
  EXPECT_EQ(d.Row(0, 0xFFFFFF), "########");
}

TEST(UiGfxEffectTest, TextWithEffects) {
  TUniTextAttributes a;
  a.TextColor = Rgb(255, 0, 0);
  a.EffectColor = Rgb(0, 0, 255);
  a.Effect = uteShadow;
  // Without antialiasing each text pixel is exactly one of the given colours. Blended edge pixels
  // would break both the counts and the pixel by pixel shadow check.
  HFONT font = CreateFontW(-16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, NONANTIALIASED_QUALITY, 0, u"DejaVu Sans");
  auto count = [](const Dib& d, COLORREF c) {
    int n = 0;
    for (int y = 0; y < d.h; ++y)
      for (int x = 0; x < d.w; ++x) n += d.At(x, y) == c;
    return n;
  };
  {
    // Measuring draws nothing and touches no colour or mode.
    Dib d(60, 24, 0xFFFFFF);
    SelectObject(d.dc, font);
    RECT r{0, 0, 0, 0};
    // DT_CALCRECT only measures: it returns the height and widens the empty `r` to fit the text.
    int h = DrawTextWithEffect(d.dc, u"Weld", 4, r, DT_CALCRECT | DT_SINGLELINE, a);
    EXPECT_GT(h, 0);
    EXPECT_GT(r.right, 10);
    EXPECT_EQ(count(d, 0xFFFFFF), 60 * 24);
    // The font is shared by the three blocks, so each takes it out of its own DC before that DC
    // goes.
    SelectObject(d.dc, GetStockObject(SYSTEM_FONT));
  }
  {
    // No effect: the text once in TextColor on a transparent background.
    a.Effect = uteNone;
    Dib d(60, 24, 0xFFFFFF);
    SelectObject(d.dc, font);
    // Green would fill the cells behind the letters if the text were drawn with an opaque
    // background.
    SetBkColor(d.dc, Rgb(0, 255, 0));
    RECT r{2, 2, 60, 24};
    EXPECT_GT(DrawTextWithEffect(d.dc, u"Weld", 4, r, DT_SINGLELINE, a), 0);
    EXPECT_GT(count(d, a.TextColor), 10);
    EXPECT_EQ(count(d, Rgb(0, 255, 0)), 0);
    EXPECT_EQ(count(d, a.EffectColor), 0);
    SelectObject(d.dc, GetStockObject(SYSTEM_FONT));
  }
  {
    // Shadow: the copy one pixel right and down shows beside the face.
    a.Effect = uteShadow;
    Dib d(60, 24, 0xFFFFFF);
    SelectObject(d.dc, font);
    RECT r{2, 2, 60, 24};
    DrawTextWithEffect(d.dc, u"Weld", 4, r, DT_SINGLELINE, a);
    EXPECT_GT(count(d, a.EffectColor), 5);
    // The shadow is drawn at an offset, but the caller's rectangle must not keep it.
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.top, 2);
    // Every shadow pixel has the face one pixel up and left of it or is covered where the face is.
    for (int y = 1; y < d.h; ++y)
      for (int x = 1; x < d.w; ++x)
        if (d.At(x, y) == a.EffectColor) {
          // A visible shadow pixel copies the face pixel up and to the left, and that one cannot
          // be hidden because the face is drawn last. The loops start at 1 so that x - 1 and y - 1
          // stay inside the bitmap.
          EXPECT_EQ(d.At(x - 1, y - 1), a.TextColor) << x << "," << y;
        }
    SelectObject(d.dc, GetStockObject(SYSTEM_FONT));
  }
  DeleteObject(font);
}

}  // namespace
}  // namespace uni
