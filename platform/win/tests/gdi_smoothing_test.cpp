// Text smoothing: a font's quality against the desktop's setting decides
// bi-level, grayscale or subpixel glyphs; smoothed glyphs blend into the
// pixels below, and what is measured stays what is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/win/tests/gdi_test_util.h"
#include "platform/win/win_headless.h"

using namespace gditest;

namespace {

class GdiSmoothing : public ::testing::Test {
 protected:
  void SetUp() override { Headless(); }
  void TearDown() override { Headless()->SetFontSmoothing(TFontSmoothing::None); }
};

HFONT QualityFont(int height, BYTE quality) {
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, quality, 0, u"DejaVu Sans");
}

struct Drawn {
  int partial = 0;   // pixels neither background nor text colour
  int colored = 0;   // pixels whose channels differ (subpixel fringes)
  RECT ink{0, 0, 0, 0};
  SIZE extent{0, 0};
};

// Draws white text on black at (x, y) and reads back what changed.
Drawn DrawWhiteOnBlack(BYTE quality, const std::u16string& text, int height = -16) {
  Dib d(260, 60);
  HFONT font = QualityFont(height, quality);
  HGDIOBJ old = SelectObject(d.dc, font);
  SetTextColor(d.dc, RGB(255, 255, 255));
  SetBkMode(d.dc, TRANSPARENT);
  Drawn r;
  GetTextExtentPoint32W(d.dc, text.data(), static_cast<int>(text.size()), &r.extent);
  TextOutW(d.dc, 20, 10, text.data(), static_cast<int>(text.size()));
  r.ink = {d.w, d.h, -1, -1};
  for (int y = 0; y < d.h; ++y)
    for (int x = 0; x < d.w; ++x) {
      uint32_t p = d.Rgb(x, y);
      if (!p) continue;
      r.ink = {std::min<LONG>(r.ink.left, x), std::min<LONG>(r.ink.top, y), std::max<LONG>(r.ink.right, x + 1),
               std::max<LONG>(r.ink.bottom, y + 1)};
      if (p != 0xFFFFFF) ++r.partial;
      uint32_t red = p >> 16, green = (p >> 8) & 0xFF, blue = p & 0xFF;
      if (red != green || green != blue) ++r.colored;
    }
  SelectObject(d.dc, old);
  DeleteObject(font);
  return r;
}

TEST_F(GdiSmoothing, QualityAndDesktopChooseTheGlyphs) {
  enum Kind { BiLevel, Gray, Subpixel };
  struct Case {
    BYTE quality;
    TFontSmoothing desktop;
    Kind kind;
  } cases[] = {
      {NONANTIALIASED_QUALITY, TFontSmoothing::Grayscale, BiLevel},
      {NONANTIALIASED_QUALITY, TFontSmoothing::Subpixel, BiLevel},
      {DEFAULT_QUALITY, TFontSmoothing::None, BiLevel},
      {DEFAULT_QUALITY, TFontSmoothing::Grayscale, Gray},
      {ANTIALIASED_QUALITY, TFontSmoothing::None, Gray},
      {ANTIALIASED_QUALITY, TFontSmoothing::Subpixel, Gray},
      {CLEARTYPE_QUALITY, TFontSmoothing::Grayscale, Gray},
      // Whether subpixel glyphs come out coloured depends on the fontconfig
      // setup of the machine; smoothed they are in any case.
      {CLEARTYPE_QUALITY, TFontSmoothing::Subpixel, Subpixel},
      {DEFAULT_QUALITY, TFontSmoothing::Subpixel, Subpixel},
  };
  const std::u16string text = u"Weld seam 0.25 mm (Ag)";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "quality " << int(c.quality) << " desktop " << int(c.desktop));
    Headless()->SetFontSmoothing(c.desktop);
    Drawn r = DrawWhiteOnBlack(c.quality, text);
    if (c.kind == BiLevel) {
      EXPECT_EQ(r.partial, 0);
    } else {
      EXPECT_GT(r.partial, 20);
    }
    if (c.kind != Subpixel) {
      EXPECT_EQ(r.colored, 0);
    }
    // Metrics agree with the pixels: the ink starts near the pen and ends
    // near the advance, inside the cell.
    EXPECT_GE(r.ink.left, 20);
    EXPECT_LE(r.ink.left, 22);
    EXPECT_LE(r.ink.right, 20 + r.extent.cx + 1);
    EXPECT_GE(r.ink.right, 20 + r.extent.cx - 3);
    EXPECT_GE(r.ink.top, 10);
    EXPECT_LE(r.ink.bottom, 10 + r.extent.cy);
  }
}

TEST_F(GdiSmoothing, DefaultsStayBiLevelWithTheSameMetrics) {
  // The headless desktop smooths nothing until a test asks: the default
  // quality draws exactly what the bi-level quality draws.
  Dib a(200, 40), b(200, 40);
  HFONT fa = QualityFont(-13, DEFAULT_QUALITY), fb = QualityFont(-13, NONANTIALIASED_QUALITY);
  HGDIOBJ oa = SelectObject(a.dc, fa), ob = SelectObject(b.dc, fb);
  for (HDC dc : {a.dc, b.dc}) {
    SetTextColor(dc, RGB(10, 20, 30));
    TextOutW(dc, 3, 4, u"Bond 42 &Mode", 13);
  }
  EXPECT_TRUE(std::equal(a.px, a.px + a.w * a.h, b.px));
  BOOL on = TRUE;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETFONTSMOOTHING, 0, &on, 0));
  EXPECT_FALSE(on);
  SelectObject(a.dc, oa);
  SelectObject(b.dc, ob);
  DeleteObject(fa);
  DeleteObject(fb);
}

TEST_F(GdiSmoothing, SmoothedGlyphsBlendIntoTheBackground) {
  // Dark text on a coloured ground: edge pixels lie between the two colours
  // channel by channel, and DrawText's opaque background shows under them.
  Headless()->SetFontSmoothing(TFontSmoothing::Grayscale);
  Dib d(200, 40, 0x00C08040);
  HFONT font = QualityFont(-15, DEFAULT_QUALITY);
  HGDIOBJ old = SelectObject(d.dc, font);
  SetTextColor(d.dc, RGB(0, 0, 0));
  SetBkMode(d.dc, TRANSPARENT);
  RECT rc{0, 0, 200, 40};
  DrawTextW(d.dc, u"Inspection run", -1, &rc, DT_SINGLELINE | DT_VCENTER);
  int between = 0;
  for (int i = 0; i < d.w * d.h; ++i) {
    uint32_t p = d.px[i] & 0xFFFFFF;
    uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
    EXPECT_LE(r, 0xC0u);
    EXPECT_LE(g, 0x80u);
    EXPECT_LE(b, 0x40u);
    // The channels keep the ground's proportions as they fade to black.
    if (p != 0 && p != 0xC08040) {
      ++between;
      EXPECT_NEAR(static_cast<double>(r) / 0xC0, static_cast<double>(b) / 0x40, 0.05);
    }
  }
  EXPECT_GT(between, 20);
  UINT type = 0;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETFONTSMOOTHINGTYPE, 0, &type, 0));
  EXPECT_EQ(type, FE_FONTSMOOTHINGSTANDARD);
  SelectObject(d.dc, old);
  DeleteObject(font);
}

TEST_F(GdiSmoothing, MonochromeBitmapsGetWholePixels) {
  Headless()->SetFontSmoothing(TFontSmoothing::Grayscale);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP mono = CreateBitmap(120, 30, 1, 1, nullptr);
  HGDIOBJ oldBmp = SelectObject(dc, mono);
  RECT all{0, 0, 120, 30};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HFONT font = QualityFont(-14, ANTIALIASED_QUALITY);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  TextOutW(dc, 2, 2, u"Gauge", 5);
  int black = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 120; ++x) {
      COLORREF c = GetPixel(dc, x, y);
      EXPECT_TRUE(c == RGB(0, 0, 0) || c == RGB(255, 255, 255)) << x << "," << y;
      black += c == RGB(0, 0, 0);
    }
  EXPECT_GT(black, 30);
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBmp);
  DeleteObject(font);
  DeleteObject(mono);
  DeleteDC(dc);
}

}  // namespace
