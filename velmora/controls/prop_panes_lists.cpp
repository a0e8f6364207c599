/*
 * Measures, paints and tracks the mouse for two lists: picture tiles that wrap into centred rows,
 * and text rows of one height. The shared template owns the items. An item joins its list while it
 * is constructed and leaves it when destroyed, which also clears the list's hot, pushed and
 * drop-down pointers to it. Width is measured before height, as the height code needs
 * ContentWidth, and for rows the item height as well. A press and a release over one item make a
 * click, which runs the owner's handler and then the drop-down.
 */
#include "velmora/controls/prop_panes_lists.h"

#include <algorithm>
#include <cassert>

#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_graphics.h"
#include "velmora/controls/prop_panes_draw.h"

namespace velmora {

using namespace platform::win;
using namespace prop_panes_detail;
using uni::BlendColors;
using uni::ContrastingTextColor;
using uni::ShadeColor;

namespace {

// DT_CALCRECT only measures. A word wider than Width widens the rectangle, so a Width of 0 gives
// the width of the longest word.
TPoint WrappedExtent(HDC DC, const String& Text, int Width) {
  RECT r{0, 0, Width, 0};
  // A single space stands in for no text, so that the height is still that of one line.
  const String t = Text.empty() ? String(u" ") : Text;
  DrawTextW(DC, t.c_str(), static_cast<int>(t.size()), &r, DT_WORDBREAK | DT_CENTER | DT_NOPREFIX | DT_CALCRECT);
  return TPoint{r.right - r.left, r.bottom - r.top};
}

}  // namespace

// ------------------------------------------------------------------ shared by tiles and rows

template <class TItem>
TPropItemList<TItem>::TPropItemList(TPropBlock* ABlock, const String& ACaption, int AIndex)
    : TPropWidget(ABlock, ACaption, AIndex) {}

template <class TItem>
TPropItemList<TItem>::~TPropItemList() {
  // A click may be running on this list further up the stack. Nulling its local pointer tells
  // RunItemClick that the list is gone.
  if (FSelfReference) *FSelfReference = nullptr;
  DeleteItems();
}

template <class TItem>
void TPropItemList<TItem>::DeleteItems() {
  // The vector is emptied before the first delete, so code that runs while an item is freed sees
  // an empty list and no half-freed neighbours.
  std::vector<TItem*> items;
  items.swap(FItems);
  HotItem = PushedItem = FDropDownItem = nullptr;
  for (TItem* i : items) {
    i->FOwner = nullptr;
    delete i;
  }
  FCtl->InvalidateLayout();
}

template <class TItem>
void TPropItemList<TItem>::SetEmptyText(const String& Value) {
  if (FEmptyText == Value) return;
  FEmptyText = Value;
  // The empty text takes part in the size only while there are no items.
  if (FItems.empty()) FCtl->InvalidateLayout();
}

template <class TItem>
void TPropItemList<TItem>::DoDropDown(uni::TUBPopupMenu*& PopupMenu, const TRect& R) {
  if (OnDropDown && FCtl) OnDropDown(this, PopupMenu, R);
}

template <class TItem>
void TPropItemList<TItem>::MouseLeave() {
  TPropWidget::MouseLeave();
  // The pushed item is forgotten too, so a release after the mouse has left clicks nothing.
  HotItem = PushedItem = nullptr;
  Invalidate();
}

template <class TItem>
void TPropItemList<TItem>::AdoptItem(TItem* Item) {
  FItems.push_back(Item);
  FCtl->InvalidateLayout();
}

// Runs from the item's destructor, so only its address may be used here, for comparing. Each
// pointer that could outlive the item is cleared before it leaves the vector.
template <class TItem>
void TPropItemList<TItem>::ItemGone(TItem* Item) {
  if (PushedItem == Item) PushedItem = nullptr;
  if (HotItem == Item) HotItem = nullptr;
  if (FDropDownItem == Item) FDropDownItem = nullptr;
  RemoveLast(FItems, Item);
  FCtl->InvalidateLayout();
}

template <class TItem>
void TPropItemList<TItem>::RunItemClick(TItem* Item, int ButtonIndex, const TRect& Local) {
  // Taken before the handler runs, because the handler may free the list; the drop-down then works
  // from this copy.
  const TRect screen = WidgetRectOnScreen(this, Local);
  std::unique_ptr<uni::TUBPopupMenu> menu = NewDropDownMenu(screen);
  // The list holds the address of this local while the click runs, and its destructor nulls the
  // local. After any handler, test self before touching a member.
  TPropItemList* self = this;
  FSelfReference = &self;
  FDropDownItem = Item;
  Invalidate();
  // Ends the click on the normal path and on an exception alike, and does nothing when the list
  // was freed meanwhile.
  auto done = [&self] {
    if (!self) return;
    self->FSelfReference = nullptr;
    self->FDropDownItem = nullptr;
    self->Invalidate();
  };
  bool defaultHandler = true;
  try {
    if (OnItemClick) OnItemClick(this, ButtonIndex, defaultHandler);
    // The handler suppresses the menu by setting defaultHandler to false. The unique_ptr keeps the
    // menu; DoDropDown gets a separate raw pointer, which it may change.
    if (self && defaultHandler) {
      uni::TUBPopupMenu* raw = menu.get();
      DoDropDown(raw, screen);
    }
  } catch (...) {
    done();
    throw;
  }
  done();
}

template <class TItem>
bool TPropItemList<TItem>::MeasureEmptyText(HDC DC) {
  if (!FItems.empty()) return false;
  // Width 0 breaks after every word and gives the minimum; 2048 leaves room for the text on one
  // line and gives the preferred width.
  MinContentWidth = WrappedExtent(DC, FEmptyText, 0).X;
  MaxContentWidth = WrappedExtent(DC, FEmptyText, 2048).X;
  return true;
}

template <class TItem>
int TPropItemList<TItem>::EmptyTextHeight(HDC DC) {
  return WrappedExtent(DC, FEmptyText, ContentWidth).Y;
}

template <class TItem>
void TPropItemList<TItem>::PaintEmptyText(HDC DC, COLORREF C) {
  COLORREF color = ContrastingTextColor(C);
  if (EffectivelyDisabled()) color = BlendColors(color, C, 128);
  // Ascent and descent add up to the height that MeasureHeight found, so the wrapped text has the
  // room it was measured for.
  const int h = ContentAscent + ContentDescent;
  DrawTextIn(DC, FEmptyText, RECT{ContentPos.X, ContentPos.Y, ContentPos.X + ContentWidth, ContentPos.Y + h},
             DT_WORDBREAK | DT_CENTER, color);
}

// The template's members are defined in this source only and the header declares these
// instantiations extern, so a new item type needs its own line here.
template class TPropItemList<TPropImgListItem>;
template class TPropItemList<TPropVListItem>;

// ------------------------------------------------------------------ tiles

TPropImgListItem::TPropImgListItem(TPropImgList* AOwner, const TPoint& ASize)
    : FOwner(AOwner), FSize{ASize.X + 4, ASize.Y + 4} {
  assert(AOwner && "TProgImgListItem: Create AOwner is unassigned");
  // The picture grows with the density of the sheet's form, as its text does.
  const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(AOwner->Ctl());
  // Only the picture scales, not the 4 pixels of border: a 32 by 32 picture gives a tile of 36 at
  // 96 DPI and of 32 * 144 / 96 + 4 = 52 at 144 DPI.
  if (const int ppi = form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96; ppi != 96)
    FSize = TPoint{ASize.X * ppi / 96 + 4, ASize.Y * ppi / 96 + 4};
  // A derived item is not built yet at this point, so AdoptItem may store the pointer but must
  // call nothing virtual on it.
  AOwner->AdoptItem(this);
}

TPropImgListItem::~TPropImgListItem() {
  // The owner is null when DeleteItems frees the item, which has then left the list already.
  if (FOwner) FOwner->ItemGone(this);
}

void TPropImgListItem::SetSelected(bool Value) {
  if (FSelected == Value) return;
  FSelected = Value;
  if (FOwner) FOwner->Invalidate();
}

TPropImgList::TPropImgList(TPropBlock* ABlock, const String& ACaption, int AIndex)
    : TPropItemList(ABlock, ACaption, AIndex) {}

// The minimum is the widest tile, the maximum all tiles on one row with gaps of 4. Three tiles of
// 36 give 36 and 36 * 3 + 8 = 116.
void TPropImgList::MeasureWidth(HDC DC, const TPoint&) {
  if (MeasureEmptyText(DC)) return;
  ItemSpacing = TPoint{4, 4};
  MinContentWidth = 0;
  MaxContentWidth = 0;
  for (size_t i = 0; i < FItems.size(); ++i) {
    MinContentWidth = std::max(MinContentWidth, FItems[i]->Size().X);
    MaxContentWidth += FItems[i]->Size().X + (i > 0 ? 4 : 0);
  }
}

// Fills rows greedily and stores each tile's position. With ContentWidth 100 and three tiles of
// 36, two fit (36 + 4 + 36 = 76) and start at x 12 and 52; the third goes to x 32, y 40, and the
// height is 76.
void TPropImgList::MeasureHeight(HDC DC) {
  TEXTMETRICW tm{};
  GetTextMetricsW(DC, &tm);
  int height;
  if (FItems.empty()) {
    height = std::max<int>(EmptyTextHeight(DC), tm.tmHeight);
  } else {
    int y = 0;
    size_t i = 0;
    while (i < FItems.size()) {
      // The first tile of a row is taken without a width test, so a tile wider than the content
      // still gets a row and the loop moves on.
      size_t end = i + 1;
      int rowWidth = FItems[i]->Size().X, rowHeight = FItems[i]->Size().Y;
      while (end < FItems.size() && rowWidth + 4 + FItems[end]->Size().X <= ContentWidth) {
        rowWidth += 4 + FItems[end]->Size().X;
        rowHeight = std::max(rowHeight, FItems[end]->Size().Y);
        ++end;
      }
      // Clamped at 0, so that an overwide row starts at the left edge instead of before it.
      int x = std::max(0, (ContentWidth - rowWidth) / 2);
      for (size_t k = i; k < end; ++k) {
        FItems[k]->Pos = TPoint{x, y + (rowHeight - FItems[k]->Size().Y) / 2};
        x += FItems[k]->Size().X + 4;
      }
      y += rowHeight;
      if (end < FItems.size()) y += 4;
      i = end;
    }
    height = y;
  }
  ContentAscent = tm.tmAscent + 3;
  ContentDescent = height - tm.tmAscent - 3;
}

void TPropImgList::Paint(HDC DC, COLORREF C) {
  PaintCaption(DC, C);
  if (FItems.empty()) {
    PaintEmptyText(DC, C);
    return;
  }
  // Tile positions are relative to the content, hence the moved origin while they are drawn.
  TOriginShift origin(DC, ContentPos.X, ContentPos.Y);
  const COLORREF text = ContrastingTextColor(C);
  for (TPropImgListItem* item : FItems) {
    // Starts one pixel outside the tile for the hot outline. The two frames after it lie on the
    // tile's own 2-pixel border, and the picture gets what is left.
    RECT r{item->Pos.X - 1, item->Pos.Y - 1, item->Pos.X + item->Size().X + 1, item->Pos.Y + item->Size().Y + 1};
    COLORREF inner = item->Selected() ? BlendColors(0xFF0000, ShadeColor(C, 16), 192) : ShadeColor(C, 16);
    const COLORREF second = item->Selected() ? COLORREF{0xFF0000} : ShadeColor(C, -32);
    bool outer = false;
    COLORREF outerColor = 0;
    // The order matters: a pressed tile loses its outline when the mouse moves off it, and no
    // other tile lights up while one is pressed.
    if (item == PushedItem) {
      inner = ShadeColor(inner, 16);
      if (item == HotItem) outer = true, outerColor = BlendColors(text, C, 96);
    } else if (item == HotItem && !PushedItem) {
      outer = true, outerColor = BlendColors(text, C, 64);
      inner = ShadeColor(inner, 16);
    } else if (item == FDropDownItem) {
      outer = true, outerColor = BlendColors(text, C, 96);
      inner = ShadeColor(inner, 24);
    }
    if (outer) uni::FrameRectColor(DC, r, outerColor);
    r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    uni::FrameRectColor(DC, r, inner);
    r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    uni::FrameRectColor(DC, r, second);
    item->Paint(DC, TRect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, C);
  }
}

void TPropImgList::MouseEvent(int Code, TShiftState Shift, const TPoint& Point) {
  TPropImgListItem* under = nullptr;
  for (TPropImgListItem* item : FItems)
    if (Point.X >= item->Pos.X && Point.X < item->Pos.X + item->Size().X && Point.Y >= item->Pos.Y &&
        Point.Y < item->Pos.Y + item->Size().Y) {
      under = item;
      break;
    }
  if (under != HotItem) {
    HotItem = under;
    Invalidate();
  }
  // Passed on with a null tile too, so that a release over a gap still clears the pushed tile and
  // the capture.
  if (Code != 0) ItemMouseEvent(under, Code, Shift);
}

void TPropImgList::ItemMouseEvent(TPropImgListItem* Item, int Code, TShiftState) {
  if (Code == 1 || Code == 2) {
    PushedItem = Item;
    FCtl->SetCaptureElement(this);
    Invalidate();
  } else if (Code < 0) {
    // State and capture are cleared before the click, because its handler may free the list;
    // nothing may follow ItemClick here.
    TPropImgListItem* pushed = PushedItem;
    PushedItem = nullptr;
    FCtl->SetCaptureElement(nullptr);
    Invalidate();
    if (pushed && pushed == Item) ItemClick(pushed, Code == -1 ? 1 : 2);
  }
}

void TPropImgList::ItemClick(TPropImgListItem* Item, int ButtonIndex) {
  // One pixel larger on each side, to match the outline that Paint draws.
  RunItemClick(Item, ButtonIndex,
               TRect{Item->Pos.X - 1, Item->Pos.Y - 1, Item->Pos.X + Item->Size().X + 1,
                     Item->Pos.Y + Item->Size().Y + 1});
}

// ------------------------------------------------------------------ rows

TPropVListItem::TPropVListItem(TPropVList* AOwner, const String& AText) : FOwner(AOwner), FText(AText) {
  assert(AOwner && "TPropVListItem: Create AOwner is unassigned");
  AOwner->AdoptItem(this);
}

TPropVListItem::~TPropVListItem() {
  if (FOwner) FOwner->ItemGone(this);
}

// A repaint is enough, as neither the row height nor the list's widths depend on the texts.
void TPropVListItem::SetText(const String& Value) {
  if (FText == Value) return;
  FText = Value;
  if (FOwner) FOwner->Invalidate();
}
void TPropVListItem::SetLevelIndent(int Value) {
  if (FLevelIndent == Value) return;
  FLevelIndent = Value;
  if (FOwner) FOwner->Invalidate();
}
void TPropVListItem::SetCheckState(TPropCheckState Value) {
  if (FCheckState == Value) return;
  FCheckState = Value;
  if (FOwner) FOwner->Invalidate();
}

TPropVList::TPropVList(TPropBlock* ABlock, const String& ACaption, int AIndex) : TPropItemList(ABlock, ACaption, AIndex) {}

void TPropVList::MeasureWidth(HDC DC, const TPoint&) {
  if (MeasureEmptyText(DC)) return;
  TEXTMETRICW tm{};
  GetTextMetricsW(DC, &tm);
  // Includes the one pixel of the dividing line: a font height of 15 gives rows of 21, and indents
  // of 17.
  ItemHeight = tm.tmHeight + 6;
  LevelIndentPixels = tm.tmHeight + 2;
  MinContentWidth = 16;
  MaxContentWidth = 2048;
}

void TPropVList::MeasureHeight(HDC DC) {
  TEXTMETRICW tm{};
  GetTextMetricsW(DC, &tm);
  // The last row has no line below it, hence the - 1: three rows of 21 take 62 pixels.
  const int height = FItems.empty() ? std::max({EmptyTextHeight(DC), static_cast<int>(tm.tmHeight), ItemHeight})
                                    : static_cast<int>(FItems.size()) * ItemHeight - 1;
  ContentAscent = tm.tmAscent + 3;
  ContentDescent = height - tm.tmAscent - 3;
}

void TPropVList::Paint(HDC DC, COLORREF C) {
  PaintCaption(DC, C);
  if (FItems.empty()) {
    PaintEmptyText(DC, C);
    return;
  }
  const COLORREF text = ContrastingTextColor(C);
  const COLORREF S = BlendColors(text, C, 50);
  const bool whiteText = text == 0xFFFFFF;
  for (size_t i = 0; i < FItems.size(); ++i) {
    TPropVListItem* item = FItems[i];
    const int left = ContentPos.X, top = ContentPos.Y + static_cast<int>(i) * ItemHeight;
    RECT r{left, top, left + ContentWidth, top + ItemHeight - 1};
    int k = 0;
    // A row keeps its pressed look while its drop-down runs. The sign of the shade follows the
    // text colour, so dark and light sheets shade in opposite directions.
    if (item == FDropDownItem || (item == PushedItem && item == HotItem)) k = whiteText ? -12 : 12;
    else if (item == HotItem && !PushedItem) k = whiteText ? -6 : 6;
    uni::FillRectColor(DC, r, k ? ShadeColor(C, k) : C);
    // The line starts at the indent of the row below it, so it does not cut through that row's
    // indentation.
    if (i + 1 < FItems.size())
      uni::DrawLineColor(DC, left + FItems[i + 1]->LevelIndent() * LevelIndentPixels, r.bottom, r.right, r.bottom, S);
    r.left += item->LevelIndent() * LevelIndentPixels;
    if (item->CheckState() != pcsNone) {
      // The mark stands in the last indent step before the text. Level 0 has no such step and gets
      // one, so marks of levels 0 and 1 share a column.
      if (item->LevelIndent() == 0) r.left += LevelIndentPixels;
      const int cx = r.left - LevelIndentPixels + 5, cy = (r.top + r.bottom) / 2;
      if (item->CheckState() == pcsUnchecked) {
        uni::FrameRectColor(DC, RECT{cx - 3, cy - 3, cx + 4, cy + 4}, S);
      } else {
        // A checked box is three nested squares of 9, 7 and 5 pixels, the innermost blue, as a
        // COLORREF holds blue in its high byte.
        uni::FrameRectColor(DC, RECT{cx - 4, cy - 4, cx + 5, cy + 5}, S);
        uni::FrameRectColor(DC, RECT{cx - 3, cy - 3, cx + 4, cy + 4}, 0xFFFFFF);
        uni::FillRectCoords(DC, cx - 2, cy - 2, cx + 3, cy + 3, 0xFF0000);
      }
    }
    DrawTextIn(DC, item->Text(), r, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, text);
  }
}

void TPropVList::MouseEvent(int Code, TShiftState, const TPoint& Point) {
  // Only the height counts, so the indentation belongs to the row too. The max avoids dividing by
  // zero before the first measuring. With rows of 21, y 41 is row 1 and y 42 is row 2.
  const int row = Point.Y / std::max(ItemHeight, 1);
  TPropVListItem* under = row >= 0 && row < static_cast<int>(FItems.size()) ? FItems[row] : nullptr;
  // TrackItems has cleared the pushed row by now, and the click comes last because it may free the
  // list.
  if (TPropVListItem* clicked = TrackItems(this, under, Code, HotItem, PushedItem))
    ItemClick(clicked, Code == -1 ? 1 : 2);
}

// Rows store no position, so it is worked out from the index: row 2 at a height of 21 gives top 41
// and bottom 64.
void TPropVList::ItemClick(TPropVListItem* Item, int ButtonIndex) {
  int row = 0;
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i] == Item) row = static_cast<int>(i);
  RunItemClick(Item, ButtonIndex, TRect{-1, row * ItemHeight - 1, ContentWidth + 1, (row + 1) * ItemHeight + 1});
}

}  // namespace velmora
