// Scrolling of the list's base and the list view's layouts and geometry.
#include <algorithm>
#include <cmath>

#include "libs/uni/src/uni_listview.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;
using platform::vcl::TCreateParams;

namespace {

// A screen DC with the control's font selected, released on scope exit.
struct TFontDC {
  // Declared before Old because members are initialised in declaration order, and Old's
  // initialiser selects the font into this DC.
  HDC DC;
  HGDIOBJ Old;
  TEXTMETRICW TM;
  explicit TFontDC(HFONT f) : DC(GetDC(nullptr)), Old(SelectObject(DC, f)) { GetTextMetricsW(DC, &TM); }
  ~TFontDC() {
    // The DC's previous font goes back in first, so that the control's font is no longer selected
    // anywhere when the DC is released.
    SelectObject(DC, Old);
    ReleaseDC(nullptr, DC);
  }
};

// One column's share in the fitting. A Weight of 0 marks a fixed column; LayoutColumns then gives
// it a Min equal to its Width, so the sum of Min is the least total the columns can reach.
struct TWidthRecord {
  double Width;
  double Min;
  double Weight;
};

// Rounds real widths so that they add up as the reals do (carried error).
void RoundCarried(std::vector<TWidthRecord>& r, std::vector<int>& out) {
  // The rounding error of one column is passed on to the next. Widths 33.4, 33.4 and 33.2 become
  // 33, 34 and 33, which add up to 100; rounding each by itself would give 99.
  double carry = 0;
  out.resize(r.size());
  for (size_t i = 0; i < r.size(); ++i) {
    int v = static_cast<int>(std::floor(r[i].Width + carry + 0.5));
    carry += r[i].Width - v;
    out[i] = v;
  }
}

// Fits the widths to the available width through the spring columns.
void DistributeSprings(std::vector<TWidthRecord> r, int A, std::vector<int>& out) {
  // The records come by value because the fitting changes their widths and weights as it goes. The
  // result lands in out, one width per record in the same order.
  double total = 0, weights = 0, mins = 0;
  for (auto& x : r) {
    total += x.Width;
    weights += x.Weight;
    mins += x.Min;
  }
  // Without springs, or with an exact fit, the widths stay as they are. The cast loses nothing,
  // since LayoutColumns fills them from whole pixels.
  if (weights <= 0 || total == A) {
    out.clear();
    for (auto& x : r) out.push_back(static_cast<int>(x.Width));
    return;
  }
  if (total < A) {
    // The spare room is shared by weight. With a fixed column of 100, springs of 100 and 200 and A
    // = 460, the spare 60 makes the springs 120 and 240.
    for (auto& x : r) x.Width += (A - total) * x.Weight / weights;
  } else if (A < mins) {
    // Even the minima don't fit, so the columns take them and their sum exceeds A. The caller sees
    // that as content wider than the view.
    for (auto& x : r) x.Width = x.Min;
  } else {
    // Each pass takes the excess from the springs by weight. A spring that falls below its minimum
    // is pinned there with weight 0, and another pass spreads what it could not give. Springs of
    // 100 (min 90) and 100 (min 20) with A = 140 first become 70 and 70; the first is pinned at
    // 90, and the second then drops to 50. As a repeat needs a newly pinned spring, the loop ends.
    bool again = true;
    while (again) {
      again = false;
      double S = 0, W = 0;
      for (auto& x : r) {
        S += x.Weight;
        W += x.Width;
      }
      // The weights start as whole pixel widths, so a sum below 1 means that no spring is left to
      // shrink. Leaving here also avoids a division by zero.
      if (S < 1) break;
      const double excess = W - A;
      for (auto& x : r) {
        if (x.Weight <= 0) continue;
        x.Width -= x.Weight * excess / S;
        if (x.Width < x.Min) {
          x.Width = x.Min;
          x.Weight = 0;
          again = true;
        }
      }
    }
  }
  RoundCarried(r, out);
}

}  // namespace

// ------------------------------------------------------------------ TUniBaseList

TUniBaseList::TUniBaseList(TComponent* AOwner) : TEditableControl(AOwner) {
  FImagesLink = std::make_unique<TUniImageListLink>();
  // The callback holds a plain pointer to the list; the link is owned by the list through
  // FImagesLink.
  FImagesLink->OnChange = [this](TUniImageListLink*, TUniImageListChange c) { ImagesChanged(c); };
  SetColor(platform::vcl::clWindow);
  SetParentColor(false);
  SetTabStop(true);
}

TUniBaseList::~TUniBaseList() = default;

void TUniBaseList::SetAlternateRowColor(bool Value) {
  FAlternateRowColor = Value;
  Invalidate();
}

void TUniBaseList::SetHideSelection(bool Value) {
  FHideSelection = Value;
  Invalidate();
}

void TUniBaseList::SetShowBorder(bool Value) {
  if (Value == FShowBorder) return;
  FShowBorder = Value;
  // The border is a window style that CreateParams sets, so an existing window has to be recreated
  // to show the change.
  if (HandleAllocated()) RecreateWnd();
}

void TUniBaseList::SetScrollBarVisibility(TUniSBVisibility Horz, TUniSBVisibility Vert) {
  if (Horz == FHorzSBVisibility && Vert == FVertSBVisibility) return;
  FHorzSBVisibility = Horz;
  FVertSBVisibility = Vert;
  // The flag is cleared directly instead of through InvalidateLayout, which could lay out at once
  // on the window about to be replaced. CreateWnd lays out the new window, or the closing
  // EndUpdate does if an update is running.
  LayoutValid = false;
  if (HandleAllocated()) RecreateWnd();
}

void TUniBaseList::ImagesChanged(TUniImageListChange Change) {
  // Images of the same size leave the geometry alone, so a repaint is enough; other changes can
  // alter item sizes.
  if (Change == uilReplacedSameSize)
    Invalidate();
  else
    InvalidateLayout();
}

void TUniBaseList::BeginUpdate() { ++FUpdateCounter; }

void TUniBaseList::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored, so the counter can't go negative here.
  // With nested updates, the outermost call does the layout, and only if something invalidated it
  // meanwhile.
  if (FUpdateCounter <= 0) return;
  if (--FUpdateCounter == 0 && !LayoutValid) Relayout();
}

void TUniBaseList::InvalidateLayout() {
  // An already invalid layout needs no second request, so many changes inside one update cost a
  // single layout. Outside an update the new layout is computed before this returns.
  if (!LayoutValid) return;
  LayoutValid = false;
  if (FUpdateCounter == 0) Relayout();
}

void TUniBaseList::CreateParams(TCreateParams& Params) {
  TEditableControl::CreateParams(Params);
  Params.Style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_HSCROLL | WS_VSCROLL;
  // Both the automatic and the permanent mode keep the style bit; whether an automatic bar shows
  // is decided later by the range and page given to SetScrollInfo.
  if (FHorzSBVisibility == sbvNever) Params.Style &= ~WS_HSCROLL;
  if (FVertSBVisibility == sbvNever) Params.Style &= ~WS_VSCROLL;
  Params.Style &= ~WS_BORDER;
  if (FShowBorder) Params.ExStyle |= WS_EX_CLIENTEDGE;
}

void TUniBaseList::CreateWnd() {
  TEditableControl::CreateWnd();
  // The child windows come before the layout because the list view's GetAvailableRect sets room
  // aside for the header only once FHeaderWnd exists.
  CreateChildWindows();
  if (FUpdateCounter == 0) {
    CalcLayout();
    UpdateScrollBars();
  }
}

void TUniBaseList::GetAvailableRect(TRect& Rect) {
  // The area is worked out from the outer size less the edges, not from the client rectangle, so
  // it is the same whether or not scroll bars are showing. Callers subtract the bars themselves.
  Rect = TRect{0, 0, Width(), Height()};
  if (FShowBorder) {
    const int bx = GetSystemMetrics(SM_CXEDGE), by = GetSystemMetrics(SM_CYEDGE);
    Rect = TRect{0, 0, std::max(0, Width() - 2 * bx), std::max(0, Height() - 2 * by)};
  }
}

TPoint TUniBaseList::GetScrollOffset() {
  // The scroll position is kept by the window's scroll bars and not in a field, so a list without
  // a window counts as unscrolled.
  if (!HandleAllocated()) return TPoint{0, 0};
  return TPoint{GetScrollPos(Handle(), SB_HORZ), GetScrollPos(Handle(), SB_VERT)};
}

void TUniBaseList::CalcLayout() {
  // The list view's override calls this first: it marks the layout valid and clears ContentSize,
  // which the override then fills in.
  LayoutValid = true;
  ContentSize = TPoint{0, 0};
}

void TUniBaseList::Relayout() {
  // The layout has to come first, since the scroll bars are sized from the ContentSize it
  // computes.
  CalcLayout();
  if (HandleAllocated()) {
    UpdateScrollBars();
    InvalidateRect(Handle(), nullptr, FALSE);
  }
}

// Returns the bars needed and the room left beside them. Each bar takes space from the other
// direction, so the horizontal one is looked at again once a vertical one appears. With 17-pixel
// bars, an area of 200 by 100 and content of 190 by 120, the vertical bar leaves a width of 183,
// which then calls for the horizontal bar too and leaves a height of 83.
void TUniBaseList::ScrollBarNeed(int& W, int& H, bool& HorzBar, bool& VertBar) {
  TRect a;
  GetAvailableRect(a);
  W = a.Width();
  H = a.Height();
  HorzBar = FHorzSBVisibility == sbvAlways || (FHorzSBVisibility == sbvAuto && W < ContentSize.X);
  if (HorzBar) H -= GetSystemMetrics(SM_CYHSCROLL);
  VertBar = FVertSBVisibility == sbvAlways || (FVertSBVisibility == sbvAuto && H < ContentSize.Y);
  if (VertBar) {
    W -= GetSystemMetrics(SM_CXVSCROLL);
    if (!HorzBar && FHorzSBVisibility == sbvAuto && W < ContentSize.X) {
      HorzBar = true;
      H -= GetSystemMetrics(SM_CYHSCROLL);
    }
  }
}

void TUniBaseList::SetScrollBarsSized(bool RedrawVert) {
  int w, h;
  bool hb, vb;
  ScrollBarNeed(w, h, hb, vb);
  // Showing or hiding a bar changes the client size while SetScrollInfo is still running. The flag
  // makes UpdateScrollBars return if that resize leads back to it.
  Sizing = true;
  const TPoint before = GetScrollOffset();
  SCROLLINFO si;
  si.cbSize = sizeof(si);
  // SIF_DISABLENOSCROLL greys out a bar that has nothing to scroll instead of hiding it, which is
  // what the permanent mode needs. Without SIF_POS the current position is left to Windows.
  si.fMask = SIF_RANGE | SIF_PAGE | (FHorzSBVisibility == sbvAlways ? SIF_DISABLENOSCROLL : 0);
  si.nMin = 0;
  // The range is inclusive, hence the minus one. Content of 500 with a page of 200 gives a last
  // position of 499 - 200 + 1 = 300, where the end of the content meets the edge of the view.
  si.nMax = ContentSize.X - 1;
  si.nPage = static_cast<UINT>(std::max(0, w));
  if (FHorzSBVisibility != sbvNever) SetScrollInfo(Handle(), SB_HORZ, &si, TRUE);
  si.fMask = SIF_RANGE | SIF_PAGE | (FVertSBVisibility == sbvAlways ? SIF_DISABLENOSCROLL : 0);
  si.nMax = ContentSize.Y - 1;
  si.nPage = static_cast<UINT>(std::max(0, h));
  if (FVertSBVisibility != sbvNever) SetScrollInfo(Handle(), SB_VERT, &si, RedrawVert);
  const TPoint after = GetScrollOffset();
  Sizing = false;
  // A smaller range or larger page can make Windows pull the position back. The pixels on screen
  // have to follow by the same distance, or they would no longer match the offset used for drawing
  // and hit testing.
  if (after.X != before.X || after.Y != before.Y) ScrollContent(before.X - after.X, before.Y - after.Y, false);
}

void TUniBaseList::UpdateScrollBars() {
  if (Sizing || !HandleAllocated()) return;
  SetScrollBarsSized(TRUE);
}

void TUniBaseList::ScrollContent(int DX, int DY, bool Smooth) {
  if (!HandleAllocated()) return;
  // A positive DX or DY moves the picture right or down, so callers pass the old position minus
  // the new one. Child windows travel along, and the uncovered strip is painted at once.
  ScrollWindowEx(Handle(), DX, DY, nullptr, nullptr, nullptr, nullptr,
                 SW_SCROLLCHILDREN | SW_INVALIDATE | (Smooth ? SW_SMOOTHSCROLL : 0));
  UpdateWindow(Handle());
}

void TUniBaseList::WMScroll(bool Vertical, int Code) {
  const int bar = Vertical ? SB_VERT : SB_HORZ;
  SCROLLINFO si;
  si.cbSize = sizeof(si);
  si.fMask = SIF_ALL;
  GetScrollInfo(Handle(), bar, &si);
  int pos = si.nPos;
  bool smooth = false;
  switch (Code) {
    case SB_LINEUP: pos -= LineScrollSize(Vertical); break;
    case SB_LINEDOWN: pos += LineScrollSize(Vertical); break;
    case SB_PAGEUP:
      pos -= static_cast<int>(si.nPage);
      smooth = true;
      break;
    case SB_PAGEDOWN:
      pos += static_cast<int>(si.nPage);
      smooth = true;
      break;
    // The position comes from SCROLLINFO because the message itself carries only 16 bits of it,
    // too few for long lists.
    case SB_THUMBTRACK: pos = si.nTrackPos; break;
    // The remaining codes, such as SB_ENDSCROLL, move nothing; a thumb drag has already been
    // followed through SB_THUMBTRACK.
    default: return;
  }
  const int old = si.nPos;
  SetScrollPos(Handle(), bar, pos, TRUE);
  // The position is read back because Windows limits it to the range. The content moves by what
  // really changed, so a page down near the end scrolls just the rest.
  const int now = GetScrollPos(Handle(), bar);
  if (now != old) {
    if (Vertical)
      ScrollContent(0, old - now, smooth);
    else
      ScrollContent(old - now, 0, smooth);
  }
}

void TUniBaseList::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    // Reports the background as erased without drawing it, which avoids flicker. Painting
    // therefore has to fill the whole invalidated area itself.
    case WM_ERASEBKGND: Message.Result = 1; return;
    case WM_HSCROLL:
    case WM_VSCROLL:
      WMScroll(Message.Msg == WM_VSCROLL, LOWORD(static_cast<uintptr_t>(Message.WParam)));
      Message.Result = 0;
      return;
    default: TEditableControl::Dispatch(Message);
  }
}

// ------------------------------------------------------------------ the list view's layout

int TCustomUniListView::HeaderHeight() {
  if (!FHeaderVisible) return 0;
  // Zero means not measured yet. The computed height is kept in the field until it is set back to
  // 0 or computed anew.
  if (FHeaderHeight == 0) ComputeHeaderMetrics();
  return FHeaderHeight;
}

int TCustomUniListView::HeaderGroupHeight() {
  // The test looks at the full header height, as the group height is rightly 0 when groups are
  // hidden and can't tell whether it was measured.
  if (FHeaderHeight == 0) ComputeHeaderMetrics();
  return FHeaderGroupHeight;
}

void TCustomUniListView::ComputeHeaderMetrics() {
  TFontDC f(Font().Handle());
  const int L = f.TM.tmHeight + f.TM.tmInternalLeading;
  // The paddings around the captions grow with the form's density as the
  // text does.
  const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(this);
  const int ppi = form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96;
  // Multiplying before dividing keeps the precision, and the result is cut to whole pixels: at 144
  // DPI px(6) is 9 and px(3) is 4. With groups and L = 18 that makes a group height of 22 and a
  // header height of 45.
  auto px = [ppi](int v) { return v * ppi / 96; };
  if (FHeaderGroupsVisible) {
    FHeaderGroupHeight = L + px(3);
    FHeaderHeight = 2 * L + px(6);
  } else {
    FHeaderGroupHeight = 0;
    FHeaderHeight = L + px(6);
  }
}

void TCustomUniListView::GetAvailableRect(TRect& Rect) {
  TUniBaseList::GetAvailableRect(Rect);
  // The header is taken off the top and limited to the bottom edge, so a very low window yields a
  // height of 0 and not a negative one.
  Rect.Top = std::min(Rect.Bottom, Rect.Top + (FHeaderVisible && FHeaderWnd ? HeaderHeight() : 0));
}

int TCustomUniListView::LineScrollSize(bool Vertical) {
  // These two layouts grow to the right, so a horizontal line step is one item with its gap.
  // Across the direction of growth, a step is a fixed 32 pixels.
  const bool sideways = FLayout == ullListHorz || FLayout == ullWrapVert;
  if (Vertical) return sideways ? 32 : ItemDisplaySize.Y + ItemSpacing.Y;
  return sideways ? ItemDisplaySize.X + ItemSpacing.X : 32;
}

// Kinds 1 and 2 are the margins on each side of an item, across and down; 3 and 4 the gaps between
// items; 5 the gap between an image and text beside it; 6 the gap between an image and text below
// it. Kinds 8 to 10 derive from the height of the font selected in DC, so the right font must be
// selected. Kind 7 is -1 in layouts that have no such value.
int TCustomUniListView::GetLayoutMetric(HDC DC, int Kind) {
  auto tmh = [&] {
    TEXTMETRICW tm;
    GetTextMetricsW(DC, &tm);
    return static_cast<int>(tm.tmHeight);
  };
  const bool horz = FLayout == ullListHorz || FLayout == ullWrapHorz;
  // The margins and gaps are pixels at 96 DPI, grown with the form's
  // density as the text is.
  const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(this);
  const int ppi = form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96;
  auto px = [ppi](int v) { return v * ppi / 96; };
  switch (Kind) {
    case 1: return px(5);
    case 2: return px(horz ? 4 : 2);
    case 3: return px(FLayout == ullWrapVert ? 2 : FLayout == ullWrapHorz ? 6 : 0);
    case 4: return px(FLayout == ullWrapVert ? 1 : FLayout == ullWrapHorz ? 4 : 0);
    case 5: return px(5);
    case 6: return px(2);
    case 7: return FLayout == ullListHorz ? px(3) : (FLayout == ullWrapVert || FLayout == ullWrapHorz) ? px(2) : -1;
    case 8:
    case 10: return tmh();
    case 9: return tmh() / 2;
    default: return 0;
  }
}

void TCustomUniListView::MeasureCellText(HDC DC, TCustomUniListItem* Item, TPoint& Size, int MaxWidth,
                                         bool ForEditing, TUniListColumn* Column) {
  String text;
  Item->GetText(Column, ForEditing, text);
  if (text.empty()) {
    Size = TPoint{0, 0};
    return;
  }
  // Cells of edit kind 2 wrap within MaxWidth, held to at least 1, and report the height of all
  // their lines. Other cells are measured as one line and ignore MaxWidth.
  if (GetCellEditKind(Item, Column) == 2) {
    RECT r{0, 0, std::max(1, MaxWidth), 0};
    DrawTextW(DC, text.c_str(), static_cast<int>(text.size()), &r,
              DT_CALCRECT | DT_NOPREFIX | DT_WORDBREAK | (ForEditing ? DT_EDITCONTROL : 0));
    Size = TPoint{r.right - r.left, r.bottom - r.top};
    return;
  }
  SIZE sz{0, 0};
  GetTextExtentPoint32W(DC, text.c_str(), static_cast<int>(text.size()), &sz);
  Size = TPoint{sz.cx, sz.cy};
}

// Finds the smallest cell that suits the items' images with a token 28 pixels for text. The texts
// themselves are not measured here; ItemWidth does that for the layouts that need it.
void TCustomUniListView::MeasureColumnCells(HDC DC, TUniListColumn* Column, int& MinW, int& MinH) {
  BeginMeasureColumn(DC, Column);
  TPoint img;
  const bool hasImg = GetImageSize(Column, img) && img.X > 0 && img.Y > 0;
  TEXTMETRICW tm;
  GetTextMetricsW(DC, &tm);
  const int th = tm.tmHeight;
  // These starting values also hold for an empty list, and they keep a small image standing alone
  // from making the cell smaller than a line of text.
  MinW = 28;
  MinH = th;
  const int m5 = GetLayoutMetric(DC, 5), m6 = GetLayoutMetric(DC, 6);
  for (void* p : FItems) {
    auto* it = static_cast<TCustomUniListItem*>(p);
    int w = 28, h = th;
    switch (it->GetImagePosition(Column)) {
      case 1:
        if (hasImg) {
          w = img.X;
          h = img.Y;
        } else {
          w = h = 8;
        }
        break;
      case 2:
      case 3:
        if (hasImg) {
          // Image and text side by side: a 16-pixel image at 96 DPI gives 5 + 16 + 28 = 49, and
          // the margins added at the end make it 59.
          w = m5 + img.X + 28;
          h = std::max(img.Y, th);
        }
        break;
      case 4:
        if (hasImg) {
          w = std::max(28, img.X);
          h = m6 + img.Y + th;
        }
        break;
      default: break;
    }
    MinW = std::max(MinW, w);
    MinH = std::max(MinH, h);
  }
  MinW += 2 * GetLayoutMetric(DC, 1);
  MinH += 2 * GetLayoutMetric(DC, 2);
}

int TCustomUniListView::ItemWidth(HDC DC, TCustomUniListItem* Item) {
  TPoint ts;
  // A null column stands for the item as a whole, as in the layouts without columns. The large
  // limit lets wrapping text spread out to nearly its natural width.
  MeasureCellText(DC, Item, ts, 10000, false, nullptr);
  const int text = std::max(28, ts.X);
  TPoint img;
  const bool hasImg = GetImageSize(nullptr, img);
  int w = text;
  switch (Item->GetImagePosition(nullptr)) {
    case 1: w = hasImg ? img.X : 8; break;
    case 2:
    case 3: w = text + (hasImg ? GetLayoutMetric(DC, 5) + img.X : 0); break;
    case 4: w = std::max(text, hasImg ? img.X : 0); break;
    default: break;
  }
  return w + 2 * GetLayoutMetric(DC, 1);
}

void TCustomUniListView::UpdateMaxItemWidth(HDC DC) {
  // Measuring the text of every item is costly, so it happens only when the flag asks for it.
  // Later layouts reuse MaxItemWidth.
  if (NeedsUpdateMaxItemWidth) {
    NeedsUpdateMaxItemWidth = false;
    int m = ItemDisplaySize.X;
    for (void* p : FItems) m = std::max(m, ItemWidth(DC, static_cast<TCustomUniListItem*>(p)));
    TRect a;
    GetAvailableRect(a);
    int limit = a.Width() - (FVertSBVisibility != sbvNever ? GetSystemMetrics(SM_CXVSCROLL) : 0);
    // An item may not be wider than the view less a possible vertical bar, so one long text can't
    // stretch them all past it. With a widest item of 250 and a limit of 200, the result is 200.
    MaxItemWidth = std::min(m, limit);
  }
  // CalcLayout starts ItemDisplaySize.X afresh from the cell minima, so the kept width is applied
  // again each time. The minimum wins over the limit in a very narrow view, and both fields end up
  // equal.
  ItemDisplaySize.X = std::max(ItemDisplaySize.X, MaxItemWidth);
  MaxItemWidth = ItemDisplaySize.X;
}

void TCustomUniListItem::UpdateDisplayHeight(HDC DC, int DefaultHeight) {
  // Zero means that the item has no height of its own. It stays so when automatic height is off or
  // no cell holds wrapping text of more than one character.
  DisplayHeight = 0;
  if (!FAutoMultiLineHeight || !FOwner) return;
  TCustomUniListView* v = FOwner;
  int best = 0;
  auto measure = [&](TUniListColumn* col, int width) {
    if (v->GetCellEditKind(this, col) != 2) return;
    String text;
    GetText(col, false, text);
    if (text.size() <= 1) return;
    RECT r{0, 0, std::max(1, width - 2 * 5), 0};
    DrawTextW(DC, text.c_str(), static_cast<int>(text.size()), &r, DT_NOPREFIX | DT_CALCRECT | DT_WORDBREAK);
    // The tallest cell decides the row, and DefaultHeight is the floor, so a short wrapping text
    // doesn't make its row lower than the others.
    best = std::max(best, std::max(DefaultHeight, static_cast<int>(r.bottom - r.top) + 2 * 2));
  };
  const int nvis = v->VisibleColumnCount();
  if ((v->Layout() == ullReport || v->Layout() == ullGrid) && nvis > 0) {
    for (int i = 0; i < nvis; ++i) {
      TUniListColumn* c = v->GetVisibleColumn(i);
      measure(c, c->DisplayWidth);
    }
  } else {
    measure(nullptr, v->ItemDisplaySize.X);
  }
  DisplayHeight = best;
}

// Places the visible columns side by side for the given width. It starts from the columns' nominal
// widths and not from the displayed ones, so CalcLayout can call it again for a narrower view
// without the shrinking adding up.
void TCustomUniListView::LayoutColumns(int AvailableWidth) {
  std::vector<TWidthRecord> rec;
  for (void* p : VisibleColumns) {
    auto* c = static_cast<TUniListColumn*>(p);
    rec.push_back({static_cast<double>(c->Width()), static_cast<double>(c->Spring() ? c->MinWidth() : c->Width()),
                   c->Spring() ? static_cast<double>(c->Width()) : 0.0});
  }
  std::vector<int> widths;
  DistributeSprings(rec, AvailableWidth, widths);
  int x = 0;
  for (size_t i = 0; i < VisibleColumns.size(); ++i) {
    auto* c = static_cast<TUniListColumn*>(VisibleColumns[i]);
    c->DisplayX = x;
    c->DisplayWidth = widths[i];
    x += widths[i];
  }
  ContentSize.X = x;
}

// Works from the inside out: the least cell size, then the content size and the bars it calls for,
// then each item's DisplayPos. The positions are in content coordinates, without scrolling or
// header.
void TCustomUniListView::CalcLayout() {
  TUniBaseList::CalcLayout();
  // Clearing the flag first makes the rebuild start from the columns' present state.
  VisibleColumnsValid = false;
  RebuildVisibleColumns();
  TFontDC f(Font().Handle());
  HDC dc = f.DC;
  const int th = f.TM.tmHeight;
  const int n = ItemCount();
  const bool vertList = FLayout == ullListVert || FLayout == ullReport || FLayout == ullGrid;
  const int indent = IndentLength();
  int maxIndent = 0;
  if (vertList)
    for (void* p : FItems) maxIndent = std::max(maxIndent, static_cast<TCustomUniListItem*>(p)->GetIndent());
  ItemSpacing = TPoint{GetLayoutMetric(dc, 3), GetLayoutMetric(dc, 4)};
  ItemDisplaySize = TPoint{4, th};
  const bool columnMode = (FLayout == ullReport || FLayout == ullGrid) && !VisibleColumns.empty();
  auto minima = [&](TUniListColumn* c) {
    int mw, mh;
    MeasureColumnCells(dc, c, mw, mh);
    if (c && c == FMainColumn) {
      // The main column holds the indentation, so it needs room for the deepest item: a width of
      // 59 with an indent of 16 and a deepest level of 2 gives 91.
      ItemDisplaySize.X = std::max(ItemDisplaySize.X, mw) + indent * maxIndent;
      c->FMinWidth = std::max(2, ItemDisplaySize.X);
    } else {
      ItemDisplaySize.X = std::max(ItemDisplaySize.X, mw);
    }
    ItemDisplaySize.Y = std::max(ItemDisplaySize.Y, mh);
  };
  if (columnMode)
    for (void* p : VisibleColumns) minima(static_cast<TUniListColumn*>(p));
  else
    minima(nullptr);
  NumRows = NumColumns = 1;
  TRect avail;
  GetAvailableRect(avail);
  int w = avail.Width(), h = avail.Height();
  const int vbar = GetSystemMetrics(SM_CXVSCROLL), hbar = GetSystemMetrics(SM_CYHSCROLL);
  // Both tests read ContentSize when they are called, so their answer changes as the layout
  // proceeds and they make sense only once the matching extent is set.
  auto needH = [&](int width) {
    return FHorzSBVisibility == sbvAlways || (FHorzSBVisibility == sbvAuto && width < ContentSize.X);
  };
  auto needV = [&](int height) {
    return FVertSBVisibility == sbvAlways || (FVertSBVisibility == sbvAuto && height < ContentSize.Y);
  };
  if (columnMode) {
    // Column widths first: the row heights of multi-line cells follow them.
    LayoutColumns(w);
  }
  if (vertList) {
    for (void* p : FItems) static_cast<TCustomUniListItem*>(p)->UpdateDisplayHeight(dc, ItemDisplaySize.Y);
    if (FShowRowSeparators) ItemDisplaySize.Y += 1;
  }
  if (columnMode) {
    NumRows = n;
    int sum = 0;
    for (void* p : FItems) sum += RowHeight(static_cast<TCustomUniListItem*>(p));
    ContentSize.Y = sum + ItemSpacing.Y * std::max(0, n - 1);
    // The row heights are summed up by now, so the vertical bar is settled first and the columns
    // are fitted to what it leaves. If they still don't fit, the horizontal bar lowers the view,
    // which may call for the vertical bar after all: rows of 290 fit in 300 but not in the 283
    // left above a 17-pixel bar. The columns are then fitted once more.
    bool vb = needV(h);
    if (vb) w -= vbar;
    LayoutColumns(w);
    if (needH(w)) {
      h -= hbar;
      if (!vb && needV(h)) {
        w -= vbar;
        LayoutColumns(w);
      }
    }
    // Rows reach at least across the view, so the space right of the last column still belongs to
    // them.
    ContentSize.X = std::max(ContentSize.X, w);
    ItemDisplaySize.X = std::max(ItemDisplaySize.X, ContentSize.X);
    int y = 0;
    for (void* p : FItems) {
      auto* it = static_cast<TCustomUniListItem*>(p);
      it->DisplayPos = TPoint{0, y};
      y += RowHeight(it) + ItemSpacing.Y;
    }
    return;
  }
  switch (FLayout) {
    case ullListHorz: {
      UpdateMaxItemWidth(dc);
      ContentSize = TPoint{ItemDisplaySize.X * n + ItemSpacing.X * std::max(0, n - 1), ItemDisplaySize.Y};
      NumColumns = n;
      bool hb = needH(w);
      if (hb) h -= hbar;
      if (needV(h)) {
        w -= vbar;
        if (!hb && needH(w)) h -= hbar;
      }
      // Items fill the height of the view, so a click below an item's content still hits it.
      ContentSize.Y = std::max(ContentSize.Y, h);
      ItemDisplaySize.Y = std::max(ItemDisplaySize.Y, ContentSize.Y);
      int x = 0;
      for (void* p : FItems) {
        static_cast<TCustomUniListItem*>(p)->DisplayPos = TPoint{x, 0};
        x += ItemDisplaySize.X + ItemSpacing.X;
      }
      return;
    }
    case ullWrapVert: {
      // An empty list keeps the zero ContentSize from the base and one row and one column, and it
      // skips the divisions below.
      if (n == 0) return;
      UpdateMaxItemWidth(dc);
      // Room for the horizontal bar is set aside whenever it may appear. Otherwise the number of
      // rows would depend on the bar, and the bar on the number of rows.
      const int h2 = h - (FHorzSBVisibility != sbvNever ? hbar : 0);
      // The last row has no gap after it, so one gap is added to the height before dividing. With
      // a height of 200, items of 18 and a gap of 1, 201 / 19 gives 10 rows, and 25 items then
      // need 3 columns.
      NumRows = std::max(1, (ItemSpacing.Y + h2) / (ItemDisplaySize.Y + ItemSpacing.Y));
      NumColumns = (n + NumRows - 1) / NumRows;
      ContentSize = TPoint{ItemDisplaySize.X * NumColumns + ItemSpacing.X * (NumColumns - 1),
                           ItemDisplaySize.Y * NumRows + ItemSpacing.Y * (NumRows - 1)};
      int x = 0, y = 0, k = 0;
      for (void* p : FItems) {
        static_cast<TCustomUniListItem*>(p)->DisplayPos = TPoint{x, y};
        y += ItemDisplaySize.Y + ItemSpacing.Y;
        if (++k == NumRows) {
          k = 0;
          y = 0;
          x += MaxItemWidth + ItemSpacing.X;
        }
      }
      return;
    }
    case ullWrapHorz: {
      if (n == 0) return;
      UpdateMaxItemWidth(dc);
      const int w2 = w - (FVertSBVisibility != sbvNever ? vbar : 0);
      NumColumns = std::max(1, (ItemSpacing.X + w2) / (ItemDisplaySize.X + ItemSpacing.X));
      NumRows = (n + NumColumns - 1) / NumColumns;
      ContentSize = TPoint{ItemDisplaySize.X * NumColumns + ItemSpacing.X * (NumColumns - 1),
                           ItemDisplaySize.Y * NumRows + ItemSpacing.Y * (NumRows - 1)};
      // The width left over beside the columns, to be spread between them. There is none when a
      // single item already fills the view.
      int spare = MaxItemWidth >= w2 ? 0
                                     : std::max(0, w2 - MaxItemWidth * NumColumns - ItemSpacing.X * (NumColumns - 1));
      int x = 0, y = 0, k = 0, carry = 0;
      for (void* p : FItems) {
        static_cast<TCustomUniListItem*>(p)->DisplayPos = TPoint{x, y};
        // The remainder of each division is carried on, so that the spare pixels are used up
        // exactly: 10 pixels over 4 columns add 2, 3, 2 and 3. The carry is cleared with each new
        // row, so the columns line up from row to row.
        x += (spare + carry) / NumColumns + MaxItemWidth + ItemSpacing.X;
        carry = (spare + carry) % NumColumns;
        if (++k == NumColumns) {
          k = 0;
          x = 0;
          carry = 0;
          y += ItemDisplaySize.Y + ItemSpacing.Y;
        }
      }
      return;
    }
    default: {
      // The vertical list, and report or grid without visible columns.
      ContentSize = TPoint{ItemDisplaySize.X + indent * maxIndent,
                           ItemDisplaySize.Y * n + ItemSpacing.Y * std::max(0, n - 1)};
      NumRows = n;
      bool hb = needH(w);
      if (hb) h -= hbar;
      if (needV(h)) {
        w -= vbar;
        if (!hb && needH(w)) h -= hbar;
      }
      ContentSize.X = std::max(ContentSize.X, w);
      ItemDisplaySize.X = std::max(ItemDisplaySize.X, ContentSize.X);
      int y = 0;
      for (void* p : FItems) {
        static_cast<TCustomUniListItem*>(p)->DisplayPos = TPoint{0, y};
        y += ItemDisplaySize.Y + ItemSpacing.Y;
      }
      return;
    }
  }
}

void TCustomUniListView::Relayout() {
  TUniBaseList::Relayout();
  // The header is a window of its own, so invalidating the list doesn't repaint it.
  if (FHeaderWnd) InvalidateRect(FHeaderWnd, nullptr, FALSE);
}

void TCustomUniListView::UpdateScrollBars() {
  if (ResizingColumns) return;
  TUniBaseList::UpdateScrollBars();
  if (FHeaderWnd) {
    // The client width is read after the base has updated the bars, as a vertical bar that came or
    // went has changed it.
    RECT c;
    GetClientRect(Handle(), &c);
    SetWindowPos(FHeaderWnd, nullptr, 0, 0, c.right, HeaderHeight(), SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void TCustomUniListView::ScrollContent(int DX, int DY, bool Smooth) {
  if (!HandleAllocated()) return;
  if (!FHeaderWnd) {
    TUniBaseList::ScrollContent(DX, DY, Smooth);
    return;
  }
  RECT c;
  GetClientRect(Handle(), &c);
  // The header sits inside the client area, so only the part below it is scrolled and clipped, and
  // the child windows are not moved along.
  RECT area{0, HeaderHeight(), c.right, c.bottom};
  ScrollWindowEx(Handle(), DX, DY, &area, &area, nullptr, nullptr, SW_INVALIDATE | (Smooth ? SW_SMOOTHSCROLL : 0));
  UpdateWindow(Handle());
  // The header's captions follow the horizontal offset, so it is repainted after a sideways scroll
  // but left alone after a vertical one.
  if (DX) {
    InvalidateRect(FHeaderWnd, nullptr, FALSE);
    UpdateWindow(FHeaderWnd);
  }
  SetWindowPos(FHeaderWnd, nullptr, 0, 0, c.right, HeaderHeight(), SWP_NOZORDER | SWP_NOACTIVATE);
}

bool TCustomUniListView::GetItemRect(TCustomUniListItem* Item, TRect& Rect) {
  // The rectangle is in content coordinates; ContentToClient turns it into window coordinates.
  // Without a valid layout, or for a null item or one of another list, Rect is left untouched.
  if (!LayoutValid || !Item || Item->Owner() != this) return false;
  Rect = TRect{Item->DisplayPos.X, Item->DisplayPos.Y, Item->DisplayPos.X + ItemDisplaySize.X,
               Item->DisplayPos.Y + RowHeight(Item)};
  return true;
}

TPoint TCustomUniListView::KeyboardMenuPoint() {
  // The focused item comes first, then the first selected one. If there is neither, or its row is
  // scrolled out of view, the base picks the point.
  TCustomUniListItem* item = FFocusedItem;
  for (int i = 0; !item && i < ItemCount(); ++i)
    if (GetItem(i)->Selected()) item = GetItem(i);
  TRect r;
  if (!item || !GetItemRect(item, r)) return TUniBaseList::KeyboardMenuPoint();
  const TPoint off = GetScrollOffset();
  const int header = FHeaderWnd ? HeaderHeight() : 0;
  const int top = r.Top - off.Y + header, bottom = r.Bottom - off.Y + header;
  if (bottom <= header || top >= ClientHeight()) return TUniBaseList::KeyboardMenuPoint();
  // The point is the row's lower left corner, held inside the client area when the row is partly
  // scrolled away. The inner max keeps the upper bound from falling below the lower one, which
  // std::clamp requires.
  return TPoint{std::clamp(r.Left - off.X, 0, std::max(0, ClientWidth() - 1)), std::min(bottom, ClientHeight())};
}

bool TCustomUniListView::HitTest(int X, int Y, TUniListColumn*& Column, TCustomUniListItem*& Item) {
  Column = nullptr;
  Item = nullptr;
  if (!LayoutValid) return false;
  const TPoint off = GetScrollOffset();
  const int cx = X + off.X, cy = Y + off.Y - (FHeaderWnd ? HeaderHeight() : 0);
  const bool columnMode = (FLayout == ullReport || FLayout == ullGrid) && VisibleColumnCount() > 0;
  auto hit = [&](TCustomUniListItem* it) {
    TRect r;
    // Left and top belong to the rectangle, right and bottom don't, so a point on the border of
    // two adjoining items hits just one of them.
    if (!GetItemRect(it, r) || cx < r.Left || cx >= r.Right || cy < r.Top || cy >= r.Bottom) return false;
    Item = it;
    if (columnMode)
      for (void* p : VisibleColumns) {
        auto* c = static_cast<TUniListColumn*>(p);
        if (cx >= c->DisplayX && cx < c->DisplayX + c->DisplayWidth) Column = c;
      }
    return true;
  };
  // Rows of the vertical layouts sit in order: a binary search finds the
  // candidate, then its neighbours are checked as the rows may vary in height.
  if (FLayout == ullListVert || FLayout == ullReport || FLayout == ullGrid) {
    // Finds the last row that starts at or above the point. With tops at 0, 18 and 54 and cy = 40
    // that is the second row, and hit() then rejects a point below its end. This relies on
    // DisplayPos.Y rising with the index.
    int lo = 0, hi = ItemCount() - 1, found = -1;
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      if (GetItem(mid)->DisplayPos.Y <= cy) {
        found = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    return found >= 0 && hit(GetItem(found));
  }
  for (void* p : FItems)
    if (hit(static_cast<TCustomUniListItem*>(p))) return true;
  return false;
}

TRect TCustomUniListView::ContentToClient(const TRect& R) {
  const TPoint off = GetScrollOffset();
  const int top = FHeaderWnd ? HeaderHeight() : 0;
  return TRect{R.Left - off.X, R.Top - off.Y + top, R.Right - off.X, R.Bottom - off.Y + top};
}

void TCustomUniListView::InvalidateItem(TCustomUniListItem* Item) {
  TRect r;
  if (!HandleAllocated() || !GetItemRect(Item, r)) return;
  RECT rc = Rc(ContentToClient(r));
  InvalidateRect(Handle(), &rc, FALSE);
}

void TCustomUniListView::InvalidateItem(TCustomUniListItem* Item, TUniListColumn* Column) {
  TRect r;
  if (!HandleAllocated() || !GetItemRect(Item, r)) return;
  // A spanning item isn't divided into columns, so its whole row is repainted, as it is in layouts
  // without columns.
  if ((FLayout == ullReport || FLayout == ullGrid) && Column && Column->Visible() && !Item->Span()) {
    r.Left = Column->DisplayX;
    r.Right = Column->DisplayX + Column->DisplayWidth;
  }
  RECT rc = Rc(ContentToClient(r));
  InvalidateRect(Handle(), &rc, FALSE);
}

namespace {

// The least scroll that brings [lo, hi) into [pos, pos + page). A range
// longer than the page fills it wherever it already does: a grid's row is
// wider than the view, and showing it must not take the view back to its
// left edge, away from the cell the user works in.
int ScrollTarget(int pos, int page, int lo, int hi) {
  // The first test also guarantees lo <= hi - page for std::clamp. With a page of 200 and a range
  // of 0 to 500, position 50 stays and 400 becomes 300. A short range of 280 to 320 seen from
  // position 100 gives 120.
  if (hi - lo > page) return std::clamp(pos, lo, hi - page);
  if (lo < pos) return lo;
  if (hi > pos + page) return hi - page;
  return pos;
}

}  // namespace

static void ScrollRange(TCustomUniListView* v, const TRect& r, bool horz, bool vert) {
  if (!v->HandleAllocated()) return;
  int w, h;
  bool hb, vb;
  TRect a;
  v->GetAvailableRect(a);
  RECT c;
  GetClientRect(v->Handle(), &c);
  // The page is the real client area, which already excludes the visible bars. The available
  // rectangle serves only for its Top, the height of the header.
  w = c.right;
  h = c.bottom - a.Top;
  (void)hb;
  (void)vb;
  const TPoint off = v->GetScrollOffset();
  int nx = off.X, ny = off.Y;
  if (horz) nx = ScrollTarget(off.X, w, r.Left, r.Right);
  if (vert) ny = ScrollTarget(off.Y, h, r.Top, r.Bottom);
  if (nx != off.X) SetScrollPos(v->Handle(), SB_HORZ, nx, TRUE);
  if (ny != off.Y) SetScrollPos(v->Handle(), SB_VERT, ny, TRUE);
  const TPoint now = v->GetScrollOffset();
  if (now.X != off.X || now.Y != off.Y) v->ScrollContent(off.X - now.X, off.Y - now.Y, false);
}

void TCustomUniListView::MakeItemVisible(TCustomUniListItem* Item, bool OnlyVertScroll) {
  TRect r;
  // Laid out even while an update is running, since the scrolling needs current positions.
  if (!LayoutValid) Relayout();
  if (!GetItemRect(Item, r)) return;
  ScrollRange(this, r, !OnlyVertScroll, true);
}

void TCustomUniListView::MakeCellVisible(TCustomUniListItem* Item, TUniListColumn* Column) {
  TRect r;
  if (!LayoutValid) Relayout();
  if (!GetItemRect(Item, r)) return;
  if (Column && Column->Visible() && !Item->Span()) {
    r.Left = Column->DisplayX;
    r.Right = Column->DisplayX + Column->DisplayWidth;
  }
  ScrollRange(this, r, true, true);
}

void TCustomUniListView::MakeColumnVisible(TUniListColumn* Column) {
  if (!LayoutValid) Relayout();
  if (!Column || !Column->Visible()) return;
  // The vertical extent is left at 0 because only the horizontal direction is scrolled.
  ScrollRange(this, TRect{Column->DisplayX, 0, Column->DisplayX + Column->DisplayWidth, 0}, true, false);
}

void TCustomUniListView::MakeSelectionVisible() {
  if (!LayoutValid) Relayout();
  bool any = false;
  // Grows to enclose all the selected items. If that is larger than the view, ScrollTarget moves
  // just far enough for the view to lie within it.
  TRect u;
  for (void* p : FItems) {
    auto* it = static_cast<TCustomUniListItem*>(p);
    TRect r;
    if (!it->Selected() || !GetItemRect(it, r)) continue;
    if (!any)
      u = r;
    else
      u = TRect{std::min(u.Left, r.Left), std::min(u.Top, r.Top), std::max(u.Right, r.Right),
                std::max(u.Bottom, r.Bottom)};
    any = true;
  }
  if (any) ScrollRange(this, u, true, true);
}

bool TCustomUniListView::DoMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos) {
  (void)Shift;
  (void)MousePos;
  // The wheel counts as handled even when nothing scrolls, for example during editing.
  if ((ViewState & vsEditing) || !HandleAllocated() || WheelDelta == 0) return true;
  if (!LayoutValid) Relayout();
  const bool sideways = FLayout == ullListHorz || FLayout == ullWrapVert;
  const int bar = sideways ? SB_HORZ : SB_VERT;
  int step;
  if (sideways) {
    step = -WheelDelta * ItemDisplaySize.X / 120;
  } else {
    // The lower bound keeps the division by pitch valid when the items have no height yet.
    const int pitch = std::max(1, ItemDisplaySize.Y + ItemSpacing.Y);
    RECT c;
    GetClientRect(Handle(), &c);
    const int fit = (c.bottom - (FHeaderWnd ? HeaderHeight() : 0)) / pitch;
    if (fit > 15) {
      // A notch moves a twentieth of the rows in view; touchpads send small
      // deltas, which move their share of it, in the wheel's direction.
      const int notch = fit * pitch / 20;
      // A turn away from the user has a positive delta and lowers the position, hence the minus.
      // With 40 rows of 18 pixels in view, a full notch of 120 moves 36 pixels, or two rows.
      step = -static_cast<int>(static_cast<int64_t>(WheelDelta) * notch / 120);
    } else {
      // In a view of few rows, a full notch moves one row. Multiplying first gives smaller deltas
      // their part: 30 with a pitch of 18 moves 4 pixels.
      step = -WheelDelta * pitch / 120;
    }
  }
  if (step == 0) return true;
  const int old = GetScrollPos(Handle(), bar);
  SetScrollPos(Handle(), bar, old + step, TRUE);
  const int now = GetScrollPos(Handle(), bar);
  if (now != old) {
    if (sideways)
      ScrollContent(old - now, 0, false);
    else
      ScrollContent(0, old - now, false);
  }
  return true;
}

}  // namespace uni
