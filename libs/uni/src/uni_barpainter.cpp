/*
 * Turns a part and its state flags into pixels, colours and sizes. The drawing, text, offset and
 * image methods first pass the flags through NormalizeState and StateIndex, and the resulting
 * index picks the frame, the text effect and the one-pixel shift. DrawPart returns the colour left
 * behind the part, which is meant to be handed on to GetTextAttributes and GetImageAttributes as
 * BkColor. Arrows, check marks and bullets are computed as 1-bit masks and painted with the part's
 * text attributes. The constructor reads the system settings once, so a painter does not notice
 * later changes to them.
 */
#include "libs/uni/src/uni_barpainter.h"

#include <algorithm>
#include <vector>

#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;

namespace {

// The values are the first index into the sizes table in MakeGlyph, so the order here and the rows
// there must change together.
enum TGlyph { glSubmenuArrow, glDropDownArrow, glCheck, glBullet, glChevronHorz, glChevronVert };

// A 1-bit pattern, rows padded to 16 bits, leftmost pixel in the top bit.
struct TGlyphBits {
  // Set trusts these sizes for its bounds test, so Bits must already be allocated for them when it
  // is called.
  int Width = 0, Height = 0;
  std::vector<uint8_t> Bits;
  void Set(int x, int y) {
    if (x < 0 || y < 0 || x >= Width || y >= Height) return;
    // For an 11-pixel-wide glyph the stride is 2 bytes, so pixel (9, 2) lands in byte 2 * 2 + 1 =
    // 5 under the mask 0x80 >> 1 = 0x40.
    int stride = ((Width + 15) / 16) * 2;
    Bits[static_cast<size_t>(y * stride + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
};

TGlyphBits MakeGlyph(int Glyph, int SizeClass) {
  // Rows follow TGlyph, columns the size class 0 to 2, and each pair is width then height. The
  // loops below depend on these proportions: a submenu arrow of height 7 needs width 4, since its
  // middle row is min(4, 4) pixels long.
  static const int sizes[6][3][2] = {{{4, 7}, {5, 9}, {6, 11}},  {{5, 3}, {7, 4}, {9, 5}},
                                     {{7, 7}, {9, 8}, {11, 10}}, {{6, 6}, {8, 8}, {10, 10}},
                                     {{8, 5}, {10, 7}, {13, 9}}, {{5, 8}, {7, 10}, {9, 13}}};
  TGlyphBits g;
  g.Width = sizes[Glyph][SizeClass][0];
  g.Height = sizes[Glyph][SizeClass][1];
  g.Bits.assign(static_cast<size_t>(((g.Width + 15) / 16) * 2 * g.Height), 0);
  const int W = g.Width, H = g.Height;
  switch (Glyph) {
    case glSubmenuArrow:
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < std::min(y + 1, H - y); ++x) g.Set(x, y);
      break;
    case glDropDownArrow:
      // Each row loses a pixel at both ends, so the 5 by 3 arrow has rows of 5, 3 and 1 pixels.
      for (int y = 0; y < H; ++y)
        for (int x = y; x < W - y; ++x) g.Set(x, y);
      break;
    case glCheck: {
      // A three-pixel-high stroke down to the bottom, then up to the top right.
      int k = (W - 1) / 3;
      for (int x = 0; x < W; ++x) {
        // y0 is the top of the stroke in column x, and the lowest it gets is H - 3, so three
        // pixels still fit. For 7 by 7, k is 2: columns 0 to 2 start at rows 2, 3 and 4, then
        // columns 3 to 6 climb through 3, 2 and 1 to 0. The max guards the division for a very
        // narrow glyph.
        int y0 = x <= k ? (H - 3) - (k - x) : (H - 3) - (x - k) * (H - 3) / std::max(1, W - 1 - k);
        for (int y = y0; y < y0 + 3; ++y) g.Set(x, y);
      }
      break;
    }
    case glBullet: {
      // The centre falls between pixels for an even size. At 6 by 6, c is 2.5 and r2 is 8.5: a
      // corner is at 12.5 and drops out, its neighbour at exactly 8.5 stays, so just the four
      // corners are cut.
      double c = (W - 1) / 2.0, r2 = (W / 2.0) * (W / 2.0) - 0.5;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          if ((x - c) * (x - c) + (y - c) * (y - c) <= r2) g.Set(x, y);
      break;
    }
    case glChevronHorz:
    case glChevronVert: {
      bool horz = Glyph == glChevronHorz;
      // Both chevrons share one calculation: "across" runs over the lines of the shape and "along"
      // is the direction in which it points. The axes are swapped back when the pixel is set.
      int across = horz ? H : W, along = horz ? W : H;
      int mid = (across - 1) / 2;
      // One chevron takes mid + 2 pixels along, and the second is pushed to the far end. For 8 by
      // 5, mid is 2 and gap is 4, so row 0 sets pixels 0, 1, 4, 5 and row 2 sets 2, 3, 6, 7. If
      // two would not fit side by side the gap is 0 and they coincide.
      int gap = along - (mid + 2) * 2 >= 0 ? (along - (mid + 2)) : 0;
      for (int a = 0; a < across; ++a) {
        int d = a <= mid ? a : across - 1 - a;
        for (int part = 0; part < 2; ++part)
          for (int t = 0; t < 2; ++t) {
            int p = d + t + part * gap;
            if (horz)
              g.Set(p, a);
            else
              g.Set(a, p);
          }
      }
      break;
    }
  }
  return g;
}

// The glyph with each pixel grown to a K by K square.
TGlyphBits ScaledGlyph(const TGlyphBits& G, int K) {
  if (K <= 1) return G;
  TGlyphBits s;
  s.Width = G.Width * K;
  s.Height = G.Height * K;
  s.Bits.assign(static_cast<size_t>(((s.Width + 15) / 16) * 2 * s.Height), 0);
  // This is the stride of the source; Set works out that of the result. They can differ: a 9-pixel
  // row takes 2 bytes, but doubled to 18 pixels it takes 4.
  const int stride = ((G.Width + 15) / 16) * 2;
  for (int y = 0; y < G.Height; ++y)
    for (int x = 0; x < G.Width; ++x)
      if (G.Bits[static_cast<size_t>(y * stride + x / 8)] & (0x80 >> (x % 8)))
        for (int dy = 0; dy < K; ++dy)
          for (int dx = 0; dx < K; ++dx) s.Set(x * K + dx, y * K + dy);
  return s;
}

// Heights up to 16 give class 0, 17 to 22 class 1, and anything larger class 2.
int SizeClassOf(int h) { return h < 17 ? 0 : h <= 22 ? 1 : 2; }

// These range tests rely on the declaration order of TPaintPart, so a new part must be inserted
// inside the group it belongs to.
bool IsToolbarPart(TPaintPart p) { return p >= ppToolbarHorz && p <= ppToolbarSeparatorVert; }
bool IsMenuBarPart(TPaintPart p) { return p >= ppMenuBar && p <= ppMenuSeparatorVert; }

COLORREF Sys(int index) { return GetSysColor(index); }

}  // namespace

TBarPainter::TBarPainter() {
  BOOL flat = FALSE;
  // If the query fails, FlatMenusEnabled keeps its default of false and the raised menu look is
  // used.
  if (SystemParametersInfoW(SPI_GETFLATMENU, 0, &flat, 0)) FlatMenusEnabled = flat != 0;
  COLORREF face = Sys(COLOR_BTNFACE) & 0xFFFFFF;
  // High contrast is inferred from a button face that is pure white or pure black.
  HighContrast = face == 0xFFFFFF || face == 0;
  HDC screen = GetDC(nullptr);
  if (screen) {
    // Colour depth is bits per pixel times planes: an 8-bit screen counts as low colour, a 16-bit
    // one does not. Without a screen DC the flag stays false.
    LowColor = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES) < 12;
    ReleaseDC(nullptr, screen);
  }
  PopupWellsVisible = MenuTheme();
}

TBarPainter::~TBarPainter() {
  // Theme handles are never opened on this platform (the attempts fail), so
  // there is nothing to close.
}

bool TBarPainter::MenuTheme() {
  // The attempt is made once per painter; the -1 stored below keeps later calls away from the
  // theme functions. The answer is false either way, so the gutter metrics come out as 0.
  if (FMenuTheme == 0) {
    HTHEME t = IsThemeActive() ? OpenThemeData(nullptr, u"menu") : nullptr;
    if (t) CloseThemeData(t);  // the themed rows are not drawn here
    FMenuTheme = -1;
  }
  return false;
}

TPaintState TBarPainter::NormalizeState(TPaintPart Part, TPaintState State) {
  // The two halves of a split button divide the state between them. With selected, pushed and
  // popped all set (19), the drop-down half keeps 17, which is index 10 and looks sunken, while
  // the main half keeps 1 and merely looks hot.
  if (Part == ppToolbarSplitButtonDropDown || Part == ppMenuSplitButtonDropDown) State &= ~psPushed;
  if ((Part == ppToolbarSplitButton || Part == ppMenuSplitButton) && (State & psPopped))
    State &= ~(psPopped | psPushed);
  return State;
}

int TBarPainter::StateIndex(TPaintState s) {
  // The order of the tests is the priority: disabled beats popped, popped beats pushed, pushed
  // beats checked, and selection comes last. Disabled and pushed together therefore give 2, not 5.
  // The drawing code compares these numbers directly, so they cannot be renumbered here alone.
  // psAppInactive has no influence on the index.
  if ((s & psDisabled) && !(s & psSelected)) return 2;
  if ((s & psDisabled) && (s & psSelected) && (s & psSelectedViaMouse)) return 4;
  if ((s & psDisabled) && (s & psSelected)) return 3;
  if ((s & psPopped) && (s & psSelected)) return 10;
  if (s & psPopped) return 9;
  if ((s & psPushed) && (s & psChecked)) return 8;
  if (s & psPushed) return 5;
  if ((s & psChecked) && (s & psSelected)) return 7;
  if (s & psChecked) return 6;
  if (s & psSelected) return 1;
  return 0;
}

int TBarPainter::FontHeight(HDC DC) {
  HGDIOBJ font = GetCurrentObject(DC, OBJ_FONT);
  // A null font never matches, so it is measured each time, as is a font different from the last
  // one.
  if (font && font == FHeightFont) return FHeight;
  TEXTMETRICW tm;
  // On failure the height is 0, and the metrics derived from the font shrink to 0 with it.
  FHeight = GetTextMetricsW(DC, &tm) ? tm.tmHeight : 0;
  FHeightFont = font;
  return FHeight;
}

int TBarPainter::GetIntegerMetric(HDC DC, TIntegerMetric Metric) {
  // Most metrics are twelfths of the font height, cut down to whole pixels. With a height of 13 a
  // toolbar arrow is 143 / 12 = 11 wide, a text margin 52 / 12 = 4 and a chevron 195 / 12 = 16.
  int h = FontHeight(DC);
  switch (Metric) {
    case imToolbarButtonArrowWidth:
    case imMenuButtonArrowWidth: return h * 11 / 12;
    case imToolbarSplitButtonDropDownWidth:
    case imMenuSplitButtonDropDownWidth: return h * 12 / 12;
    case imToolbarButtonImageMarginHorz:
    case imToolbarButtonImageMarginVert:
    case imToolbarButtonTextMarginVert:
    case imToolbarButtonMarginHorz:
    case imPopupItemImageMarginHorz:
    case imPopupItemImageMarginVert:
    case imPopupItemTextMarginVert: return h * 2 / 12;
    case imToolbarButtonTextMarginHorz:
    case imMenuButtonTextMarginHorz:
    case imMenuButtonMarginHorz:
    case imPopupItemTextIndent: return h * 4 / 12;
    case imToolbarButtonMarginVert: return h * 3 / 12;
    case imToolbarSeparatorWidth:
    case imToolbarSeparatorHeight:
    case imMenuSeparatorWidth:
    case imMenuSeparatorHeight: return h * 6 / 12;
    case imToolbarChevronHorzWidth:
    case imToolbarChevronVertHeight:
    case imMenuChevronWidth: return h * 15 / 12;
    case imMenuButtonImageMarginHorz:
    // Adding 6 before the division rounds to the nearest pixel instead of down: a height of 16
    // gives 38 / 12 = 3, where the plain h * 2 / 12 above gives 2.
    case imMenuButtonTextMarginVert: return (2 * h + 6) / 12;
    case imMenuButtonMarginVert: return (h + 6) / 12;
    case imPopupSeparatorHeight: return h * 10 / 12;
    case imPopupBlankSeparatorHeight: return h * 5 / 12;
    case imPopupGutterIndent: return MenuTheme() ? 4 : 0;
    case imPopupItemSubmenuArrowWidth: return h * 20 / 12;
    case imPopupNCSizeX:
    case imPopupNCSizeY: return FlatMenusEnabled ? 2 : 3;
    case imPopupScrollArrowHeight: return GetSystemMetrics(SM_CYVSCROLL);
    case imMenuButtonImageMarginVert:
    case imPopupItemMarginVert: return 0;
  }
  return 0;
}

int TBarPainter::GetEnumMetric(HDC, TEnumMetric Metric) {
  return Metric == emUseGutterInPopups && MenuTheme() ? 1 : 0;
}

bool TBarPainter::RecessedLook(TPaintPart Part, int Index) const {
  // The callers ask this for disabled states, so the toolbar and chevron parts need no look at the
  // index.
  if (IsToolbarPart(Part) || Part == ppMenuChevronHorz || Part == ppMenuChevronVert) return true;
  // Index 3, disabled but selected by keyboard, is left out: with flat menus such a button is
  // filled with the highlight colour, while 2 and 4 leave the bar showing.
  if (IsMenuBarPart(Part)) return Index == 2 || Index == 4;
  if (Part >= ppPopupItem && Part <= ppPopupSeparator) return Index == 2 && !FlatMenusEnabled;
  return false;
}

void TBarPainter::GetTextAttributes(HDC, TPaintPart Part, TPaintState State, COLORREF BkColor,
                                    TUniTextAttributes& A) {
  State = NormalizeState(Part, State);
  int index = StateIndex(State);
  A = TUniTextAttributes{};
  // The colour is chosen to contrast with BkColor, so the caller must pass the colour the part
  // really left behind, as returned by DrawPart.
  A.TextColor = ContrastingTextColor(BkColor);
  A.Effect = uteNone;
  if (State & psDisabled) {
    A.TextColor = BlendColors(A.TextColor, BkColor, 96);
    if (RecessedLook(Part, index)) {
      A.Effect = uteRecessed;
      A.EffectColor = BkColor;
    }
  } else if (IsMenuBarPart(Part) && Part != ppMenuChevronHorz && Part != ppMenuChevronVert && index == 0 &&
             (State & psAppInactive)) {
    // Idle items of the menu bar are dimmed while the application is inactive; a hot, pushed or
    // open one keeps its full text colour.
    A.TextColor = BlendColors(A.TextColor, BkColor, 192);
  }
}

POINT TBarPainter::GetTextOffset(HDC, TPaintPart Part, TPaintState State) {
  int index = StateIndex(NormalizeState(Part, State));
  // Parts drawn sunken move their content one pixel right and down for the indexes 5 to 10. Flat
  // menu buttons are filled with a highlight instead of sinking, so their text stays put. Images
  // use the same offset through GetImageOffset and move together with the text.
  bool moves = (Part >= ppToolbarChevronHorz && Part <= ppToolbarButtonDropDownArrow) || Part == ppMenuChevronHorz ||
               Part == ppMenuChevronVert ||
               (!FlatMenusEnabled && Part >= ppMenuButton && Part <= ppMenuSplitButtonDropDown);
  if (moves && index >= 5 && index <= 10) return POINT{1, 1};
  return POINT{0, 0};
}

void TBarPainter::GetImageAttributes(HDC, TPaintPart Part, TPaintState State, bool FlatShadows, COLORREF BkColor,
                                     TUniImageAttributes& A) {
  State = NormalizeState(Part, State);
  int index = StateIndex(State);
  A = TUniImageAttributes{};
  if (State & psDisabled) {
    A.Effect = FlatShadows ? uieFlatDisabled : uieDisabled;
    COLORREF c = BlendColors(ContrastingTextColor(BkColor), BkColor, 96);
    // A COLORREF keeps red in the low byte while ARGB has blue there, so the channels are swapped
    // and made opaque: 0x00112233 becomes 0xFF332211.
    A.Param = 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    if (!FlatShadows && RecessedLook(Part, index)) {
      COLORREF h = Sys(COLOR_BTNHIGHLIGHT);
      A.ShadowARGB = 0xFF000000u | (GetRValue(h) << 16) | (GetGValue(h) << 8) | GetBValue(h);
    }
  } else if (index == 0 && Part >= ppMenuBar && Part <= ppPopupNCFrame && !LowColor) {
    A.Param = 48;
  }
}

void TBarPainter::DrawButtonClassic(HDC DC, int Index, const RECT& R) {
  // DrawEdge with BF_ADJUST shrinks the rectangle it is given, hence the copy. The indexes 0, 2
  // and 4 draw nothing, which leaves the bar visible.
  RECT r = R;
  switch (Index) {
    case 1:
    case 3: DrawEdge(DC, &r, BDR_RAISEDINNER, BF_RECT); break;
    case 5:
    case 7:
    case 8:
    case 9:
    case 10: DrawEdge(DC, &r, BDR_SUNKENOUTER, BF_RECT | BF_MIDDLE); break;
    case 6: {
      // Each step works inside the previous one. For a 20 by 20 button the edge takes the outer
      // pixel, a ring of face colour the next, and the dither fills 2 to 18 in both directions.
      DrawEdge(DC, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
      FrameRectColor(DC, r, Sys(COLOR_BTNFACE));
      InflateRect(&r, -1, -1);
      DitherFillRect(DC, r, Sys(COLOR_BTNFACE), Sys(COLOR_BTNHIGHLIGHT));
      break;
    }
  }
}

void TBarPainter::DrawSeparator(HDC DC, const RECT& R, bool Horizontal, bool AtCentre, bool Highlight) {
  if (Horizontal) {
    // A single line sits on the centre; a shadow and highlight pair starts half a pixel earlier so
    // that the pair is centred. Between 0 and 6 the single line is row 3 and the pair is rows 2
    // and 3.
    int y = AtCentre ? (R.top + R.bottom) / 2 : (R.top + R.bottom - 1) / 2;
    FillRectCoords(DC, R.left + 3, y, R.right - 3, y + 1, Sys(COLOR_BTNSHADOW));
    if (Highlight) FillRectCoords(DC, R.left + 3, y + 1, R.right - 3, y + 2, Sys(COLOR_BTNHIGHLIGHT));
  } else {
    int x = AtCentre ? (R.left + R.right) / 2 : (R.left + R.right - 1) / 2;
    FillRectCoords(DC, x, R.top + 3, x + 1, R.bottom - 3, Sys(COLOR_BTNSHADOW));
    if (Highlight) FillRectCoords(DC, x + 1, R.top + 3, x + 2, R.bottom - 3, Sys(COLOR_BTNHIGHLIGHT));
  }
}

void TBarPainter::DrawGlyph(HDC DC, int Glyph, const RECT& R, TPaintPart Part, TPaintState State, COLORREF BkColor,
                            int TopOffset) {
  // The glyphs are drawn for text at 96 DPI: on a denser screen the size
  // class is that of the text's height at 96 DPI and each glyph pixel grows
  // to a square of the density's factor, so that the glyph keeps its place
  // beside the text (its size class taken from the scaled text would leave
  // it at the largest 96-DPI size).
  const int dpi = GetDeviceCaps(DC, LOGPIXELSY);
  // 96 and 120 DPI give 1, 144 and 192 give 2, 240 gives 3. At 192 DPI a font height of 26 counts
  // as 13, so the 5 by 3 arrow is chosen and drawn as 10 by 6.
  const int k = dpi >= 144 ? (dpi + 48) / 96 : 1;
  TGlyphBits g = ScaledGlyph(MakeGlyph(Glyph, SizeClassOf(FontHeight(DC) / k)), k);
  TUniTextAttributes a;
  GetTextAttributes(DC, Part, State, BkColor, a);
  POINT off = GetTextOffset(DC, Part, State);
  int x = R.left + (R.right - R.left - g.Width) / 2 + off.x;
  // A negative TopOffset centres the glyph vertically; zero or more fixes its distance from the
  // top.
  int y = TopOffset >= 0 ? R.top + TopOffset : R.top + (R.bottom - R.top - g.Height) / 2;
  y += off.y;
  DrawMaskWithEffect(DC, x, y, g.Width, g.Height, g.Bits.data(), a);
}

COLORREF TBarPainter::DrawPart(HDC DC, TPaintPart Part, TPaintState State, const void* AppData, const RECT& R,
                               COLORREF BkColor) {
  // The helpers called below normalize the state again, which is harmless because a second pass
  // changes nothing.
  State = NormalizeState(Part, State);
  int index = StateIndex(State);
  // The cast is made for any part, but the pointer is read only for the two toolbar backgrounds
  // and the menu bar. It may be null there, which selects the default colours.
  const TBarBackgroundColors* colors = static_cast<const TBarBackgroundColors*>(AppData);
  switch (Part) {
    case ppToolbarHorz:
    case ppToolbarVert: {
      COLORREF b = colors && colors->Background != 0xFF000000u ? colors->Background : Sys(COLOR_BTNFACE);
      bool horz = Part == ppToolbarHorz;
      if (LowColor || HighContrast) {
        FillRectColor(DC, R, Sys(COLOR_BTNFACE));
        if (horz) {
          FillRectCoords(DC, R.left, R.top, R.right, R.top + 1, Sys(COLOR_BTNHIGHLIGHT));
          FillRectCoords(DC, R.left, R.bottom - 1, R.right, R.bottom, Sys(COLOR_BTNSHADOW));
        } else {
          FillRectCoords(DC, R.left, R.top, R.left + 1, R.bottom, Sys(COLOR_BTNHIGHLIGHT));
          FillRectCoords(DC, R.right - 1, R.top, R.right, R.bottom, Sys(COLOR_BTNSHADOW));
        }
        return b;
      }
      COLORREF edge = colors && colors->Edge != 0xFF000000u ? colors->Edge : ShadeColor(b, -32);
      if (horz) {
        FillRectCoords(DC, R.left, R.top, R.right, R.top + 1, ShadeColor(b, 24));
        // The gradient runs evenly to both sides of b, so returning b makes the text contrast with
        // its middle tone.
        GradientFillVert(DC, R.left, R.top + 1, R.right, R.bottom - 1, OffsetColor(b, 8), OffsetColor(b, -8));
        FillRectCoords(DC, R.left, R.bottom - 1, R.right, R.bottom, edge);
      } else {
        FillRectCoords(DC, R.left, R.top, R.left + 1, R.bottom, ShadeColor(b, 24));
        GradientFillHorz(DC, R.left + 1, R.top, R.right - 1, R.bottom, OffsetColor(b, 8), OffsetColor(b, -8));
        FillRectCoords(DC, R.right - 1, R.top, R.right, R.bottom, edge);
      }
      return b;
    }
    case ppMenuBar: {
      COLORREF fill = Sys(FlatMenusEnabled ? COLOR_MENUBAR : COLOR_MENU);
      FillRectCoords(DC, R.left, R.top, R.right, R.bottom - 1, fill);
      COLORREF edge = colors && colors->Edge != 0xFF000000u ? colors->Edge : Sys(COLOR_BTNSHADOW);
      FillRectCoords(DC, R.left, R.bottom - 1, R.right, R.bottom, edge);
      return fill;
    }
    case ppMenuButton:
    case ppMenuSplitButton:
    case ppMenuSplitButtonDropDown:
      if (FlatMenusEnabled) {
        // Indexes 0, 2, 4 and 6 leave the bar as it is, so a button that is merely checked shows
        // no fill in flat mode.
        if (index == 1 || index == 3 || index == 5 || (index >= 7 && index <= 10)) {
          FillRectColor(DC, R, Sys(COLOR_HIGHLIGHT));
          return Sys(COLOR_HIGHLIGHT);
        }
        return BkColor;
      }
      [[fallthrough]];
    case ppToolbarButton:
    case ppToolbarSplitButton:
    case ppToolbarSplitButtonDropDown: {
      DrawButtonClassic(DC, index, R);
      // From index 5 on the button paints its own interior, so text and arrow must contrast with
      // the face colour instead of the bar.
      COLORREF result = (index >= 5 && index <= 10) ? Sys(COLOR_BTNFACE) : BkColor;
      if (Part == ppToolbarSplitButtonDropDown || Part == ppMenuSplitButtonDropDown)
        DrawGlyph(DC, glDropDownArrow, R, Part, State, result);
      return result;
    }
    case ppToolbarChevronHorz:
    case ppMenuChevronHorz:
    case ppToolbarChevronVert:
    case ppMenuChevronVert: {
      DrawButtonClassic(DC, index, R);
      COLORREF bk = (index >= 5 && index <= 10) ? Sys(COLOR_BTNFACE) : BkColor;
      bool horz = Part == ppToolbarChevronHorz || Part == ppMenuChevronHorz;
      // A horizontal chevron hangs at a fixed distance from the top, picked by size class, while
      // the vertical one passes -1 and is centred.
      static const int tops[3] = {3, 5, 7};
      DrawGlyph(DC, horz ? glChevronHorz : glChevronVert, R, Part, State, bk, horz ? tops[SizeClassOf(FontHeight(DC))] : -1);
      return bk;
    }
    case ppToolbarButtonDropDownArrow:
    case ppMenuButtonDropDownArrow: {
      RECT r = R;
      // Cutting 4 pixels off the left moves the centred arrow 2 pixels right: in a width of 12 the
      // 5-pixel arrow starts at 5 instead of 3.
      r.left += 4;
      DrawGlyph(DC, glDropDownArrow, r, Part, State, BkColor);
      return BkColor;
    }
    case ppToolbarSeparatorHorz:
    case ppToolbarSeparatorVert:
      // High contrast keeps only the shadow line, where it stands otherwise.
      DrawSeparator(DC, R, Part == ppToolbarSeparatorHorz, false, !HighContrast);
      return BkColor;
    case ppMenuSeparatorHorz:
    case ppMenuSeparatorVert:
    case ppPopupSeparator: {
      const bool single = FlatMenusEnabled || HighContrast;
      DrawSeparator(DC, R, Part != ppMenuSeparatorVert, single, !single);
      return BkColor;
    }
    case ppPopupItem:
      // These are the indexes of selected or pushed items; checked (6) and popped (9) without a
      // selection keep the popup's background.
      if (index == 1 || index == 3 || index == 4 || index == 5 || index == 7 || index == 8 || index == 10) {
        FillRectColor(DC, R, Sys(COLOR_HIGHLIGHT));
        return Sys(COLOR_HIGHLIGHT);
      }
      return BkColor;
    case ppPopupItemArrow:
    case ppPopupItemSplitArrow: {
      RECT r = R;
      r.left += 6;
      DrawGlyph(DC, glSubmenuArrow, r, Part, State, BkColor);
      if (Part == ppPopupItemSplitArrow) {
        TUniTextAttributes a;
        GetTextAttributes(DC, Part, State, BkColor, a);
        FillRectCoords(DC, R.left + 6, R.top + 2, R.left + 7, R.bottom - 2, a.TextColor);
      }
      return BkColor;
    }
    case ppPopupCheckMark:
    case ppPopupRadioMark:
      DrawGlyph(DC, Part == ppPopupCheckMark ? glCheck : glBullet, R, Part, State, BkColor);
      return BkColor;
    case ppPopupImageWell:
      if (State & psDisabled) return BkColor;
      // The well has the checked look, index 6, whatever the item's own state is.
      DrawButtonClassic(DC, 6, R);
      return BkColor;
    case ppPopupNCFrame: {
      RECT r = R;
      if (FlatMenusEnabled) {
        FrameRectColor(DC, r, Sys(COLOR_BTNSHADOW));
        InflateRect(&r, -1, -1);
        FrameRectColor(DC, r, Sys(static_cast<int>(FlatMenusSysColorID)));
        InflateRect(&r, -1, -1);
        FrameRectColor(DC, r, Sys(static_cast<int>(FlatMenusSysColorID)));
      } else {
        // The raised edge is two pixels wide and the ring of face colour adds a third, which
        // matches the 3 that GetIntegerMetric reports for the classic frame.
        DrawEdge(DC, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
        FrameRectColor(DC, r, Sys(COLOR_BTNFACE));
      }
      return BkColor;
    }
    case ppSliderSlot: {
      int cy = (R.top + R.bottom) / 2;
      COLORREF outline = (State & psDisabled) ? BkColor : ShadeColor(BkColor, -32);
      COLORREF text = ContrastingTextColor(BkColor);
      COLORREF fill = text == 0 ? ShadeColor(BkColor, -64) : BlendColors(text, BkColor, 64);
      RoundRectFill(DC, R.left, cy - 3, R.right, cy + 3, 1, 1, 1, 1, outline, fill);
      return BkColor;
    }
    case ppSliderThumb: {
      bool dark = ContrastingTextColor(BkColor) != 0;
      COLORREF face = dark ? ShadeColor(BkColor, 64) : ShadeColor(BkColor, -24);
      // The gradient stops one pixel short on each side to leave room for the rounded outline
      // drawn after it.
      GradientFillVert(DC, R.left + 1, R.top + 1, R.right - 1, R.bottom - 1, ShadeColor(face, -24),
                       ShadeColor(face, 24));
      RoundRectOutline(DC, R.left, R.top, R.right, R.bottom, 2, 2, 2, 2, ShadeColor(BkColor, -96));
      return BkColor;
    }
    // The two gutter parts end up here: nothing is painted and the background stays as given.
    default: return BkColor;
  }
}

}  // namespace uni
