// The list view's mouse, keyboard, drag-and-drop and window messages.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "libs/uni/src/uni_listview.h"
#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;
using platform::vcl::ssAlt;
using platform::vcl::ssCtrl;
using platform::vcl::ssDouble;
using platform::vcl::ssShift;
using platform::vcl::TDragMode;
using platform::vcl::TDragState;

void TCustomUniListView::CreateParams(platform::vcl::TCreateParams& Params) {
  TUniBaseList::CreateParams(Params);
  // With these class styles Windows repaints the whole client area when its width or height
  // changes, not just the strip that was uncovered.
  Params.WindowClass.style |= CS_HREDRAW | CS_VREDRAW;
}

void TCustomUniListView::CreateWnd() { TUniBaseList::CreateWnd(); }

void TCustomUniListView::DestroyWnd() {
  // The header goes before the list's own window, and the handle is cleared because the rest of
  // the code takes a non-null FHeaderWnd as proof that a header exists and takes up height.
  if (FHeaderWnd) DestroyWindow(FHeaderWnd);
  FHeaderWnd = nullptr;
  TUniBaseList::DestroyWnd();
}

void TCustomUniListView::Changed(UINT cm) {
  TUniBaseList::Changed(cm);
  if (cm == platform::vcl::CM_FONTCHANGED) {
    // The stored height was measured for the old font, so it is dropped together with the layout.
    FHeaderHeight = 0;
    if (FHeaderWnd) InvalidateRect(FHeaderWnd, nullptr, FALSE);
    InvalidateLayout();
  } else if (cm == platform::vcl::CM_ENABLEDCHANGED) {
    Invalidate();
  }
}

void TCustomUniListView::ImagesChanged(TUniImageListChange Change) {
  NeedsUpdateMaxItemWidth = true;
  TUniBaseList::ImagesChanged(Change);
}

void TCustomUniListView::StopEditTimer() {
  if (HandleAllocated()) KillTimer(Handle(), EditTimerId);
}

// Forgets whatever a press left to be settled later: the delayed editor, the postponed selection
// change and the armed drag, along with drag scrolling. It runs on focus loss and on
// WM_CANCELMODE, when the matching button release may never arrive. A drag already running keeps
// its vsDragging flag.
void TCustomUniListView::CancelPending() {
  StopEditTimer();
  if (HandleAllocated()) KillTimer(Handle(), ListViewDragScrollTimerId);
  ViewState &= ~(vsSelectOnlyPending | vsCtrlTogglePending | vsClickEditPending | vsDragArmed);
}

// ------------------------------------------------------------------ hot tracking

void TCustomUniListView::SetHotItem(TCustomUniListItem* Item, TUniListColumn* Column) {
  if (Item == FHotItem && Column == FHotColumn) return;
  // A change of item repaints both whole rows, and only when hot tracking is on. A change of
  // column within one item goes to the other branch and repaints just the two cells.
  if (Item != FHotItem) {
    TCustomUniListItem* old = FHotItem;
    FHotItem = Item;
    FHotColumn = Column;
    if (FHotTrack) {
      if (old) InvalidateItem(old);
      if (Item) InvalidateItem(Item);
    }
  } else {
    TUniListColumn* old = FHotColumn;
    FHotColumn = Column;
    if (old) InvalidateItem(Item, old);
    if (Column) InvalidateItem(Item, Column);
  }
}

void TCustomUniListView::MouseMove(TShiftState Shift, int X, int Y) {
  TUniBaseList::MouseMove(Shift, X, Y);
  if (ViewState & vsDragArmed) {
    // A press becomes a drag once the pointer is 6 pixels away on either axis. From (100,100), a
    // move to (105,105) still counts as a click, while (106,100) starts the drag.
    if (std::abs(X - DragStartPos.X) >= 6 || std::abs(Y - DragStartPos.Y) >= 6) {
      if (FFocusedItem) {
        FFocusedItem->SetSelected(true);
        FSelAnchor = FFocusedItem;
      }
      // MouseDown left the selection alone when a selected item was pressed. Dropping the pending
      // flags before the drag keeps MouseUp from narrowing that selection to one item, so several
      // selected rows can be dragged together.
      ViewState &= ~(vsSelectOnlyPending | vsCtrlTogglePending | vsClickEditPending | vsDragArmed);
      ViewState |= vsDragging;
      // The drag runs its own loop; when it returns the drag has ended.
      BeginDrag(true);
      ViewState &= ~(vsDragArmed | vsDragging);
      ViewState |= vsHotSuspended;
      if (HandleAllocated()) KillTimer(Handle(), ListViewDragScrollTimerId);
      SetDropMark(nullptr, 0);
    }
    return;
  }
  // While some window of this thread holds the mouse capture, or the cell editor is open, the hot
  // item stays as it is.
  if (GetCapture() || (ViewState & vsEditing)) return;
  TUniListColumn* col;
  TCustomUniListItem* item;
  HitTest(X, Y, col, item);
  // After a key move or a drag, the first mouse move only lifts the suspension and leaves nothing
  // hot; the next one highlights again. This keeps a row from lighting up merely because the list
  // moved under a resting pointer.
  if (!item || (ViewState & vsHotSuspended)) {
    ViewState &= ~vsHotSuspended;
    SetHotItem(nullptr, nullptr);
  } else {
    SetHotItem(item, col);
  }
  // Windows drops a leave request once it has been delivered, so it is renewed on each move. The
  // WM_MOUSELEAVE it produces is what clears the hot item when the pointer leaves the view.
  TRACKMOUSEEVENT tme;
  tme.cbSize = sizeof(tme);
  tme.dwFlags = TME_LEAVE;
  tme.hwndTrack = Handle();
  TrackMouseEvent(&tme);
}

// ------------------------------------------------------------------ mouse buttons

bool TCustomUniListView::ExpandButtonRect(TCustomUniListItem* Item, TRect& Rect) {
  TRect r;
  // An item without indent has no room for a button, and neither has one without a rectangle; both
  // return false and leave Rect untouched.
  const int indent = Item->GetIndent();
  if (indent <= 0 || !GetItemRect(Item, r)) return false;
  int left = r.Left;
  const bool columnMode = (FLayout == ullReport || FLayout == ullGrid) && VisibleColumnCount() > 0;
  // In column layouts the button sits in the main column, so a hidden or missing main column means
  // no button. A spanned row is drawn across the columns and counts from the row's own left edge.
  if (columnMode && !Item->Span()) {
    if (!FMainColumn || !FMainColumn->Visible()) return false;
    left = FMainColumn->DisplayX;
  }
  const int il = IndentLength();
  // The button fills the last indent step, in content coordinates. With left 100, an indent of 2
  // and a step of 16, it runs from 116 to 132.
  Rect = TRect{left + (indent - 1) * il, r.Top, left + indent * il, r.Bottom};
  return true;
}

// Finds the editable cell closest to Column by searching outwards, right before left at equal
// distance. Starting at index 2 of 5, the order is 2, 3, 1, 4, 0. It returns null outside the
// column layouts and when no cell can be edited; a spanned row has a single answer, so Column is
// handed back if that row is editable.
TUniListColumn* TCustomUniListView::NearestEditableColumn(TCustomUniListItem* Item, TUniListColumn* Column) {
  if (!(FLayout == ullReport || FLayout == ullGrid) || VisibleColumnCount() == 0) return nullptr;
  if (Item->Span()) return CanEdit(Item, nullptr) ? Column : nullptr;
  const int n = VisibleColumnCount();
  int start = std::max(0, VisibleColumnIndex(Column));
  for (int d = 0; d < n; ++d) {
    for (int s : {+1, -1}) {
      // At distance 0 both directions name the same cell, so it is tested once.
      if (d == 0 && s < 0) continue;
      const int i = start + s * d;
      if (i < 0 || i >= n) continue;
      if (CanEdit(Item, GetVisibleColumn(i))) return GetVisibleColumn(i);
    }
  }
  return nullptr;
}

// Applies a click to the selection: Ctrl toggles the item, Shift selects a range from the anchor,
// and a plain click leaves only this item. Ctrl wins when both are held. Both brackets are also
// closed on an exception, in reverse order, because an unmatched Begin call would leave the update
// or selection change open.
void TCustomUniListView::ClickSelect(TCustomUniListItem* Item, TShiftState Shift) {
  BeginSelectionChange();
  BeginUpdate();
  try {
    if (Shift & ssCtrl) {
      Item->SetSelected(!Item->Selected());
      // The anchor moves only when the toggle selected the item; a deselected item would be a poor
      // start for the next Shift range.
      if (Item->Selected()) FSelAnchor = Item;
    } else if (Shift & ssShift) {
      // Without a selected anchor there is nothing to extend from, so the range starts and ends at
      // the clicked item.
      if (!FSelAnchor || !FSelAnchor->Selected()) FSelAnchor = Item;
      SelectRange(Item);
    } else {
      ClearSelection(Item);
      Item->SetSelected(true);
    }
    SetFocusedItem(Item, FFocusedColumn && FFocusedColumn->Visible() ? FFocusedColumn : nullptr);
  } catch (...) {
    EndUpdate();
    EndSelectionChange();
    throw;
  }
  EndUpdate();
  EndSelectionChange();
}

// Decides what a press does at once and what has to wait for MouseUp. The expand button and a
// double-click on a selected item are dealt with first and return early. A press on a selected
// item that could be dragged only sets a pending flag, and other presses select immediately. Last,
// it may arm a drag and mark a click that should open the editor.
void TCustomUniListView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TUniBaseList::MouseDown(Button, Shift, X, Y);
  if (!Focused() && CanFocus()) SetFocus();
  // Any new press cancels the editor that an earlier click scheduled, which is how a double-click
  // avoids opening it through the timer.
  StopEditTimer();
  ViewState &= ~vsClickEditPending;
  const bool left = Button == TMouseButton::mbLeft, right = Button == TMouseButton::mbRight;
  if (!(left || (right && FRightMouseButtonSelect))) return;
  TUniListColumn* col;
  TCustomUniListItem* item;
  HitTest(X, Y, col, item);
  TShiftState mods = 0;
  // Shift and Ctrl count only with multiple selection, something already selected and a button
  // other than the right one. Otherwise the press is treated as a plain click.
  if (FMultiSelect && SelCount() > 0 && !right) mods = Shift & (ssShift | ssCtrl);
  const bool dbl = (Shift & ssDouble) != 0;
  if (left && item && item->GetExpandGlyph() != 0) {
    TRect br;
    if (ExpandButtonRect(item, br)) {
      const TPoint off = GetScrollOffset();
      // Item rectangles are in content coordinates, so the scroll offset is added and the header's
      // height taken off. With Y at 50, a scroll of 200 and a header of 20, the content position
      // is 230.
      const int cx = X + off.X, cy = Y + off.Y - (FHeaderWnd ? HeaderHeight() : 0);
      if (cx >= br.Left && cx < br.Right && cy >= br.Top && cy < br.Bottom) {
        ReleaseCapture();
        ExpandButtonClick(item);
        return;
      }
    }
  }
  if (left && dbl && item && item->Selected()) {
    if (!(ViewState & (vsEditing | vsClickEditPending))) {
      DoItemDblClick(item, col);
      if (FLayout == ullGrid && FFocusedItem && CanEdit(FFocusedItem, FFocusedColumn)) EditFocusedCell(0);
    }
    return;
  }
  // Dispatch switches DragMode to manual while an automatic-drag press passes through the base
  // class, so FAutoDragPress has to be tested beside it.
  const bool canDrag = (DragMode == TDragMode::dmAutomatic || FAutoDragPress || Dragging()) && !right && item && OwnsItem(item);
  // Selecting here would collapse a multiple selection before it could be dragged. The item
  // becomes the anchor, and MouseUp later selects it alone or, with Ctrl, deselects it.
  if (item && item->Selected() && canDrag) {
    FSelAnchor = item;
    ViewState |= (mods & ssCtrl) ? vsCtrlTogglePending : vsSelectOnlyPending;
  }
  if (item != FPushedItem) {
    FPushedItem = item;
    if (item) MakeItemVisible(item, FLayout == ullReport || FLayout == ullGrid);
  }
  // A press on empty space clears the selection only with multiple selection, and not when
  // FPersistentSelection is set.
  if (!item) {
    if (FMultiSelect) {
      ReleaseCapture();
      if (!FPersistentSelection) ClearSelection();
    }
    return;
  }
  // A right press on a selected item leaves the selection whole, so that it still stands for
  // whatever follows the press.
  if (right && item->Selected()) return;
  // Both values are read before ClickSelect moves the focus. The automatic edit below needs to
  // know whether the row and column were already current before this press.
  const bool wasFocusedSelected = item == FFocusedItem && item->Selected();
  TUniListColumn* prevFocusCol = FFocusedColumn;
  DragStartPos = TPoint{X, Y};
  if (!(ViewState & (vsSelectOnlyPending | vsCtrlTogglePending))) {
    TUniListColumn* target = NearestEditableColumn(item, col);
    if (!target) target = col;
    ClickSelect(item, mods);
    // ClickSelect focuses the item with the previously focused column; this second call puts the
    // focus on the cell chosen for the click.
    SetFocusedItem(item, target);
    ReleaseCapture();
  }
  if (left && mods == 0 && canDrag && !(ViewState & (vsDragArmed | vsDragging))) ViewState |= vsDragArmed;
  if (left && !dbl && mods == 0 && item == FFocusedItem && Focused()) {
    const int kind = GetCellEditKind(item, col);
    // The edit area is measured with the list's font on a screen context. The old font is put back
    // before the context is released.
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, Font().Handle());
    TRect er;
    const TPoint off = GetScrollOffset();
    const int cx = X + off.X, cy = Y + off.Y - (FHeaderWnd ? HeaderHeight() : 0);
    auto inside = [&](TUniListColumn* c) {
      return GetEditRect(dc, item, c, false, er) && cx >= er.Left && cx < er.Right && cy >= er.Top &&
             cy < er.Bottom;
    };
    // In a grid, these two cell kinds open on the first click inside their edit area. Other cells
    // need FAutoEdit and a press on a row that was already focused and selected, in the column
    // that had the focus or in no column. The editor itself opens only after MouseUp.
    if (FLayout == ullGrid && (kind == 3 || kind == 4) && inside(col)) {
      SetFocusedItem(item, col);
      ViewState |= vsClickEditPending;
    } else if (FAutoEdit && wasFocusedSelected && (col == prevFocusCol || !col) && inside(col)) {
      SetFocusedItem(item, col);
      ViewState |= vsClickEditPending;
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
  }
}

// Settles what MouseDown postponed. The pending selection is applied first, then the flags are
// cleared, the editor is scheduled if still wanted, and the click is reported last, when the
// selection is final.
void TCustomUniListView::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TUniBaseList::MouseUp(Button, Shift, X, Y);
  if (Button != TMouseButton::mbLeft) return;
  TUniListColumn* col;
  TCustomUniListItem* item;
  HitTest(X, Y, col, item);
  // A postponed plain click selects the pressed item, kept in FSelAnchor, wherever the button is
  // released. A postponed Ctrl click deselects only when released over that same item.
  if (ViewState & vsSelectOnlyPending) {
    if (FSelAnchor) {
      TCustomUniListItem* a = FSelAnchor;
      BeginSelectionChange();
      ClearSelection(a);
      a->SetSelected(true);
      EndSelectionChange();
      SetFocusedItem(a, FFocusedColumn);
    }
  } else if ((ViewState & vsCtrlTogglePending) && item && item == FSelAnchor) {
    item->SetSelected(false);
  }
  TCustomUniListItem* pushed = FPushedItem;
  FPushedItem = nullptr;
  if ((ViewState & vsDragArmed) && FFocusedItem) {
    if (!FFocusedItem->Selected()) FFocusedItem->SetSelected(true);
    FSelAnchor = FFocusedItem;
  }
  ViewState &= ~(vsSelectOnlyPending | vsCtrlTogglePending | vsDragArmed | vsDragging);
  if (ViewState & vsClickEditPending) {
    // The editor opens through a timer, after 10 ms in a grid and 300 ms elsewhere, and only if
    // the button came up over the focused item and its cell can be edited. A second press within
    // that time stops the timer in MouseDown.
    if (item != FFocusedItem || !CanEdit(FFocusedItem, FFocusedColumn))
      ViewState &= ~vsClickEditPending;
    else
      SetTimer(Handle(), EditTimerId, FLayout == ullGrid ? 10 : 300, nullptr);
  }
  // A click counts only when the button is released over the item it was pressed on.
  if (item && item == pushed) DoItemClick(item);
  ReleaseCapture();
}

// ------------------------------------------------------------------ keys and navigation

namespace {

struct TNavTarget {
  int Row = -1;
  int Col = -1;  // visible column index, -1 none
};

}  // namespace

// Works out where a key would lead without moving there. True means the key belongs to the list
// and Row and Col name the target; false leaves the key to others. Outside the grid layout Row may
// fall before the first or after the last item, so callers must look it up and allow for none.
// WM_GETDLGCODE uses it as a dry run for Tab.
static bool ComputeNavigation(TCustomUniListView* v, uint16_t Key, TShiftState Shift, int& Reason, int& Row, int& Col);

bool TCustomUniListView::Navigate(uint16_t Key, TShiftState Shift, bool KeepShift) {
  int reason = 0, row = -1, col = -1;
  bool handled = ComputeNavigation(this, Key, Shift, reason, row, col);
  // The row that shows the keys but is not selected (a list reached by Tab,
  // or a Ctrl+click took it away) is picked by Space, as in any list, and by
  // Up or Down with no row beyond it while nothing is selected: a single row
  // is picked by either (where they move rows at all). A grid's cell takes
  // Space before this.
  if (FFocusedItem && !FFocusedItem->Selected() &&
      ((Key == VK_SPACE && !(Shift & (ssShift | ssCtrl | ssAlt))) ||
       ((Key == VK_UP || Key == VK_DOWN) && (handled ? !GetItem(row) : FLayout == ullGrid) && SelCount() == 0))) {
    // The target becomes the focused row itself, and Shift is dropped so that it is picked alone
    // and not as the end of a range.
    handled = true;
    row = FFocusedItem->Index();
    col = VisibleColumnIndex(FFocusedColumn);
    Shift &= ~ssShift;
  }
  if (!handled) return false;
  ViewState |= vsHotSuspended;
  SetHotItem(nullptr, nullptr);
  TCustomUniListItem* target = GetItem(row);
  // A move past either end finds no item. The key still counts as handled, so the focus stays and
  // the key goes no further.
  if (!target) return true;
  TUniListColumn* tcol = GetVisibleColumn(col);
  if (!KeepShift) Shift &= ~ssShift;
  const bool hadFocus = FFocusedItem != nullptr;
  BeginSelectionChange();
  try {
    SetFocusedItem(target, tcol);
    // With no earlier focus there is nothing to extend, so the target becomes the sole selection
    // and the anchor, even with Shift held.
    if (!hadFocus) {
      ClearSelection(target);
      target->SetSelected(true);
      FSelAnchor = target;
    } else {
      // Without Shift, or with single selection, the anchor follows the focus and one row ends up
      // selected. With Shift the anchor stays put while the focus moves on, so repeated moves grow
      // or shrink one range.
      if (!FSelAnchor || !(Shift & ssShift) || !FMultiSelect) FSelAnchor = FFocusedItem;
      if (FFocusedItem == FSelAnchor) {
        ClearSelection(FFocusedItem);
        FFocusedItem->SetSelected(true);
        FSelAnchor = FFocusedItem;
      } else {
        SelectRange(FFocusedItem);
      }
      FFocusedItem->SetSelected(true);
    }
  } catch (...) {
    EndSelectionChange();
    throw;
  }
  EndSelectionChange();
  if (FFocusedItem) {
    if ((FLayout == ullReport || FLayout == ullGrid) && FFocusedColumn)
      MakeCellVisible(FFocusedItem, FFocusedColumn);
    else
      MakeItemVisible(FFocusedItem, false);
    // With FNavigationClicks set, moving by key is reported just like a mouse click on the row.
    if (FNavigationClicks) DoItemClick(FFocusedItem);
  }
  return true;
}

static bool ComputeNavigation(TCustomUniListView* v, uint16_t Key, TShiftState Shift, int& Reason, int& Row,
                              int& Col) {
  const int n = v->ItemCount();
  if (n == 0) return false;
  // Row positions, column indexes and the row and column counts used below all come from the
  // layout, so it must be current first.
  if (!v->IsLayoutValid()) v->Relayout();
  // Reason goes to CanNavigateToCell, so that it can tell the moves apart: 0 for Tab, 1 for Enter
  // acting as Tab, 2 for the keys from Page Up to Down. That key range is contiguous in Win32 and
  // takes in Home, End and the four arrows.
  if (Key == VK_TAB)
    Reason = 0;
  else if (Key == VK_RETURN && (v->EditNavSettings() & unsEditEnterNavigationAsTab)) {
    Reason = 1;
    Key = VK_TAB;
  } else if (Key >= VK_PRIOR && Key <= VK_DOWN)
    Reason = 2;
  else
    return false;
  const TUniListLayout layout = v->Layout();
  const int nvis = v->VisibleColumnCount();
  TCustomUniListItem* focused = v->FocusedItem();
  const int h = focused ? focused->Index() : -1;
  const int fc = v->VisibleColumnIndex(v->FocusedColumn());
  const bool ctrl = (Shift & ssCtrl) != 0;
  const int header = v->HeaderWnd() ? v->HeaderHeight() : 0;
  RECT client{0, 0, 0, 0};
  if (v->HandleAllocated()) GetClientRect(v->Handle(), &client);
  const TPoint ids = v->GetItemDisplaySize(), isp = v->GetItemSpacing();
  // The furthest two row tops may lie apart with both rows still fully in view. A client height of
  // 320, a header of 20 and items 20 high give 280.
  const int pageA = client.bottom - ids.Y - header;
  auto rowTop = [&](int i) { return v->GetItem(i)->DisplayPosition().Y; };

  if (layout == ullGrid) {
    if (nvis == 0) return false;
    // A cell can be entered only if it can be edited and CanNavigateToCell agrees. A spanned row
    // is asked once, as a whole, with no column.
    auto reachable = [&](int r, int c) {
      TCustomUniListItem* it = v->GetItem(r);
      if (!it) return false;
      if (it->Span()) return v->CanEdit(it, nullptr) && v->CanNavigateToCell(it, nullptr, Reason);
      TUniListColumn* col = v->GetVisibleColumn(c);
      return col && v->CanEdit(it, col) && v->CanNavigateToCell(it, col, Reason);
    };
    // Finds the reachable cell closest to c, right before left, or -1 if the row has none. With 4
    // columns and c at 1, the order is 1, 2, 0, 3. Callers replace -1 with a default column, so a
    // move can still land on a row without reachable cells.
    auto nearest = [&](int r, int c) {
      c = std::clamp(c, 0, nvis - 1);
      if (reachable(r, c)) return c;
      for (int d = 1; d < nvis; ++d) {
        if (c + d < nvis && reachable(r, c + d)) return c + d;
        if (c - d >= 0 && reachable(r, c - d)) return c - d;
      }
      return -1;
    };
    auto orDefault = [](int c, int d) { return c >= 0 ? c : d; };
    if (h < 0) {
      Row = 0;
      Col = orDefault(nearest(0, 0), 0);
      return true;
    }
    if (fc < 0) {
      Row = h;
      Col = orDefault(nearest(h, 0), 0);
      return true;
    }
    const bool backTab = Key == VK_TAB && (Shift & ssShift);
    const bool span = focused->Span();
    // Tab and Right try the rest of the row, then the leftmost reachable cell of the next row. A
    // spanned row counts as one cell and is left at once. Returning false on the last row is what
    // lets Tab go on to the next control.
    if ((Key == VK_TAB && !backTab) || Key == VK_RIGHT) {
      for (int c = fc + 1; !span && c < nvis; ++c)
        if (reachable(h, c)) {
          Row = h;
          Col = c;
          return true;
        }
      if (h + 1 >= n) return false;
      Row = h + 1;
      Col = orDefault(nearest(h + 1, 0), 0);
      return true;
    }
    // The mirror of the above: leftwards through the row, then to the rightmost reachable cell of
    // the row before, and false on the first row.
    if (Key == VK_LEFT || backTab) {
      for (int c = fc - 1; !span && c >= 0; --c)
        if (reachable(h, c)) {
          Row = h;
          Col = c;
          return true;
        }
      if (h == 0) return false;
      Row = h - 1;
      Col = orDefault(nearest(h - 1, nvis - 1), nvis - 1);
      return true;
    }
    if (Key == VK_UP || Key == VK_DOWN) {
      const int r = Key == VK_UP ? h - 1 : h + 1;
      if (r < 0 || r >= n) return false;
      Row = r;
      Col = orDefault(nearest(r, fc), fc);
      return true;
    }
    if (Key == VK_HOME) {
      if (ctrl) {
        Row = 0;
        Col = orDefault(nearest(0, 0), 0);
        return true;
      }
      // Without Ctrl, Home stays in the row and takes its leftmost reachable cell; if none lies at
      // or before the current column, the focus keeps its place.
      Row = h;
      Col = fc;
      for (int c = 0; c <= fc; ++c)
        if (reachable(h, c)) {
          Col = c;
          break;
        }
      return true;
    }
    if (Key == VK_END) {
      if (ctrl) {
        Row = n - 1;
        Col = orDefault(nearest(n - 1, nvis - 1), nvis - 1);
        return true;
      }
      Row = h;
      Col = fc;
      for (int c = nvis - 1; c >= fc; --c)
        if (reachable(h, c)) {
          Col = c;
          break;
        }
      return true;
    }
    if (Key == VK_PRIOR || Key == VK_NEXT) {
      int r;
      if (ctrl) {
        r = Key == VK_PRIOR ? 0 : n - 1;
      } else if (Key == VK_PRIOR) {
        if (h == 0) return false;
        // Takes the first row lying more than a page away, or row 0 if none does. With a page
        // distance of 280 and rows 20 high, that is 15 rows up.
        r = 0;
        for (int i = h - 1; i >= 0; --i)
          if (rowTop(h) - rowTop(i) > pageA) {
            r = i;
            break;
          }
      } else {
        if (h == n - 1) return false;
        r = n - 1;
        for (int i = h + 1; i < n; ++i)
          if (rowTop(i) - rowTop(h) > pageA) {
            r = i;
            break;
          }
      }
      Row = r;
      Col = orDefault(nearest(r, fc), fc);
      return true;
    }
    return false;
  }

  // Outside the grid Tab is left to the form, and so is Enter when it was turned into Tab above.
  if (Key == VK_TAB) return false;
  const bool columns = (layout == ullReport || layout == ullGrid) && nvis > 0;
  Col = columns ? (fc >= 0 ? fc : 0) : -1;
  // With nothing focused, a key enters the list at the first row. The exceptions are arrows across
  // the direction of a single-line list, which are not handled.
  if (h < 0) {
    if (Key == VK_UP || Key == VK_DOWN) {
      if (layout == ullListHorz) return false;
    }
    if ((Key == VK_LEFT || Key == VK_RIGHT) && layout == ullListVert) return false;
    Row = 0;
    Col = columns ? 0 : -1;
    return true;
  }
  switch (Key) {
    case VK_PRIOR:
    case VK_NEXT: {
      const bool up = Key == VK_PRIOR;
      int r = h;
      switch (layout) {
        case ullListVert: {
          // A page is the number of item steps that fit, and at least 1, so the key still moves in
          // a very small window. With 300 pixels and a step of 20 it is 15 rows. The inner max
          // prevents a division by zero.
          const int page = std::max(1, (int(client.bottom) - header) / std::max(1, ids.Y + isp.Y));
          r = up ? std::max(0, h - page) : std::min(n - 1, h + page);
          break;
        }
        case ullListHorz: {
          const int page = std::max(1, int(client.right) / std::max(1, ids.X + isp.X));
          r = up ? std::max(0, h - page) : std::min(n - 1, h + page);
          break;
        }
        case ullWrapVert: {
          const int page = std::max(1, int(client.right) / std::max(1, ids.X + isp.X));
          // Items fill each column downwards, so an index splits into column h / nr and place h %
          // nr. With 5 rows, item 7 is place 2 of column 1; two columns on gives 3 * 5 + 2 = 17,
          // capped at the last item because the final column may be short.
          const int nr = v->GetNumRows(), nc = v->GetNumColumns();
          int c = h / nr, within = h % nr;
          c = std::clamp(up ? c - page : c + page, 0, nc - 1);
          r = std::min(n - 1, c * nr + within);
          break;
        }
        case ullWrapHorz: {
          const int page = std::max(1, (int(client.bottom) - header) / std::max(1, ids.Y + isp.Y));
          // The same split with the axes swapped: items fill each row first, and the page moves by
          // whole rows while keeping the place within the row.
          const int nr = v->GetNumRows(), nc = v->GetNumColumns();
          int rr = h / nc, within = h % nc;
          rr = std::clamp(up ? rr - page : rr + page, 0, nr - 1);
          r = std::min(n - 1, rr * nc + within);
          break;
        }
        default:
          // Rows are walked one by one using their real positions. Unlike the grid branch, this
          // stops at the last row still within the page distance, 14 rows away in the 280 pixel
          // example.
          if (ctrl) {
            r = up ? 0 : n - 1;
          } else if (up) {
            r = h;
            for (int i = h - 1; i >= 0 && rowTop(h) - rowTop(i) <= pageA; --i) r = i;
          } else {
            r = h;
            for (int i = h + 1; i < n && rowTop(i) - rowTop(h) <= pageA; ++i) r = i;
          }
          break;
      }
      Row = r;
      return true;
    }
    case VK_HOME:
      Row = 0;
      return true;
    case VK_END:
      Row = n - 1;
      return true;
    case VK_LEFT:
    case VK_RIGHT: {
      const bool back = Key == VK_LEFT;
      switch (layout) {
        case ullListVert: return false;
        // The step is not limited to the existing items: Left on item 0 gives -1, which Navigate
        // treats as a key that was handled but moved nothing.
        case ullListHorz:
        case ullWrapHorz: Row = back ? h - 1 : h + 1; return true;
        case ullWrapVert: Row = back ? h - v->GetNumRows() : h + v->GetNumRows(); return true;
        default:
          if (!columns) {
            Row = h;
            return true;
          }
          if (fc < 0) {
            Row = h;
            Col = 0;
            return true;
          }
          // Left and Right go cell by cell and wrap between rows. With 3 columns, Right from row
          // 4, column 2 goes to row 5, column 0. At the first and last cell of the list the
          // position stays the same.
          if (back) {
            if (fc > 0) {
              Row = h;
              Col = fc - 1;
            } else if (h > 0) {
              Row = h - 1;
              Col = nvis - 1;
            } else {
              Row = h;
            }
          } else {
            if (fc < nvis - 1) {
              Row = h;
              Col = fc + 1;
            } else if (h < n - 1) {
              Row = h + 1;
              Col = 0;
            } else {
              Row = h;
            }
          }
          return true;
      }
    }
    case VK_UP:
    case VK_DOWN: {
      const bool up = Key == VK_UP;
      if (layout == ullListHorz) return false;
      if (layout == ullWrapHorz)
        Row = up ? h - v->GetNumColumns() : h + v->GetNumColumns();
      else
        Row = up ? h - 1 : h + 1;
      return true;
    }
    default: return false;
  }
}

void TCustomUniListView::KeyDown(uint16_t& Key, TShiftState Shift) {
  TUniBaseList::KeyDown(Key, Shift);
  // The base class runs first, and a key it has set to 0 is already used up. In the same way, Key
  // is set to 0 below once the list has taken it.
  if (!Key || ItemCount() == 0) return;
  if (FLayout == ullGrid && GridKeyDown(Key, Shift)) {
    Key = 0;
    return;
  }
  // What a move sets off may wait for a server (the details of the rows it
  // selects): keys typed on meanwhile follow it, in order.
  TKeepKeysWhileBusy keys;
  if (Navigate(Key, Shift, true)) Key = 0;
}

// ------------------------------------------------------------------ drag and drop

void TCustomUniListView::SetDropMark(TCustomUniListItem* Item, int Mode) {
  // Mode 6 marks a drop into an empty list and is the only one that stands without an item.
  if (!Item && Mode != 6) Mode = 0;
  if (Item == FDragDropTarget && Mode == FDragDropMode) return;
  // The old mark is invalidated before the fields change and the new one after, so both places are
  // repainted.
  InvalidateDropMark(FDragDropTarget, FDragDropMode);
  FDragDropTarget = Item;
  FDragDropMode = Mode;
  InvalidateDropMark(Item, Mode);
}

// Turns a client position into a drop place. Over an item the mode is 2 or 4, for its first or
// second half. Beside the items it is 1 with the item the pointer comes before, or 5 with the last
// item when it is past them. An empty list gives 6, and 0 means no drop here.
void TCustomUniListView::GetDropMode(TObject*, TShiftState, int X, int Y, int& Mode, TCustomUniListItem*& Item) {
  Mode = 0;
  Item = nullptr;
  RECT c;
  if (!HandleAllocated() || !GetClientRect(Handle(), &c) || X < c.left || X >= c.right || Y < c.top ||
      Y >= c.bottom)
    return;
  TUniListColumn* col;
  TCustomUniListItem* it;
  if (HitTest(X, Y, col, it) && it) {
    TRect r;
    GetItemRect(it, r);
    const TPoint off = GetScrollOffset();
    const int cx = X + off.X, cy = Y + off.Y - (FHeaderWnd ? HeaderHeight() : 0);
    const bool alongX = FLayout == ullListHorz || FLayout == ullWrapHorz;
    // The halves are split along the direction in which items follow each other. For a row from
    // 100 to 120, a content position of 105 gives 2 and one of 110 gives 4.
    const bool first = alongX ? cx < (r.Left + r.Right) / 2 : cy < (r.Top + r.Bottom) / 2;
    Mode = first ? 2 : 4;
    Item = it;
    return;
  }
  const int n = ItemCount();
  if (n == 0) {
    Mode = 6;
    return;
  }
  const TPoint off = GetScrollOffset();
  const int cx = X + off.X, cy = Y + off.Y - (FHeaderWnd ? HeaderHeight() : 0);
  auto rect = [&](int i) {
    TRect r;
    GetItemRect(GetItem(i), r);
    return r;
  };
  switch (FLayout) {
    case ullListHorz:
      for (int i = 0; i < n; ++i)
        if ((rect(i).Left + rect(i).Right) / 2 > cx) {
          Mode = 1;
          Item = GetItem(i);
          return;
        }
      Mode = 5;
      Item = GetItem(n - 1);
      return;
    case ullWrapVert:
    case ullWrapHorz: {
      const bool wv = FLayout == ullWrapVert;
      const int step = wv ? NumRows : NumColumns;
      // Each pass takes one strip, a column or a row of items, with s as its first index. Strips
      // that end before the pointer are skipped.
      for (int s = 0; s < n; s += step) {
        TRect f = rect(s);
        if ((wv ? f.Right : f.Bottom) < (wv ? cx : cy)) continue;
        // The pointer lies in the gap before this strip, so the mode stays 0 and nothing can be
        // dropped there.
        if ((wv ? cx < f.Left : cy < f.Top)) return;
        const int e = std::min(n, s + step);
        for (int i = s; i < e; ++i)
          if ((wv ? rect(i).Bottom > cy : rect(i).Right > cx)) {
            Mode = 1;
            Item = GetItem(i);
            return;
          }
        // Past the last item of the strip the drop attaches to that item. With 12 items in strips
        // of 5, the third strip starts at 10 and ends with item 11.
        Mode = 5;
        Item = GetItem(e - 1);
        return;
      }
      return;
    }
    default:
      for (int i = 0; i < n; ++i)
        if ((rect(i).Top + rect(i).Bottom) / 2 > cy) {
          Mode = 1;
          Item = GetItem(i);
          return;
        }
      Mode = 5;
      Item = GetItem(n - 1);
      return;
  }
}

void TCustomUniListView::DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept) {
  RECT c;
  if (!HandleAllocated() || !GetClientRect(Handle(), &c)) {
    Accept = false;
    return;
  }
  const int top = FHeaderWnd ? HeaderHeight() : 0;
  if (FDragAutoScroll) {
    // Each drag message restarts the scrolling at 2 pixels a tick, so it only speeds up while the
    // pointer rests at the edge.
    DragScrollDirection = TPoint{0, 0};
    DragTimerCounter = 0;
    // The scroll zones are 8 pixels deep, starting below the header. The comparison with the
    // middle keeps the two zones apart when the view is too small to hold both.
    const int areaTop = top, areaBottom = c.bottom, mid = (areaTop + areaBottom) / 2;
    if (Y < areaTop + 8 && Y < mid) DragScrollDirection.Y = -2;
    else if (Y > areaBottom - 8 && Y >= mid) DragScrollDirection.Y = 2;
    const int midx = c.right / 2;
    if (X < 8 && X < midx) DragScrollDirection.X = -2;
    else if (X > c.right - 8 && X >= midx) DragScrollDirection.X = 2;
    if (State != TDragState::dsDragLeave && (DragScrollDirection.X || DragScrollDirection.Y))
      SetTimer(Handle(), ListViewDragScrollTimerId, 30, nullptr);
    else
      KillTimer(Handle(), ListViewDragScrollTimerId);
  }
  int mode;
  TCustomUniListItem* item;
  GetDropMode(Source, platform::vcl::KeyboardStateToShiftState(), X, Y, mode, item);
  // Accept is filled in before the event runs, so a handler that leaves it alone gets the list's
  // own answer.
  Accept = mode != 0;
  if (OnDragOver) OnDragOver(this, Source, X, Y, State, Accept);
  if (State == TDragState::dsDragLeave)
    SetDropMark(nullptr, 0);
  else
    SetDropMark(item, mode);
}

void TCustomUniListView::DragScrollTick() {
  // GetAsyncKeyState reports the physical buttons, so with swapped buttons the drag is held by the
  // right one.
  const int dragButton = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  auto stop = [&] {
    KillTimer(Handle(), ListViewDragScrollTimerId);
    DragTimerCounter = 0;
  };
  if ((!DragScrollDirection.X && !DragScrollDirection.Y) || !(GetAsyncKeyState(dragButton) & 0x8000)) {
    stop();
    return;
  }
  POINT p;
  GetCursorPos(&p);
  platform::win::ScreenToClient(Handle(), &p);
  RECT c;
  GetClientRect(Handle(), &c);
  const int top = FHeaderWnd ? HeaderHeight() : 0;
  // The pointer has left the edge zone, so this tick is skipped, but the timer keeps running until
  // the next DragOver decides.
  if ((DragScrollDirection.Y < 0 && p.y >= top + 8) || (DragScrollDirection.Y > 0 && p.y <= c.bottom - 8) ||
      (DragScrollDirection.X < 0 && p.x >= 8) || (DragScrollDirection.X > 0 && p.x <= c.right - 8))
    return;
  const TPoint before = GetScrollOffset();
  if (DragScrollDirection.X) SetScrollPos(Handle(), SB_HORZ, before.X + DragScrollDirection.X, TRUE);
  if (DragScrollDirection.Y) SetScrollPos(Handle(), SB_VERT, before.Y + DragScrollDirection.Y, TRUE);
  const TPoint after = GetScrollOffset();
  // Windows limits the position to the scroll range, so an unchanged offset means the end is
  // reached and the timer can stop.
  if (after.X == before.X && after.Y == before.Y) {
    stop();
    return;
  }
  // The mark is removed before the content shifts, so that its pixels are not scrolled along with
  // the rows. The next DragOver sets it again.
  SetDropMark(nullptr, 0);
  ScrollContent(before.X - after.X, before.Y - after.Y, false);
  UpdateWindow(Handle());
  // The first speed-up comes on the 11th tick. Since the counter then restarts at 6, each later
  // one needs only 5 ticks: about 330 ms, then every 150 ms, with one pixel per tick added each
  // time.
  if (++DragTimerCounter >= 11) {
    auto grow = [](int& d) { d += d > 0 ? 1 : d < 0 ? -1 : 0; };
    grow(DragScrollDirection.X);
    grow(DragScrollDirection.Y);
    DragTimerCounter = 6;
  }
}

void TCustomUniListView::DragDrop(TObject* Source, int X, int Y) {
  // The clean-up sits in a destructor so that it runs after DragDropEx, even when a handler
  // throws, and the drop mark's target is still in place while the drop is carried out.
  struct TClear {
    TCustomUniListView* V;
    ~TClear() {
      V->SetDropMark(nullptr, 0);
      V->ViewState |= vsHotSuspended;
      V->ViewState &= ~(vsDragArmed | vsDragging);
    }
  } clear{this};
  if (HandleAllocated()) KillTimer(Handle(), ListViewDragScrollTimerId);
  TUniBaseList::DragDrop(Source, X, Y);
  DragDropEx(Source, platform::vcl::KeyboardStateToShiftState(), X, Y);
}

// ------------------------------------------------------------------ messages

bool TCustomUniListView::CellTextCut(TCustomUniListItem* Item, TUniListColumn* Column, const TRect& CellRect) {
  // The cell is painted aside, as the view paints it, and its text drawing
  // measures instead of drawing: the hint then follows exactly what shows.
  HDC screen = GetDC(nullptr);
  // A memory context receives the painting, so nothing appears on screen while the cell is
  // measured.
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  HGDIOBJ oldFont = SelectObject(dc, Font().Handle());
  TCutProbe probe{Item, Column, false};
  // The probe lives on the stack, so the pointer to it must be cleared on both ways out; otherwise
  // later painting would measure into an object that is gone.
  FCutProbe = &probe;
  try {
    TUniTextAttributes attrs;
    attrs.TextColor = GetColor(1);
    PaintCell(dc, CellRect, Item, Column, attrs, GetColor(3), IsFocusedOrEditing());
  } catch (...) {
    FCutProbe = nullptr;
    SelectObject(dc, oldFont);
    DeleteDC(dc);
    throw;
  }
  FCutProbe = nullptr;
  SelectObject(dc, oldFont);
  DeleteDC(dc);
  return probe.Cut;
}

// Tells whether the header caption or cell at a client position is cut short, and gives its full
// text and its area in client coordinates. The layout is refreshed first because the hit test and
// the columns' positions depend on it.
bool TCustomUniListView::CutTextHint(const TPoint& At, String& Text, TRect& Area) {
  if (!HandleAllocated()) return false;
  if (!LayoutValid) Relayout();
  RebuildVisibleColumns();
  const int header = FHeaderWnd ? HeaderHeight() : 0;
  if (At.Y < header) {
    RECT hr;
    GetClientRect(FHeaderWnd, &hr);
    HDC dc = GetDC(FHeaderWnd);
    HGDIOBJ oldFont = SelectObject(dc, Font().Handle());
    bool found = false;
    for (void* p : VisibleColumns) {
      auto* c = static_cast<TUniListColumn*>(p);
      const int left = c->DisplayX - GetScrollOffset().X;
      if (At.X < left || At.X >= left + c->DisplayWidth || c->Caption().empty()) continue;
      TRect cap;
      SIZE whole{0, 0};
      GetTextExtentPoint32W(dc, c->Caption().c_str(), static_cast<int>(c->Caption().size()), &whole);
      // The hint is wanted when no caption rectangle is left at all, or when the caption is wider
      // than its rectangle, for example 90 pixels of text in 70.
      if (!HeaderCaptionRect(dc, c, hr, cap) || whole.cx > cap.Width()) {
        Text = c->Caption();
        Area = TRect{left, 0, left + c->DisplayWidth, header};
        found = true;
      }
      break;
    }
    SelectObject(dc, oldFont);
    ReleaseDC(FHeaderWnd, dc);
    return found;
  }
  TUniListColumn* column = nullptr;
  TCustomUniListItem* item = nullptr;
  if (!HitTest(At.X, At.Y, column, item) || !item) return false;
  const bool columnMode = (FLayout == ullReport || FLayout == ullGrid) && VisibleColumnCount() > 0;
  if (columnMode && !item->Span() && !column) return false;
  // A null column stands for the whole row, both in layouts without columns and for a spanned row.
  if (!columnMode || item->Span()) column = nullptr;
  TRect cell;
  if (!GetItemRect(item, cell)) return false;
  if (column) {
    cell.Left = column->DisplayX;
    cell.Right = column->DisplayX + column->DisplayWidth;
  }
  // With separators shown, the row's bottom pixel is not part of the cell, so the measured
  // rectangle must leave it out.
  if (FShowRowSeparators && (FLayout == ullListVert || FLayout == ullReport || FLayout == ullGrid)) cell.Bottom -= 1;
  if (!CellTextCut(item, column, cell)) return false;
  item->GetText(column, false, Text);
  Area = ContentToClient(cell);
  return !Text.empty();
}

// Messages dealt with completely return from their case, some after calling the base class
// themselves at the point where its work is needed. Those that break out of the switch still reach
// the base class at the end.
void TCustomUniListView::Dispatch(TMessage& Message) {
  // Win32's WM_DPICHANGED_AFTERPARENT, sent by the forms library with the
  // factor M / D when it lays the form out at another density: the columns'
  // widths are kept in pixels, so they grow with the rest of the form.
  constexpr UINT kDpiChangedAfterParent = 0x02E3;
  switch (Message.Msg) {
    case kDpiChangedAfterParent: {
      const int M = static_cast<int>(Message.WParam), D = static_cast<int>(Message.LParam);
      if (M > 0 && D > 0 && M != D) {
        // Widths are rounded to the nearest pixel: 100 at a factor of 144 / 96 becomes 150. Both
        // widths are kept at 2 pixels or more, so no column shrinks to nothing.
        auto scale = [M, D](int v) { return static_cast<int>(std::lround(static_cast<double>(v) * M / D)); };
        for (int i = 0; i < ColumnCount(); ++i) {
          TUniListColumn* c = GetColumn(i);
          c->FMinWidth = std::max(2, scale(c->FMinWidth));
          c->FWidth = std::max(2, scale(c->FWidth));
        }
        FHeaderHeight = 0;
        InvalidateLayout();
        if (FHeaderWnd && HandleAllocated()) {
          RECT c;
          GetClientRect(Handle(), &c);
          SetWindowPos(FHeaderWnd, nullptr, 0, 0, c.right, HeaderHeight(), SWP_NOZORDER | SWP_NOACTIVATE);
        }
      }
      break;
    }
    case platform::vcl::CM_HINTSHOW: {
      // A cell or a column caption cut short shows whole where the pointer rests.
      auto* info = reinterpret_cast<platform::vcl::THintInfo*>(Message.LParam);
      if (!info) return;
      String text;
      TRect area;
      if (CutTextHint(info->CursorPos, text, area)) {
        info->HintStr = text;
        info->CursorRect = area;
      } else if (Hint.empty()) {
        info->HintStr = String();
      }
      return;
    }
    case WM_CHAR:
      // Made of a key, a character carries the key's scan code; text given
      // without one (an input method's) has none.
      if (GridCharTyped(static_cast<char16_t>(Message.WParam), ((Message.LParam >> 16) & 0xFF) != 0)) {
        Message.Result = 0;
        return;
      }
      break;
    case WM_GETDLGCODE: {
      LRESULT code = platform::vcl::DLGC_WANTARROWS | platform::vcl::DLGC_WANTCHARS;
      if (FLayout == ullGrid) {
        // Tab is kept only while it moves inside the grid: at the last cell
        // (the first with Shift) it must go on to the form.
        int reason, row, col;
        const TShiftState s = (GetKeyState(VK_SHIFT) < 0 ? ssShift : 0);
        if (ComputeNavigation(this, VK_TAB, s, reason, row, col)) code |= platform::vcl::DLGC_WANTTAB;
      }
      Message.Result = code;
      return;
    }
    case WM_SIZE: {
      TUniBaseList::Dispatch(Message);
      if (Sizing) return;
      std::vector<int> before;
      // Old widths are worth comparing only if the layout was valid. They are copied before
      // CalcLayout replaces them, and the view and header are repainted when some column's width
      // has changed.
      const bool wasValid = LayoutValid;
      RebuildVisibleColumns();
      if (wasValid)
        for (void* p : VisibleColumns) before.push_back(static_cast<TUniListColumn*>(p)->DisplayWidth);
      CalcLayout();
      if (wasValid && before.size() == VisibleColumns.size()) {
        bool changed = false;
        for (size_t i = 0; i < before.size(); ++i)
          changed |= before[i] != static_cast<TUniListColumn*>(VisibleColumns[i])->DisplayWidth;
        if (changed) {
          InvalidateRect(Handle(), nullptr, FALSE);
          if (FHeaderWnd) InvalidateRect(FHeaderWnd, nullptr, FALSE);
        }
      }
      if (HandleAllocated()) {
        SetScrollBarsSized(FALSE);
        if (FHeaderWnd) {
          RECT c;
          GetClientRect(Handle(), &c);
          SetWindowPos(FHeaderWnd, nullptr, 0, 0, c.right, HeaderHeight(), SWP_NOZORDER | SWP_NOACTIVATE);
        }
      }
      return;
    }
    case WM_TIMER:
      if (Message.WParam == EditTimerId) {
        // A Win32 timer repeats until it is killed, so it is stopped on its first tick. The
        // focused cell is then checked again, as it may have changed during the delay.
        StopEditTimer();
        ViewState &= ~vsClickEditPending;
        if (FFocusedItem && CanEdit(FFocusedItem, FFocusedColumn)) EditFocusedCell(0);
        return;
      }
      if (Message.WParam == ListViewDragScrollTimerId) {
        DragScrollTick();
        return;
      }
      break;
    case WM_EDITFOCUSEDCELL:
      StopEditTimer();
      if (FFocusedItem && CanEdit(FFocusedItem, FFocusedColumn)) EditFocusedCell(0);
      return;
    case WM_MOUSELEAVE:
      SetHotItem(nullptr, nullptr);
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The base class handles the focus change first. Rows are painted differently with and
      // without focus, so the whole view is repainted, but while a cell is being edited the
      // focused row is enough.
      TUniBaseList::Dispatch(Message);
      if (ViewState & vsEditing) {
        if (FFocusedItem) InvalidateItem(FFocusedItem);
      } else if (HandleAllocated()) {
        InvalidateRect(Handle(), nullptr, FALSE);
      }
      if (Message.Msg == WM_KILLFOCUS) CancelPending();
      return;
    case WM_CANCELMODE:
      CancelPending();
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (DragMode == TDragMode::dmAutomatic) {
        // The view starts the drag itself once the mouse moved: keep the
        // forms library from starting it on the press.
        DragMode = TDragMode::dmManual;
        // Tells MouseDown, which runs inside the Dispatch call below, that this press may still
        // start a drag although DragMode reads manual for the moment. Both values are put back on
        // the normal and on the exception path.
        FAutoDragPress = true;
        try {
          TUniBaseList::Dispatch(Message);
        } catch (...) {
          DragMode = TDragMode::dmAutomatic;
          FAutoDragPress = false;
          throw;
        }
        DragMode = TDragMode::dmAutomatic;
        FAutoDragPress = false;
        return;
      }
      break;
    default: break;
  }
  TUniBaseList::Dispatch(Message);
}

}  // namespace uni
