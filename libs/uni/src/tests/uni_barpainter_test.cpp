/*
 * Checks the bar painter by numbers and by pixels: metrics, state indices, text and image
 * attributes, and what it draws. A test that looks at pixels draws a part into a memory DC over a
 * white pixel vector and reads single pixels back. Pixels hold red in the high byte while system
 * colours hold it in the low one, so colours are converted before the two are compared. The last
 * test changes the DPI of the headless platform, which outlives a test, and therefore puts it back
 * to 96.
 */
#include "libs/uni/src/uni_barpainter.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/win/win_headless.h"
#include "platform/win/win_user.h"

namespace uni {
namespace {

using namespace platform::win;

// A 32-bit memory DC with a font of the given cell height.
class TMemDC {
 public:
  // The bitmap starts opaque white, so a pixel nothing was drawn on reads back as 0xFFFFFF. The DC
  // is given the vector's own storage, so Pixels must not be resized while the DC lives.
  TMemDC(int w, int h, int fontHeight) {
    Pixels.assign(static_cast<size_t>(w * h), 0xFFFFFFFF);
    DC = CreateMemoryDC(Pixels.data(), w, h);
    Font = CreateFontW(fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0,
                       u"DejaVu Sans");
    Old = SelectObject(DC, Font);
    W = w;
  }
  ~TMemDC() {
    // The old font goes back in first: a font must not be deleted while it is selected into a DC.
    SelectObject(DC, Old);
    DeleteObject(Font);
    DeleteDC(DC);
  }
  // Rows lie one after the other from the top, so (30, 10) in a bitmap 60 wide is index 630. The
  // alpha byte is masked off. There is no range check.
  uint32_t Px(int x, int y) const { return Pixels[static_cast<size_t>(y * W + x)] & 0xFFFFFF; }
  std::vector<uint32_t> Pixels;
  HDC DC;
  HFONT Font;
  HGDIOBJ Old;
  int W;
};

// COLORREF is 0x00BBGGRR and a pixel 0xRRGGBB: RGB(1, 2, 3) is 0x030201 as a COLORREF and 0x010203
// here.
uint32_t Argb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

TEST(BarPainterTest, MetricsFollowTheFontHeight) {
  TMemDC m(10, 10, 16);
  TEXTMETRICW tm;
  GetTextMetricsW(m.DC, &tm);
  // The numbers below hold for a cell height of 16, so the test stops here if the font came out
  // differently.
  ASSERT_EQ(tm.tmHeight, 16);
  TBarPainter p;
  EXPECT_EQ(p.GetIntegerMetric(m.DC, imToolbarButtonArrowWidth), 14);
  EXPECT_EQ(p.GetIntegerMetric(m.DC, imPopupItemSubmenuArrowWidth), 26);
  EXPECT_EQ(p.GetIntegerMetric(m.DC, imMenuButtonMarginVert), 1);
  EXPECT_EQ(p.GetIntegerMetric(m.DC, imMenuButtonImageMarginHorz), 3);
  EXPECT_EQ(p.GetIntegerMetric(m.DC, imToolbarChevronHorzWidth), 20);
  EXPECT_EQ(p.GetIntegerMetric(m.DC, imPopupItemMarginVert), 0);
  EXPECT_EQ(p.GetIntegerMetric(m.DC, imPopupScrollArrowHeight), GetSystemMetrics(SM_CYVSCROLL));
  EXPECT_EQ(p.GetEnumMetric(m.DC, emUseGutterInPopups), 0);  // no menu theme
}

// The raw state is normalized for its part first, then turned into an index. The last two rows
// show why: pushed would give 5 on a plain button, but on the split button parts pushed and popped
// are dropped and just the hot index 1 is left.
TEST(BarPainterTest, StateIndices) {
  struct Case {
    TPaintPart Part;
    TPaintState State;
    int Index;
  } cases[] = {
      {ppToolbarButton, 0, 0},
      {ppToolbarButton, psSelected, 1},
      {ppToolbarButton, psDisabled, 2},
      {ppToolbarButton, psDisabled | psSelected, 3},
      {ppToolbarButton, psDisabled | psSelected | psSelectedViaMouse, 4},
      {ppToolbarButton, psPushed, 5},
      {ppToolbarButton, psChecked, 6},
      {ppToolbarButton, psChecked | psSelected, 7},  // hot checked
      {ppToolbarButton, psChecked | psSelected | psPushed, 8},
      {ppToolbarButton, psPopped, 9},
      {ppToolbarButton, psPopped | psSelected, 10},
      {ppToolbarSplitButtonDropDown, psPushed | psSelected, 1},  // the drop-down part is never pushed
      {ppToolbarSplitButton, psPopped | psPushed | psSelected, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TBarPainter::StateIndex(TBarPainter::NormalizeState(c.Part, c.State)), c.Index) << c.State;
}

TEST(BarPainterTest, TextAttributes) {
  TMemDC m(10, 10, 16);
  TBarPainter p;
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  TUniTextAttributes a;
  p.GetTextAttributes(m.DC, ppToolbarButton, psDisabled, face, a);
  EXPECT_EQ(COLORREF{a.TextColor}, BlendColors(0, face, 96));
  EXPECT_EQ(a.Effect, uteRecessed);
  EXPECT_EQ(COLORREF{a.EffectColor}, face);
  // The same painter and attribute record are used on, so the next call must overwrite the
  // uteRecessed left from above.
  p.FlatMenusEnabled = true;
  p.GetTextAttributes(m.DC, ppPopupItem, psDisabled, face, a);
  EXPECT_EQ(a.Effect, uteNone);  // flat menus: blended only
  p.FlatMenusEnabled = false;
  p.GetTextAttributes(m.DC, ppPopupItem, psDisabled, face, a);
  EXPECT_EQ(a.Effect, uteRecessed);
  p.GetTextAttributes(m.DC, ppMenuButton, psAppInactive, face, a);
  EXPECT_EQ(COLORREF{a.TextColor}, BlendColors(0, face, 192));
  EXPECT_EQ(p.GetTextOffset(m.DC, ppToolbarButton, psPushed).x, 1);
  EXPECT_EQ(p.GetTextOffset(m.DC, ppToolbarButton, psSelected).x, 0);
  TUniImageAttributes ia;
  p.GetImageAttributes(m.DC, ppPopupItem, 0, false, face, ia);
  EXPECT_EQ(uint32_t{ia.Param}, 48u);
  // The record still holds 48 from the popup item, so this also shows that the call writes a zero
  // and does not leave the field alone.
  p.GetImageAttributes(m.DC, ppToolbarButton, 0, false, face, ia);
  EXPECT_EQ(uint32_t{ia.Param}, 0u);
  p.GetImageAttributes(m.DC, ppToolbarButton, psDisabled, false, face, ia);
  EXPECT_EQ(ia.Effect, uieDisabled);
  // Image colours are ARGB with full alpha, not COLORREFs, hence the swap of red and blue and the
  // 0xFF000000.
  EXPECT_EQ(uint32_t{ia.Param}, 0xFF000000u | Argb(BlendColors(0, face, 96)));
  EXPECT_EQ(uint32_t{ia.ShadowARGB}, 0xFF000000u | Argb(GetSysColor(COLOR_BTNHIGHLIGHT)));
}

TEST(BarPainterTest, SelectedPopupItemIsHighlighted) {
  TMemDC m(60, 20, 16);
  TBarPainter p;
  RECT r{0, 0, 60, 20};
  // DrawPart returns the colour the part now has behind its text. It is handed on to
  // GetTextAttributes, so the text contrasts with the highlight and not with the menu colour
  // passed in.
  COLORREF bk = p.DrawPart(m.DC, ppPopupItem, psSelected, nullptr, r, GetSysColor(COLOR_MENU));
  EXPECT_EQ(bk, GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(m.Px(30, 10), Argb(GetSysColor(COLOR_HIGHLIGHT)));
  TUniTextAttributes a;
  p.GetTextAttributes(m.DC, ppPopupItem, psSelected, bk, a);
  EXPECT_EQ(COLORREF{a.TextColor}, ContrastingTextColor(GetSysColor(COLOR_HIGHLIGHT)));
  // An unselected item leaves the background as it is and returns the colour it was given.
  EXPECT_EQ(p.DrawPart(m.DC, ppPopupItem, 0, nullptr, r, 0x123456), 0x123456u);
}

TEST(BarPainterTest, SeparatorsAndBackgrounds) {
  TMemDC m(40, 20, 16);
  TBarPainter p;
  RECT r{0, 0, 40, 10};
  // The two lines meet in the middle of the 10 px high rectangle: shadow in row 4, highlight in
  // row 5.
  p.DrawPart(m.DC, ppToolbarSeparatorHorz, 0, nullptr, r, 0);
  EXPECT_EQ(m.Px(10, 4), Argb(GetSysColor(COLOR_BTNSHADOW)));
  EXPECT_EQ(m.Px(10, 5), Argb(GetSysColor(COLOR_BTNHIGHLIGHT)));
  EXPECT_EQ(m.Px(2, 4), 0xFFFFFFu);  // 3 px short of the ends
  p.HighContrast = true;
  // This rectangle takes rows 10 to 19 of the same bitmap, clear of the separator drawn above. Its
  // one line is in row 15.
  RECT r2{0, 10, 40, 20};
  p.DrawPart(m.DC, ppMenuSeparatorHorz, 0, nullptr, r2, 0);
  EXPECT_EQ(m.Px(10, 15), Argb(GetSysColor(COLOR_BTNSHADOW)));
  EXPECT_EQ(m.Px(10, 16), 0xFFFFFFu);  // a single line
  EXPECT_EQ(m.Px(10, 14), 0xFFFFFFu);
  // A toolbar separator in high contrast: one line, where it stands otherwise.
  TMemDC hc(40, 10, 16);
  p.DrawPart(hc.DC, ppToolbarSeparatorHorz, 0, nullptr, r, 0);
  EXPECT_EQ(hc.Px(10, 4), Argb(GetSysColor(COLOR_BTNSHADOW)));
  EXPECT_EQ(hc.Px(10, 5), 0xFFFFFFu);
  // The horizontal line drawn before is in row 4, so row 5 shows the vertical separator alone: x
  // 24 is drawn and x 25 is still white.
  p.DrawPart(hc.DC, ppToolbarSeparatorVert, 0, nullptr, RECT{20, 0, 30, 10}, 0);
  EXPECT_EQ(hc.Px(24, 5), Argb(GetSysColor(COLOR_BTNSHADOW)));
  EXPECT_EQ(hc.Px(25, 5), 0xFFFFFFu);

  TMemDC bar(30, 24, 16);
  // A new painter, because HighContrast is still set on p.
  TBarPainter q;
  TBarBackgroundColors colors;
  colors.Background = RGB(100, 150, 200);
  colors.Edge = RGB(1, 2, 3);
  // The bar's colours come from the record and not from the last argument: Background is returned,
  // the bottom row 23 has Edge, and the top row has a shade of Background.
  COLORREF b = q.DrawPart(bar.DC, ppToolbarHorz, 0, &colors, RECT{0, 0, 30, 24}, 0);
  EXPECT_EQ(b, RGB(100, 150, 200));
  EXPECT_EQ(bar.Px(5, 23), Argb(RGB(1, 2, 3)));
  EXPECT_EQ(bar.Px(5, 0), Argb(ShadeColor(RGB(100, 150, 200), 24)));
}

// The submenu arrow and the check mark beside text of the same size at twice
// the density are twice as wide and high as at 96 DPI.
TEST(BarPainterTest, GlyphsGrowWithTheDensity) {
  // Draws one glyph on white and returns the width and height of the box around the changed
  // pixels. The DPI is set before the DC and painter are made and put back before returning.
  auto inkBox = [](int dpi, int fontHeight, TPaintPart part, TPaintState state) {
    Headless()->SetDpi(dpi);
    TMemDC m(80, 80, fontHeight);
    TBarPainter p;
    RECT r{0, 0, 80, 80};
    if (part == ppPopupItemArrow) r.left -= 6;  // the arrow sits 6 pixels in
    p.DrawPart(m.DC, part, state, nullptr, r, 0xFFFFFF);
    // The box starts inside out. If nothing is drawn the width is -1 - 80 + 1 = -80, which fails
    // the check that it is above 2.
    int l = 80, t = 80, rr = -1, b = -1;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 80; ++x)
        if (m.Px(x, y) != 0xFFFFFF) l = std::min(l, x), t = std::min(t, y), rr = std::max(rr, x), b = std::max(b, y);
    Headless()->SetDpi(96);
    return std::pair{rr - l + 1, b - t + 1};
  };
  for (auto [part, state] : {std::pair{ppPopupItemArrow, TPaintState(0)}, std::pair{ppPopupCheckMark, psChecked}}) {
    SCOPED_TRACE(part);
    auto [w1, h1] = inkBox(96, 14, part, state);
    auto [w2, h2] = inkBox(192, 28, part, state);
    EXPECT_GT(w1, 2);
    EXPECT_EQ(w2, 2 * w1);
    EXPECT_EQ(h2, 2 * h1);
  }
}

}  // namespace
}  // namespace uni
