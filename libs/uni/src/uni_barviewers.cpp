/*
 * Measures, paints and handles mouse, keys and hints for single items of a bar or menu view. An
 * item is laid out in toolbar style or popup style, chosen by its view and its own options;
 * measuring and painting work from the same painter metrics, so a change to the layout in one must
 * be made in the other. A press either opens the child popup or, in toolbar style, captures the
 * mouse, and the release then runs Execute and PerformClick. Separators and labels replace the
 * measuring and painting but keep the shared input handling.
 */
#include "libs/uni/src/uni_barviewers.h"

#include <algorithm>
#include <cmath>

#include "libs/uni/src/uni_utils.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;

namespace {

// A screen DC with the view's font, for the metrics that mouse handling needs.
class TViewDC {
 public:
  // GetDC can fail and give null; the font is then not selected and the destructor has nothing to
  // undo.
  explicit TViewDC(TUBView* View) : FDC(GetDC(nullptr)) {
    if (FDC) FOld = SelectObject(FDC, View->GetFont());
  }
  ~TViewDC() {
    if (!FDC) return;
    // The font belongs to the view, so the DC's former font is put back before the DC is released.
    SelectObject(FDC, FOld);
    ReleaseDC(nullptr, FDC);
  }
  HDC DC() const { return FDC; }

 private:
  HDC FDC;
  HGDIOBJ FOld = nullptr;
};

// Odd sizes go up by one and even ones stay: 13 gives 14, 16 gives 16.
int RoundUpEven(int v) { return (v + 1) & ~1; }

// True for a toolbar view without a parent view. The mouse handlers end the modal state themselves
// in such a view, but not in popups.
bool IsRootToolbar(TUBView* v) { return v->IsToolbar() && !v->ParentView(); }

}  // namespace

TUBItemViewer::TUBItemViewer(TUBView* AView, TUBCustomItem* AItem, int AGroupLevel)
    : FGroupLevel(AGroupLevel), FItem(AItem), FView(AView) {
  AddLiveBarObject();
}

TUBItemViewer::~TUBItemViewer() {
  // Clicks still posted for this viewer are cancelled first, so that none is left pointing at a
  // destroyed object.
  CancelPostedClicksOf(this);
  ReleaseLiveBarObject();
}

int TUBItemViewer::Index() const { return FView->IndexOf(this); }

// An option on the item can ask for the toolbar layout inside a popup, so this is not the same
// question as whether the view is a toolbar.
bool TUBItemViewer::IsToolbarStyle() { return FView->IsToolbar() || (FItem->EffectiveOptions() & uboToolbarStyle); }

bool TUBItemViewer::UsesToolbarSize() { return FView->IsToolbar() || (FItem->EffectiveOptions() & uboToolbarSize); }

bool TUBItemViewer::SharesWidth() { return (FItem->EffectiveOptions() & uboSameWidth) && UsesToolbarSize(); }

// Gives a settled mode: popup-style items use side text whatever the view says, and the default
// value is resolved to side text, so callers need not handle it.
TUBToolbarDisplayMode TUBItemViewer::DisplayMode() {
  if (!IsToolbarStyle()) return utdmSideText;
  TUBToolbarDisplayMode m = FView->ToolbarDisplayMode();
  return m == utdmDefault ? utdmSideText : m;
}

// Tells what the item and mode ask for, not that an image can be drawn. The list may still be
// missing, so the callers also check that ImageSize is at least 1 by 1.
bool TUBItemViewer::ShowsImage() {
  if (FItem->ImageIndex() < 0) return false;
  TUBToolbarDisplayMode m = DisplayMode();
  return m == utdmSideText || m == utdmSelectiveSideText || m == utdmTextBelow || m == utdmImagesOnly;
}

// An item without an image index keeps its caption in every display mode, so the images-only mode
// does not leave it empty.
bool TUBItemViewer::CaptionShown() {
  if (CaptionText().empty()) return false;
  if (IsToolbarStyle() && FItem->ImageIndex() >= 0) {
    switch (DisplayMode()) {
      case utdmSelectiveSideText: return (FItem->EffectiveOptions() & uboIsSelectiveText) != 0;
      case utdmImagesOnly: return false;
      default: return true;
    }
  }
  return true;
}

// Result 0 means no drop-down mark, 1 an arrow inside the item, 2 a separate split part. Combo is
// tested first because it wins when both style bits are set. In toolbar style a plain submenu gets
// its arrow only with uboDropdownArrow; in popup style it has one regardless.
int TUBItemViewer::DropDownKind() {
  TUBItemStyle s = FItem->GetItemStyle();
  if (s & ubisCombo) return 2;
  if (s & ubisSubmenu) return (IsToolbarStyle() && !(FItem->EffectiveOptions() & uboDropdownArrow)) ? 0 : 1;
  return 0;
}

// The item's own list wins; otherwise the search goes outward through the parent views and the
// nearest list is taken. Within one view CurParentItem is asked before ParentItem. The result is
// null when nobody supplies a list.
TUniImageList* TUBItemViewer::ImageList() {
  if (TUniImageList* l = FItem->Images()) return l;
  for (TUBView* v = FView; v; v = v->ParentView()) {
    if (v->CurParentItem())
      if (TUniImageList* l = v->CurParentItem()->SubMenuImages()) return l;
    if (v->ParentItem())
      if (TUniImageList* l = v->ParentItem()->SubMenuImages()) return l;
  }
  return nullptr;
}

SIZE TUBItemViewer::ImageSize() {
  TUniImageList* l = ImageList();
  return l ? SIZE{l->ItemWidth(), l->ItemHeight()} : SIZE{0, 0};
}

String TUBItemViewer::CaptionText() { return FItem->Caption(); }

// In a popup the split part is 6 pixels narrower than the arrow metric: a metric of 20 gives 14.
int TUBItemViewer::DropDownWidth(HDC DC, TBarPainter& Painter) {
  if (IsToolbarStyle())
    return Painter.GetIntegerMetric(
        DC, (FView->Style() & uvsMenuBar) ? imMenuSplitButtonDropDownWidth : imToolbarSplitButtonDropDownWidth);
  return Painter.GetIntegerMetric(DC, imPopupItemSubmenuArrowWidth) - 6;
}

// Tells whether a click at X acts on the item itself rather than opening its popup. X counts from
// the item's left edge: for a combo 100 wide with a drop-down of 12, 87 is still the button and 88
// opens the popup. A plain submenu has no button part, and other items are button all over.
bool TUBItemViewer::InButtonPart(int X, int) {
  if (FItem->GetItemStyle() & ubisCombo) {
    TViewDC dc(FView);
    TBarPainter painter;
    return X < FBoundsRect.Width() - DropDownWidth(dc.DC(), painter);
  }
  return !(FItem->GetItemStyle() & ubisSubmenu);
}

// ---------------------------------------------------------------- measuring

void TUBItemViewer::MeasureToolbarStyle(HDC DC, TBarPainter& P, TUBItemMeasurement& M, SIZE Text, bool WithArrow) {
  // Menu bars have their own set of metrics, so each one is asked for as a pair. PaintToolbarStyle
  // picks from the same pairs.
  bool mb = FView->Style() & uvsMenuBar;
  auto m = [&](TIntegerMetric tb, TIntegerMetric menu) { return P.GetIntegerMetric(DC, mb ? menu : tb); };
  SIZE img{0, 0};
  if (ShowsImage()) {
    SIZE s = ImageSize();
    if (s.cx >= 1 && s.cy >= 1) img = s;
  }
  // A stays 0 for split items, whose drop-down is added at the end, and for labels, which pass
  // WithArrow as false.
  int A = (WithArrow && DropDownKind() == 1) ? m(imToolbarButtonArrowWidth, imMenuButtonArrowWidth) : 0;
  int iH = m(imToolbarButtonImageMarginHorz, imMenuButtonImageMarginHorz);
  int iV = m(imToolbarButtonImageMarginVert, imMenuButtonImageMarginVert);
  int tH = m(imToolbarButtonTextMarginHorz, imMenuButtonTextMarginHorz);
  int tV = m(imToolbarButtonTextMarginVert, imMenuButtonTextMarginVert);
  int bH = m(imToolbarButtonMarginHorz, imMenuButtonMarginHorz);
  int bV = m(imToolbarButtonMarginVert, imMenuButtonMarginVert);
  bool hasImage = img.cx > 0, hasText = Text.cx > 0 || Text.cy > 0;
  if (!hasImage) {
    M.Width = 2 * tH + Text.cx + A;
    M.Height = 2 * tV + Text.cy;
  } else if (!hasText) {
    M.Width = 2 * iH + img.cx + A;
    M.Height = 2 * iV + img.cy;
  } else if (DisplayMode() == utdmTextBelow) {
    // The arrow stands beside the image, so it widens that row and not the text row. The margins
    // between image and text are not added up, the larger one counts: with iV 2, image 16, tV 3
    // and text 13 the height is 2 + 16 + 3 + 13 + 3 = 37.
    M.Width = std::max(2 * tH + Text.cx, img.cx + A + 2 * iH);
    M.Height = iV + img.cy + std::max(iV, tV) + Text.cy + tV;
  } else {
    // With iH 4, image 16, tH 5, text 40 and no arrow the width is 4 + 16 + 5 + 40 + 5 = 70,
    // before the outer margins.
    M.Width = iH + img.cx + std::max(iH, tH) + Text.cx + tH + A;
    M.Height = std::max(2 * tV + Text.cy, 2 * iV + img.cy);
  }
  M.Width += 2 * bH;
  M.Height += 2 * bV;
  // The split part lies outside the button's margins, because painting cuts it off the full
  // rectangle before it insets the rest.
  if (WithArrow && DropDownKind() == 2)
    M.Width += m(imToolbarSplitButtonDropDownWidth, imMenuSplitButtonDropDownWidth);
}

// Text is measured with the font now selected in DC, so the caller must have selected the view's
// font.
void TUBItemViewer::MeasureItem(HDC DC, TBarPainter& P, TUBItemMeasurement& M) {
  M = TUBItemMeasurement{};
  SIZE text{0, 0};
  if (CaptionShown()) GetDCTextExtent(DC, CaptionText(), true, text);
  if (IsToolbarStyle()) {
    MeasureToolbarStyle(DC, P, M, text, true);
    return;
  }
  MeasurePopupStyle(DC, P, M, text);
}

void TUBItemViewer::MeasurePopupStyle(HDC DC, TBarPainter& P, TUBItemMeasurement& M, SIZE Text) {
  M = TUBItemMeasurement{};
  TEXTMETRICW tm;
  if (CaptionShown() && GetTextMetricsW(DC, &tm)) Text.cy += tm.tmExternalLeading + 1;
  SIZE img{0, 0};
  if (ShowsImage()) {
    SIZE s = ImageSize();
    if (s.cx >= 1 && s.cy >= 1) img = s;
  }
  // The square for the check mark or image is never under 16 pixels. With a system check size of
  // 15 and an image 24 wide, wb is the largest of 16, 24 and 16, so 24.
  int wb = std::max({RoundUpEven(GetSystemMetrics(SM_CXMENUCHECK)), static_cast<int>(img.cx), 16});
  int hb = std::max({RoundUpEven(GetSystemMetrics(SM_CYMENUCHECK)), static_cast<int>(img.cy), 16});
  // The gutter is reported apart and is not part of M.Width; painting adds the view's gutter in
  // front of the text indent. With a margin of 2, wb 16 and an indent of 3 it is 23.
  M.PopupGutterWidth = 2 * P.GetIntegerMetric(DC, imPopupItemImageMarginHorz) + wb +
                       P.GetIntegerMetric(DC, imPopupGutterIndent);
  M.Width = P.GetIntegerMetric(DC, imPopupItemTextIndent) + Text.cx;
  M.Height = std::max(2 * P.GetIntegerMetric(DC, imPopupItemImageMarginVert) + hb,
                      2 * P.GetIntegerMetric(DC, imPopupItemTextMarginVert) + static_cast<int>(Text.cy)) +
             2 * P.GetIntegerMetric(DC, imPopupItemMarginVert);
  M.Height = std::max(M.Height, 16);
  String shortcut = FItem->GetAcceleratorText();
  if (!shortcut.empty()) {
    SIZE s{0, 0};
    // The five spaces reserve a least gap between caption and shortcut. They are not painted,
    // since the shortcut is drawn against the right side.
    GetDCTextExtent(DC, u"     " + shortcut, false, s);
    M.Width += s.cx;
  }
  // Arrow room is reserved even without a submenu, because painting keeps that column free in
  // every popup item and so lines up the shortcuts.
  M.Width += P.GetIntegerMetric(DC, imPopupItemSubmenuArrowWidth);
}

void TUBSeparatorItemViewer::MeasureItem(HDC DC, TBarPainter& P, TUBItemMeasurement& M) {
  M = TUBItemMeasurement{};
  if (IsToolbarStyle()) {
    bool mb = FView->Style() & uvsMenuBar;
    M.Width = P.GetIntegerMetric(DC, mb ? imMenuSeparatorWidth : imToolbarSeparatorWidth);
    M.Height = P.GetIntegerMetric(DC, mb ? imMenuSeparatorHeight : imToolbarSeparatorHeight);
    return;
  }
  bool blank = static_cast<TUBSeparatorItem*>(FItem)->Blank();
  // A nominal width: the line is painted across whatever rectangle the item is given.
  M.Width = 1;
  M.Height = P.GetIntegerMetric(DC, blank ? imPopupBlankSeparatorHeight : imPopupSeparatorHeight);
}

// Returns null when the label needs no font of its own or when the current font cannot be read.
// Otherwise the caller owns the new font and must delete it. It is derived from the font in DC, so
// the view's font must be selected before the call.
HFONT TUBLabelItemViewer::LabelFont(HDC DC) {
  auto* label = dynamic_cast<TUBLabelItem*>(FItem);
  if (!label || (!label->Bold() && !label->Italic() && label->FontSize() == 100)) return nullptr;
  LOGFONTW lf;
  if (!GetObjectW(GetCurrentObject(DC, OBJ_FONT), sizeof lf, &lf)) return nullptr;
  if (label->Bold()) lf.lfWeight = FW_BOLD;
  if (label->Italic()) lf.lfItalic = 1;
  // FontSize is a percentage, and the sign of the height is kept: -12 at 150 gives -18. Halves
  // round away from zero, so -11 at 150 gives -17.
  lf.lfHeight = static_cast<LONG>(std::lround(lf.lfHeight * label->FontSize() / 100.0));
  return CreateFontIndirectW(&lf);
}

void TUBLabelItemViewer::MeasureItem(HDC DC, TBarPainter& P, TUBItemMeasurement& M) {
  HFONT font = LabelFont(DC);
  HGDIOBJ old = font ? SelectObject(DC, font) : nullptr;
  SIZE text{0, 0};
  if (CaptionShown()) {
    String caption = CaptionText();
    // The huge width keeps lines from wrapping, so only line breaks in the caption make new lines;
    // DT_CALCRECT then shrinks the rectangle to the text. Ampersands are measured as plain
    // characters.
    RECT r{0, 0, 0x3FFFFFFF, 0};
    DrawTextW(DC, caption.c_str(), static_cast<int>(caption.size()), &r, DT_CALCRECT | DT_NOPREFIX);
    text = SIZE{r.right - r.left, r.bottom - r.top};
  }
  if (IsToolbarStyle()) {
    MeasureToolbarStyle(DC, P, M, text, false);
  } else {
    MeasurePopupStyle(DC, P, M, text);
  }
  if (font) {
    // The old font must go back in before the delete, since a font may not be deleted while it is
    // selected in a DC.
    SelectObject(DC, old);
    DeleteObject(font);
  }
}

// ---------------------------------------------------------------- painting

TPaintState TUBItemViewer::PaintStateOf(uint32_t Flags) {
  // Disabled and checked are read from the item at paint time; the other bits come from the
  // caller's flags. They can combine, so a disabled item can also be selected.
  TPaintState s = 0;
  if (Flags & pfSelected) s |= psSelected;
  if (Flags & pfPushed) s |= psPushed;
  if (!FItem->Enabled()) s |= psDisabled;
  if (FItem->Checked()) s |= psChecked;
  if (Flags & pfPopupOpen) s |= psPopped;
  if (Flags & pfAppInactive) s |= psAppInactive;
  if (Flags & pfSelectedViaMouse) s |= psSelectedViaMouse;
  return s;
}

UINT TUBItemViewer::PrefixFlags() {
  // Accelerator underlines are hidden only if the system does not always show them, the view uses
  // hidden ones, and its state has not yet turned them on. DT_HIDEPREFIX drops the underline but
  // still treats the ampersand as a prefix.
  if (!AreKeyboardCuesAlwaysShown() && (FView->Style() & uvsUseHiddenAccels) && !(FView->State() & uvstShowAccels))
    return DT_HIDEPREFIX;
  return 0;
}

void TUBItemViewer::DrawItemImage(HDC DC, int X, int Y, const TUniTextAttributes& TextAttributes,
                                  const TUniImageAttributes& ImageAttributes, POINT ImageOffset) {
  TUniImageList* list = ImageList();
  if (!list || FItem->ImageIndex() < 0) return;
  int index = FItem->ImageIndex();
  // The ImageIndexDk image replaces the normal one when the contrast colour computed for the text
  // is 0, black, and the item has such an image.
  if (FItem->ImageIndexDk() >= 0 && ContrastingTextColor(TextAttributes.TextColor) == 0) index = FItem->ImageIndexDk();
  list->Draw(DC, X + ImageOffset.x, Y + ImageOffset.y, index, ImageAttributes);
}

void TUBItemViewer::PaintToolbarStyle(HDC DC, TBarPainter& P, TPaintState State, COLORREF BkColor, const RECT& R0,
                                      UINT TextFlags) {
  bool mb = FView->Style() & uvsMenuBar;
  auto m = [&](TIntegerMetric tb, TIntegerMetric menu) { return P.GetIntegerMetric(DC, mb ? menu : tb); };
  // DT_NOPREFIX is passed for labels, which get neither arrow nor split part, in line with
  // WithArrow being false when they are measured.
  int kind = TextFlags & DT_NOPREFIX ? 0 : DropDownKind();
  RECT r = R0;
  TPaintPart bgPart = mb ? ppMenuButton : ppToolbarButton;
  COLORREF bk;
  if (kind == 2) {
    int dw = m(imToolbarSplitButtonDropDownWidth, imMenuSplitButtonDropDownWidth);
    // The drop-down is taken off the right before the button is drawn: from 0 to 100 with dw 12,
    // the drop-down covers 88 to 100 and the button 0 to 88.
    RECT drop{r.right - dw, r.top, r.right, r.bottom};
    P.DrawPart(DC, mb ? ppMenuSplitButtonDropDown : ppToolbarSplitButtonDropDown, State, nullptr, drop, BkColor);
    r.right -= dw;
    bgPart = mb ? ppMenuSplitButton : ppToolbarSplitButton;
    bk = P.DrawPart(DC, bgPart, State, nullptr, r, BkColor);
  } else {
    bk = P.DrawPart(DC, bgPart, State, nullptr, r, BkColor);
  }
  // Inset only after the background is drawn, so the background also fills the margins while
  // image, text and arrow stay inside them.
  InflateRect(&r, -m(imToolbarButtonMarginHorz, imMenuButtonMarginHorz), -m(imToolbarButtonMarginVert, imMenuButtonMarginVert));
  int A = kind == 1 ? m(imToolbarButtonArrowWidth, imMenuButtonArrowWidth) : 0;
  int iH = m(imToolbarButtonImageMarginHorz, imMenuButtonImageMarginHorz);
  int iV = m(imToolbarButtonImageMarginVert, imMenuButtonImageMarginVert);
  int tH = m(imToolbarButtonTextMarginHorz, imMenuButtonTextMarginHorz);
  int tV = m(imToolbarButtonTextMarginVert, imMenuButtonTextMarginVert);
  SIZE img{0, 0};
  if (ShowsImage()) {
    SIZE s = ImageSize();
    if (s.cx >= 1 && s.cy >= 1) img = s;
  }
  String caption = CaptionShown() ? CaptionText() : String();
  SIZE text{0, 0};
  if (!caption.empty()) {
    // Must measure the way the label's MeasureItem does, or the layout would not fit the size
    // reserved for it.
    if (TextFlags & DT_NOPREFIX) {
      RECT cr{0, 0, 0x3FFFFFFF, 0};
      DrawTextW(DC, caption.c_str(), static_cast<int>(caption.size()), &cr, DT_CALCRECT | DT_NOPREFIX);
      text = SIZE{cr.right - cr.left, cr.bottom - cr.top};
    } else {
      GetDCTextExtent(DC, caption, true, text);
    }
  }
  RECT textRect{}, arrowRect{};
  POINT imgPos{};
  bool imageAboveOrAlone = false;
  if (img.cx == 0) {
    textRect = RECT{r.left, r.top, r.right - A, r.bottom};
    arrowRect = RECT{r.right - A, r.top, r.right, r.bottom};
  } else if (caption.empty()) {
    // Image and arrow are centred as one block: in a width of 60 an image of 16 and an arrow of 8
    // start 18 from the left.
    int bw = img.cx + A;
    imgPos = POINT{r.left + (r.right - r.left - bw) / 2, r.top + (r.bottom - r.top - img.cy) / 2};
    arrowRect = RECT{imgPos.x + img.cx, imgPos.y, imgPos.x + img.cx + A, imgPos.y + img.cy};
    imageAboveOrAlone = true;
  } else if (DisplayMode() == utdmTextBelow) {
    int bw = img.cx + A;
    imgPos = POINT{r.left + (r.right - r.left - bw) / 2, (r.top + r.bottom - img.cy - text.cy) / 2};
    arrowRect = RECT{imgPos.x + img.cx, imgPos.y, imgPos.x + img.cx + A, imgPos.y + img.cy};
    int ty = imgPos.y + img.cy + std::max(iV, tV);
    textRect = RECT{r.left, ty, r.right, ty + text.cy};
    imageAboveOrAlone = true;
  } else {
    int gap = std::max(iH, tH);
    // The arrow's width counts in the centring although the arrow itself stands at the right edge.
    // With image 16, gap 5, text 40 and arrow 8 the row is 69, so in a width of 89 it starts 10
    // in.
    int rowW = img.cx + gap + text.cx + A;
    int x = r.left + (r.right - r.left - rowW) / 2;
    imgPos = POINT{x, r.top + (r.bottom - r.top - img.cy) / 2};
    textRect = RECT{x + img.cx + gap, r.top, x + img.cx + gap + text.cx, r.bottom};
    arrowRect = RECT{r.right - A, r.top, r.right, r.bottom};
  }
  if (A > 0) {
    if (!imageAboveOrAlone) arrowRect = RECT{r.right - A, r.top, r.right, r.bottom};
    P.DrawPart(DC, mb ? ppMenuButtonDropDownArrow : ppToolbarButtonDropDownArrow, State, nullptr, arrowRect, bk);
  }
  // Fetched even without a caption, because DrawItemImage chooses the image by the text colour.
  TUniTextAttributes ta;
  P.GetTextAttributes(DC, bgPart, State, bk, ta);
  if (!caption.empty()) {
    POINT off = P.GetTextOffset(DC, bgPart, State);
    OffsetRect(&textRect, off.x, off.y);
    DrawTextWithEffect(DC, caption.c_str(), static_cast<int>(caption.size()), textRect,
                       TextFlags | DT_CENTER | DT_VCENTER, ta);
  }
  if (img.cx > 0) {
    TUniImageAttributes ia;
    P.GetImageAttributes(DC, bgPart, State, FView->Style() & uvsFlatShadows, bk, ia);
    DrawItemImage(DC, imgPos.x, imgPos.y, ta, ia, P.GetImageOffset(DC, bgPart, State));
  }
}

void TUBItemViewer::PaintPopupStyle(HDC DC, TBarPainter& P, TPaintState State, COLORREF BkColor, const RECT& R) {
  int gutter = FView->PopupGutterWidth();
  // The gutter goes first, since the item's own background is drawn over it across the full width.
  if (P.GetEnumMetric(DC, emUseGutterInPopups) == 1)
    P.DrawPart(DC, ppPopupGutter, 0, nullptr, RECT{R.left, R.top, R.left + gutter, R.bottom}, BkColor);
  COLORREF bk = P.DrawPart(DC, ppPopupItem, State, nullptr, R, BkColor);
  int arrowW = P.GetIntegerMetric(DC, imPopupItemSubmenuArrowWidth);
  RECT arrow{R.right - arrowW, R.top, R.right, R.bottom};
  int kind = DropDownKind();
  if (kind == 1) P.DrawPart(DC, ppPopupItemArrow, State, nullptr, arrow, bk);
  if (kind == 2) P.DrawPart(DC, ppPopupItemSplitArrow, State, nullptr, arrow, bk);
  RECT rest{R.left, R.top, R.right - arrowW, R.bottom};
  TUniTextAttributes ta;
  P.GetTextAttributes(DC, ppPopupItem, State, bk, ta);
  String shortcut = FItem->GetAcceleratorText();
  if (!shortcut.empty()) {
    SIZE s{0, 0};
    GetDCTextExtent(DC, shortcut, false, s);
    RECT sr{rest.right - s.cx, rest.top, rest.right, rest.bottom};
    DrawTextWithEffect(DC, shortcut.c_str(), static_cast<int>(shortcut.size()), sr, DT_SINGLELINE | DT_VCENTER, ta);
    // The caption ends one pixel before the shortcut: with the right edge at 180 and a shortcut 40
    // wide, the shortcut starts at 140 and the caption's rectangle ends at 139.
    rest.right = sr.left - 1;
  }
  if (CaptionShown()) {
    String caption = CaptionText();
    RECT cr{rest.left + P.GetIntegerMetric(DC, imPopupItemTextIndent) + gutter, rest.top, rest.right, rest.bottom};
    DrawTextWithEffect(DC, caption.c_str(), static_cast<int>(caption.size()), cr,
                       DT_SINGLELINE | DT_VCENTER | PrefixFlags(), ta);
  }
  SIZE img{0, 0};
  if (ShowsImage()) {
    SIZE s = ImageSize();
    if (s.cx >= 1 && s.cy >= 1) img = s;
  }
  // Unlike in MeasurePopupStyle, wb and hb here include the image margins on both sides.
  int wb = std::max({RoundUpEven(GetSystemMetrics(SM_CXMENUCHECK)), static_cast<int>(img.cx), 16}) +
           2 * P.GetIntegerMetric(DC, imPopupItemImageMarginHorz);
  int hb = std::max({RoundUpEven(GetSystemMetrics(SM_CYMENUCHECK)), static_cast<int>(img.cy), 16}) +
           2 * P.GetIntegerMetric(DC, imPopupItemImageMarginVert);
  // The box is centred in the gutter without its indent, so that items with small and large images
  // line up. With a gutter of 31, an indent of 3 and wb 20, the area is 28 wide and the box starts
  // 4 in.
  int areaRight = R.left + gutter - P.GetIntegerMetric(DC, imPopupGutterIndent);
  RECT box;
  box.left = R.left + (areaRight - R.left - wb) / 2;
  box.top = R.top + (R.bottom - R.top - hb) / 2;
  box.right = box.left + wb;
  box.bottom = box.top + hb;
  // An item with an image shows its checked state as a well, which must be drawn before the image
  // that lies on it. Without an image a radio or check mark fills the box.
  if (FItem->Checked())
    P.DrawPart(DC, img.cx > 0 ? ppPopupImageWell : (FItem->RadioItem() ? ppPopupRadioMark : ppPopupCheckMark), State,
               nullptr, box, bk);
  if (img.cx > 0) {
    TUniImageAttributes ia;
    P.GetImageAttributes(DC, ppPopupItem, State, FView->Style() & uvsFlatShadows, bk, ia);
    DrawItemImage(DC, box.left + (wb - img.cx) / 2, box.top + (hb - img.cy) / 2, ta, ia,
                  P.GetImageOffset(DC, ppPopupItem, State));
  }
}

void TUBItemViewer::PaintItem(HDC DC, TBarPainter& P, uint32_t Flags, COLORREF BkColor, const RECT& R) {
  TPaintState state = PaintStateOf(Flags);
  if (IsToolbarStyle())
    PaintToolbarStyle(DC, P, state, BkColor, R, DT_SINGLELINE | PrefixFlags());
  else
    PaintPopupStyle(DC, P, state, BkColor, R);
}

void TUBSeparatorItemViewer::PaintItem(HDC DC, TBarPainter& P, uint32_t Flags, COLORREF BkColor, const RECT& R) {
  if (static_cast<TUBSeparatorItem*>(FItem)->Blank()) return;
  TPaintState state = (Flags & pfAppInactive) ? psAppInactive : 0;
  if (IsToolbarStyle()) {
    bool mb = FView->Style() & uvsMenuBar;
    bool vertView = FView->Orientation() == ubvoVertical;
    // The line runs across the direction of the view, so a vertical view takes the horizontal
    // part.
    TPaintPart part = vertView ? (mb ? ppMenuSeparatorHorz : ppToolbarSeparatorHorz)
                               : (mb ? ppMenuSeparatorVert : ppToolbarSeparatorVert);
    P.DrawPart(DC, part, state, nullptr, R, BkColor);
    return;
  }
  int gutter = FView->PopupGutterWidth();
  if (P.GetEnumMetric(DC, emUseGutterInPopups) == 1)
    P.DrawPart(DC, ppPopupGutter, 0, nullptr, RECT{R.left, R.top, R.left + gutter, R.bottom}, BkColor);
  // The line starts to the right of the gutter, leaving the gutter strip unbroken.
  P.DrawPart(DC, ppPopupSeparator, state, nullptr, RECT{R.left + gutter, R.top, R.right, R.bottom}, BkColor);
}

void TUBLabelItemViewer::PaintItem(HDC DC, TBarPainter& P, uint32_t Flags, COLORREF BkColor, const RECT& R) {
  // Labels take no selected, pushed or checked look; only disabled and inactive show.
  TPaintState state = (FItem->Enabled() ? 0 : psDisabled) | ((Flags & pfAppInactive) ? psAppInactive : 0);
  HFONT font = LabelFont(DC);
  HGDIOBJ old = font ? SelectObject(DC, font) : nullptr;
  if (IsToolbarStyle()) {
    PaintToolbarStyle(DC, P, state, BkColor, R, DT_NOPREFIX);
  } else if (CaptionShown()) {
    TUniTextAttributes ta;
    P.GetTextAttributes(DC, ppPopupItem, state, BkColor, ta);
    String caption = CaptionText();
    RECT cr{R.left + P.GetIntegerMetric(DC, imPopupItemTextIndent) + FView->PopupGutterWidth(), R.top, R.right,
            R.bottom};
    DrawTextWithEffect(DC, caption.c_str(), static_cast<int>(caption.size()), cr, DT_NOPREFIX | DT_VCENTER, ta);
  }
  if (font) {
    SelectObject(DC, old);
    DeleteObject(font);
  }
}

// ---------------------------------------------------------------- behaviour

bool TUBItemViewer::PerformClick() {
  // An item that toggles is clicked on the spot and the menu stays open. For others the click is
  // handed to the view together with the end of the modal state.
  if (FItem->ToggleCheck())
    FItem->Click();
  else
    FView->EndModalWithClick(this);
  return true;
}

bool TUBItemViewer::Execute() {
  // The gate for mouse clicks and default items: a disabled or unselectable item returns false and
  // nothing happens.
  if (!FItem->Enabled() || !(FItem->GetItemStyle() & ubisSelectable)) return false;
  return PerformClick();
}

void TUBItemViewer::SelectionEntered() {
  if (FItem->OnSelect) FItem->OnSelect(FItem, this, true);
}

void TUBItemViewer::SelectionLeft() {
  if (FItem->OnSelect) FItem->OnSelect(FItem, this, false);
}

// Repaints the item so that a pressed look does not stay behind when the capture goes elsewhere.
void TUBItemViewer::CaptureLost() { FView->Invalidate(this); }

void TUBItemViewer::HandleKey(uint16_t& Key, TShiftState) {
  // Space clicks a toggling item without closing the menu. Setting Key to 0 marks the key as used;
  // other keys pass through unchanged.
  if (Key == VK_SPACE && FItem->ToggleCheck()) {
    FItem->Click();
    Key = 0;
  }
}

void TUBItemViewer::HandleMouseDown(TShiftState Shift, int X, int Y, bool& MouseDownOnMenu) {
  if (!FItem->Enabled()) {
    if (IsRootToolbar(FView)) FView->EndModal();
    return;
  }
  if (!InButtonPart(X, Y)) {
    // Must be read before OpenChildPopup, which can change the open viewer.
    bool wasOpen = FView->OpenViewer() == this;
    if (FView->OpenChildPopup(false)) {
      // Remembers that the press hit a menu that was already open, so that the release in
      // HandleMouseUp closes it. A first press leaves the flag alone and the menu stays open.
      if (wasOpen && IsRootToolbar(FView)) MouseDownOnMenu = true;
      // A double click on a plain submenu runs its first default item that is selectable, enabled
      // and visible. An item that is merely clipped, for instance scrolled out of sight, still
      // counts.
      if ((Shift & platform::vcl::ssDouble) && !(FItem->GetItemStyle() & ubisCombo))
        if (TUBView* child = FView->OpenViewerView())
          for (int i = 0; i < child->ViewerCount(); ++i) {
            TUBItemViewer* v = child->Viewers(i);
            TUBCustomItem* it = v->Item();
            if ((it->EffectiveOptions() & uboDefault) && (it->GetItemStyle() & ubisSelectable) && it->Enabled() &&
                it->Visible() && (v->Show() || v->Clipped())) {
              v->Execute();
              break;
            }
          }
    }
    return;
  }
  // Toolbar-style items act on release, and the capture is what proves the press. Popup-style
  // items take none, since HandleMouseUp accepts a release there without it, so the user can press
  // on a menu, drag and let go on an item.
  if (IsToolbarStyle()) {
    FView->CancelChildPopups();
    FView->SetCapture();
    FView->Invalidate(this);
  }
}

void TUBItemViewer::HandleMouseUp(int X, int Y, bool MouseWasDownOnMenu) {
  // Read before CancelCapture clears it; afterwards the press could no longer be told.
  bool held = FView->Capture();
  FView->CancelCapture();
  if (FView->MouseOverSelected() && FView->Selected() == this && FItem->Enabled() &&
      !(FItem->GetItemStyle() & ubisClicksTransparent)) {
    if (!InButtonPart(X, Y)) {
      if (IsRootToolbar(FView) && MouseWasDownOnMenu) FView->EndModal();
    } else if (held || !IsToolbarStyle()) {
      // In toolbar style a release counts only if the view held the capture, so a press made
      // elsewhere and let go here does nothing.
      Execute();
    }
    return;
  }
  // A release away from the selected item, or on one that cannot take it, ends the modal state of
  // a root toolbar; a popup stays open.
  if (IsRootToolbar(FView)) FView->EndModal();
}

String TUBItemViewer::GetHintText() {
  String hint = GetShortHintText(FItem->Hint());
  const String shortcut =
      platform::vcl::Application && platform::vcl::Application->HintShortCuts ? FItem->GetAcceleratorText() : String();
  // Without a hint of its own the item uses its caption, but only if that adds something: the
  // caption is hidden or there is a shortcut to show. Plain submenus get none. With a hidden
  // caption "&Save..." and the shortcut Ctrl+S, the ellipsis and ampersand are stripped and the
  // result is "Save (Ctrl+S)".
  if (hint.empty() && !(FItem->EffectiveOptions() & uboNoAutoHint) && (!CaptionShown() || !shortcut.empty())) {
    TUBItemStyle s = FItem->GetItemStyle();
    if (!(s & ubisSubmenu) || (s & ubisCombo)) hint = StripAmpersands(StripTrailingColonOrEllipsis(CaptionText()));
  }
  if (!hint.empty() && !shortcut.empty()) hint += u" (" + shortcut + u")";
  return hint;
}

}  // namespace uni
