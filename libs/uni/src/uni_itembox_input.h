// What the list box and the section box do alike with the mouse and the
// selection: they differ in their items and in how they find one under the
// mouse, not in what a press, a move, a release or a long press does. Each
// box befriends TItemBoxInput and hands it its state flags (lsToggleOnUp and
// the others); what needs no item type lives in TCustomUniItemBox. GUI
// thread only.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "libs/uni/src/uni_itembox.h"

namespace uni {

struct TItemBoxInput {
  // What follows a change of an item's Selected flag once SelectedChanged
  // has run: a newly selected item of a single-select box deselects the
  // others and takes the anchor and the focus where those are free; the
  // owner hears of the change once, after the item repainted.
  template <class Box, class Item>
  static void ItemSelected(Box& B, Item* It, bool Value) {
    ++B.SelectionChangeCounter;
    if (Value && !B.FMultiSelect) B.ClearSelection(It);
    It->Invalidate();
    if (Value) {
      if (!B.SelAnchor) B.SelAnchor = It;
      if (!B.FocusedItem) B.FocusedItem = It;
    }
    --B.SelectionChangeCounter;
    B.NotifySelectionChange();
  }

  // An item of the box goes away: no state may point at it any more.
  template <class Box, class Item>
  static void ForgetItem(Box& B, Item* It, bool WasSelected) {
    ++B.ItemsGone;
    if (B.SelAnchor == It) B.SelAnchor = nullptr;
    if (B.FocusedItem == It) B.FocusedItem = nullptr;
    if (B.PushedItem == It) B.PushedItem = nullptr;
    if (B.DragDropTarget == It) {
      B.DragDropTarget = nullptr;
      B.DragDropMode = 0;
    }
    if (WasSelected) B.NotifySelectionChange();
    B.InvalidateLayout();
  }

  // Deselects every item of the list but ExceptFor, which becomes the anchor
  // when it stays selected.
  template <class Item, class Box, class List>
  static void ClearSelection(Box& B, const List& Items, Item* ExceptFor) {
    ++B.SelectionChangeLock;
    for (void* p : Items) {
      auto* it = static_cast<Item*>(p);
      if (it == ExceptFor) continue;
      if (B.FocusedItem == it) B.FocusedItem = nullptr;
      it->SetSelected(false);
    }
    B.SelAnchor = ExceptFor && ExceptFor->Selected() ? ExceptFor : nullptr;
    B.UnlockSelection();
  }

  // A click on the item: Ctrl toggles it, Shift extends from the anchor,
  // otherwise it alone is selected; it takes the focus, unless the
  // selection's listeners took items out of the box meanwhile (It may be
  // gone with them).
  template <class Box, class Item>
  static void SelectItemByClick(Box& B, Item* It, TShiftState Shift) {
    const unsigned gone = B.ItemsGone;
    if (Shift & platform::vcl::ssCtrl) {
      It->SetSelected(!It->Selected());
      if (B.ItemsGone == gone && It->Selected()) B.SelAnchor = It;
    } else if (Shift & platform::vcl::ssShift) {
      if (!B.SelAnchor) B.SelAnchor = It;
      B.SelectRange(It);
    } else {
      SelectOnly(B, It);
    }
    if (B.ItemsGone == gone) B.FocusedItem = It;
  }

  // The keyboard moved to the item: it takes the focus and, under one lock,
  // becomes the only selected item or, with Extend, the end of the range
  // from the anchor; it is selected last, so that a single-select box ends
  // with it whichever way the range ran. Then it scrolls into view and
  // counts as clicked.
  template <class Box, class Item>
  static void FocusByKey(Box& B, Item* It, bool Extend) {
    ++B.SelectionChangeLock;
    if (!B.FocusedItem) {
      B.FocusedItem = It;
      B.ClearSelection(It);
    } else {
      B.FocusedItem = It;
      if (!B.SelAnchor || !Extend) B.SelAnchor = It;
      if (It != B.SelAnchor)
        B.SelectRange(It);
      else
        B.ClearSelection(It);
    }
    const unsigned gone = B.ItemsGone;
    It->SetSelected(true);
    B.UnlockSelection();
    if (B.ItemsGone != gone) return;  // the box was built anew: It may be gone
    B.ScrollToItem(It);
    B.DoItemClick(It);
  }

  // The pressed item alone becomes selected and focused before a drag.
  template <class Box>
  static void SelectPushedItem(Box& B) {
    if (!B.PushedItem || B.PushedItem->Selected()) return;
    ++B.SelectionChangeLock;
    B.ClearSelection(B.PushedItem);
    B.PushedItem->SetSelected(true);
    B.FocusedItem = B.PushedItem;
    B.UnlockSelection();
  }

  // A dmAutomatic box starts its own drags: the automatic start must not
  // run for its left presses.
  template <class Base, class Box>
  static void WndProc(Box& B, platform::vcl::TMessage& Message) {
    if ((Message.Msg == WM_LBUTTONDOWN || Message.Msg == WM_LBUTTONDBLCLK) &&
        B.DragMode == platform::vcl::TDragMode::dmAutomatic) {
      B.DragMode = platform::vcl::TDragMode::dmManual;
      B.FOwnDragPress = true;
      try {
        B.Base::WndProc(Message);
      } catch (...) {
        B.DragMode = platform::vcl::TDragMode::dmAutomatic;
        B.FOwnDragPress = false;
        throw;
      }
      B.DragMode = platform::vcl::TDragMode::dmAutomatic;
      B.FOwnDragPress = false;
      return;
    }
    B.Base::WndProc(Message);
  }

  // The timers and the cancelled mode; false for other messages.
  template <class Box>
  static bool DispatchTimerOrCancel(Box& B, uint8_t& State, platform::vcl::TMessage& Message) {
    if (Message.Msg == WM_TIMER) {
      if (Message.WParam == DragScrollTimerId) {
        B.DragScrollTick();
        return true;
      }
      if (Message.WParam == LongPressTimerId) {
        KillTimer(B.Handle(), LongPressTimerId);
        if (B.PushedItem && (State & lsDragPending)) {
          SelectPushedItem(B);
          B.StartDrag();
        }
        return true;
      }
    } else if (Message.Msg == WM_CANCELMODE) {
      if (B.HandleAllocated()) KillTimer(B.Handle(), DragScrollTimerId);
      State &= static_cast<uint8_t>(~(lsToggleOnUp | lsClearOnUp | lsDragPending | lsKineticPending));
      UnpushItem(B);
    }
    return false;
  }

  // A press on the item under the mouse (or none): selects at once, or
  // leaves it to the release, a drag or a kinetic scroll.
  template <class Box, class Item>
  static void Press(Box& B, uint8_t& State, Item* It, platform::vcl::TMouseButton Button, TShiftState Shift, int X,
                    int Y) {
    using platform::vcl::TMouseButton;
    const bool wasSelected = It && It->Selected();
    if (Button == TMouseButton::mbRight && wasSelected) return;
    TShiftState mods = Shift & (platform::vcl::ssShift | platform::vcl::ssCtrl);
    if (!B.FMultiSelect || Button == TMouseButton::mbRight || B.SelCount() == 0) mods = 0;
    if ((Shift & platform::vcl::ssDouble) && wasSelected) {
      B.DoItemDblClick(It);
      return;
    }
    Item* oldPushed = B.PushedItem;
    B.PushedItem = Button == TMouseButton::mbLeft ? It : nullptr;
    if (oldPushed) oldPushed->Invalidate();
    if (B.PushedItem) B.PushedItem->Invalidate();
    const bool automatic = B.DragMode == platform::vcl::TDragMode::dmAutomatic || B.FOwnDragPress;
    bool canDrag = It && (automatic || B.Dragging()) && B.CanDragItem(It);
    const bool kinetic = B.FAutoScroll && mods == 0 && Button == TMouseButton::mbLeft;
    bool toggle = wasSelected && canDrag && (mods & platform::vcl::ssCtrl);
    bool clear = wasSelected && canDrag && !toggle;
    if (kinetic && It) toggle = clear = true;
    if (toggle) State |= lsToggleOnUp;
    if (clear) State |= lsClearOnUp;
    if (kinetic) State |= lsKineticPending;
    if (toggle || clear) B.SelAnchor = It;
    if (It && !toggle && !clear && !kinetic) {
      const unsigned gone = B.ItemsGone;
      B.SelectItemByClick(It, mods);
      if (B.ItemsGone != gone) {
        // The selection's listeners built the box anew under the press (a
        // list that follows the image its selection shows): the pressed
        // item may be gone, and an item made since may stand at its
        // address. The press goes on with the item now under the pointer
        // when it shows the pressed selection; otherwise it ends here, and
        // no drag picks up an item the user never pressed.
        It = B.ItemAtClient(X, Y);
        if (It && !It->Selected()) It = nullptr;
        B.PushedItem = Button == TMouseButton::mbLeft ? It : nullptr;
        if (!It) return;
        B.FocusedItem = It;
        B.SelAnchor = It;
        canDrag = (automatic || B.Dragging()) && B.CanDragItem(It);
      }
      B.ScrollToItem(It);
    }
    B.DragStartPos = TPoint{X, Y};
    if (It && canDrag && mods == 0 && !(State & (lsDragPending | lsDragging))) {
      State |= lsDragPending;
      if (kinetic) SetTimer(B.Handle(), LongPressTimerId, 500, nullptr);
    }
  }

  // A move with the button down: far enough from the press, it starts the
  // kinetic scroll (along the layout's axes) or the drag.
  template <class Box>
  static void Move(Box& B, uint8_t& State, int X, int Y, bool Horizontal) {
    if (GetCapture() != B.Handle()) {
      State &= static_cast<uint8_t>(~(lsClearOnUp | lsDragPending | lsKineticPending));
      if (B.HandleAllocated()) KillTimer(B.Handle(), LongPressTimerId);
    }
    const bool moved = std::abs(X - B.DragStartPos.X) >= 6 || std::abs(Y - B.DragStartPos.Y) >= 6;
    if (State & lsKineticPending) {
      if (!moved) return;
      KillTimer(B.Handle(), LongPressTimerId);
      State = lsKineticScrolling;
      UnpushItem(B);
      B.KineticScroll(Horizontal, true);
      State &= static_cast<uint8_t>(~lsKineticScrolling);
    } else if ((State & lsDragPending) && moved) {
      SelectPushedItem(B);
      B.StartDrag();
    }
  }

  // The release of the left button over Hit: what the press left to it,
  // then the click when it is released where it was pressed.
  template <class Box, class Item>
  static void Release(Box& B, uint8_t& State, Item* Hit) {
    Item* pushed = B.PushedItem;
    if (B.HandleAllocated()) KillTimer(B.Handle(), LongPressTimerId);
    if (pushed && pushed == Hit) {
      const unsigned gone = B.ItemsGone;
      ++B.SelectionChangeLock;
      if (State & lsClearOnUp) B.ClearSelection(pushed);
      if (State & lsToggleOnUp) pushed->SetSelected(!pushed->Selected());
      B.UnlockSelection();
      if (B.ItemsGone != gone)
        pushed = Hit = nullptr;  // built anew by a listener: the item may be gone
      else if (State & lsToggleOnUp)
        B.ScrollToItem(pushed);
    }
    B.PushedItem = nullptr;
    if (pushed) pushed->Invalidate();
    if ((State & lsDragPending) && B.FocusedItem && !B.FocusedItem->Selected()) {
      B.FocusedItem->SetSelected(true);
      B.SelAnchor = B.FocusedItem;
    }
    State = 0;
    if (pushed && pushed == Hit) B.DoItemClick(pushed);
  }

  // The pressed items become the dragged selection, with the focused item
  // as the anchor; the drag runs its own loop and has ended (dropped or
  // cancelled) when BeginDrag returns. The pressed item is the focus: a
  // focus left by an earlier click may have been deselected since (by a
  // selection set from elsewhere), and must not join the drag.
  template <class Box>
  static void StartDrag(Box& B, uint8_t& State) {
    KillTimer(B.Handle(), LongPressTimerId);
    if (B.PushedItem) B.FocusedItem = B.PushedItem;
    if (B.FocusedItem && !B.FocusedItem->Selected()) B.FocusedItem->SetSelected(true);
    if (B.FocusedItem) B.SelAnchor = B.FocusedItem;
    State = lsDragging;
    UnpushItem(B);
    if (GetCapture() == B.Handle()) ReleaseCapture();
    B.BeginDrag(true);
    if (B.HandleAllocated()) KillTimer(B.Handle(), DragScrollTimerId);
    B.SetDropTarget(nullptr, 0);
    State &= static_cast<uint8_t>(~(lsDragPending | lsDragging));
  }

  // ---- the drop side

  template <class Box, class Item>
  static void SetDropTarget(Box& B, Item* It, int Mode) {
    if (!It && Mode != 6) Mode = 0;
    if (It == B.DragDropTarget && Mode == B.DragDropMode) return;
    if (B.HandleAllocated()) B.InvalidateDropMark(B.DragDropTarget, B.DragDropMode);
    B.DragDropTarget = It;
    B.DragDropMode = Mode;
    if (B.HandleAllocated()) B.InvalidateDropMark(B.DragDropTarget, B.DragDropMode);
  }

  // Near an edge the drag scrolls the box that way, on either axis; the
  // item and mode under the mouse become the drop target.
  template <class Item, class Box>
  static void DragOver(Box& B, platform::vcl::TObject* Source, int X, int Y, platform::vcl::TDragState State,
                       bool& Accept, TShiftState Shift) {
    if (!B.HandleAllocated() || B.ClientWidth() <= 0 || B.ClientHeight() <= 0) {
      Accept = false;
      return;
    }
    if (B.FDragAutoScroll) {
      B.DragScrollDirection = TPoint{0, 0};
      B.DragTimerCounter = 0;
      const int w = B.ClientWidth(), h = B.ClientHeight();
      if (Y < 8 && 2 * Y < h) B.DragScrollDirection.Y = -2;
      else if (Y > h - 8 && 2 * Y > h) B.DragScrollDirection.Y = 2;
      if (X < 8 && 2 * X < w) B.DragScrollDirection.X = -2;
      else if (X > w - 8 && 2 * X > w) B.DragScrollDirection.X = 2;
      if (B.DragScrollDirection.X != 0 || B.DragScrollDirection.Y != 0)
        SetTimer(B.Handle(), DragScrollTimerId, 30, nullptr);
      else
        KillTimer(B.Handle(), DragScrollTimerId);
    }
    Item* it = nullptr;
    int mode = 0;
    B.GetDropMode(Source, Shift, X, Y, it, mode);
    Accept = mode != 0;
    if (B.OnDragOver) B.OnDragOver(&B, Source, X, Y, State, Accept);
    if (State == platform::vcl::TDragState::dsDragLeave)
      B.SetDropTarget(nullptr, 0);
    else
      B.SetDropTarget(it, mode);
  }

  // A tick of the edge scroll: stops when the button is up or the mouse has
  // left the edge, speeds up the longer it runs.
  template <class Box>
  static void DragScrollTick(Box& B) {
    TPoint& dir = B.DragScrollDirection;
    const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if ((dir.X == 0 && dir.Y == 0) || GetAsyncKeyState(primary) >= 0) {
      KillTimer(B.Handle(), DragScrollTimerId);
      B.DragTimerCounter = 0;
    }
    POINT c;
    if (!GetCursorPos(&c)) return;
    platform::win::ScreenToClient(B.Handle(), &c);
    const int h = B.ClientHeight(), w = B.ClientWidth();
    const bool vLeft = (dir.Y < 0 && c.y >= 8) || (dir.Y > 0 && c.y < h - 8) || dir.Y == 0;
    const bool hLeft = (dir.X < 0 && c.x >= 8) || (dir.X > 0 && c.x < w - 8) || dir.X == 0;
    if (vLeft && hLeft) return;
    if (vLeft) dir.Y = 0;
    if (hLeft) dir.X = 0;
    auto* target = B.DragDropTarget;
    const int mode = B.DragDropMode;
    if (target || mode) B.SetDropTarget(nullptr, 0);
    const TPoint before = B.GetScrollOffset();
    B.ScrollTo(before.X + dir.X, before.Y + dir.Y);
    if (B.GetScrollOffset() == before) {
      KillTimer(B.Handle(), DragScrollTimerId);
      B.DragTimerCounter = 0;
      B.SetDropTarget(target, mode);
      return;
    }
    UpdateWindow(B.Handle());
    if (++B.DragTimerCounter > 10) {
      if (dir.X) dir.X += dir.X > 0 ? 1 : -1;
      if (dir.Y) dir.Y += dir.Y > 0 ? 1 : -1;
      B.DragTimerCounter = 6;
    }
  }

  template <class Base, class Box>
  static void DragDrop(Box& B, platform::vcl::TObject* Source, int X, int Y, TShiftState Shift) {
    KillTimer(B.Handle(), DragScrollTimerId);
    try {
      B.Base::DragDrop(Source, X, Y);
      B.DragDropEx(Source, Shift, X, Y);
    } catch (...) {
      B.SetDropTarget(nullptr, 0);
      throw;
    }
    B.SetDropTarget(nullptr, 0);
  }

 private:
  template <class Box, class Item>
  static void SelectOnly(Box& B, Item* It) {
    ++B.SelectionChangeLock;
    B.ClearSelection(It);
    It->SetSelected(true);
    B.UnlockSelection();
  }

  template <class Box>
  static void UnpushItem(Box& B) {
    auto* p = B.PushedItem;
    B.PushedItem = nullptr;
    if (p) p->Invalidate();
  }
};

}  // namespace uni
