/*
 * Lays out, paints and handles input for a box of captioned, collapsible sections holding items,
 * either as rows or as wrapped tiles. CalcLayout has each section measure its items and then
 * stacks the sections. The positions stored there drive GetItemRect and ItemAtPos, which painting,
 * hit testing, keys and drops go through. Sections own the items' order, while the box keeps a
 * flat list that EnsureItemOrder rebuilds when ItemSortingValid is cleared. Changes that affect
 * size invalidate the layout, and rectangles are refused until it is valid again. Selection,
 * presses and drags are passed on to TItemBoxInput.
 */
#include "libs/uni/src/uni_sectionbox.h"

#include <algorithm>
#include <cstdlib>

#include "libs/uni/src/uni_itembox_input.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/rtl/rtl_exception.h"

namespace uni {

using platform::vcl::TComponent;
using platform::vcl::TDragState;
using platform::vcl::TMessage;
using platform::vcl::TMouseButton;
using platform::vcl::ssCtrl;
using platform::vcl::ssDouble;
using platform::vcl::ssShift;

namespace {

constexpr UINT kDT_CENTER = 0x1, kDT_VCENTER = 0x4, kDT_WORDBREAK = 0x10, kDT_SINGLELINE = 0x20;

RECT SectionToRECT(const TRect& r) { return RECT{r.Left, r.Top, r.Right, r.Bottom}; }

// DT_CALCRECT makes DrawTextW size the rectangle without drawing. With word breaking, Width sets
// where lines break and the height grows, but a single word wider than Width widens the result, so
// callers must accept more than they offered. A negative Width, as in a very narrow box, counts as
// 0.
SIZE Measure(HDC DC, const String& Text, UINT Format, int Width) {
  RECT r{0, 0, std::max(Width, 0), 1};
  DrawTextW(DC, Text.c_str(), static_cast<int>(Text.size()), &r, Format | DT_CALCRECT);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// A bold copy of the DC's font, selected; the returned pair undoes it.
struct TBold {
  HDC dc;
  HFONT font;
  HGDIOBJ old;
  TBold(HDC DC) : dc(DC) {
    LOGFONTW lf{};
    GetObjectW(GetCurrentObject(DC, OBJ_FONT), sizeof(lf), &lf);
    lf.lfWeight = 700;
    font = CreateFontIndirectW(&lf);
    old = SelectObject(DC, font);
  }
  // The old font goes back first, because GDI must not be asked to delete a font that is still
  // selected into a DC.
  ~TBold() {
    SelectObject(dc, old);
    DeleteObject(font);
  }
};

// The drag handlers receive no shift state, so it is read from the keyboard. A negative
// GetKeyState result means that the key is down.
TShiftState SectionKeyboardShift() {
  TShiftState s = 0;
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  return s;
}

}  // namespace

// ------------------------------------------------------------------ item

TUniSectionItem::TUniSectionItem(TUniSection* ASection, const String& ACaption, int) {
  VELMORA_ASSERT(ASection != nullptr, "TUniSectionItem.Create");
  FSection = ASection;
  FOwner = ASection->FOwner;
  FCaption = ACaption;
  ASection->FItems.push_back(this);
  // Appending can break the box order. With sections A (a1) and B (b1), adding a2 to A leaves the
  // flat list as a1, b1, a2, while the order by section is a1, a2, b1. That is why
  // ItemSortingValid is cleared below.
  FOwner->FItems.push_back(this);
  FOwner->InvalidateLayout();
  FOwner->ItemSortingValid = false;
}

// Copes with three ways of going. Deleted alone, the item leaves both lists. Deleted by its
// section, FSection is already null and only the box's list is left. Deleted with the whole box,
// FOwner is null as well and the box isn't touched. Erasing keeps the order of the remaining
// items, so ItemSortingValid can stay as it is.
TUniSectionItem::~TUniSectionItem() {
  if (FSection) {
    auto& l = FSection->FItems;
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
  }
  if (!FOwner) return;
  TUniSectionBox* o = FOwner;
  o->FItems.erase(std::remove(o->FItems.begin(), o->FItems.end(), this), o->FItems.end());
  TItemBoxInput::ForgetItem(*o, this, FSelected);
}

void TUniSectionItem::SetCaption(const String& Value) {
  if (SetIfChanged(FCaption, Value) && FOwner) FOwner->InvalidateLayout();
}

// A repaint is enough here, unlike for the caption: MeasureImage takes the size from the image
// list and not from the index, so even an item without an image keeps the same space.
void TUniSectionItem::SetImageIndex(int Value) {
  if (SetIfChanged(FImageIndex, Value)) Invalidate();
}

// Does nothing without a window, during an update, or when GetItemRect has no rectangle to give
// (collapsed section or invalid layout). The rectangle is in content coordinates and must be
// converted before it goes to the window.
void TUniSectionItem::Invalidate() {
  if (!FOwner || !FOwner->HandleAllocated() || FOwner->UpdateCounter > 0) return;
  TRect r;
  if (!FOwner->GetItemRect(this, r)) return;
  const RECT w = FOwner->ContentToClient(r);
  InvalidateRect(FOwner->Handle(), &w, FALSE);
}

// The flag changes before the two notifications, so both already see the new state, and setting
// the same value again notifies nobody.
void TUniSectionItem::SetSelected(bool Value) {
  if (FSelected == Value) return;
  FSelected = Value;
  SelectedChanged();
  if (FOwner) TItemBoxInput::ItemSelected(*FOwner, this, Value);
}

void TUniSectionItem::PaintImage(HDC DC, const TPoint& TopLeft) {
  if (FImageIndex < 0 || !FOwner || !FOwner->Images()) return;
  FOwner->Images()->Draw(DC, TopLeft.X, TopLeft.Y, FImageIndex, TUniImageAttributes{});
}

// Both widths are the same here, so the tile doesn't shrink in a narrow box: with an average
// character width of 7 it stays at 112 pixels.
void TUniSectionItem::GetTileWidths(HDC, const TEXTMETRICW& TM, int& Minimum, int& Preferred) {
  Minimum = Preferred = 16 * TM.tmAveCharWidth;
}

UINT TUniSectionItem::GetTextFormat() {
  return FOwner && FOwner->FWrapCaptions ? (kDT_WORDBREAK | DT_NOPREFIX) : (kDT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void TUniSectionItem::GetImageGap(HDC, const TEXTMETRICW&, TPoint& Gap) { Gap = TPoint{6, 6}; }

// A tile has 6 pixels on each side, which leaves room for the frames that PaintBackground draws up
// to 3 pixels outside the image and caption. A list row is indented by metric 7 instead: 24 pixels
// for a text height of 16, a little right of a collapsible header's caption, which starts at 4 +
// 16 = 20.
void TUniSectionItem::GetMargins(TUniSectionLayout Layout, const TEXTMETRICW& TM, TRect& M) {
  if (Layout == uslWrap) {
    M = TRect{6, 6, 6, 6};
    return;
  }
  const int m2 = FOwner ? FOwner->GetMetric(nullptr, 2, TM) : 1;
  M = TRect{FOwner ? FOwner->GetMetric(nullptr, 7, TM) : 0, m2 == 1 ? 2 : 1, 4, 1};
}

void TUniSectionItem::MeasureImage(HDC, const TEXTMETRICW&, TPoint& Size, TUniSectionLayout) {
  TUniImageList* il = FOwner ? FOwner->Images() : nullptr;
  Size = il ? TPoint{il->ItemWidth(), il->ItemHeight()} : TPoint{0, 0};
}

// Stores ImageSize, ImageGap, CaptionSize and DisplaySize, which GetPartRects and the section's
// layout read later. A tile stacks its parts: a 32 x 32 image, a gap of 6 and one caption line of
// 16, with 112 as the tile width and margins of 6, give 124 x 66 if the caption is no wider than
// the tile. A row puts them side by side, adding the widths and taking the greater height.
void TUniSectionItem::CalcSize(HDC DC, const TEXTMETRICW& TM, TUniSectionLayout Layout, int AvailWidth) {
  TRect M;
  GetMargins(Layout, TM, M);
  const int HM = M.Left + M.Right, VM = M.Top + M.Bottom;
  MeasureImage(DC, TM, ImageSize, Layout);
  ImageGap = TPoint{0, 0};
  // The gap counts only between two parts; an item with just an image or just a caption gets none.
  if (ImageSize.X > 0 && ImageSize.Y > 0 && !FCaption.empty()) GetImageGap(DC, TM, ImageGap);
  int minimum = 0, preferred = 0;
  GetTileWidths(DC, TM, minimum, preferred);
  const int MinW = std::max<int>(ImageSize.X, minimum);
  // The preferred width gives way to the available one, but not below the minimum or the image's
  // width. A tile can therefore be wider than the box.
  const int TileW = std::max(MinW, std::min(preferred, AvailWidth - HM));
  if (FCaption.empty()) {
    CaptionSize = TPoint{0, 0};
  } else {
    const int w = Layout == uslList ? AvailWidth - HM - ImageSize.X - ImageGap.X : TileW;
    const SIZE s = Measure(DC, FCaption, GetTextFormat(), w);
    CaptionSize = TPoint{s.cx, std::max<int>(s.cy, TM.tmHeight)};
  }
  if (Layout == uslList)
    DisplaySize = TPoint{ImageSize.X + ImageGap.X + CaptionSize.X, std::max(ImageSize.Y, CaptionSize.Y)};
  else
    DisplaySize = TPoint{std::max({ImageSize.X, CaptionSize.X, MinW}), ImageSize.Y + ImageGap.Y + CaptionSize.Y};
  DisplaySize.X += HM;
  DisplaySize.Y += VM;
}

// Places the image and caption inside R from the sizes of the last CalcSize, so it must run after
// that and with the same layout. Painting and ItemAtPos both use it, which keeps the clickable
// places on the painted ones. A missing part comes back as an empty rectangle, and callers test
// Left < Right for it.
void TUniSectionItem::GetPartRects(const TRect& R, TUniSectionLayout Layout, const TEXTMETRICW& TM, TRect& ImageRect,
                                   TRect& CaptionRect) {
  TRect M;
  GetMargins(Layout, TM, M);
  const TRect I{R.Left + M.Left, R.Top + M.Top, R.Right - M.Right, R.Bottom - M.Bottom};
  ImageRect = CaptionRect = TRect{};
  const bool image = ImageSize.X > 0 && ImageSize.Y > 0;
  auto at = [](int x, int y, const TPoint& s) { return TRect{x, y, x + s.X, y + s.Y}; };
  if (image && FCaption.empty()) {
    ImageRect = Layout == uslList ? at(I.Left, (I.Top + I.Bottom - ImageSize.Y) / 2, ImageSize)
                                  : at((I.Left + I.Right - ImageSize.X) / 2, (I.Top + I.Bottom - ImageSize.Y) / 2, ImageSize);
  } else if (image) {
    if (Layout == uslWrap) {
      ImageRect = at((I.Left + I.Right - ImageSize.X) / 2, I.Top, ImageSize);
      CaptionRect = at((I.Left + I.Right - CaptionSize.X) / 2, ImageRect.Bottom + ImageGap.Y, CaptionSize);
    } else {
      ImageRect = at(I.Left, (I.Top + I.Bottom - ImageSize.Y) / 2, ImageSize);
      CaptionRect = at(ImageRect.Right + ImageGap.X, ImageRect.Top, CaptionSize);
    }
  } else {
    const int y = (I.Top + I.Bottom - CaptionSize.Y) / 2;
    CaptionRect = Layout == uslList ? at(I.Left, y, CaptionSize) : at((I.Left + I.Right - CaptionSize.X) / 2, y, CaptionSize);
  }
}

// R and BackColor are results as well as inputs for the painting that follows. In a list, R loses
// the gap at its top, which stays unpainted by the row, and the caller passes the reduced R to
// Paint. BackColor is the colour without the shade of a pushed item, so the text colour doesn't
// change while the button is down.
void TUniSectionItem::PaintBackground(HDC DC, TRect& R, TUniSectionLayout Layout, COLORREF& BackColor,
                                      const TEXTMETRICW& TM) {
  TUniSectionBox* o = FOwner;
  if (Layout == uslList) R.Top += o->GetMetric(DC, 2, TM);
  const COLORREF base = o->GetPaintColor(DC, 4);
  FillRectColor(DC, SectionToRECT(R), base);
  BackColor = FSelected ? o->GetPaintColor(DC, 6) : base;
  const COLORREF face = this == o->PushedItem ? ShadeColor(BackColor, -8) : BackColor;
  if (Layout == uslList) {
    FillRectColor(DC, SectionToRECT(R), face);
    return;
  }
  TRect img, cap;
  GetPartRects(R, Layout, TM, img, cap);
  const int style = this == o->PushedItem ? 3 : 1;
  // The frames reach 3 pixels around the image and 2 above the caption, so of the default gap of 6
  // between them one pixel stays in the base colour.
  if (img.Left < img.Right) DrawSmoothFrame(DC, RECT{img.Left - 3, img.Top - 3, img.Right + 3, img.Bottom + 3}, face, base, style);
  if (cap.Left < cap.Right)
    DrawSmoothFrame(DC, RECT{cap.Left - 3, cap.Top - 2, cap.Right + 3, cap.Bottom + 2}, face, base, style);
}

void TUniSectionItem::Paint(HDC DC, const TRect& R, TUniSectionLayout Layout, COLORREF BackColor,
                            const TEXTMETRICW& TM) {
  TRect img, cap;
  GetPartRects(R, Layout, TM, img, cap);
  if (img.Left < img.Right) PaintImage(DC, TPoint{img.Left, img.Top});
  if (FCaption.empty() || cap.Left >= cap.Right) return;
  SetTextColor(DC, ContrastingTextColor(BackColor));
  RECT r = SectionToRECT(cap);
  UINT f = GetTextFormat();
  if (Layout == uslWrap) f |= kDT_CENTER;
  DrawTextW(DC, FCaption.c_str(), static_cast<int>(FCaption.size()), &r, f);
}

// ------------------------------------------------------------------ section

TUniSection::TUniSection(TUniSectionBox* AOwner, const String& ACaption, int AIndex) {
  VELMORA_ASSERT(AOwner != nullptr, "TUniSection.Create");
  PointerListInsert(AOwner->FSections, this, AIndex);
  FCaption = ACaption;
  FOwner = AOwner;
  AOwner->ItemSortingValid = false;
  AOwner->InvalidateLayout();
}

// Each item is taken off the list and loses its FSection before it is deleted, so its destructor
// doesn't erase from the list this loop is emptying. It still removes itself from the box through
// its own FOwner. ToggleSection is cleared so that the box keeps no pointer to a deleted section.
TUniSection::~TUniSection() {
  while (!FItems.empty()) {
    auto* it = static_cast<TUniSectionItem*>(FItems.back());
    FItems.pop_back();
    it->FSection = nullptr;
    delete it;
  }
  if (!FOwner) return;
  auto& s = FOwner->FSections;
  s.erase(std::remove(s.begin(), s.end(), this), s.end());
  if (FOwner->ToggleSection == this) FOwner->ToggleSection = nullptr;
  FOwner->InvalidateLayout();
}

void TUniSection::SetCaption(const String& Value) {
  if (SetIfChanged(FCaption, Value)) FOwner->InvalidateLayout();
}

void TUniSection::SetCollapsible(bool Value) {
  if (SetIfChanged(FCollapsible, Value)) FOwner->InvalidateLayout();
}

// Collapsing deselects the section's items, since they can no longer be seen. Expanding doesn't
// bring that selection back.
void TUniSection::SetCollapsed(bool Value) {
  if (!SetIfChanged(FCollapsed, Value)) return;
  FOwner->InvalidateLayout();
  if (Value) FOwner->ClearSelection(this);
}

// The text takes space only in a section without items; otherwise the layout stays valid.
void TUniSection::SetEmptyText(const String& Value) {
  if (SetIfChanged(FEmptyText, Value) && FItems.empty()) FOwner->InvalidateLayout();
}

UINT TUniSection::GetTextFormat() {
  return FOwner->FWrapCaptions ? (kDT_WORDBREAK | DT_NOPREFIX) : (kDT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

// Measures the header and then the content, and gives the items positions relative to the content
// area, not to the box. With a text height of 16 and a one-line caption, the header is 8 + 16 + 4
// = 28 pixels high and the content margins are 2 above and below.
void TUniSection::CalcSize(HDC DC, const TEXTMETRICW& TM, int AvailWidth) {
  const int h = TM.tmHeight;
  LastHeaderMargins = TRect{4, h / 2, 4, h / 4};
  LastContentMargins = TRect{0, h / 6, 0, h / 6};
  const int tri = FCollapsible ? FOwner->GetMetric(DC, 8, TM) : 0;
  SIZE cap{0, 0};
  {
    const int w = AvailWidth - LastHeaderMargins.Left - LastHeaderMargins.Right - tri;
    if (FOwner->GetMetric(DC, 1, TM) == 1) {
      TBold bold(DC);
      cap = Measure(DC, FCaption, GetTextFormat(), w);
    } else {
      cap = Measure(DC, FCaption, GetTextFormat(), w);
    }
  }
  const int headerW = cap.cx + tri + LastHeaderMargins.Left + LastHeaderMargins.Right;
  const int headerH = std::max<int>(cap.cy, h) + LastHeaderMargins.Top + LastHeaderMargins.Bottom;
  DisplayHeaderHeight = headerH;
  DisplaySize = TPoint{headerW, headerH};
  // A collapsed section, or one with neither items nor empty text, is only its header. Its items
  // aren't measured, so they keep the positions and row numbers of an earlier layout.
  if (FCollapsed || (FItems.empty() && FEmptyText.empty())) return;
  const int W = AvailWidth - LastContentMargins.Left - LastContentMargins.Right;
  int cw = 0, ch = 0;
  const TUniSectionLayout layout = FOwner->FSectionLayout;
  if (FItems.empty()) {
    const SIZE s = Measure(DC, FEmptyText, kDT_WORDBREAK | DT_NOPREFIX, W);
    cw = s.cx;
    ch = s.cy;
  } else if (layout == uslList) {
    for (void* p : FItems) {
      auto* it = static_cast<TUniSectionItem*>(p);
      it->CalcSize(DC, TM, uslList, W);
      it->DisplayPos = TPoint{0, ch};
      it->LocalRowIndex = 0;
      ch += it->DisplaySize.Y;
      cw = std::max(cw, it->DisplaySize.X);
    }
  } else {
    int x = 0, rowTop = 0, rowH = 0, row = 0;
    bool rowHasItem = false;
    for (void* p : FItems) {
      auto* it = static_cast<TUniSectionItem*>(p);
      it->CalcSize(DC, TM, uslWrap, W);
      // A tile starts a new row only if the current row already has one, so a tile wider than W
      // gets a row to itself without an empty row before it. With W = 300 and tiles of 124, two
      // fit (248) and the third would end at 372, so it moves to x = 0 below the tallest tile of
      // the row.
      if (rowHasItem && x + it->DisplaySize.X > W) {
        rowTop += rowH;
        x = 0;
        rowH = 0;
        ++row;
        rowHasItem = false;
      }
      it->DisplayPos = TPoint{x, rowTop};
      it->LocalRowIndex = row;
      x += it->DisplaySize.X;
      rowH = std::max(rowH, it->DisplaySize.Y);
      cw = std::max(cw, x);
      rowHasItem = true;
    }
    ch = rowTop + rowH;
  }
  DisplaySize.X = std::max(headerW, cw) + LastContentMargins.Left + LastContentMargins.Right;
  DisplaySize.Y += ch + LastContentMargins.Top + LastContentMargins.Bottom;
}

// Depends on the margins and header height stored by CalcSize. Items outside the clip region are
// skipped.
void TUniSection::Paint(HDC DC, const TRect& R, const TEXTMETRICW& TM) {
  TUniSectionBox* o = FOwner;
  const COLORREF text = ContrastingTextColor(o->GetPaintColor(DC, 1));
  TRect header{R.Left + LastHeaderMargins.Left, R.Top + LastHeaderMargins.Top, R.Right - LastHeaderMargins.Right,
               R.Top + DisplayHeaderHeight - LastHeaderMargins.Bottom};
  if (FCollapsible) {
    const int bw = o->GetMetric(DC, 8, TM);
    const int cx = header.Left + bw / 2, cy = (header.Top + header.Bottom) / 2;
    const int s = 4 * bw / 11, q = 4 * bw / 33;
    POINT p[3];
    // The pressed state comes first and hides the other two. For bw = 16, s is 5 and q is 1: the
    // expanded triangle points down from cy - 1 to cy + 4, the collapsed one points right from cx
    // - 1 to cx + 4, and the pressed one has its right angle at the lower right, halfway between
    // them.
    if (o->ToggleSection == this) {
      const int oo = s * 8 / 10, k = s * 8 / 30;
      p[0] = {cx - k + oo, cy - k - oo};
      p[1] = {cx - k + oo, cy - k + oo};
      p[2] = {cx - k - oo, cy - k + oo};
    } else if (!FCollapsed) {
      p[0] = {cx + s, cy - q};
      p[1] = {cx, cy - q + s};
      p[2] = {cx - s, cy - q};
    } else {
      p[0] = {cx - q, cy - s};
      p[1] = {cx - q + s, cy};
      p[2] = {cx - q, cy + s};
    }
    DrawPolygonColor(DC, p, 3, text, text);
    // Moves the caption past the triangle by the same metric 8 that CalcSize added to the header
    // width.
    header.Left += bw;
  }
  SetTextColor(DC, text);
  {
    TBold bold(DC);
    RECT r = SectionToRECT(header);
    DrawTextW(DC, FCaption.c_str(), static_cast<int>(FCaption.size()), &r, GetTextFormat() | kDT_VCENTER);
  }
  if (FCollapsed || (FItems.empty() && FEmptyText.empty())) return;
  if (FItems.empty()) {
    TRect c{R.Left + LastContentMargins.Left, R.Top + DisplayHeaderHeight + LastContentMargins.Top,
            R.Right - LastContentMargins.Right, R.Bottom - LastContentMargins.Bottom};
    SetTextColor(DC, o->GetPaintColor(DC, 8));
    RECT r = SectionToRECT(c);
    DrawTextW(DC, FEmptyText.c_str(), static_cast<int>(FEmptyText.size()), &r, kDT_CENTER | kDT_WORDBREAK | DT_NOPREFIX);
    return;
  }
  for (void* p : FItems) {
    auto* it = static_cast<TUniSectionItem*>(p);
    TRect r;
    if (!o->GetItemRect(it, r)) continue;
    RECT rr = SectionToRECT(r);
    if (!RectVisible(DC, &rr)) continue;
    COLORREF back = 0;
    // Copied before PaintBackground can cut the gap off r, because the focus frame of a tile goes
    // around the whole cell.
    const TRect whole = r;
    it->PaintBackground(DC, r, o->FSectionLayout, back, TM);
    it->Paint(DC, r, o->FSectionLayout, back, TM);
    // A row of the list is filled to its edge (below the gap above it); a
    // tile only inside a margin of the item colour.
    if (it == o->FKeyItem)
      DrawItemFocusFrame(DC, SectionToRECT(o->FSectionLayout == uslList ? r : whole),
                         o->FSectionLayout == uslList ? back : o->GetPaintColor(DC, 4), o->FocusPixelsPerInch());
  }
}

// ------------------------------------------------------------------ box

TUniSectionBox::TUniSectionBox(TComponent* AOwner) : TCustomUniItemBox(AOwner) {}

// The items lose their FOwner first, so their destructors leave the box's list and selection
// alone. The sections keep theirs: each removes itself from FSections, and that ends the loop.
// UpdateCounter is raised for good, which holds back repaints of items.
TUniSectionBox::~TUniSectionBox() {
  ++UpdateCounter;
  FocusedItem = PushedItem = SelAnchor = DragDropTarget = nullptr;
  while (!FSections.empty()) {
    auto* s = static_cast<TUniSection*>(FSections.back());
    for (void* p : s->FItems) static_cast<TUniSectionItem*>(p)->FOwner = nullptr;
    delete s;
  }
}

// The loop ends because the section's destructor takes it out of FSections. The item pointers are
// dropped beforehand so that none refers to an item being deleted.
void TUniSectionBox::Clear() {
  BeginUpdate();
  FocusedItem = PushedItem = SelAnchor = nullptr;
  while (!FSections.empty()) delete static_cast<TUniSection*>(FSections.back());
  EndUpdate();
}

void TUniSectionBox::SetSectionLayout(TUniSectionLayout Value) {
  if (SetIfChanged(FSectionLayout, Value)) InvalidateLayout();
}

// Rebuilds the flat list section by section. Anything that uses an index or a range has to call
// this first, and an index taken earlier may then mean another item. The assertion holds the rule
// that each item of the box is in exactly one section.
void TUniSectionBox::EnsureItemOrder() {
  if (ItemSortingValid) return;
  TPointerList order;
  for (void* s : FSections)
    for (void* i : static_cast<TUniSection*>(s)->FItems) order.push_back(i);
  VELMORA_ASSERT(order.size() == FItems.size(), "TUniSectionBox.EnsureItemOrder");
  FItems = order;
  ItemSortingValid = true;
}

TUniSectionItem* TUniSectionBox::GetItem(int Index) {
  EnsureItemOrder();
  return static_cast<TUniSectionItem*>(PointerListGet(FItems, Index));
}

TUniSectionItem* TUniSectionBox::FirstSelectedItem() {
  EnsureItemOrder();
  for (void* p : FItems)
    if (static_cast<TUniSectionItem*>(p)->FSelected) return static_cast<TUniSectionItem*>(p);
  return nullptr;
}

// Counting doesn't depend on the order, so the list isn't sorted for it.
int TUniSectionBox::SelCount() const {
  int n = 0;
  for (void* p : FItems) n += static_cast<TUniSectionItem*>(p)->FSelected ? 1 : 0;
  return n;
}

// Sorts inside each section; items don't move between sections. The lists are compared before and
// after, so a sort that changes nothing costs no new layout.
void TUniSectionBox::SortItems(TPointerCompareProc ItemCompareProc, void* AppData) {
  bool changed = false;
  for (void* s : FSections) {
    auto& items = static_cast<TUniSection*>(s)->FItems;
    const TPointerList before = items;
    PointerListSort(items, ItemCompareProc, AppData);
    changed |= before != items;
  }
  if (!changed) return;
  // Index access and keyboard navigation must see the new order.
  ItemSortingValid = false;
  InvalidateLayout();
}

void TUniSectionBox::SortSections(TPointerCompareProc SectionCompareProc, void* AppData) {
  const TPointerList before = FSections;
  PointerListSort(FSections, SectionCompareProc, AppData);
  if (before == FSections) return;
  ItemSortingValid = false;
  InvalidateLayout();
}

// Kind picks a size by its use: 1 asks for a bold header when measuring, 2 is the gap above a list
// row, 3 the gap between sections, 7 the left indent of a row and 8 the width of the collapse
// triangle. The DC may be null, as GetMargins passes it. An unknown kind gives 0.
int TUniSectionBox::GetMetric(HDC, int Kind, const TEXTMETRICW& TM) {
  switch (Kind) {
    case 1: return 1;
    case 2: return 1;
    case 3: return 4;
    case 7: return TM.tmHeight * 3 / 2;
    case 8: return TM.tmHeight;
    default: return 0;
  }
}

// Kind 1 is the background behind the sections, 4 an unselected item, 6 a selected one and 8 the
// text of an empty section. The header text takes its contrast from kind 1.
COLORREF TUniSectionBox::GetPaintColor(HDC, int Kind) {
  switch (Kind) {
    case 1:
    case 2: return BoxColor();
    case 4: return ItemBackColor();
    case 6: return SelectedBackColor();
    case 8: return EmptyTextColor();
    default: return 0;
  }
}

// Measures as often as the width requires. Content wider than the view is measured again at its
// own width, so that all sections share it. Content that fits in width but not in height is
// measured once more without the width of the vertical scroll bar: at 380 pixels three tiles of
// 124 fit in a row, but with a bar of 17 only 363 remain and the third wraps.
void TUniSectionBox::CalcLayout(HDC DC, int Width, int Height) {
  TEXTMETRICW tm;
  GetTextMetricsW(DC, &tm);
  const int G = GetMetric(DC, 3, tm);
  auto measure = [&](int w) {
    int cw = 0;
    for (void* s : FSections) {
      static_cast<TUniSection*>(s)->CalcSize(DC, tm, w);
      cw = std::max(cw, static_cast<TUniSection*>(s)->DisplaySize.X);
    }
    return cw;
  };
  auto position = [&] {
    int y = 0;
    for (size_t i = 0; i < FSections.size(); ++i) {
      auto* s = static_cast<TUniSection*>(FSections[i]);
      if (i > 0) y += G;
      s->DisplayPos = TPoint{0, y};
      y += s->DisplaySize.Y;
    }
    return y;
  };
  int cw = measure(Width);
  if (cw > Width) {
    cw = measure(cw);
  } else {
    const int ch = position();
    if (ScrollStyle() == ssScrollBars && ch > Height) {
      cw = measure(Width - GetSystemMetrics(SM_CXVSCROLL));
      if (cw > Width - GetSystemMetrics(SM_CXVSCROLL)) cw = measure(cw);
    }
  }
  // Positioning comes after the last measuring, because each pass can change the section heights.
  ContentSize = TPoint{cw, position()};
}

// The rectangle, in content coordinates, is stretched to the wider of view and content, so a
// section reaches the right edge even if its items don't.
bool TUniSectionBox::GetSectionRect(TUniSection* S, TRect& R) {
  if (!S || !LayoutValid) return false;
  const int w = std::max<int>(S->DisplaySize.X, std::max<int>(ClientWidth(), ContentSize.X));
  R = TRect{S->DisplayPos.X, S->DisplayPos.Y, S->DisplayPos.X + w, S->DisplayPos.Y + S->DisplaySize.Y};
  return true;
}

TPoint TUniSectionBox::KeyboardMenuPoint() {
  TUniSectionItem* item = FocusedItem ? FocusedItem : FirstSelectedItem();
  TRect r;
  return item && GetItemRect(item, r) ? KeyboardMenuPointBelow(r) : TCustomUniItemBox::KeyboardMenuPoint();
}

// Turns the item's position inside its section into content coordinates. With a section at 0, a
// header of 28, a content margin of 2 and rows of 19, the second row has its top at 28 + 2 + 19 =
// 49 and its bottom at 68. A row extends to the section's right margin, a tile keeps its own
// width. False, with no usable rectangle, for a null item, a collapsed section or an invalid
// layout.
bool TUniSectionBox::GetItemRect(TUniSectionItem* Item, TRect& Rect) {
  if (!Item || !Item->FSection || Item->FSection->FCollapsed || !LayoutValid) return false;
  TUniSection* s = Item->FSection;
  TRect S;
  if (!GetSectionRect(s, S)) return false;
  S.Top += s->DisplayHeaderHeight;
  S.Left += s->LastContentMargins.Left;
  S.Top += s->LastContentMargins.Top;
  S.Right -= s->LastContentMargins.Right;
  S.Bottom -= s->LastContentMargins.Bottom;
  Rect.Left = S.Left + Item->DisplayPos.X;
  Rect.Top = S.Top + Item->DisplayPos.Y;
  Rect.Bottom = Rect.Top + Item->DisplaySize.Y;
  Rect.Right = FSectionLayout == uslList ? S.Right : Rect.Left + Item->DisplaySize.X;
  return true;
}

// The layout is validated first because ItemAtPos finds nothing in an invalid one.
TUniSectionItem* TUniSectionBox::ItemAtClient(int X, int Y) {
  ValidateLayout();
  const TPoint P = ClientToContent(X, Y);
  TUniSectionItem* item = nullptr;
  TUniSection* section = nullptr;
  ItemAtPos(P.X, P.Y, item, section);
  return item;
}

// Takes content coordinates. Section can be set without Item, for a header, a margin or the space
// beside the tiles, and callers rely on this to recognise headers. In the gap between two sections
// both stay null.
void TUniSectionBox::ItemAtPos(int X, int Y, TUniSectionItem*& Item, TUniSection*& Section) {
  Item = nullptr;
  Section = nullptr;
  if (!LayoutValid || X < 0 || Y < 0 || X >= std::max<int>(ClientWidth(), ContentSize.X) || Y >= ContentSize.Y) return;
  for (void* p : FSections) {
    auto* s = static_cast<TUniSection*>(p);
    // Sections are stacked downwards, so once one starts below the point none of the later ones
    // can contain it.
    if (s->DisplayPos.Y > Y) break;
    if (Y < s->DisplayPos.Y + s->DisplaySize.Y) {
      Section = s;
      break;
    }
  }
  if (!Section || Y < Section->DisplayPos.Y + Section->DisplayHeaderHeight || Section->FCollapsed) return;
  const TRect& cm = Section->LastContentMargins;
  const int x = X - Section->DisplayPos.X - cm.Left;
  const int y = Y - Section->DisplayPos.Y - Section->DisplayHeaderHeight - cm.Top;
  const int w = std::max<int>(ClientWidth(), ContentSize.X) - cm.Left - cm.Right;
  const int h = Section->DisplaySize.Y - Section->DisplayHeaderHeight - cm.Top - cm.Bottom;
  if (x < 0 || y < 0 || x >= w || y >= h) return;
  TEXTMETRICW tm{};
  HDC dc = GetDC(nullptr);
  SelectObject(dc, Font().Handle());
  GetTextMetricsW(dc, &tm);
  ReleaseDC(nullptr, dc);
  for (void* p : Section->FItems) {
    auto* it = static_cast<TUniSectionItem*>(p);
    const TPoint& a = it->DisplayPos;
    const TPoint& s = it->DisplaySize;
    // A row is hit over its whole width, so only the vertical position counts.
    if (FSectionLayout == uslList) {
      if (a.Y <= y && y < a.Y + s.Y) {
        Item = it;
        return;
      }
      continue;
    }
    if (x < a.X || x >= a.X + s.X || y < a.Y || y >= a.Y + s.Y) continue;
    TRect img, cap;
    it->GetPartRects(TRect{a.X, a.Y, a.X + s.X, a.Y + s.Y}, uslWrap, tm, img, cap);
    // Inside a tile only the image and caption count, each with a border one pixel wider than its
    // painted frame. The rest of the cell is empty space, and the search ends there because cells
    // don't overlap.
    const bool inImg = img.Left < img.Right && x >= img.Left - 4 && x < img.Right + 4 && y >= img.Top - 4 && y < img.Bottom + 4;
    const bool inCap = cap.Left < cap.Right && x >= cap.Left - 4 && x < cap.Right + 4 && y >= cap.Top - 3 && y < cap.Bottom + 3;
    if (inImg || inCap) Item = it;
    return;
  }
}

void TUniSectionBox::ScrollToItem(TUniSectionItem* Item) {
  TRect r;
  if (GetItemRect(Item, r)) ScrollRectIntoView(r, false, true);
}

// Keeps the first selected item in place across a resize. Rows span the width, so a list anchors
// only vertically; tiles anchor both ways. With no selected item, or one in a collapsed section,
// there is no anchor.
void TUniSectionBox::GetScrollAnchor(TPoint& Anchor) {
  Anchor = TPoint{NoAnchor, NoAnchor};
  TRect r;
  if (!GetItemRect(FirstSelectedItem(), r)) return;
  Anchor.Y = r.Top;
  if (FSectionLayout == uslWrap) Anchor.X = r.Left;
}

void TUniSectionBox::PaintContent(HDC DC) {
  RECT clip;
  GetClipBox(DC, &clip);
  TEXTMETRICW tm;
  GetTextMetricsW(DC, &tm);
  FillRectColor(DC, clip, GetPaintColor(DC, 1));
  // Where the keys are, while the box has them: the keyboard's item (the
  // first selected, or the first item before any key), framed also when it
  // is selected.
  FKeyItem = nullptr;
  if (Focused() && Enabled()) FKeyItem = FocusedItem ? FocusedItem : FirstSelectedItem() ? FirstSelectedItem() : GetItem(0);
  for (void* p : FSections) {
    auto* s = static_cast<TUniSection*>(p);
    TRect r;
    GetSectionRect(s, r);
    RECT rr = SectionToRECT(r);
    if (RectVisible(DC, &rr)) s->Paint(DC, r, tm);
  }
  if (FSections.empty()) PaintEmptyText(DC);
  if (FItems.empty()) PaintEmptyFocusFrame(DC, GetPaintColor(DC, 1));
  // The pointer is valid only during this painting, where the sections compare their items with
  // it.
  FKeyItem = nullptr;
  TRect mark;
  if (DragDropMode != 0 && GetDropMarkRect(DragDropTarget, DragDropMode, mark)) PaintDropMark(DC, mark);
}

// ------------------------------------------------------------------ selection

void TUniSectionBox::ClearSelection(TUniSectionItem* ExceptFor) {
  TItemBoxInput::ClearSelection<TUniSectionItem>(*this, FItems, ExceptFor);
}

// All changes happen under one lock that UnlockSelection releases at the end. The anchor is
// dropped even if it belongs to another section.
void TUniSectionBox::ClearSelection(TUniSection* Section) {
  ++SelectionChangeLock;
  for (void* p : Section->FItems) static_cast<TUniSectionItem*>(p)->SetSelected(false);
  SelAnchor = nullptr;
  UnlockSelection();
}

// Selects everything between the anchor and Item, both included, and deselects the rest. With the
// anchor at 5 and Item at 2, items 2 to 5 are selected. The range follows the box order, so it
// also takes in items of collapsed sections. Without an anchor, or on the anchor itself, it comes
// down to selecting Item alone.
void TUniSectionBox::SelectRange(TUniSectionItem* Item) {
  EnsureItemOrder();
  ++SelectionChangeLock;
  if (Item && SelAnchor && Item != SelAnchor) {
    const int i = PointerListIndexOf(FItems, Item), a = PointerListIndexOf(FItems, SelAnchor);
    VELMORA_ASSERT(i >= 0 && a >= 0, "TUniSectionBox.SelectRange");
    for (int k = 0; k < ItemCount(); ++k)
      static_cast<TUniSectionItem*>(FItems[static_cast<size_t>(k)])->SetSelected(k >= std::min(i, a) && k <= std::max(i, a));
  } else {
    ClearSelection(Item);
    if (Item) Item->SetSelected(true);
  }
  UnlockSelection();
}

void TUniSectionBox::SelectItemByClick(TUniSectionItem* Item, TShiftState Shift) {
  TItemBoxInput::SelectItemByClick(*this, Item, Shift);
}

// ------------------------------------------------------------------ keyboard

int TUniSectionBox::ItemTop(TUniSectionItem* Item) const {
  TUniSection* s = Item->FSection;
  // Hidden items have no place on screen, so the row number added to the header's bottom edge
  // stands in for one. KeyDown only compares these values for equality, to tell whether two items
  // share a row.
  if (s->FCollapsed) return s->DisplayPos.Y + s->DisplayHeaderHeight + Item->LocalRowIndex;
  return s->DisplayPos.Y + s->DisplayHeaderHeight + s->LastContentMargins.Top + Item->DisplayPos.Y;
}

// The inherited handler goes first and can consume the key by setting it to 0. A navigation key is
// consumed here even when the selection can't move.
void TUniSectionBox::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomUniItemBox::KeyDown(Key, Shift);
  if (Key == 0 || FItems.empty()) return;
  if (Key != VK_END && Key != VK_HOME && Key != VK_LEFT && Key != VK_RIGHT && Key != VK_UP && Key != VK_DOWN) return;
  const uint16_t k = Key;
  Key = 0;
  EnsureItemOrder();
  ValidateLayout();
  const int count = ItemCount();
  int F = -1, L = -1;
  for (int i = 0; i < count; ++i)
    if (GetItem(i)->FSelected) {
      if (F < 0) F = i;
      L = i;
    }
  // Left, Right and Up start from the first selected item and Down from the last. With nothing
  // selected, all start from item 0.
  if (F < 0) F = L = 0;
  auto centre = [](TUniSectionItem* it) { return it->DisplayPos.X + it->DisplaySize.X / 2; };
  int T = -1;
  if (k == VK_END) T = count - 1;
  else if (k == VK_HOME) T = 0;
  else if (k == VK_LEFT) T = F > 0 && ItemTop(GetItem(F - 1)) == ItemTop(GetItem(F)) ? F - 1 : F;
  else if (k == VK_RIGHT) {
    if (F + 1 < count) T = ItemTop(GetItem(F + 1)) == ItemTop(GetItem(F)) ? F + 1 : F;
  } else {
    const bool down = k == VK_DOWN;
    const int start = down ? L : F;
    if (down ? start < count - 1 : start > 0) {
      const int row = ItemTop(GetItem(start)), c = centre(GetItem(start));
      int target = -1, best = 0;
      // Skips the rest of the current row, then looks through the nearest other row for the item
      // whose centre is closest, and stops when that row ends. From a centre of 310 to a row with
      // centres 62 and 186, the distances are 248 and 124, so the second is taken. On a tie the
      // item met first stays.
      for (int i = start + (down ? 1 : -1); i >= 0 && i < count; i += down ? 1 : -1) {
        const int top = ItemTop(GetItem(i));
        if (top == row) continue;
        if (target >= 0 && top != ItemTop(GetItem(target))) break;
        const int d = std::abs(centre(GetItem(i)) - c);
        if (target < 0 || d < best) {
          target = i;
          best = d;
        }
      }
      T = target;
    }
  }
  if (T < 0) return;
  TUniSectionItem* t = GetItem(T);
  // A target in a collapsed section opens it. The layout must be valid again before the focus
  // moves, since the item has no rectangle until then.
  if (t->FSection->FCollapsed) {
    t->FSection->SetCollapsed(false);
    ValidateLayout();
  }
  TItemBoxInput::FocusByKey(*this, t, (Shift & ssShift) != 0);
}

// ------------------------------------------------------------------ mouse

void TUniSectionBox::WndProc(TMessage& Message) { TItemBoxInput::WndProc<TCustomUniItemBox>(*this, Message); }

void TUniSectionBox::Dispatch(TMessage& Message) {
  if (Message.Msg == WM_GETDLGCODE) {
    // The arrows and every other key but Tab, which leaves for the next control.
    Message.Result = Message.WParam == VK_TAB ? 1 : 5;
    return;
  }
  if (TItemBoxInput::DispatchTimerOrCancel(*this, SectionBoxState, Message)) return;
  TCustomUniItemBox::Dispatch(Message);
}

// Runs its own message loop from the press on a header until the button is released, and toggles
// the section only then. Losing the capture or a new left press ends it without toggling. Keys and
// the other buttons are swallowed, while everything else is dispatched, so painting goes on and
// shows the pressed triangle.
void TUniSectionBox::RunToggleLoop(TUniSection* Section) {
  HWND wnd = Handle();
  SetCapture(wnd);
  ToggleSection = Section;
  Invalidate();
  bool toggle = false;
  MSG msg;
  while (IsWindow(wnd) && GetCapture() == wnd && GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.message == WM_QUIT) break;
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) continue;
    if (msg.message == WM_RBUTTONDOWN || msg.message == WM_RBUTTONUP || msg.message == WM_RBUTTONDBLCLK ||
        msg.message == WM_MBUTTONDOWN || msg.message == WM_MBUTTONUP || msg.message == WM_MBUTTONDBLCLK)
      continue;
    if (msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONDBLCLK) break;
    if (msg.message == WM_LBUTTONUP) {
      toggle = true;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The loop has taken WM_QUIT off the queue, so it is posted again for the outer message loop.
  if (msg.message == WM_QUIT) PostQuitMessage(static_cast<int>(msg.wParam));
  // A dispatched message may have destroyed the window, so this test comes before any member is
  // used again.
  if (!IsWindow(wnd)) return;
  ToggleSection = nullptr;
  Invalidate();
  if (GetCapture() == wnd) ReleaseCapture();
  if (toggle && Section) Section->SetCollapsed(!Section->FCollapsed);
}

// A press on a header doesn't reach the item handling: the left button toggles a collapsible
// section, and by the time RunToggleLoop returns the button is usually up. A press on empty space
// is passed on with a null item.
void TUniSectionBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomUniItemBox::MouseDown(Button, Shift, X, Y);
  if (CanFocus() && !Focused()) SetFocus();
  if (Button != TMouseButton::mbLeft && Button != TMouseButton::mbRight) return;
  const TPoint P = ClientToContent(X, Y);
  TUniSectionItem* item = nullptr;
  TUniSection* section = nullptr;
  ItemAtPos(P.X, P.Y, item, section);
  if (!item && section && P.Y < section->DisplayPos.Y + section->DisplayHeaderHeight) {
    if (Button == TMouseButton::mbLeft && section->FCollapsible) RunToggleLoop(section);
    return;
  }
  TItemBoxInput::Press(*this, SectionBoxState, item, Button, Shift, X, Y);
}

void TUniSectionBox::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomUniItemBox::MouseMove(Shift, X, Y);
  TItemBoxInput::Move(*this, SectionBoxState, X, Y, false);
}

void TUniSectionBox::StartDrag() { TItemBoxInput::StartDrag(*this, SectionBoxState); }

void TUniSectionBox::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomUniItemBox::MouseUp(Button, Shift, X, Y);
  if (Button != TMouseButton::mbLeft) return;
  const TPoint P = ClientToContent(X, Y);
  TUniSectionItem* hit = nullptr;
  TUniSection* section = nullptr;
  ItemAtPos(P.X, P.Y, hit, section);
  TItemBoxInput::Release(*this, SectionBoxState, hit);
}

bool TUniSectionBox::CanDragItem(TUniSectionItem*) { return true; }

// ------------------------------------------------------------------ drop side

void TUniSectionBox::GetDropMode(TObject*, TShiftState, int X, int Y, TUniSectionItem*& Item, int& Mode) {
  // The modes tell where a drop would go: 0 nowhere, 2 and 4 the first and second half of Item, 1
  // before Item, 5 after Item and 6 into a box without items. Halves are split left and right for
  // tiles, top and bottom for rows. Doubling the coordinate avoids rounding the middle: for a row
  // from 49 to 68, 2 * 58 = 116 is below 117 and gives 2, while 59 gives 4.
  Item = nullptr;
  Mode = 0;
  if (X < 0 || Y < 0 || X >= ClientWidth() || Y >= ClientHeight()) return;
  const TPoint P = ClientToContent(X, Y);
  TUniSection* section = nullptr;
  ItemAtPos(P.X, P.Y, Item, section);
  if (Item) {
    TRect r;
    if (!GetItemRect(Item, r)) return;
    const bool first = FSectionLayout == uslWrap ? 2 * P.X < r.Left + r.Right : 2 * P.Y < r.Top + r.Bottom;
    Mode = first ? 2 : 4;
    return;
  }
  if (section && P.Y < section->DisplayPos.Y + section->DisplayHeaderHeight) return;  // a header
  if (FItems.empty()) {
    Mode = 6;
    return;
  }
  for (void* p : FSections) {
    auto* s = static_cast<TUniSection*>(p);
    if (P.Y < s->DisplayPos.Y || P.Y > s->DisplayPos.Y + s->DisplaySize.Y) continue;
    // Beside the items, only an expanded list section with items accepts a drop; tiles need a
    // direct hit.
    if (s->FCollapsed || FSectionLayout != uslList || s->FItems.empty()) return;
    for (void* q : s->FItems) {
      auto* it = static_cast<TUniSectionItem*>(q);
      TRect r;
      // Takes the first row whose middle is below the point, to insert before it. If there is
      // none, the drop goes after the last row.
      if (GetItemRect(it, r) && 2 * P.Y < r.Top + r.Bottom) {
        Item = it;
        Mode = 1;
        return;
      }
    }
    Item = static_cast<TUniSectionItem*>(s->FItems.back());
    Mode = 5;
    return;
  }
}

// The result is in content coordinates. Modes 1, 5 and 6 give a line without thickness at an edge
// of the item or the top of the view, and modes 2 and 4 the item's whole rectangle.
bool TUniSectionBox::GetDropMarkRect(TUniSectionItem* Item, int Mode, TRect& R) {
  if (!HandleAllocated() || !LayoutValid || Mode == 0) return false;
  if (Mode == 6) {
    const TPoint off = GetScrollOffset();
    R = TRect{off.X, off.Y, off.X + ClientWidth(), off.Y};
    return true;
  }
  if (!GetItemRect(Item, R)) return false;
  const bool vert = FSectionLayout == uslList;
  if (Mode == 1) {
    if (vert) R.Bottom = R.Top; else R.Right = R.Left;
  } else if (Mode == 5) {
    if (vert) R.Top = R.Bottom; else R.Left = R.Right;
  }
  return true;
}

void TUniSectionBox::InvalidateDropMark(TUniSectionItem* Item, int Mode) {
  TRect r;
  if (!GetDropMarkRect(Item, Mode, r)) return;
  // A rectangle without thickness would invalidate nothing, so the line is widened by 5 pixels on
  // both sides to cover the mark drawn around it.
  if (r.Top == r.Bottom) r.Top -= 5, r.Bottom += 5;
  else if (r.Left == r.Right) r.Left -= 5, r.Right += 5;
  const RECT w = ContentToClient(r);
  InvalidateRect(Handle(), &w, TRUE);
}

void TUniSectionBox::SetDropTarget(TUniSectionItem* Item, int Mode) { TItemBoxInput::SetDropTarget(*this, Item, Mode); }

void TUniSectionBox::DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept) {
  TItemBoxInput::DragOver<TUniSectionItem>(*this, Source, X, Y, State, Accept, SectionKeyboardShift());
}

void TUniSectionBox::DragScrollTick() { TItemBoxInput::DragScrollTick(*this); }

void TUniSectionBox::DragDrop(TObject* Source, int X, int Y) {
  TItemBoxInput::DragDrop<TCustomUniItemBox>(*this, Source, X, Y, SectionKeyboardShift());
}

}  // namespace uni
