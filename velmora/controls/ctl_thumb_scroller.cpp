/*
 * Draws a horizontal strip of thumbnails that can be scrolled, selected and, when allowed,
 * reordered by dragging. Items register themselves with the strip and belong to it; a list, size
 * or edge change clears LayoutValid, and DoLayout then computes content coordinates, which
 * ItemRect turns into client coordinates by subtracting FScrollPosition. A press is remembered in
 * FPushedItem, and the mouse and timer handlers turn it into a click, a DragScroll or a Reorder.
 * The last two run their own message loops while they hold the mouse capture, and Mode tells
 * layout, limits and painting which of them is active.
 */
#include "velmora/controls/ctl_thumb_scroller.h"

#include <algorithm>
#include <cmath>

#include "libs/g32/g32_blt.h"
#include "libs/g32/g32_buffers.h"
#include "libs/g32/g32_gradients.h"
#include "libs/g32/g32_lines.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_user.h"
#include "velmora/controls/ctl_fling.h"

namespace velmora {

namespace win = platform::win;

namespace {

// ARGB of a Windows colour value, opaque.
uint32_t Argb(platform::vcl::TColor c) {
  // ColorToRGB resolves system colours first; the result has red in the low byte, so red and blue
  // change places: 0x00332211 becomes 0xFF112233.
  const uint32_t v = win::ColorToRGB(c);
  return 0xFF000000u | ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

// Brightness change of R, G and B, clamped; alpha kept.
uint32_t Shade(uint32_t argb, int32_t d) {
  // Clamping each channel keeps a carry out of its neighbour: 0xFF102030 changed by -32 gives
  // 0xFF000010.
  const auto ch = [&](int shift) {
    return static_cast<uint32_t>(std::clamp<int32_t>(int32_t((argb >> shift) & 0xFF) + d, 0, 255)) << shift;
  };
  return (argb & 0xFF000000u) | ch(16) | ch(8) | ch(0);
}

}  // namespace

// --- items ---

TThumbItem::TThumbItem(TThumbScroller* AOwner, int32_t AIndex) : FOwner(AOwner) {
  // The item enters its owner's list here and is later freed with delete by the strip, so it must
  // be created with new. An index below 0 or beyond the end appends. Nothing is repainted; the new
  // item gets its place at the next layout.
  VELMORA_ASSERT(AOwner, "Assertion failure");
  auto& items = FOwner->FItems;
  if (AIndex < 0 || AIndex > static_cast<int32_t>(items.size()))
    items.push_back(this);
  else
    items.insert(items.begin() + AIndex, this);
  FOwner->LayoutValid = false;
}

// An item may be deleted directly: it removes the strip's pointers to itself. FOwner is null when
// the strip itself is being destroyed, and then the list is left alone and no event is raised.
TThumbItem::~TThumbItem() {
  if (!FOwner) return;
  std::erase(FOwner->FItems, this);
  // The entry becomes null instead of being erased, so the highlight list keeps its length;
  // PaintItem merely compares pointers, so a null there matches no item.
  std::replace(FOwner->FHighlightedItems.begin(), FOwner->FHighlightedItems.end(), this,
               static_cast<TThumbItem*>(nullptr));
  FOwner->LayoutValid = false;
  if (FOwner->FSelItem == this) FOwner->FSelItem = nullptr;
  if (FOwner->FPushedItem == this) FOwner->FPushedItem = nullptr;
  // Any derived part of the item is already destroyed at this point, so a handler can use the
  // pointer to identify the item but not to reach derived data. Losing the selection this way
  // raises no selection change.
  FOwner->ItemRemoved(this);
}

int32_t TThumbItem::Index() const {
  if (!FOwner) return -1;
  auto it = std::find(FOwner->FItems.begin(), FOwner->FItems.end(), this);
  return it == FOwner->FItems.end() ? -1 : static_cast<int32_t>(it - FOwner->FItems.begin());
}

// Value is the place in the list after the item has been taken out. With A, B, C, moving A to 1
// gives B, A, C. Out-of-range values go to the nearest end, unlike in the constructor, where a
// negative index appends.
void TThumbItem::SetIndex(int32_t Value) {
  const int32_t old = Index();
  if (old < 0 || Value == old) return;
  auto& items = FOwner->FItems;
  items.erase(items.begin() + old);
  Value = std::clamp<int32_t>(Value, 0, static_cast<int32_t>(items.size()));
  items.insert(items.begin() + Value, this);
  FOwner->LayoutValid = false;
  FOwner->Invalidate();
}

// --- strip ---

TThumbScroller::TThumbScroller(TComponent* AOwner)
    : TCustomControl(AOwner), FEdgeColor(platform::vcl::clWindowFrame) {
  SetBounds(0, 0, 150, 40);
  SetParentColor(true);
  ControlStyle = ControlStyle | platform::vcl::csOpaque;
}

// The owners are cleared in a first pass so that the item destructors do not edit FItems or call
// back into a strip that is going away. The unique pointers then delete the items when the
// function returns.
TThumbScroller::~TThumbScroller() {
  for (TThumbItem* i : FItems) i->FOwner = nullptr;
  std::vector<std::unique_ptr<TThumbItem>> owned;
  for (TThumbItem* i : FItems) owned.emplace_back(i);
  FItems.clear();
}

TThumbItem* TThumbScroller::GetItem(int32_t Index) const {
  return Index >= 0 && Index < Count() ? FItems[static_cast<size_t>(Index)] : nullptr;
}

// Each deleted item takes itself out of FItems, which is what ends the loop, and raises its own
// removal event. Deleting from the back avoids shifting the rest.
void TThumbScroller::DeleteItems() {
  const bool hadSelection = FSelItem != nullptr;
  FSelItem = nullptr;
  while (!FItems.empty()) delete FItems.back();
  // The item destructors left nulls here, so the list is emptied afterwards.
  FHighlightedItems.clear();
  Invalidate();
  // Reported once, after the items are gone, and just when something had been selected.
  if (hadSelection) DoSelChange(nullptr);
}

// Null clears the selection; an item of another strip is ignored. Both the old and the new place
// are invalidated, and the whole strip as well when DoLayout had to scroll to bring the selection
// into view. The event comes last, so a handler sees the finished state, and it may delete items.
void TThumbScroller::SetSelItem(TThumbItem* Value) {
  if (Value == FSelItem || (Value && Value->Owner() != this)) return;
  // Paint puts a shadow of 6 pixels on both sides of the selected item and shades the edges of its
  // neighbours, so the item's own rectangle would be too small an area.
  const auto invalidateWide = [&](TThumbItem* i) {
    if (!i || !HandleAllocated()) return;
    TRect r = ItemRect(i);
    win::RECT rc{r.Left - 16, r.Top, r.Right + 16, r.Bottom};
    win::InvalidateRect(Handle(), &rc, false);
  };
  invalidateWide(FSelItem);
  FSelItem = Value;
  invalidateWide(FSelItem);
  if (DoLayout()) Invalidate();
  DoSelChange(Value);
}

void TThumbScroller::SetHighlightedItems(const TThumbItems& Value) {
  FHighlightedItems = Value;
  Invalidate();
}

void TThumbScroller::SetEdgeBottom(bool Value) {
  FEdgeBottom = Value;
  // The line takes one pixel row from the thumbs, and item widths are computed from that height.
  LayoutValid = false;
  Invalidate();
}

void TThumbScroller::SetEdgeColor(platform::vcl::TColor Value) {
  FEdgeColor = Value;
  Invalidate();
}

void TThumbScroller::InvalidateThumb(TThumbItem* Item) {
  if (!Item || !HandleAllocated()) return;
  const int32_t extra = Item == FSelItem ? 16 : 0;
  const TRect r = ItemRect(Item);
  win::RECT rc{r.Left - extra, r.Top, r.Right + extra, r.Bottom};
  win::InvalidateRect(Handle(), &rc, false);
}

void TThumbScroller::AdjustThumbSize(TThumbItem*, TRect&) {}
void TThumbScroller::GetThumbFrameColors(TThumbItem*, uint32_t&, uint32_t&) {}

void TThumbScroller::DrawThumb(TThumbItem* AItem, g32::TG32Pixmap* APixmap, const TRect& R) {
  if (OnDrawItem)
    OnDrawItem(this, AItem, APixmap, R);
  else
    APixmap->FillRect(R, 0xFFFFFFFFu);
}

void TThumbScroller::ItemRemoved(TThumbItem* AItem) {
  if (OnItemRemoved) OnItemRemoved(this, AItem);
}

void TThumbScroller::DoSelChange(TThumbItem* AItem) {
  if (OnSelChange) OnSelChange(this, AItem);
}

// Without a handler the move goes ahead; with one, the item moves only if doReorder is still true
// afterwards.
void TThumbScroller::DoItemReorder(TThumbItem* AItem, int32_t ANewIndex) {
  bool doReorder = true;
  if (OnItemReorder) OnItemReorder(this, AItem, ANewIndex, doReorder);
  if (doReorder) AItem->SetIndex(ANewIndex);
}

void TThumbScroller::Resize() {
  // Item widths depend on the height, and the scroll limit depends on the client width, so both
  // must be computed again.
  LayoutValid = false;
  DoLayout();
  Invalidate();
  TCustomControl::Resize();
}

int32_t TThumbScroller::ItemHeight() const {
  // The floor of 16 keeps GetWidth from being asked for a width at zero or negative height while
  // the control is very small.
  return std::max(FEdgeBottom ? ClientHeight() - 1 : ClientHeight(), 16);
}

TRect TThumbScroller::ItemRect(const TThumbItem* Item) const {
  return {Item->DisplayLeft - FScrollPosition, 0, Item->DisplayLeft - FScrollPosition + Item->DisplayWidth,
          FEdgeBottom ? ClientHeight() - 1 : ClientHeight()};
}

// Limits a position to the scrollable range, and during a drag scroll lets it go one item height
// beyond either end. With 500 pixels of items in a 300 pixel client the range is 0 to 200; at
// height 40 while dragging it is -40 to 240. When everything fits, the result is 0.
int32_t TThumbScroller::LimitPosition(int32_t P) const {
  const int32_t o = sum_item_width - ClientWidth();
  const int32_t a = Mode == mScrolling ? ItemHeight() : 0;
  if (o > 0 && P != 0) return std::clamp(P, -a, o + a);
  return 0;
}

// Places the items, corrects the scroll position and decides which scroll buttons show. Returns
// whether the position moved, which tells the caller that repainting single thumbs is not enough.
bool TThumbScroller::DoLayout() {
  const int32_t old = FScrollPosition;
  const int32_t h = ItemHeight();
  ScrollBtnSize = 32;
  // While reordering, Reorder sets the places itself to open the gap and keep the dragged item
  // under the cursor; laying out here would undo that.
  if (Mode != mReordering) {
    int32_t left = 0;
    for (TThumbItem* i : FItems) {
      i->DisplayLeft = left;
      i->DisplayWidth = i->GetWidth(h);
      left += i->DisplayWidth;
    }
    sum_item_width = left;
  }
  // Keeps the selected item in view with a button's width to spare on both sides. An item at 400
  // with width 50 in a 300 pixel client needs its right side at 482, so the position becomes at
  // least 182. LimitPosition afterwards removes any excess at the ends. Scrolling by hand sets
  // AllowSelOffScreen, or the strip would jump back to the selection.
  if (!AllowSelOffScreen && FSelItem) {
    const int32_t l = FSelItem->DisplayLeft - ScrollBtnSize, r = FSelItem->DisplayLeft + FSelItem->DisplayWidth + ScrollBtnSize;
    if (l < FScrollPosition) FScrollPosition = l;
    if (r > FScrollPosition + ClientWidth()) FScrollPosition = r - ClientWidth();
  }
  FScrollPosition = LimitPosition(FScrollPosition);
  const int32_t o = sum_item_width - ClientWidth();
  CanScrollBack = o > 0 && FScrollPosition > 0;
  CanScrollFwd = o > 0 && FScrollPosition < o;
  LayoutValid = true;
  return FScrollPosition != old;
}

// Returns an item index, -100 for the forward button, -101 for the back button or -1 for nothing.
// The buttons lie over the thumbs and are therefore tested first.
int32_t TThumbScroller::HitTest(int32_t X, int32_t Y) {
  if (!LayoutValid) DoLayout();
  if (Y < 0 || Y >= ClientHeight()) return -1;
  if (CanScrollFwd && X > ClientWidth() - ScrollBtnSize) return -100;
  if (CanScrollBack && X < ScrollBtnSize) return -101;
  for (int32_t i = 0; i < Count(); ++i) {
    const TThumbItem* item = FItems[static_cast<size_t>(i)];
    if (item->DisplayLeft < X + FScrollPosition && X + FScrollPosition <= item->DisplayLeft + item->DisplayWidth) return i;
  }
  return -1;
}

// NewPos is the absolute position, not a distance. The window contents are shifted and just the
// uncovered part is invalidated. No limit is applied and the button flags stay as they are, so
// callers limit the position first.
void TThumbScroller::ScrollBy(int32_t NewPos) {
  const int32_t d = NewPos - FScrollPosition;
  if (d == 0) return;
  FScrollPosition = NewPos;
  if (HandleAllocated()) win::ScrollWindowEx(Handle(), -d, 0, nullptr, nullptr, nullptr, nullptr, win::SW_INVALIDATE);
}

void TThumbScroller::ScrollTo(int32_t P, bool Animated) {
  if (P == FScrollPosition) return;
  const int32_t old = FScrollPosition;
  // The buttons stay at the window's edges while the pixels under them are shifted, so both edges
  // must be repainted at each step.
  const auto invalidateButtons = [&] {
    if (!HandleAllocated()) return;
    win::RECT l{0, 0, ScrollBtnSize, ClientHeight()}, r{ClientWidth() - ScrollBtnSize, 0, ClientWidth(), ClientHeight()};
    win::InvalidateRect(Handle(), &l, false);
    win::InvalidateRect(Handle(), &r, false);
  };
  // Four intermediate steps, each painted at once by Update because no messages are processed
  // meanwhile. From 0 to 100 they are 20, 40, 60 and 80; the ScrollBy below then lands exactly on
  // the target.
  if (Animated)
    for (int32_t i = 1; i <= 4; ++i) {
      invalidateButtons();
      ScrollBy(old + (P - old) * i / 5);
      Update();
      win::Sleep(10);
    }
  ScrollBy(P);
  CanScrollBack = P > 0;
  CanScrollFwd = P < sum_item_width - ClientWidth();
  invalidateButtons();
  Update();
}

// --- painting ---

void TThumbScroller::PaintItem(g32::TG32Pixmap* P, TThumbItem* Item, const TRect& R, uint32_t c0, uint32_t c1,
                               uint32_t dark) {
  const bool selected = Item == FSelItem;
  uint32_t back = c1;
  if (Item == FPushedItem) {
    back = Shade(selected ? c0 : c1, Mode == mReordering ? 0 : -12);
    P->FillRect(R, back);
  } else if (selected) {
    back = c0;
    g32::FillRectGradientVert(P->RC, R, Shade(c0, 24), c0);
  } else if (std::find(FHighlightedItems.begin(), FHighlightedItems.end(), Item) != FHighlightedItems.end()) {
    // This colour is partly transparent, which is why the edge lines below force the alpha of back
    // to opaque before shading it.
    back = 0x660000FFu;
    g32::FillRectGradientVert(P->RC, R, Shade(0x660000FFu, 24), 0x660000FFu);
  } else {
    P->FillRect(R, c1);
  }
  const int32_t index = Item->Index();
  // The edges facing the selected item are drawn dark, so that it seems to lie above its
  // neighbours.
  const bool leftOfSel = FSelItem && index + 1 == FSelItem->Index();
  const bool rightOfSel = FSelItem && index - 1 == FSelItem->Index();
  P->FillRect(TRect{R.Left, R.Top, R.Left + 1, R.Bottom}, rightOfSel ? dark : Shade(back | 0xFF000000u, 32));
  P->FillRect(TRect{R.Right - 1, R.Top, R.Right, R.Bottom},
              leftOfSel ? dark : (selected ? Shade(back | 0xFF000000u, 32) : Shade(back | 0xFF000000u, -32)));
  const int32_t w = R.Width(), h = R.Height();
  // The margin is a twentieth of the size, rounded, plus 4: 9 pixels at a width of 100, 6 at a
  // width of 40. AdjustThumbSize may then change the box, and the frames are drawn outside the
  // result.
  TRect box{R.Left + (w + 10) / 20 + 4, R.Top + (h + 10) / 20 + 4, R.Right - (w + 10) / 20 - 4,
            R.Bottom - (h + 10) / 20 - 4};
  AdjustThumbSize(Item, box);
  uint32_t frame1 = selected ? 0xFF000000u : dark, frame2 = 0;
  GetThumbFrameColors(Item, frame1, frame2);
  P->FrameRect(TRect{box.Left - 1, box.Top - 1, box.Right + 1, box.Bottom + 1}, frame1);
  // The second frame is optional: it starts with alpha 0 and appears when GetThumbFrameColors
  // gives it a visible one.
  if (frame2 >> 24) P->FrameRect(TRect{box.Left - 2, box.Top - 2, box.Right + 2, box.Bottom + 2}, frame2);
  DrawThumb(Item, P, box);
}

void TThumbScroller::Paint() {
  if (!LayoutValid) DoLayout();
  const int32_t cw = ClientWidth(), ch = ClientHeight();
  if (cw <= 0 || ch <= 0) return;
  win::HDC dc = Canvas().Handle();
  win::RECT clip{0, 0, cw, ch};
  win::GetClipBox(dc, &clip);
  g32::TG32Pixmap* p = g32::AcquireBitmapBuffer(cw, ch);
  // Returns the buffer however the function is left, including by an exception from a drawing
  // handler.
  struct TRelease {
    g32::TG32Pixmap* P;
    ~TRelease() { g32::ReleaseBitmapBuffer(P); }
  } release{p};
  // Any clip the buffer carries is cleared before it is narrowed to the part being repainted; the
  // bounds with the client area keep it inside the buffer.
  p->ResetClipRect();
  p->IntersectClipRect(TRect{std::max<int32_t>(clip.left, 0), std::max<int32_t>(clip.top, 0),
                             std::min<int32_t>(clip.right, cw), std::min<int32_t>(clip.bottom, ch)});
  const uint32_t c0 = Argb(Color());
  const uint32_t c1 = Shade(c0, Mode == mReordering ? -48 : -32);
  const uint32_t background = Shade(c1, -48), dark = Shade(c1, -80);
  p->FillRect(TRect{0, 0, cw, ch}, background);
  for (TThumbItem* i : FItems) {
    // The selected item is painted after the others, because its shadows and, while reordering,
    // the item itself overlap them.
    if (i == FSelItem) continue;
    const TRect r = ItemRect(i);
    if (r.Right < clip.left || r.Left > clip.right) continue;
    PaintItem(p, i, r, c0, c1, dark);
  }
  g32::FillRectGradientVert(p->RC, TRect{0, 0, cw, 6}, 0x2F000000u, 0x00000000u);
  if (FSelItem) {
    const TRect r = ItemRect(FSelItem);
    g32::FillRectGradientHorz(p->RC, TRect{r.Left - 6, r.Top, r.Left, r.Bottom}, 0x00000000u, 0x2F000000u);
    g32::FillRectGradientHorz(p->RC, TRect{r.Right, r.Top, r.Right + 6, r.Bottom}, 0x2F000000u, 0x00000000u);
    PaintItem(p, FSelItem, r, c0, c1, dark);
    if (Mode == mReordering) p->FrameRect(TRect{r.Left - 1, r.Top, r.Right + 1, r.Bottom}, 0xFFFF8000u);
  }
  if (FEdgeBottom) p->FillRect(TRect{0, ch - 1, cw, ch}, Argb(FEdgeColor));
  const auto button = [&](bool forward) {
    const TRect b = forward ? TRect{cw - ScrollBtnSize, 0, cw, ch} : TRect{0, 0, ScrollBtnSize, ch};
    if (forward)
      g32::FillRectGradientHorz(p->RC, b, 0x00000000u, 0x80000000u);
    else
      g32::FillRectGradientHorz(p->RC, b, 0x80000000u, 0x00000000u);
    const int32_t side = std::min(b.Width(), b.Height());
    // Half the arrow's height: 8 for a button 32 pixels on its shorter side, and 6 for sides up to
    // 23.
    const int32_t a = side > 23 ? side / 4 : 6;
    const float cx = float(b.Left + b.Right) / 2, cy = float(b.Top + b.Bottom) / 2;
    const float tip = forward ? cx + a : cx - a, back = forward ? tip - a : tip + a;
    // The wide dark stroke goes first and the narrow white one over it, giving an outline that
    // shows on light and dark thumbs.
    for (const auto& [color, width] : {std::pair<uint32_t, float>{dark, 4.0f}, {0xFFFFFFFFu, 2.0f}}) {
      g32::RenderContextDrawWideLine(p->RC, color, back, cy - a, tip, cy, width);
      g32::RenderContextDrawWideLine(p->RC, color, tip, cy, back, cy + a, width);
    }
  };
  if (CanScrollFwd) button(true);
  if (CanScrollBack) button(false);
  g32::G32BltToDC(dc, 0, 0, TRect{0, 0, cw, ch}, p->RC);
}

// --- mouse ---

void TThumbScroller::StopPush() {
  if (HandleAllocated()) win::KillTimer(Handle(), kThumbLongPressTimer);
}

// A press on a thumb selects nothing yet; MouseUp, MouseMove or the long press timer decides what
// it becomes. A press on a button scrolls one client height at once and repeats while held.
void TThumbScroller::MouseDown(platform::vcl::TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  ScrollDirection = 0;
  if (HandleAllocated()) win::KillTimer(Handle(), kThumbRepeatTimer);
  StopPush();
  if (Button != platform::vcl::TMouseButton::mbLeft) return;
  const int32_t hit = HitTest(X, Y);
  if (hit >= 0) {
    FPushedItem = FItems[static_cast<size_t>(hit)];
    MouseOffset = X - ItemRect(FPushedItem).Left;
    MouseDownPos = {X, Y};
    win::SetCapture(Handle());
    if (FAllowReordering) win::SetTimer(Handle(), kThumbLongPressTimer, 100, nullptr);
    InvalidateThumb(FPushedItem);
  } else if (hit == -100 || hit == -101) {
    // Otherwise the next DoLayout would scroll back to the selected item.
    AllowSelOffScreen = true;
    ScrollDirection = hit == -100 ? 1 : -1;
    const int32_t target = LimitPosition(FScrollPosition + ClientHeight() * ScrollDirection);
    if (target != FScrollPosition) {
      ScrollTo(target, true);
      Invalidate();
      win::SetCapture(Handle());
      // The first repeat waits 400 ms, so that a short click scrolls a single time; RepeatTimer
      // sets the later, shorter interval.
      win::SetTimer(Handle(), kThumbRepeatTimer, 400, nullptr);
      TimerCounter = 0;
    }
  }
}

void TThumbScroller::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  // Another window has taken the capture, so the button release may never arrive here and the
  // press is dropped.
  if (FPushedItem && win::GetCapture() != Handle()) {
    FPushedItem = nullptr;
    StopPush();
    Invalidate();
    return;
  }
  if (!FPushedItem) return;
  // Moving 9 pixels sideways turns the press into a drag. A vertical move of that size merely
  // cancels the long press, and a release on the same thumb still selects it.
  if (std::abs(X - MouseDownPos.X) >= 9) {
    StopPush();
    if (FAllowReordering) {
      SetSelItem(FPushedItem);
      Reorder(X);
    } else {
      InvalidateThumb(FPushedItem);
      // Cleared before the nested loop so that the thumb is not drawn pressed while the strip
      // scrolls.
      FPushedItem = nullptr;
      OffsetBeforeScrolling = FScrollPosition;
      AllowSelOffScreen = true;
      DragScroll();
    }
  } else if (std::abs(Y - MouseDownPos.Y) > 8) {
    StopPush();
  }
}

void TThumbScroller::MouseUp(platform::vcl::TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  StopPush();
  if (FPushedItem) {
    const int32_t hit = HitTest(X, Y);
    TThumbItem* pushed = FPushedItem;
    FPushedItem = nullptr;
    InvalidateThumb(pushed);
    // It counts as a click when the release is on the thumb that was pressed.
    if (hit >= 0 && FItems[static_cast<size_t>(hit)] == pushed) {
      // Set before selecting, so that the layout inside SetSelItem scrolls the clicked item fully
      // into view.
      AllowSelOffScreen = false;
      SetSelItem(pushed);
    }
  }
  if (ScrollDirection != 0) {
    win::KillTimer(Handle(), kThumbRepeatTimer);
    ScrollDirection = 0;
  }
  if (win::GetCapture() == Handle()) win::ReleaseCapture();
}

// Runs one step of the held button. The timer is stopped first and set again at the end, so each
// early return also ends the repeating.
void TThumbScroller::RepeatTimer() {
  win::KillTimer(Handle(), kThumbRepeatTimer);
  if (win::GetCapture() != Handle() || ScrollDirection == 0) {
    if (win::GetCapture() == Handle()) win::ReleaseCapture();
    ScrollDirection = 0;
    return;
  }
  int32_t step = ClientHeight() * ScrollDirection / 8;
  if (step == 0) step = ScrollDirection;
  ++TimerCounter;
  // The first six steps run at the base speed, then each adds 5 percent up to four times: step 7
  // has factor 1.05, step 66 reaches 4. At height 40 that is from 5 to 20 pixels a step.
  const double factor = TimerCounter <= 6 ? 1.0 : std::min(1.0 + 0.05 * (TimerCounter - 6), 4.0);
  const int32_t target = LimitPosition(FScrollPosition + static_cast<int32_t>(std::lround(step * factor)));
  if (target == FScrollPosition) {
    ScrollDirection = 0;
    return;
  }
  ScrollTo(target, false);
  DoLayout();
  Invalidate();
  win::SetTimer(Handle(), kThumbRepeatTimer, 20, nullptr);
}

void TThumbScroller::WndProc(platform::vcl::TMessage& Message) {
  switch (Message.Msg) {
    case win::WM_ERASEBKGND:
      // Paint fills the whole client area from its buffer, so erasing first would just cause
      // flicker.
      Message.Result = 1;
      return;
    case win::WM_TIMER:
      if (Message.WParam == kThumbRepeatTimer) {
        RepeatTimer();
        return;
      }
      if (Message.WParam == kThumbLongPressTimer) {
        StopPush();
        // The press may have ended between the timer firing and this message being handled.
        if (win::GetCapture() == Handle() && FPushedItem) {
          SetSelItem(FPushedItem);
          // A timer message carries no mouse position, so the cursor is asked for it. SetSelItem
          // may have led a handler to delete the pressed item; FPushedItem is then null and
          // Reorder returns at once.
          win::POINT c;
          win::GetCursorPos(&c);
          Reorder(ScreenToClient({c.x, c.y}).X);
        }
        return;
      }
      break;
  }
  TCustomControl::WndProc(Message);
}

// --- nested gestures ---

void TThumbScroller::DragScroll() {
  win::HWND wnd = Handle();
  Mode = mScrolling;
  win::SetCapture(wnd);
  int32_t lastX = MouseDownPos.X, t0 = static_cast<int32_t>(win::GetMessageTime());
  TFlingSampler samples(t0);
  float v = 0;
  bool fling = false, stop = false;
  const int32_t startPos = OffsetBeforeScrolling, startX = MouseDownPos.X;
  win::SetTimer(wnd, kThumbFlingTimer, 15, nullptr);
  int32_t overscrolled = FScrollPosition;
  {
    // Gives back the capture and stops the timer on each way out of the loop.
    struct TLeave {
      TThumbScroller* S;
      win::HWND W;
      ~TLeave() {
        if (win::GetCapture() == W) win::ReleaseCapture();
        win::KillTimer(W, kThumbFlingTimer);
      }
    } leave{this, wnd};
    while (!stop && win::GetCapture() == wnd) {
      win::MSG m;
      const int got = win::GetMessageW(&m, nullptr, 0, 0);
      if (got <= 0) {
        // The quit message was taken out of the queue here, so it is posted again for the outer
        // message loop.
        if (got == 0) win::PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      switch (m.message) {
        case win::WM_TIMER:
          if (m.hwnd == wnd && m.wParam == kThumbFlingTimer) {
            win::KillTimer(wnd, kThumbFlingTimer);
            if (fling) {
              const int32_t time = static_cast<int32_t>(m.time);
              // A long pause between timer messages counts as 60 ms at most, so that the strip
              // does not leap.
              const int32_t dt = std::min<int32_t>(time - t0, 60);
              t0 = time;
              // The speed is in pixels per millisecond: 2 over 16 ms moves 32 pixels, and the next
              // tick starts from 1.76. The run ends once a step rounds to 0 or the limit stops it.
              const int32_t step = static_cast<int32_t>(std::lround(v * float(dt)));
              const int32_t before = FScrollPosition;
              if (step != 0) {
                v *= 0.88f;
                ScrollTo(LimitPosition(FScrollPosition + step), false);
              }
              if (FScrollPosition == before) stop = true;
            }
            if (!stop) win::SetTimer(wnd, kThumbFlingTimer, 15, nullptr);
          }
          break;
        case win::WM_MOUSEMOVE: {
          // The cast keeps the sign: with the mouse captured, x is negative to the left of the
          // window, and 0xFFF6 means -10.
          const int32_t x = static_cast<int16_t>(m.lParam & 0xFFFF);
          // Computed from the start of the drag and not from the last move, so that positions cut
          // off by the limit do not add up to an offset between hand and strip.
          ScrollTo(LimitPosition(startPos + (startX - x)), false);
          samples.Move(float(lastX - x), 0, static_cast<int32_t>(m.time));
          lastX = x;
          break;
        }
        case win::WM_LBUTTONDOWN:
        case win::WM_LBUTTONDBLCLK:
          v = 0;
          AllowSelOffScreen = true;
          win::KillTimer(wnd, kThumbFlingTimer);
          // A new press stops the run and is posted again, so that MouseDown handles it after this
          // loop has ended.
          win::PostMessageW(wnd, m.message, m.wParam, m.lParam);
          stop = true;
          break;
        case win::WM_LBUTTONUP:
          v = samples.Release(static_cast<int32_t>(m.time)).first;
          // A release without speed ends the gesture; otherwise the run starts, timed from the
          // release.
          if (v == 0 || fling) {
            stop = true;
          } else {
            fling = true;
            t0 = static_cast<int32_t>(m.time);
          }
          break;
        case win::WM_RBUTTONDOWN:
        case win::WM_RBUTTONUP:
        case win::WM_MBUTTONDOWN:
        case win::WM_MBUTTONUP:
          break;
        default:
          win::TranslateMessage(&m);
          win::DispatchMessageW(&m);
      }
    }
    // Kept before the layout below, which pulls the position back into the normal range.
    overscrolled = FScrollPosition;
  }
  // Must precede DoLayout, since LimitPosition allows the overscroll as long as the mode is
  // mScrolling.
  Mode = mNormal;
  AllowSelOffScreen = true;
  DoLayout();
  const int32_t limited = FScrollPosition;
  Invalidate();
  if (limited != overscrolled) {
    // Spring back from the overscroll.
    FScrollPosition = overscrolled;
    // With a range of 0 to 200 and the strip let go at 230, it passes 224, 218, 212 and 206 on its
    // way to 200.
    ScrollTo(limited, true);
  }
}

// Drags the pressed item along the strip while the others make room. FItems stays unchanged during
// the drag; the new order is applied after the loop, and just for a release of the left button.
// Another button or a lost capture leaves the order as it was.
void TThumbScroller::Reorder(int32_t X) {
  TThumbItem* item = FPushedItem;
  if (!item) return;
  win::HWND wnd = Handle();
  // The distance from the item's left side to the cursor, in content coordinates; it stays fixed
  // so that the item does not jump under the hand.
  const int32_t grab = X + FScrollPosition - item->DisplayLeft;
  const int32_t maxPos = std::max(sum_item_width - ClientWidth(), 0);
  const int32_t from = item->Index();
  FReorderTarget = from;
  Mode = mReordering;
  Invalidate();
  win::SetCapture(wnd);
  int32_t speed = 0, lastX = X;
  bool drop = false;
  // Places the other items with a space of the dragged item's width before the one numbered gap. A
  // gap after the last item needs no shift.
  const auto layoutGap = [&](int32_t gap) {
    int32_t left = 0, n = 0;
    for (TThumbItem* i : FItems) {
      if (i == item) continue;
      if (n == gap) left += item->DisplayWidth;
      i->DisplayLeft = left;
      left += i->DisplayWidth;
      ++n;
    }
  };
  // The item under the cursor at x, and the gap it would drop into.
  const auto follow = [&](int32_t x) {
    // Invalidated before and after the change, to cover both the place it leaves and the one it
    // takes.
    InvalidateThumb(item);
    item->DisplayLeft = x + FScrollPosition - grab;
    InvalidateThumb(item);
    // The nearest gap among the other items (ties to the earlier one).
    int32_t best = 0, bestDistance = INT32_MAX, left = 0, n = 0;
    // Left is where the item would start if dropped before the nth other item. With two others of
    // width 50 and the dragged item at 60, the distances are 60, 10 and 40, so the gap is 1. The
    // gap number leaves the dragged item out, which is how SetIndex counts.
    for (TThumbItem* i : FItems) {
      if (i == item) continue;
      if (std::abs(left - item->DisplayLeft) < bestDistance) {
        bestDistance = std::abs(left - item->DisplayLeft);
        best = n;
      }
      left += i->DisplayWidth;
      ++n;
    }
    if (std::abs(left - item->DisplayLeft) < bestDistance) best = n;
    if (best != FReorderTarget) {
      FReorderTarget = best;
      layoutGap(best);
      Invalidate();
    }
  };
  // A move into a scroll button's edge starts the edge scroll slowly; moves
  // within the same edge leave its speed and timer alone, so that a hand
  // that is not quite still does not hold the scroll at its first speed.
  const auto move = [&](int32_t x) {
    follow(x);
    const int32_t edge = FScrollPosition > 0 && x < ScrollBtnSize                     ? -8
                         : FScrollPosition < maxPos && x > ClientWidth() - ScrollBtnSize ? 8
                                                                                         : 0;
    if (edge == 0) {
      speed = 0;
      win::KillTimer(wnd, kThumbFlingTimer);
    } else if (speed == 0 || (speed > 0) != (edge > 0)) {
      speed = edge;
      win::SetTimer(wnd, kThumbFlingTimer, 20, nullptr);
    }
  };
  {
    struct TLeave {
      TThumbScroller* S;
      win::HWND W;
      // Mode goes back first, because DoLayout places no items while it is mReordering. The strip
      // thus shows the old order again before DoItemReorder asks whether the move may happen.
      ~TLeave() {
        S->Mode = mNormal;
        win::KillTimer(W, kThumbFlingTimer);
        if (win::GetCapture() == W) win::ReleaseCapture();
        S->LayoutValid = false;
        S->DoLayout();
        S->Invalidate();
        S->Update();
      }
    } leave{this, wnd};
    bool done = false;
    while (!done && win::GetCapture() == wnd) {
      win::MSG m;
      const int got = win::GetMessageW(&m, nullptr, 0, 0);
      if (got <= 0) {
        if (got == 0) win::PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      switch (m.message) {
        case win::WM_MOUSEMOVE: {
          const int32_t x = static_cast<int16_t>(m.lParam & 0xFFFF);
          if (x != lastX) move(x);
          lastX = x;
          break;
        }
        case win::WM_TIMER:
          win::TranslateMessage(&m);
          win::DispatchMessageW(&m);
          if (m.hwnd == wnd && m.wParam == kThumbFlingTimer) {
            win::KillTimer(wnd, kThumbFlingTimer);
            if (speed != 0) {
              const int32_t p = std::clamp(FScrollPosition + speed, 0, maxPos);
              // At either end there is nothing more to scroll, so the timer is not set again.
              if (p == 0 || p == maxPos) speed = 0;
              ScrollBy(p);
              // The content moved under a still cursor, so the item's place and its gap are
              // computed again from the last mouse position.
              follow(lastX);
              if (speed != 0) {
                // Speeds up by one pixel a tick: 8, 9, 10 and so on, or the same with a minus sign
                // to the left.
                speed += speed > 0 ? 1 : -1;
                win::SetTimer(wnd, kThumbFlingTimer, 100, nullptr);
              }
            }
          }
          break;
        case win::WM_LBUTTONUP:
          // Cleared inside the loop, so that the repaint on leaving it no longer shows the item as
          // pressed.
          FPushedItem = nullptr;
          drop = true;
          done = true;
          break;
        case win::WM_LBUTTONDOWN:
        case win::WM_RBUTTONDOWN:
        case win::WM_RBUTTONUP:
        case win::WM_MBUTTONDOWN:
        case win::WM_MBUTTONUP:
          done = true;
          break;
        default:
          win::TranslateMessage(&m);
          win::DispatchMessageW(&m);
      }
    }
  }
  FPushedItem = nullptr;
  // Also called when the item was dropped at its old place; SetIndex then changes nothing.
  if (drop) DoItemReorder(item, FReorderTarget);
  FReorderTarget = -1;
}

}  // namespace velmora
