// Measures and paints every piece of toolbars, the menu bar and popup menus
// in the classic look (no visual style is active on this platform): bar
// backgrounds, buttons in their states, separators, chevrons, arrows, check
// marks, popup items and frames. Sizes follow the DC's font height, so bars
// scale with the font. Cheap to make: views create one per pass.
#pragma once

#include <cstdint>

#include "libs/uni/src/uni_imagelist.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/win/win_gdi.h"

namespace uni {

using TPaintState = uint32_t;
constexpr TPaintState psSelected = 1, psPushed = 2, psDisabled = 4, psChecked = 8, psPopped = 16,
                      psAppInactive = 32, psSelectedViaMouse = 64;

enum TPaintPart {
  ppToolbarHorz,
  ppToolbarVert,
  ppToolbarChevronHorz,
  ppToolbarChevronVert,
  ppToolbarButton,
  ppToolbarSplitButton,
  ppToolbarSplitButtonDropDown,
  ppToolbarButtonDropDownArrow,
  ppToolbarSeparatorHorz,
  ppToolbarSeparatorVert,
  ppMenuBar,
  ppMenuGutter,
  ppMenuChevronHorz,
  ppMenuChevronVert,
  ppMenuButton,
  ppMenuSplitButton,
  ppMenuSplitButtonDropDown,
  ppMenuButtonDropDownArrow,
  ppMenuSeparatorHorz,
  ppMenuSeparatorVert,
  ppPopupItem,
  ppPopupItemArrow,
  ppPopupItemSplitArrow,
  ppPopupCheckMark,
  ppPopupRadioMark,
  ppPopupImageWell,
  ppPopupSeparator,
  ppPopupNCFrame,
  ppPopupGutter,
  ppSliderSlot,
  ppSliderThumb
};

enum TIntegerMetric {
  imToolbarButtonArrowWidth,
  imToolbarSplitButtonDropDownWidth,
  imToolbarButtonImageMarginHorz,
  imToolbarButtonImageMarginVert,
  imToolbarButtonTextMarginHorz,
  imToolbarButtonTextMarginVert,
  imToolbarButtonMarginHorz,
  imToolbarButtonMarginVert,
  imToolbarSeparatorWidth,
  imToolbarSeparatorHeight,
  imToolbarChevronHorzWidth,
  imToolbarChevronVertHeight,
  imMenuButtonArrowWidth,
  imMenuSplitButtonDropDownWidth,
  imMenuButtonImageMarginHorz,
  imMenuButtonImageMarginVert,
  imMenuButtonTextMarginHorz,
  imMenuButtonTextMarginVert,
  imMenuButtonMarginHorz,
  imMenuButtonMarginVert,
  imMenuSeparatorWidth,
  imMenuSeparatorHeight,
  imMenuChevronWidth,
  imPopupSeparatorHeight,
  imPopupBlankSeparatorHeight,
  imPopupGutterIndent,
  imPopupItemMarginVert,
  imPopupItemImageMarginHorz,
  imPopupItemImageMarginVert,
  imPopupItemTextMarginVert,
  imPopupItemTextIndent,
  imPopupItemSubmenuArrowWidth,
  imPopupNCSizeX,
  imPopupNCSizeY,
  imPopupScrollArrowHeight
};

enum TEnumMetric { emUseGutterInPopups };

// What the bar backgrounds take as AppData: each 0xFF000000 for the default.
struct TBarBackgroundColors {
  COLORREF Background = 0xFF000000u;
  COLORREF Edge = 0xFF000000u;
};

class TBarPainter {
 public:
  TBarPainter();
  ~TBarPainter();
  TBarPainter(const TBarPainter&) = delete;
  TBarPainter& operator=(const TBarPainter&) = delete;

  int GetIntegerMetric(HDC DC, TIntegerMetric Metric);
  int GetEnumMetric(HDC DC, TEnumMetric Metric);
  // Draws a part; gives the colour on which its text and images go
  // (BkColor when the part leaves it). AppData: TBarBackgroundColors* for
  // the bar backgrounds, else unused.
  COLORREF DrawPart(HDC DC, TPaintPart Part, TPaintState State, const void* AppData, const RECT& PartRect,
                    COLORREF BkColor);
  void GetTextAttributes(HDC DC, TPaintPart Part, TPaintState State, COLORREF BkColor,
                         TUniTextAttributes& TextAttributes);
  POINT GetTextOffset(HDC DC, TPaintPart Part, TPaintState State);
  POINT GetImageOffset(HDC DC, TPaintPart Part, TPaintState State) { return GetTextOffset(DC, Part, State); }
  void GetImageAttributes(HDC DC, TPaintPart Part, TPaintState State, bool FlatShadows, COLORREF BkColor,
                          TUniImageAttributes& ImageAttributes);

  // The state after dropping what the split parts ignore, and its index 0..10.
  static TPaintState NormalizeState(TPaintPart Part, TPaintState State);
  static int StateIndex(TPaintState State);

  bool FlatMenusEnabled = false;
  bool HighContrast = false;
  bool LowColor = false;
  bool PopupWellsVisible = false;
  uint32_t FlatMenusSysColorID = 4;  // COLOR_MENU

 private:
  bool MenuTheme();
  bool RecessedLook(TPaintPart Part, int Index) const;
  void DrawButtonClassic(HDC DC, int Index, const RECT& R);
  void DrawSeparator(HDC DC, const RECT& R, bool Horizontal, bool AtCentre, bool Highlight);
  void DrawGlyph(HDC DC, int Glyph, const RECT& R, TPaintPart Part, TPaintState State, COLORREF BkColor,
                 int TopOffset = -1);
  // The DC's font height, remembered for the font last asked about: a pass
  // asks for many metrics with the same font.
  int FontHeight(HDC DC);
  platform::win::HGDIOBJ FHeightFont = nullptr;
  int FHeight = 0;
  // Only the menu theme is asked for (it decides the popup gutter); toolbar
  // buttons are drawn the classic way, so no toolbar theme is kept.
  intptr_t FMenuTheme = 0;  // 0 not tried, -1 failed
};

}  // namespace uni
