// The list box's data model, item measurement and the four layouts.
#include "libs/uni/src/uni_listbox.h"

#include <algorithm>
#include <climits>

#include "libs/typs/natural_compare.h"
#include "libs/uni/src/uni_itembox_input.h"
#include "platform/rtl/rtl_exception.h"

namespace uni {

using platform::vcl::TComponent;

namespace {

// Items enter their box's list on construction and report their changes to it: one that can alter
// sizes invalidates the layout, one that cannot only repaints the item. CalcLayout measures the
// items through CalcSize, places them in content coordinates and leaves the result in their
// DisplayPos and DisplaySize, and in the box's ContentSize and MinItemSize. GetItemRect and
// ItemAtPos read that result and give nothing while LayoutValid is false, so repainting and
// scrolling to an item also wait for a layout. An item whose FOwner is null is being discarded by
// its box and leaves the box's state alone.
constexpr UINT kListBoxDT_VCENTER = 0x4, kListBoxDT_CENTER = 0x1, kListBoxDT_WORDBREAK = 0x10, kListBoxDT_SINGLELINE = 0x20;

// Callers subtract padding, image and gap from the width without checking, so a negative width is
// taken as 0 here. When wrapping, a single word wider than Width widens the result, so the
// returned width can exceed the one passed in; CalcLayout measures again for that case.
SIZE MeasureText(HDC DC, const String& Text, UINT Format, int Width) {
  RECT r{0, 0, std::max(Width, 0), 1};
  DrawTextW(DC, Text.c_str(), static_cast<int>(Text.size()), &r, (Format & ~kListBoxDT_VCENTER) | DT_CALCRECT);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace

// ------------------------------------------------------------------ item

TUniListBoxItem::TUniListBoxItem(TUniListBox* AOwner, const String& ACaption, int AIndex) {
  VELMORA_ASSERT(AOwner != nullptr, "TUniListBoxItem.Create");
  FOwner = AOwner;
  FCaption = ACaption;
  // From here on the box owns the item: Clear and the box's destructor delete whatever the list
  // holds.
  PointerListInsert(FOwner->FItems, this, AIndex);
  FOwner->InvalidateLayout();
  FImageIndexDk = -1;
}

// A null owner means the box is deleting the item itself and needs no bookkeeping. Otherwise the
// item leaves the list before ForgetItem runs, because ForgetItem may call selection listeners,
// and they must not find a half-destroyed item in the box.
TUniListBoxItem::~TUniListBoxItem() {
  if (!FOwner) return;
  const int i = PointerListLastIndexOf(FOwner->FItems, this);
  if (i >= 0) PointerListDelete(FOwner->FItems, i);
  TItemBoxInput::ForgetItem(*FOwner, this, FSelected);
}

void TUniListBoxItem::SetCaption(const String& Value) {
  if (SetIfChanged(FCaption, Value) && FOwner) FOwner->InvalidateLayout();
}

void TUniListBoxItem::SetDetail(const String& Value) {
  if (SetIfChanged(FDetail, Value) && FOwner) FOwner->InvalidateLayout();
}

void TUniListBoxItem::SetDetailStyle(TUniListBoxDetailStyle Value) {
  if (SetIfChanged(FDetailStyle, Value) && FOwner) FOwner->InvalidateLayout();
}

void TUniListBoxItem::SetDetailPlacement(TUniListBoxDetailPlacement Value) {
  if (SetIfChanged(FDetailPlacement, Value) && FOwner) FOwner->InvalidateLayout();
}

void TUniListBoxItem::SetTrailer(TUniListBoxTrailer Value) {
  if (SetIfChanged(FTrailer, Value) && FOwner) FOwner->InvalidateLayout();
}

// Repainting is enough: MeasureImage takes the size from the image list and not from the index, so
// another image never moves anything.
void TUniListBoxItem::SetImageIndex(int Value) {
  if (SetIfChanged(FImageIndex, Value)) Invalidate();
}

void TUniListBoxItem::SetImageIndexDk(int Value) {
  if (SetIfChanged(FImageIndexDk, Value)) Invalidate();
}

// A linear search, so calling it for each item of a long list costs quadratic time. It gives -1
// for an item without a box.
int TUniListBoxItem::Index() const { return FOwner ? PointerListIndexOf(FOwner->FItems, const_cast<TUniListBoxItem*>(this)) : -1; }

// A position outside the list is ignored: MoveItem refuses it and its result is dropped here.
void TUniListBoxItem::SetIndex(int Value) {
  if (FOwner) FOwner->MoveItem(Index(), Value);
}

void TUniListBoxItem::Invalidate() {
  if (FOwner) FOwner->InvalidateItem(this);
}

// The early return ends the recursion when selecting one item of a single-select box deselects the
// others through this same setter. ItemSelected must stay the last call, since the listeners it
// notifies may delete this item.
void TUniListBoxItem::SetSelected(bool Value) {
  if (FSelected == Value) return;
  FSelected = Value;
  SelectedChanged();
  if (FOwner) TItemBoxInput::ItemSelected(*FOwner, this, Value);
}

// The result depends on DisplayLayout, so CalcSize settles the layout before it measures any text.
UINT TUniListBoxItem::GetTextFormat() {
  UINT f = FOwner && FOwner->FWrapCaptions ? (kListBoxDT_VCENTER | kListBoxDT_WORDBREAK | DT_NOPREFIX)
                                           : (kListBoxDT_VCENTER | kListBoxDT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (DisplayLayout == lbilImageTop) f |= kListBoxDT_CENTER;
  return f;
}

// This is only the wish of the box's layout; CalcSize falls back to a text-only or image-only
// layout when the image or the text is absent.
TUniListBoxItemLayout TUniListBoxItem::GetItemLayout() {
  if (FOwner && (FOwner->FLayout == lblListHorz || FOwner->FLayout == lblWrapVert)) return lbilImageTop;
  return lbilImageLeft;
}

// An empty caption measures 0 by 0, which CalcSize reads as "no caption" and then leaves out the
// gap beside it. Any other caption is at least one line high.
void TUniListBoxItem::MeasureCaption(HDC DC, const TEXTMETRICW& TM, int AvailWidth, int) {
  if (FCaption.empty()) {
    CaptionSz = TPoint{0, 0};
    return;
  }
  SIZE s = MeasureText(DC, FCaption, GetTextFormat(), AvailWidth);
  CaptionSz = TPoint{s.cx, std::max<int>(s.cy, TM.tmHeight)};
}

void TUniListBoxItem::MeasureDetail(HDC DC, const TEXTMETRICW& TM, int AvailWidth, int) {
  if (FDetail.empty()) {
    DetailSz = TPoint{0, 0};
    return;
  }
  // Bold text is wider, so it is measured in a bold copy of the font now in the DC. The old font
  // goes back before the copy is deleted, because a GDI font must not be deleted while it is
  // selected.
  if (FDetailStyle == dsBold) {
    LOGFONTW lf{};
    GetObjectW(GetCurrentObject(DC, OBJ_FONT), sizeof(lf), &lf);
    lf.lfWeight = 700;
    HFONT bold = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(DC, bold);
    SIZE s = MeasureText(DC, FDetail, GetTextFormat(), AvailWidth);
    SelectObject(DC, old);
    DeleteObject(bold);
    DetailSz = TPoint{s.cx, s.cy};
    return;
  }
  SIZE s = MeasureText(DC, FDetail, GetTextFormat(), AvailWidth);
  DetailSz = TPoint{s.cx, std::max<int>(s.cy, TM.tmHeight)};
}

// Every item reserves the image list's full size, even when its own index names no image, so
// captions line up.
void TUniListBoxItem::MeasureImage(HDC, const TEXTMETRICW&, int, int) {
  TUniImageList* il = FOwner ? FOwner->Images() : nullptr;
  ImageSz = il ? TPoint{il->ItemWidth(), il->ItemHeight()} : TPoint{0, 0};
}

// The trailer is a square two average characters wide: 12 by 12 px for an average width of 6, and
// nothing for lbtNone.
void TUniListBoxItem::MeasureTrailer(HDC, const TEXTMETRICW& TM, int, int) {
  const int s = FTrailer == lbtNone ? 0 : 2 * TM.tmAveCharWidth;
  TrailerSz = TPoint{s, s};
}

// Adds up the parts, the gaps between them and the padding. For example, in a vertical list with a
// text height of 15 the padding is 5 px at the sides and 1 above and below, and the gap is 3. A 16
// by 16 image with a 60 by 15 caption, no detail and no trailer then gives 5 + 3 + 16 + 60 + 5 =
// 89 wide and 1 + 16 + 1 = 18 high.
void TUniListBoxItem::CalcSize(HDC DC, const TEXTMETRICW& TM, int AvailWidth, int AvailHeight) {
  if (!FOwner) return;
  TUniListBox* o = FOwner;
  const int L = o->GetMetric(DC, 1), T = o->GetMetric(DC, 2), R = o->GetMetric(DC, 3), B = o->GetMetric(DC, 4);
  const int G = o->GetMetric(DC, 6);
  DisplayLayout = GetItemLayout();
  int W = AvailWidth - L - R;
  const int H = AvailHeight - T - B;
  TrailerSz = TPoint{0, 0};
  if (DisplayLayout == lbilTextOnlyL || DisplayLayout == lbilTextOnlyC)
    ImageSz = TPoint{0, 0};
  else
    MeasureImage(DC, TM, W, H);
  // Without an image the item becomes text only, so that no gap is kept for it; a layout with the
  // image on top turns into the centred text layout.
  if (ImageSz.X == 0 || ImageSz.Y == 0) {
    if (DisplayLayout == lbilImageLeft || DisplayLayout == lbilImageOnly) DisplayLayout = lbilTextOnlyL;
    if (DisplayLayout == lbilImageTop) DisplayLayout = lbilTextOnlyC;
    ImageSz = TPoint{0, 0};
  }
  int cw = 0, ch = 0;
  auto both = [](const TPoint& p) { return p.X > 0 && p.Y > 0; };
  switch (DisplayLayout) {
    case lbilImageLeft: {
      MeasureTrailer(DC, TM, W, H);
      // Here the limit replaces the available width and covers image, gap, text and trailer, but
      // not the padding. With the image on top it limits the text alone.
      if (o->FItemWidthLimit > 0 && o->FLayout == lblWrapHorz) W = o->FItemWidthLimit;
      const int tw = W - G - ImageSz.X - TrailerSz.X;
      MeasureCaption(DC, TM, tw, H);
      MeasureDetail(DC, TM, tw, H);
      if (both(CaptionSz) || both(DetailSz)) {
        int CW = CaptionSz.X;
        if (CaptionSz.X > 0 && DetailSz.X > 0) CW += G;
        // The detail moves under the caption when asked to or when one line is too narrow. With W
        // = 200, gap 3, image 16, caption 100 and detail 80, one line needs 3 + 16 + 103 + 80 =
        // 202, so the detail goes below and the content is 3 + 16 + 100 = 119 wide.
        DetailBelow = FDetailPlacement == dpAlwaysBelow || W < G + ImageSz.X + CW + DetailSz.X + TrailerSz.X;
        cw = DetailBelow ? G + ImageSz.X + std::max(CaptionSz.X, DetailSz.X) : G + ImageSz.X + CW + DetailSz.X;
        ch = std::max(ImageSz.Y, DetailBelow ? CaptionSz.Y + DetailSz.Y : std::max(CaptionSz.Y, DetailSz.Y));
      } else {
        // With no text the gap goes too, and the image stands alone; a trailer still adds its
        // width below.
        DisplayLayout = lbilImageOnly;
        CaptionSz = DetailSz = TPoint{0, 0};
        cw = ImageSz.X;
        ch = ImageSz.Y;
      }
      cw += TrailerSz.X;
      break;
    }
    case lbilImageTop:
    case lbilImageOnly: {
      DetailBelow = true;
      if (DisplayLayout == lbilImageOnly) {
        CaptionSz = DetailSz = TPoint{0, 0};
      } else {
        // No trailer is measured in this layout, so TrailerSz keeps the zero set above.
        const int tw = o->FItemWidthLimit > 0 ? o->FItemWidthLimit : W;
        MeasureCaption(DC, TM, tw, H);
        MeasureDetail(DC, TM, tw, H);
      }
      if (both(CaptionSz) || both(DetailSz)) {
        cw = std::max({CaptionSz.X, DetailSz.X, ImageSz.X});
        ch = G + ImageSz.Y + CaptionSz.Y + DetailSz.Y;
      } else {
        DisplayLayout = lbilImageOnly;
        CaptionSz = TPoint{0, 0};
        cw = ImageSz.X;
        ch = ImageSz.Y;
      }
      break;
    }
    case lbilTextOnlyL:
    case lbilTextOnlyC: {
      MeasureTrailer(DC, TM, W, H);
      MeasureCaption(DC, TM, W - TrailerSz.X, H);
      MeasureDetail(DC, TM, W - TrailerSz.X, H);
      int CW = CaptionSz.X + ((CaptionSz.X > 0 && DetailSz.X > 0) ? G : 0) + DetailSz.X;
      DetailBelow = FDetailPlacement == dpAlwaysBelow || W - TrailerSz.X < CW;
      if (DetailBelow) {
        cw = std::max(CaptionSz.X, DetailSz.X);
        ch = CaptionSz.Y + DetailSz.Y;
      } else {
        cw = CW;
        ch = CaptionSz.Y;
      }
      cw += TrailerSz.X;
      break;
    }
  }
  DisplaySize = TPoint{L + cw + R, T + ch + B};
  // Wrapped items get 4 px more on each axis, on top of the wider padding GetMetric gives them.
  // ItemAtPos leaves the outermost 2 px on each side out of a full item.
  if (o->FLayout == lblWrapVert || o->FLayout == lblWrapHorz) {
    DisplaySize.X += 4;
    DisplaySize.Y += 4;
  }
}

// ------------------------------------------------------------------ box

TUniListBox::TUniListBox(TComponent* AOwner) : TCustomUniItemBox(AOwner) {
  SetParentColor(true);
  // A caption cut short shows whole in the hint (no hint elsewhere).
  SetShowHint(true);
}

// Clearing FOwner first keeps each item's destructor from searching the list, changing it under
// this loop or notifying listeners of a box that is going away.
TUniListBox::~TUniListBox() {
  for (int i = ItemCount() - 1; i >= 0; --i) {
    auto* it = static_cast<TUniListBoxItem*>(FItems[static_cast<size_t>(i)]);
    it->FOwner = nullptr;
    delete it;
  }
  FItems.clear();
}

TUniListBoxItem* TUniListBox::GetItem(int Index) const {
  return static_cast<TUniListBoxItem*>(PointerListGet(FItems, Index));
}

// The first selected item in display order; further selected items of a multi-select box do not
// show here.
int TUniListBox::ItemIndex() const {
  for (int i = 0; i < ItemCount(); ++i)
    if (GetItem(i)->FSelected) return i;
  return -1;
}

// With nothing selected this asks GetItem for index -1, and the callers here test the result for
// null.
TUniListBoxItem* TUniListBox::FirstSelectedItem() const { return GetItem(ItemIndex()); }

int TUniListBox::SelCount() const {
  int n = 0;
  for (void* p : FItems) n += static_cast<TUniListBoxItem*>(p)->FSelected ? 1 : 0;
  return n;
}

// The items are cut off from the box before deletion, so ForgetItem does not run for them and its
// work is done once below: every pointer to an item is dropped and ItemsGone is raised, which
// tells a press or key action in progress that its item may be gone. No selection change is
// reported.
void TUniListBox::Clear() {
  for (int i = ItemCount() - 1; i >= 0; --i) {
    auto* it = GetItem(i);
    it->FOwner = nullptr;
    delete it;
  }
  FItems.clear();
  ++ItemsGone;
  FocusedItem = PushedItem = SelAnchor = DragDropTarget = nullptr;
  DragDropMode = 0;
  LayoutValid = false;
  Invalidate();
}

// Nothing happens during an update or while the layout is invalid, when the item's old rectangle
// would be meaningless.
void TUniListBox::InvalidateItem(TUniListBoxItem* Item) {
  if (!HandleAllocated() || UpdateCounter > 0) return;
  TRect r;
  if (!GetItemRect(Item, r)) return;
  const RECT w = ContentToClient(r);
  InvalidateRect(Handle(), &w, FALSE);
}

void TUniListBox::SetAlternateRowColors(bool Value) {
  if (SetIfChanged(FAlternateRowColors, Value)) Invalidate();
}

// Only the two wrapped layouts read this flag, so the plain lists keep their layout.
void TUniListBox::SetEqualizeItems(bool Value) {
  if (SetIfChanged(FEqualizeItems, Value) && (FLayout == lblWrapVert || FLayout == lblWrapHorz)) InvalidateLayout();
}

// The flag also decides what ItemAtPos counts as a hit, but sizes do not depend on it.
void TUniListBox::SetFullItem(bool Value) {
  if (SetIfChanged(FFullItem, Value)) Invalidate();
}

void TUniListBox::SetHideSelection(bool Value) {
  if (SetIfChanged(FHideSelection, Value) && !Focused()) Invalidate();
}

void TUniListBox::SetItemWrapJustification(TUniWrapJustification Value) {
  if (SetIfChanged(FItemWrapJustification, Value)) InvalidateLayout();
}

// Zero means no limit, and negative values are stored as zero.
void TUniListBox::SetItemWidthLimit(int Value) {
  if (SetIfChanged(FItemWidthLimit, std::max(Value, 0))) InvalidateLayout();
}

void TUniListBox::SetLayout(TUniListBoxLayout Value) {
  if (SetIfChanged(FLayout, Value)) InvalidateLayout();
}

void TUniListBox::SetShowShadow(bool Value) {
  if (SetIfChanged(FShowShadow, Value)) Invalidate();
}


// The focused item goes before the first selected one. Without either, or before a layout exists,
// the inherited point is used.
TPoint TUniListBox::KeyboardMenuPoint() {
  TUniListBoxItem* item = FocusedItem ? FocusedItem : FirstSelectedItem();
  TRect r;
  return item && GetItemRect(item, r) ? KeyboardMenuPointBelow(r) : TCustomUniItemBox::KeyboardMenuPoint();
}

// The rectangle is in content coordinates. In the plain lists an item is stretched to span the
// client area across the scroll direction, although DisplaySize keeps its measured extent; code
// that needs the visible row must use this and not DisplaySize.
bool TUniListBox::GetItemRect(TUniListBoxItem* Item, TRect& Rect) {
  if (!Item || Item->FOwner != this || !HandleAllocated() || !LayoutValid) return false;
  Rect = TRect{Item->DisplayPos.X, Item->DisplayPos.Y, Item->DisplayPos.X + Item->DisplaySize.X,
               Item->DisplayPos.Y + Item->DisplaySize.Y};
  if (FLayout == lblListVert) Rect.Right = std::max(Rect.Right, Rect.Left + ClientWidth());
  if (FLayout == lblListHorz) Rect.Bottom = std::max(Rect.Bottom, Rect.Top + ClientHeight());
  return true;
}

void TUniListBox::ScrollToItem(TUniListBoxItem* Item) {
  TRect r;
  if (!GetItemRect(Item, r)) return;
  ScrollRectIntoView(r, FLayout != lblListVert, FLayout != lblListHorz);
}

// Only the plain lists have an anchor, the start of the first selected item along the list's
// direction; an axis left at NoAnchor has none.
void TUniListBox::GetScrollAnchor(TPoint& Anchor) {
  Anchor = TPoint{NoAnchor, NoAnchor};
  TUniListBoxItem* s = FirstSelectedItem();
  if (!s) return;
  if (FLayout == lblListVert) Anchor.Y = s->DisplayPos.Y;
  if (FLayout == lblListHorz) Anchor.X = s->DisplayPos.X;
}

int TUniListBox::LineScrollSize(bool Vertical) { return Vertical ? MinItemSize.Y : MinItemSize.X; }

// The height of an item with a one-line caption and no detail, without the separator gap. The font
// must be in the DC before GetMetric is called, as the padding comes from its text height. For
// text 15 high and an image 24 high, a vertical list gives 24 + 1 + 1 = 26 and a horizontal one 15
// + 3 + 24 + 2 + 2 = 46.
int TUniListBox::GetDefaultItemHeight() {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font().Handle());
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  int h = tm.tmHeight;
  if (TUniImageList* il = Images()) {
    if (FLayout == lblListVert || FLayout == lblWrapHorz)
      h = std::max(h, il->ItemHeight());
    else
      h = h + GetMetric(dc, 6) + il->ItemHeight();
  }
  h += GetMetric(dc, 2) + GetMetric(dc, 4);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return h;
}

namespace {
int32_t CompareCaptions(void* a, void* b, void* keys) {
  return static_cast<typs::TNaturalKeyCache*>(keys)->Compare(a, static_cast<TUniListBoxItem*>(a)->Caption(), b,
                                                             static_cast<TUniListBoxItem*>(b)->Caption());
}
}  // namespace

// The key cache lives for one sort only, so a caption changed later cannot meet an old key.
void TUniListBox::SortItems() {
  typs::TNaturalKeyCache keys;
  SortItems(CompareCaptions, &keys);
}

// The copy shows whether the order changed at all; if not, the layout stays valid. Selection and
// focus belong to the items and not to positions, so they follow a move.
void TUniListBox::SortItems(TPointerCompareProc ItemCompareProc, void* AppData) {
  const TPointerList before = FItems;
  PointerListSort(FItems, ItemCompareProc, AppData);
  if (before != FItems) InvalidateLayout();
}

// True means both indexes were valid, even when nothing had to move.
bool TUniListBox::MoveItem(int OldIndex, int NewIndex) {
  if (OldIndex < 0 || OldIndex >= ItemCount() || NewIndex < 0 || NewIndex >= ItemCount()) return false;
  if (OldIndex != NewIndex) {
    PointerListMove(FItems, OldIndex, NewIndex);
    InvalidateLayout();
  }
  return true;
}

// Padding and gaps scale with the height of the font selected in DC. At a height of 15, kinds 1
// and 3 (the sides) give 5, or 7 when wrapped; kinds 2 and 4 (top and bottom) give 1 in a vertical
// list, 2 in a horizontal one and 7 when wrapped; kind 6, between the parts, gives 3. Kind 5 is
// the separator after each item of a plain list.
int TUniListBox::GetMetric(HDC DC, int Kind) {
  TEXTMETRICW tm;
  // While a TMetricScope is active for this DC, the stored text metrics save a GDI call for each
  // metric of each item.
  if (DC && DC == FMetricDC) tm = FMetricTM;
  else GetTextMetricsW(DC, &tm);
  const int h = tm.tmHeight;
  const bool wrapped = FLayout == lblWrapVert || FLayout == lblWrapHorz;
  switch (Kind) {
    case 1:
    case 3: return wrapped ? h / 3 + 2 : h / 3;
    case 2:
    case 4: return wrapped ? h / 3 + 2 : (FLayout == lblListVert ? h / 10 : h / 7);
    case 5: return 1;
    case 6: return h / 4;
    case 7: return wrapped ? 0 : 4;
    case 8: return wrapped ? 0 : -4;
    default: return 0;
  }
}

// ------------------------------------------------------------------ layout

void TUniListBox::Measure(HDC DC, const TEXTMETRICW& TM, int W, int H) {
  for (void* p : FItems) static_cast<TUniListBoxItem*>(p)->CalcSize(DC, TM, W, H);
}

// Expects sizes that already include the separator gap, and sets only the content extent along the
// list; the other one stays as the caller measured it. Three rows of 19 px, gap of 1 included,
// start at 0, 19 and 38 and give a height of 57 - 1 = 56.
void TUniListBox::PositionList(bool Vertical, int Gap, int& ContentW, int& ContentH) {
  int pos = 0;
  for (void* p : FItems) {
    auto* it = static_cast<TUniListBoxItem*>(p);
    if (Vertical) {
      it->DisplayPos = TPoint{0, pos};
      pos += it->DisplaySize.Y;
    } else {
      it->DisplayPos = TPoint{pos, 0};
      pos += it->DisplaySize.X;
    }
  }
  // The separator gap of the last item is not content.
  (Vertical ? ContentH : ContentW) = FItems.empty() ? 0 : std::max(0, pos - Gap);
}

void TUniListBox::CalcLayout(HDC DC, int Width, int Height) {
  TMetricScope metrics(this, DC);
  TEXTMETRICW tm;
  GetTextMetricsW(DC, &tm);
  const int gap = GetMetric(DC, 5);
  const int vbar = GetSystemMetrics(SM_CXVSCROLL), hbar = GetSystemMetrics(SM_CYHSCROLL);
  const bool bars = ScrollStyle() == ssScrollBars;
  int cw = 0, ch = 0;
  const int n = ItemCount();

  // Measures all items and returns the largest extent across the list. CalcSize sets DisplaySize
  // afresh on each pass, so repeated passes do not add the gap twice.
  auto measureList = [&](bool vert, int w, int h) {
    Measure(DC, tm, w, h);
    int extent = 0;
    for (int i = 0; i < n; ++i) {
      auto* it = GetItem(i);
      if (vert) {
        it->DisplaySize.Y += gap;
        extent = std::max(extent, it->DisplaySize.X);
        it->ColRow = TPoint{0, i};
      } else {
        it->DisplaySize.X += gap;
        extent = std::max(extent, it->DisplaySize.Y);
        it->ColRow = TPoint{i, 0};
      }
    }
    return extent;
  };

  switch (FLayout) {
    case lblListVert: {
      cw = measureList(true, Width, Height);
      // An item that cannot be narrowed to the box widens the list, and all items are measured
      // again with that width so that the others can use it too.
      if (cw > Width) {
        cw = measureList(true, cw, Height);
        PositionList(true, gap, cw, ch);
        break;
      }
      PositionList(true, gap, cw, ch);
      // The rows are too high, so the vertical bar takes part of the width. A new pass is needed
      // only when the items no longer fit beside it: with Width 200 and a bar of 17, items 190
      // wide are measured at 183, and if one still needs 188, once more at 188.
      if (bars && ch > Height) {
        const int w = Width - vbar;
        if (cw > w) {
          cw = measureList(true, w, Height);
          if (cw > w) cw = measureList(true, cw, Height);
          PositionList(true, gap, cw, ch);
        }
      }
      break;
    }
    case lblListHorz: {
      // Every item is measured with the whole available width.
      ch = measureList(false, Width, Height);
      // The same steps as for the vertical list with the axes exchanged: here the horizontal bar
      // takes from the height.
      if (ch > Height) {
        ch = measureList(false, Width, ch);
        PositionList(false, gap, cw, ch);
        break;
      }
      PositionList(false, gap, cw, ch);
      if (bars && cw > Width) {
        const int h = Height - hbar;
        if (ch > h) {
          ch = measureList(false, Width, h);
          if (ch > h) ch = measureList(false, Width, ch);
          PositionList(false, gap, cw, ch);
        }
      }
      break;
    }
    case lblWrapVert: {
      // Room for the vertical bar is kept even if it turns out not to be needed, so the row breaks
      // do not depend on whether it shows. The minimum of 32 keeps a tiny box from a zero or
      // negative width.
      int W = std::max(32, bars ? Width - vbar : Width);
      Measure(DC, tm, W, 0);
      int M = 0;
      for (void* p : FItems) M = std::max(M, static_cast<TUniListBoxItem*>(p)->DisplaySize.X);
      // One item wider than the row sets the row width for all, and M is taken again because the
      // sizes may have changed.
      if (M > W) {
        W = M;
        Measure(DC, tm, W, 0);
        M = 0;
        for (void* p : FItems) M = std::max(M, static_cast<TUniListBoxItem*>(p)->DisplaySize.X);
      }
      if (FEqualizeItems)
        for (void* p : FItems) static_cast<TUniListBoxItem*>(p)->DisplaySize.X = M;
      struct TRowInfo {
        int ilo, ihi, ContentWidth;
      };
      std::vector<TRowInfo> rows;
      int lo = 0, rowW = 0;
      // Places items lo to hi at height ch and makes them as high as the tallest. The row number
      // is the size of rows, so the row is added only after its items have been numbered.
      auto closeRow = [&](int hi) {
        int x = 0, rh = 0;
        for (int i = lo; i <= hi; ++i) rh = std::max(rh, GetItem(i)->DisplaySize.Y);
        for (int i = lo; i <= hi; ++i) {
          auto* it = GetItem(i);
          it->DisplayPos = TPoint{x, ch};
          it->DisplaySize.Y = rh;
          it->ColRow = TPoint{i - lo, static_cast<int>(rows.size())};
          x += it->DisplaySize.X;
        }
        cw = std::max(cw, x);
        ch += rh;
        rows.push_back(TRowInfo{lo, hi, x});
      };
      for (int i = 0; i < n; ++i) {
        const int w = GetItem(i)->DisplaySize.X;
        // A row breaks before the item that would overflow it: at W = 300, items 120 wide go two
        // to a row, since the third would reach 360. The test i > lo leaves at least one item in
        // each row, however wide.
        if (i > lo && rowW + w > W) {
          closeRow(i - 1);
          lo = i;
          rowW = 0;
        }
        rowW += w;
      }
      // The loop closes a row only when the next item overflows it, so the last row is still open
      // here.
      if (n > 0) closeRow(n - 1);
      if (FItemWrapJustification != wjNear) {
        // Unlike the row breaks, justification gives up the bar's width only when the rows really
        // exceed the height. The width is never less than the widest row, so no row is moved to
        // the left.
        int W2 = Width;
        if (bars && ch > Height) W2 -= vbar;
        W2 = std::max(W2, cw);
        const auto j = FItemWrapJustification;
        for (size_t r = 0; r < rows.size(); ++r) {
          const bool last = r + 1 == rows.size();
          const int x = rows[r].ContentWidth;
          // A shift of 0 or more moves the whole row; -1 means that the row is stretched. The last
          // row may be exempt from stretching, and then stays near, is centred or goes to the far
          // side.
          int shift = -1;
          if (last && j == wjStretchLastNear) continue;
          if (j == wjCenter || (last && j == wjStretchLastCenter)) shift = std::max(0, (W2 - x) / 2);
          else if (j == wjFar || (last && j == wjStretchLastFar)) shift = std::max(0, W2 - x);
          if (shift >= 0) {
            for (int i = rows[r].ilo; i <= rows[r].ihi; ++i) GetItem(i)->DisplayPos.X += shift;
            continue;
          }
          const int E = W2 - x;
          if (E <= 0) continue;
          const int N = rows[r].ihi - rows[r].ilo + 1;
          int R = (E / N) / 2, px = 0;
          for (int i = rows[r].ilo; i <= rows[r].ihi; ++i) {
            auto* it = GetItem(i);
            // Positions are rebuilt from the left, because each widened item pushes the following
            // ones along.
            it->DisplayPos.X = px;
            it->DisplaySize.X += (E + R) / N;
            px += it->DisplaySize.X;
            R = (E + R) % N;
          }
        }
      }
      break;
    }
    case lblWrapHorz: {
      const int H = std::max(32, bars ? Height - hbar : Height);
      const int W = std::max(32, bars ? Width - vbar : Width);
      Measure(DC, tm, W, 0);
      // Columns equalize heights, where the rows above equalize widths: the extent along the
      // direction in which items are stacked.
      if (FEqualizeItems) {
        int M = 0;
        for (void* p : FItems) M = std::max(M, static_cast<TUniListBoxItem*>(p)->DisplaySize.Y);
        for (void* p : FItems) static_cast<TUniListBoxItem*>(p)->DisplaySize.Y = M;
      }
      int lo = 0, colH = 0, col = 0;
      // Places items lo to hi in a column starting at cw, all as wide as the widest, and then
      // moves cw to the start of the next column.
      auto closeCol = [&](int hi) {
        int y = 0, colW = 0;
        for (int i = lo; i <= hi; ++i) colW = std::max(colW, GetItem(i)->DisplaySize.X);
        for (int i = lo; i <= hi; ++i) {
          auto* it = GetItem(i);
          it->DisplayPos = TPoint{cw, y};
          it->DisplaySize.X = colW;
          it->ColRow = TPoint{col, i - lo};
          y += it->DisplaySize.Y;
        }
        ch = std::max(ch, y);
        cw += colW;
        ++col;
      };
      for (int i = 0; i < n; ++i) {
        const int h = GetItem(i)->DisplaySize.Y;
        // A column breaks like a row above: at H = 100, items 30 high go three to a column, since
        // a fourth would reach 120.
        if (i > lo && colH + h > H) {
          closeCol(i - 1);
          lo = i;
          colH = 0;
        }
        colH += h;
      }
      if (n > 0) closeCol(n - 1);
      break;
    }
  }
  ContentSize = TPoint{cw, ch};
  // The smallest item sets the line step of LineScrollSize, held between 16 and 180 on each axis;
  // an empty box gets 180.
  MinItemSize = TPoint{180, 180};
  for (void* p : FItems) {
    auto* it = static_cast<TUniListBoxItem*>(p);
    MinItemSize.X = std::min(MinItemSize.X, it->DisplaySize.X);
    MinItemSize.Y = std::min(MinItemSize.Y, it->DisplaySize.Y);
  }
  MinItemSize.X = std::max(MinItemSize.X, 16);
  MinItemSize.Y = std::max(MinItemSize.Y, 16);
}

// ------------------------------------------------------------------ hit test

TUniListBoxItem* TUniListBox::ItemAtPos(int X, int Y, bool AnyPart) {
  if (!LayoutValid || X < 0 || Y < 0) return nullptr;
  // Takes content coordinates. The larger of client area and content is the limit, because items
  // of the plain lists also answer in the empty space beside their text.
  if (X >= std::max<int>(ClientWidth(), ContentSize.X) || Y >= std::max<int>(ClientHeight(), ContentSize.Y))
    return nullptr;
  TUniListBoxItem* hit = nullptr;
  for (void* p : FItems) {
    auto* it = static_cast<TUniListBoxItem*>(p);
    const TPoint& a = it->DisplayPos;
    const TPoint& s = it->DisplaySize;
    if (FLayout == lblListVert) {
      // Items are stored in layout order, so once one starts beyond the point no later one can
      // contain it. The other layouts stop the same way on their own axis.
      if (a.Y > Y) break;
      if (Y < a.Y + s.Y) { hit = it; break; }
    } else if (FLayout == lblListHorz) {
      if (a.X > X) break;
      if (X < a.X + s.X) { hit = it; break; }
    } else if (FLayout == lblWrapVert) {
      if (a.Y > Y) break;
      if (X >= a.X && X < a.X + s.X && Y >= a.Y && Y < a.Y + s.Y) { hit = it; break; }
    } else {
      if (a.X > X) break;
      if (X >= a.X && X < a.X + s.X && Y >= a.Y && Y < a.Y + s.Y) { hit = it; break; }
    }
  }
  if (!hit || AnyPart) return hit;
  const bool wrapped = FLayout == lblWrapVert || FLayout == lblWrapHorz;
  if (FFullItem) {
    if (!wrapped) return hit;
    const TPoint& a = hit->DisplayPos;
    const TPoint& s = hit->DisplaySize;
    return X >= a.X + 2 && X < a.X + s.X - 2 && Y >= a.Y + 2 && Y < a.Y + s.Y - 2 ? hit : nullptr;
  }
  // Without FFullItem only the item's parts count, not the space between them. Their rectangles
  // are worked out for the box's font, so it is selected into the screen DC for the call.
  TRect r;
  if (!GetItemRect(hit, r)) return nullptr;
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font().Handle());
  TRect parts[4];
  hit->GetPartRects(dc, r, parts[0], parts[1], parts[2], parts[3]);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // Parts answer slightly outside their edges: with d = 1, a part from 20 to 36 is hit from x = 19
  // to 36. Parts without width are skipped, or the margin alone would make them clickable.
  const int d = wrapped ? 2 : 1;
  for (const TRect& q : parts)
    if (q.Left < q.Right && X >= q.Left - d && X < q.Right + d && Y >= q.Top - d && Y < q.Bottom + d) return hit;
  return nullptr;
}

}  // namespace uni
