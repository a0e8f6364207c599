// How the list box reacts to the user: the selection model with its anchor
// and batched change notification, keyboard navigation along the layout,
// presses and releases, press-and-drag scrolling against starting a drag,
// and the drop side with its modes, marks and edge auto-scrolling.
#include <algorithm>
#include <cstdlib>

#include "libs/uni/src/uni_itembox_input.h"
#include "libs/uni/src/uni_listbox.h"
#include "platform/rtl/rtl_exception.h"

namespace uni {

using platform::vcl::TDragState;
using platform::vcl::TMessage;
using platform::vcl::TMouseButton;
using platform::vcl::ssCtrl;
using platform::vcl::ssDouble;
using platform::vcl::ssShift;
using platform::vcl::ssAlt;

namespace {
// Reply bits for WM_GETDLGCODE, combined in Dispatch.
constexpr LRESULT kDLGC_WANTARROWS = 1, kDLGC_WANTALLKEYS = 4;

// DragOver and DragDrop are called without a shift state, so both take it from here. GetKeyState
// returns a negative value while a key is held down.
TShiftState KeyboardShift() {
  TShiftState s = 0;
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  return s;
}
}  // namespace

// ------------------------------------------------------------------ selection

void TUniListBox::DoItemClick(TUniListBoxItem* Item) {
  if (OnItemClick) OnItemClick(this, Item);
}

void TUniListBox::DoItemDblClick(TUniListBoxItem* Item) {
  if (OnItemDblClick) OnItemDblClick(this, Item);
}

// Lets any item be dragged; a derived class overrides this to hold some back.
bool TUniListBox::CanDragItem(TUniListBoxItem*) { return true; }

void TUniListBox::DragDropEx(TObject*, TShiftState, int, int) {}

void TUniListBox::ClearSelection(TUniListBoxItem* ExceptFor) {
  TItemBoxInput::ClearSelection<TUniListBoxItem>(*this, FItems, ExceptFor);
}

// Selects exactly the span between SelAnchor and Item, whichever comes first, and deselects the
// rest. The anchor is not moved here, so repeated calls pivot on it: with the anchor at 5, Item 2
// gives 2 to 5, and Item 7 then gives 5 to 7. Without an anchor, or on the anchor itself, Item
// alone gets selected.
void TUniListBox::SelectRange(TUniListBoxItem* Item) {
  // The lock spans both branches; an early return added before UnlockSelection would leave it
  // held.
  LockSelection();
  if (Item && SelAnchor && Item != SelAnchor) {
    const int i = PointerListIndexOf(FItems, Item), a = PointerListIndexOf(FItems, SelAnchor);
    // Both pointers must still be in FItems, so an item that leaves the list must not stay behind
    // as SelAnchor.
    VELMORA_ASSERT(i >= 0 && a >= 0, "TUniListBox.SelectRange");
    const int lo = std::min(i, a), hi = std::max(i, a);
    BeginUpdate();
    for (int k = 0; k < ItemCount(); ++k) GetItem(k)->SetSelected(k >= lo && k <= hi);
    EndUpdate();
  } else {
    ClearSelection(Item);
    if (Item) Item->SetSelected(true);
  }
  UnlockSelection();
}

void TUniListBox::SelectItemByClick(TUniListBoxItem* Item, TShiftState Shift) {
  TItemBoxInput::SelectItemByClick(*this, Item, Shift);
}

// Gathers the selected items into one block, in their present order, and puts it in front of Item,
// or at the end when Item is null. With A B C D, B and D selected and Item A, the result is B D A
// C. Returns whether the order differs; Pretend asks this without changing anything.
bool TUniListBox::MoveSelection(TUniListBoxItem* Item, bool Pretend) {
  if (Item && Item->FOwner != this) return false;
  // A selected item belongs to the moving block and cannot mark its place, so the next unselected
  // item takes over. If none follows, Item becomes null and the block goes to the end.
  if (Item && Item->FSelected) {
    TUniListBoxItem* next = nullptr;
    for (int k = Item->Index() + 1; k < ItemCount(); ++k)
      if (!GetItem(k)->FSelected) {
        next = GetItem(k);
        break;
      }
    Item = next;
  }
  TPointerList selected, order;
  for (void* p : FItems)
    if (static_cast<TUniListBoxItem*>(p)->FSelected) selected.push_back(p);
  for (void* p : FItems) {
    auto* it = static_cast<TUniListBoxItem*>(p);
    if (it->FSelected) continue;
    if (it == Item) order.insert(order.end(), selected.begin(), selected.end());
    order.push_back(p);
  }
  if (!Item) order.insert(order.end(), selected.begin(), selected.end());
  VELMORA_ASSERT(order.size() == FItems.size(), "TUniListBox.MoveSelection");
  // Also covers an empty selection, which rebuilds the same order. Returning here spares a
  // needless layout.
  if (order == FItems) return false;
  if (!Pretend) {
    // Only the order of the pointers changes; the items stay the same objects, so FocusedItem and
    // SelAnchor remain valid.
    FItems = order;
    InvalidateLayout();
  }
  return true;
}

// ------------------------------------------------------------------ keyboard

TUniListBoxItem* TUniListBox::FindItemInAdjacentRow(int Start, bool Forward, bool Columns) {
  // Finds the item of the next or previous row (column if Columns) whose centre lies closest to
  // that of the start item. It reads ColRow, DisplayPos and DisplaySize, so it needs a valid
  // layout.
  TUniListBoxItem* s = GetItem(Start);
  if (!s) return nullptr;
  auto line = [Columns](TUniListBoxItem* it) { return Columns ? it->ColRow.X : it->ColRow.Y; };
  auto centre = [Columns](TUniListBoxItem* it) {
    return Columns ? it->DisplayPos.Y + it->DisplaySize.Y / 2 : it->DisplayPos.X + it->DisplaySize.X / 2;
  };
  const int r = line(s), c = centre(s), want = Forward ? r + 1 : r - 1;
  TUniListBoxItem* best = nullptr;
  int bestDist = 65535;
  for (int k = Start + (Forward ? 1 : -1); k >= 0 && k < ItemCount(); k += Forward ? 1 : -1) {
    TUniListBoxItem* it = GetItem(k);
    const int l = line(it);
    // The rest of the start item's own line is passed over, and the scan stops once beyond the
    // wanted line. From row 1 forward, row 2 is compared and row 3 ends the loop. This relies on
    // line numbers never falling as the index rises.
    if (l == r) continue;
    if (Forward ? l > want : l < want) break;
    if (l != want) continue;
    const int d = std::abs(centre(it) - c);
    // The strict comparison lets the first item met win a tie: with the start centre at 150,
    // centres 100 and 200 are both 50 away and the one nearer in index stays.
    if (d < bestDist) {
      bestDist = d;
      best = it;
    }
  }
  return best;
}

// Returns true for every arrow, Home or End, even when nothing moves, so that KeyDown consumes the
// key.
bool TUniListBox::HandleNavigationKey(uint16_t Key, TShiftState Shift, bool AllowExtend) {
  const bool arrow = Key == VK_LEFT || Key == VK_RIGHT || Key == VK_UP || Key == VK_DOWN;
  if (!arrow && Key != VK_HOME && Key != VK_END) return false;
  const int count = ItemCount();
  // First and last selected index. Left and Up start from F, Right and Down from L: with 3 to 5
  // selected in a vertical list, Up goes to 2 and Down to 6.
  int F = -1, L = -1;
  for (int k = 0; k < count; ++k)
    if (GetItem(k)->FSelected) {
      if (F < 0) F = k;
      L = k;
    }
  int T = -1;
  auto nearest = [&](int from, bool fwd, bool cols) {
    TUniListBoxItem* it = FindItemInAdjacentRow(from, fwd, cols);
    return it ? it->Index() : -1;
  };
  if (Key == VK_END) T = count - 1;
  else if (Key == VK_HOME) T = 0;
  else if (F < 0) T = 0;
  else {
    // In the layouts left out here, Left and Right either do nothing (vertical list) or cross to
    // the adjacent column (lblWrapHorz), where Up and Down step by index.
    const bool horzList = FLayout == lblListHorz || FLayout == lblWrapVert;  // Left/Right step
    switch (Key) {
      case VK_LEFT:
        if (FLayout == lblListVert) T = -1;
        else if (horzList) T = std::max(F - 1, 0);
        else T = nearest(F, false, true);
        break;
      case VK_RIGHT:
        if (FLayout == lblListVert) T = -1;
        else if (horzList) T = std::min(L + 1, count - 1);
        else T = nearest(L, true, true);
        break;
      case VK_UP:
        if (FLayout == lblListHorz) T = -1;
        else if (FLayout == lblWrapVert) T = nearest(F, false, false);
        else T = std::max(F - 1, 0);
        break;
      case VK_DOWN:
        if (FLayout == lblListHorz) T = -1;
        else if (FLayout == lblWrapVert) T = nearest(L, true, false);
        else T = std::min(L + 1, count - 1);
        break;
    }
  }
  // Catches an arrow across a plain list's axis, a missing adjacent row, and the 0 that Home
  // yields in an empty box.
  if (T < 0 || T >= count) return true;
  TItemBoxInput::FocusByKey(*this, GetItem(T), AllowExtend && (Shift & ssShift));
  return true;
}

// The box removes nothing itself; that is left to OnRangeRemove. With a selection the key counts
// as handled even if no handler is set.
bool TUniListBox::HandleDeleteKey(uint16_t Key) {
  if (Key != VK_DELETE || SelCount() == 0) return false;
  if (OnRangeRemove) OnRangeRemove(this);
  return true;
}

void TUniListBox::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomUniItemBox::KeyDown(Key, Shift);
  // The inherited method may already have consumed the key by setting it to 0. The steps below
  // signal the same way, so their order decides who gets it first.
  if (Key == 0 || FItems.empty()) return;
  if (HandleNavigationKey(Key, Shift, true)) Key = 0;
  if (Key != 0 && HandleDeleteKey(Key)) Key = 0;
  // Space selects the item that shows the keys (the focused one, else the
  // first selected, else the first, as painted) when it is not selected:
  // the box was reached by Tab, or Ctrl+click took the selection away. It
  // acts as a key moving onto the item would.
  if (Key == VK_SPACE && !(Shift & (ssShift | ssCtrl | ssAlt))) {
    TUniListBoxItem* item = FocusedItem ? FocusedItem : FirstSelectedItem() ? FirstSelectedItem() : GetItem(0);
    if (item && !item->Selected()) {
      Key = 0;
      TItemBoxInput::FocusByKey(*this, item, false);
    }
  }
}

// ------------------------------------------------------------------ mouse

void TUniListBox::WndProc(TMessage& Message) { TItemBoxInput::WndProc<TCustomUniItemBox>(*this, Message); }

void TUniListBox::Dispatch(TMessage& Message) {
  if (Message.Msg == WM_GETDLGCODE) {
    // Every key but Tab: Tab leaves the box for the form's next control.
    Message.Result = Message.WParam == VK_TAB ? kDLGC_WANTARROWS : kDLGC_WANTARROWS | kDLGC_WANTALLKEYS;
    return;
  }
  if (Message.Msg == platform::vcl::CM_HINTSHOW) {
    auto* info = reinterpret_cast<platform::vcl::THintInfo*>(Message.LParam);
    if (!info) return;
    // Emptied first, so each early return below leaves no hint text for an item whose caption
    // fits.
    info->HintStr = String();
    const TPoint P = ClientToContent(info->CursorPos.X, info->CursorPos.Y);
    TUniListBoxItem* item = ItemAtPos(P.X, P.Y, true);
    TRect r;
    if (!item || !item->CaptionCut() || !GetItemRect(item, r)) return;
    const TPoint off = GetScrollOffset();
    info->HintStr = item->Caption();
    // GetItemRect works in content coordinates and the hint in client ones: a top of 500 scrolled
    // by 480 becomes 20.
    info->CursorRect = TRect{r.Left - off.X, r.Top - off.Y, r.Right - off.X, r.Bottom - off.Y};
    return;
  }
  if (TItemBoxInput::DispatchTimerOrCancel(*this, ListState, Message)) return;
  TCustomUniItemBox::Dispatch(Message);
}

void TUniListBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomUniItemBox::MouseDown(Button, Shift, X, Y);
  if (CanFocus() && !Focused()) SetFocus();
  // Other buttons still give the box the focus but never reach the press handling.
  if (Button != TMouseButton::mbLeft && Button != TMouseButton::mbRight) return;
  const TPoint P = ClientToContent(X, Y);
  TUniListBoxItem* item = ItemAtPos(P.X, P.Y, false);
  TItemBoxInput::Press(*this, ListState, item, Button, Shift, X, Y);
}

void TUniListBox::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomUniItemBox::MouseMove(Shift, X, Y);
  TItemBoxInput::Move(*this, ListState, X, Y, true);
}

void TUniListBox::StartDrag() { TItemBoxInput::StartDrag(*this, ListState); }

void TUniListBox::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomUniItemBox::MouseUp(Button, Shift, X, Y);
  // Only the left button is released here, although Press also receives the right one. The item
  // hit may be null or differ from the one pressed.
  if (Button != TMouseButton::mbLeft) return;
  const TPoint P = ClientToContent(X, Y);
  TUniListBoxItem* hit = ItemAtPos(P.X, P.Y, false);
  TItemBoxInput::Release(*this, ListState, hit);
}

bool TUniListBox::DoMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos) {
  if (TCustomUniItemBox::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  // Each layout scrolls along its own axis and keeps the other offset.
  const TPoint off = GetScrollOffset();
  // A full wheel notch is 120 and moves by one MinItemSize, 180 by default. Multiplying before
  // dividing keeps partial notches: a delta of 40 gives 60. A positive delta lowers the offset.
  if (FLayout == lblListHorz || FLayout == lblWrapHorz)
    ScrollTo(off.X - WheelDelta * MinItemSize.X / 120, off.Y);
  else
    ScrollTo(off.X, off.Y - WheelDelta * MinItemSize.Y / 120);
  return true;
}

// ------------------------------------------------------------------ drop side

bool TUniListBox::GetDropTarget(int X, int Y, TUniListBoxItem*& Item, int& Mode) {
  // Returns false only outside the client area. Mode is 2 or 4 over the first or second half of an
  // item, 1 or 5 before or after the middle of an item that does not contain the point, and 6 in
  // an empty box.
  Mode = 0;
  Item = nullptr;
  if (X < 0 || Y < 0 || X >= ClientWidth() || Y >= ClientHeight()) return false;
  const TPoint P = ClientToContent(X, Y);
  Item = ItemAtPos(P.X, P.Y, true);
  const bool firstHalfVert = FLayout == lblListVert || FLayout == lblWrapHorz;
  if (Item) {
    TRect r;
    if (!GetItemRect(Item, r)) return true;
    // Comparing doubled values avoids rounding the middle. For an item from 100 to 141 the sum is
    // 241, so 120 (240) is in the first half and 121 (242) in the second.
    const bool first = firstHalfVert ? 2 * P.Y < r.Top + r.Bottom : 2 * P.X < r.Left + r.Right;
    Mode = first ? 2 : 4;
    return true;
  }
  if (FItems.empty()) {
    Mode = 6;
    return true;
  }
  // Between or beyond the items of a plain list, the first item whose middle lies past the point
  // is taken with Mode 1. If there is none, the last item is taken with Mode 5.
  if (FLayout == lblListVert || FLayout == lblListHorz) {
    const bool v = FLayout == lblListVert;
    for (void* p : FItems) {
      auto* it = static_cast<TUniListBoxItem*>(p);
      TRect r;
      if (!GetItemRect(it, r)) continue;
      if (v ? 2 * P.Y < r.Top + r.Bottom : 2 * P.X < r.Left + r.Right) {
        Item = it;
        Mode = 1;
        return true;
      }
    }
    Item = GetItem(ItemCount() - 1);
    Mode = 5;
    return true;
  }
  // Wrapped: the nearest item of the row (or column) that holds the point.
  const bool rows = FLayout == lblWrapVert;
  int bestDist = 0;
  for (void* p : FItems) {
    auto* it = static_cast<TUniListBoxItem*>(p);
    const int a = rows ? it->DisplayPos.Y : it->DisplayPos.X;
    const int len = rows ? it->DisplaySize.Y : it->DisplaySize.X;
    const int q = rows ? P.Y : P.X;
    // Ending here relies on row or column starts that never fall as the index rises.
    if (a > q) break;
    if (q >= a + len) continue;
    const int c = rows ? it->DisplayPos.X + it->DisplaySize.X / 2 : it->DisplayPos.Y + it->DisplaySize.Y / 2;
    const int d = std::abs((rows ? P.X : P.Y) - c);
    // Testing Item first accepts the first candidate whatever its distance, since bestDist starts
    // at 0.
    if (!Item || d < bestDist) {
      Item = it;
      bestDist = d;
      Mode = (rows ? P.X : P.Y) < c ? 1 : 5;
    }
  }
  // If no row or column holds the point, this still returns true, with Item null and Mode 0.
  return true;
}

// The result can be dropped because GetDropTarget sets Item to null and Mode to 0 before it
// returns false. Overriding this changes the modes without touching the hit test.
void TUniListBox::GetDropMode(TObject*, TShiftState, int X, int Y, TUniListBoxItem*& Item, int& Mode) {
  GetDropTarget(X, Y, Item, Mode);
}

void TUniListBox::SetDropTarget(TUniListBoxItem* Item, int Mode) { TItemBoxInput::SetDropTarget(*this, Item, Mode); }

void TUniListBox::DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept) {
  TItemBoxInput::DragOver<TUniListBoxItem>(*this, Source, X, Y, State, Accept, KeyboardShift());
}

void TUniListBox::DragScrollTick() { TItemBoxInput::DragScrollTick(*this); }

void TUniListBox::DragDrop(TObject* Source, int X, int Y) {
  TItemBoxInput::DragDrop<TCustomUniItemBox>(*this, Source, X, Y, KeyboardShift());
}

}  // namespace uni
