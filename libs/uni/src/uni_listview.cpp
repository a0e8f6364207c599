// The list view's model: rows, columns, header groups, focus and selection.
#include "libs/uni/src/uni_listview.h"

#include <algorithm>
#include <cassert>

#include "platform/rtl/rtl_exception.h"
#include "platform/vcl/vcl_hints.h"
#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;

// ------------------------------------------------------------------ rows

TCustomUniListItem::TCustomUniListItem(TCustomUniListView* AOwner, int Index) : FOwner(AOwner) {
  assert(AOwner && "TCustomUniListItem.Create: an owner is required");
  // The row enters the owner's list by itself, and from then on the view deletes it in
  // DeleteItems. Code that deletes a row earlier needs no call on the view, as the destructor
  // takes it out again.
  PointerListInsert(AOwner->FItems, this, Index);
  // A view with rows but no focused row gives the focus to the next row created, not just to the
  // very first. The fields are set directly, so the editing check in SetFocusedItem does not
  // apply.
  if (!AOwner->FFocusedItem) {
    AOwner->FFocusedItem = this;
    AOwner->FFocusedColumn = AOwner->GetVisibleColumn(0);
    if (!AOwner->FSelAnchor) AOwner->FSelAnchor = this;
  }
  AOwner->NeedsUpdateMaxItemWidth = true;
  AOwner->InvalidateLayout();
  // This runs inside the base constructor. For a TUniListItem the caption is not yet constructed,
  // so whoever handles notification 1 must not read it.
  AOwner->ItemNotification(this, 1);
}

TCustomUniListItem::~TCustomUniListItem() {
  if (FOwner) {
    // Notification 2 goes out while the row is still in FItems, so its index can still be found.
    // ItemDestroying then clears the view's references and removes it.
    FOwner->ItemNotification(this, 2);
    FOwner->NeedsUpdateMaxItemWidth = true;
    FOwner->ItemDestroying(this);
  }
  // Whoever set this reference finds its pointer null afterwards and can tell that the row died
  // during a call.
  if (FDestructionRef) *FDestructionRef = nullptr;
}

void TCustomUniListItem::SetSpan(bool Value) {
  if (FSpan == Value) return;
  FSpan = Value;
  if (FOwner) FOwner->InvalidateLayout();
  Invalidate();
}

void TCustomUniListItem::SetAutoMultiLineHeight(bool Value) {
  if (FAutoMultiLineHeight == Value) return;
  FAutoMultiLineHeight = Value;
  if (FOwner) FOwner->InvalidateLayout();
}

bool TCustomUniListItem::Focused() const { return FOwner && FOwner->FFocusedItem == this; }
bool TCustomUniListItem::Hot() const { return FOwner && FOwner->FHotItem == this; }
int TCustomUniListItem::Index() const {
  return FOwner ? PointerListIndexOf(FOwner->FItems, const_cast<TCustomUniListItem*>(this)) : -1;
}
void TCustomUniListItem::Invalidate() {
  if (FOwner) FOwner->InvalidateItem(this);
}

// Selecting in a single-selection view first deselects the other rows by calling this same method
// on each, then moves anchor and focus here. With multiple selection other rows are left alone;
// ClearSelection and SelectRange handle them. A row without an owner only stores the flag.
void TCustomUniListItem::SetSelected(bool Value) {
  if (FSelected == Value) return;
  TCustomUniListView* v = FOwner;
  if (!v) {
    FSelected = Value;
    return;
  }
  if (Value) {
    // Anchor and focus are only filled in when missing. Replacing an existing anchor here would
    // break SelectRange, which selects many rows while measuring from it.
    if (!v->FSelAnchor) v->FSelAnchor = this;
    if (!v->FFocusedItem) v->FFocusedItem = this;
    if (v->MultiSelect()) {
      FSelected = true;
      Invalidate();
      v->ItemNotification(this, 0);
      v->ReportSelectionChange();
    } else {
      // The bracket folds the nested reports into one. Moving the selection from one row to
      // another reports twice, once for each row, yet OnSelectionChange fires once, when the
      // bracket closes.
      v->BeginSelectionChange();
      try {
        for (void* p : v->FItems) {
          auto* it = static_cast<TCustomUniListItem*>(p);
          if (it != this && it->FSelected) it->SetSelected(false);
        }
        FSelected = true;
        Invalidate();
        // The keys go with the selection before anyone hears of it: what
        // the change sets off may fail (a page that cannot be made), move
        // the selection on, or take this row away, and the keyboard's row
        // must still be the one the person sees chosen.
        v->FSelAnchor = this;
        // SetFocusedItem throws during an edit when the target differs, so the focus stays where
        // it is then and the selection still goes through.
        if (v->FFocusedItem != this && !v->InEditLoop()) v->SetFocusedItem(this, v->FFocusedColumn);
        v->ItemNotification(this, 0);
        v->ReportSelectionChange();
      } catch (...) {
        // The bracket must be closed on failure too; a lock left above zero would hold back all
        // later selection events.
        v->EndSelectionChange();
        throw;
      }
      v->EndSelectionChange();
    }
  } else {
    FSelected = false;
    Invalidate();
    v->ItemNotification(this, 0);
    v->ReportSelectionChange();
  }
  SelectionChanged();
}

void TCustomUniListItem::CustomizeColors(COLORREF, COLORREF&, TUniTextAttributes&) {}

void TCustomUniListItem::DrawImage(HDC DC, const TRect& Rect, const TUniImageAttributes& Attributes,
                                   COLORREF BkColor, TUniListColumn*) {
  TUniImageList* il = FOwner ? FOwner->Images() : nullptr;
  if (!il) return;
  // The index may depend on the background, so BkColor must be the colour the image is really
  // drawn on. A negative index draws nothing.
  int idx = GetImageIndex(BkColor);
  if (idx >= 0) il->Draw(DC, Rect.Left, Rect.Top, idx, Attributes);
}

void TCustomUniListItem::GetItemText(bool, String& Text) { Text.clear(); }
int TCustomUniListItem::GetImageIndex(COLORREF) { return -1; }

int TCustomUniListItem::GetImagePosition(TUniListColumn* Column) {
  if (!FOwner) return 0;
  switch (FOwner->Layout()) {
    case ullListVert:
    case ullWrapVert: return 2;
    case ullListHorz:
    case ullWrapHorz: return 4;
    // In the column layouts only the main column gives 2, as does a call without a column; other
    // columns give 0.
    default: return (!Column || Column == FOwner->MainColumn()) ? 2 : 0;
  }
}

void TCustomUniListItem::GetText(TUniListColumn* Column, bool ForEditing, String& Text) {
  // A missing column stands for the row as a whole and is treated like the main column. Other
  // columns come out empty here.
  if (!Column || (FOwner && Column == FOwner->MainColumn()))
    GetItemText(ForEditing, Text);
  else
    Text.clear();
}

TUniListItem::TUniListItem(TCustomUniListView* AOwner, const String& ACaption, int Index)
    : TCustomUniListItem(AOwner, Index), FCaption(ACaption) {}

void TUniListItem::SetCaption(const String& Value) {
  if (FCaption == Value) return;
  FCaption = Value;
  if (FOwner) {
    // Only the stored widest width is marked stale, because a longer or shorter caption may change
    // it.
    FOwner->NeedsUpdateMaxItemWidth = true;
    Invalidate();
  }
}
void TUniListItem::SetImageIndex(int Value) {
  FImageIndex = Value;
  Invalidate();
}
void TUniListItem::SetImageIndexDk(int Value) {
  FImageIndexDk = Value;
  Invalidate();
}
void TUniListItem::GetItemText(bool, String& Text) { Text = FCaption; }
int TUniListItem::GetImageIndex(COLORREF BkColor) {
  // Both indexes must be set for the dark one to be chosen, so a row with only FImageIndexDk has
  // no image on any background.
  if (FImageIndex >= 0 && FImageIndexDk >= 0 && ContrastingTextColor(BkColor) == RGB(255, 255, 255))
    return FImageIndexDk;
  return FImageIndex;
}

// ------------------------------------------------------------------ columns

TUniListColumn::TUniListColumn(TCustomUniListView* AOwner, int Index, const String& ACaption)
    : FOwner(AOwner), FCaption(ACaption) {
  assert(AOwner && "TUniListColumn.Create: an owner is required");
  PointerListInsert(AOwner->FColumns, this, Index);
  // The first column becomes the main one, as does the next column created after the main one was
  // destroyed or cleared.
  if (!AOwner->FMainColumn) AOwner->FMainColumn = this;
  // The cached list of visible columns is built from FColumns, so it has to be marked stale
  // whenever a column comes, goes, moves or changes visibility.
  AOwner->VisibleColumnsValid = false;
  AOwner->InvalidateLayout();
}

TUniListColumn::~TUniListColumn() {
  // The column leaves its group first, or the group would keep a pointer to a destroyed column.
  if (FHeaderGroup) {
    auto& l = FHeaderGroup->FColumns;
    PointerListDelete(l, PointerListIndexOf(l, this));
  }
  if (FOwner) FOwner->ColumnDestroying(this);
}

void TUniListColumn::SetHeaderGroup(TUniHeaderGroup* Value) {
  if (Value == FHeaderGroup) return;
  // A group of another view is ignored without an error, and the column stays in its present
  // group.
  if (Value && Value->Owner() != FOwner) return;
  // Group and column point at each other, so both sides change together: out of the old list, then
  // the field, then into the new list.
  if (FHeaderGroup) PointerListDelete(FHeaderGroup->FColumns, PointerListIndexOf(FHeaderGroup->FColumns, this));
  FHeaderGroup = Value;
  if (Value) PointerListAdd(Value->FColumns, this);
  if (FOwner && FOwner->FHeaderWnd) InvalidateRect(FOwner->FHeaderWnd, nullptr, FALSE);
}

void TUniListColumn::SetMinWidth(int Value) {
  // The lower bound is 2 pixels and is applied before the comparison, so setting 0 on a column
  // already at 2 changes nothing. A hidden column stores the value without a new layout.
  Value = std::max(2, Value);
  if (Value == FMinWidth) return;
  FMinWidth = Value;
  if (FVisible && FOwner) FOwner->InvalidateLayout();
}

void TUniListColumn::SetWidth(int Value) {
  Value = std::max(2, Value);
  if (Value == FWidth) return;
  FWidth = Value;
  if (FVisible && FOwner) FOwner->InvalidateLayout();
}

void TUniListColumn::SetSpring(bool Value) {
  if (Value == FSpring) return;
  FSpring = Value;
  if (FVisible && FOwner) FOwner->InvalidateLayout();
}

void TUniListColumn::SetCaption(const String& Value) {
  FCaption = Value;
  if (FOwner && FOwner->FHeaderWnd) InvalidateRect(FOwner->FHeaderWnd, nullptr, FALSE);
}

void TUniListColumn::SetTextAlign(TUniListTextAlign Value) {
  FTextAlign = Value;
  if (FOwner) {
    if (FOwner->FHeaderWnd) InvalidateRect(FOwner->FHeaderWnd, nullptr, FALSE);
    FOwner->Invalidate();
  }
}

void TUniListColumn::SetColumnSorting(TUniColumnSorting Value) {
  if (!FOwner || Value == FColumnSorting) return;
  FColumnSorting = Value;
  // At most one column sorts at a time. The others' fields are written directly rather than
  // through this method, so turning one column up while another was down raises a single sorting
  // event, not two.
  if (Value == ucsUp || Value == ucsDown)
    for (void* p : FOwner->FColumns) {
      auto* c = static_cast<TUniListColumn*>(p);
      if (c != this && (c->FColumnSorting == ucsUp || c->FColumnSorting == ucsDown)) c->FColumnSorting = ucsOff;
    }
  if (FOwner->FHeaderWnd) InvalidateRect(FOwner->FHeaderWnd, nullptr, FALSE);
  FOwner->DoColumnSortingChanged();
}

void TUniListColumn::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  if (!FOwner) return;
  FOwner->VisibleColumnsValid = false;
  // A hidden column must not stay focused or hot, as SetFocusedItem accepts visible columns only.
  // The focused row remains, just without a column.
  if (!Value && FOwner->FFocusedColumn == this) FOwner->FFocusedColumn = nullptr;
  if (!Value && FOwner->FHotColumnHdr == this) FOwner->FHotColumnHdr = nullptr;
  if (!Value && FOwner->FHotColumn == this) FOwner->FHotColumn = nullptr;
  FOwner->InvalidateLayout();
}

int TUniListColumn::Index() const {
  return FOwner ? PointerListIndexOf(FOwner->FColumns, const_cast<TUniListColumn*>(this)) : -1;
}

void TUniListColumn::SetIndex(int Value) {
  if (!FOwner) return;
  if (PointerListMove(FOwner->FColumns, Index(), Value)) {
    // The order of the visible columns follows FColumns, so a move makes the cached list stale
    // even though the same columns are shown.
    FOwner->VisibleColumnsValid = false;
    FOwner->InvalidateLayout();
  }
}

bool TUniListColumn::IsMainColumn() const { return FOwner && FOwner->FMainColumn == this; }

void TUniListColumn::SetIsMainColumn(bool Value) {
  if (!FOwner) return;
  // Passing false matters only on the current main column and leaves the view with none; on
  // another column it does nothing.
  if (Value)
    FOwner->SetMainColumn(this);
  else if (IsMainColumn())
    FOwner->SetMainColumn(nullptr);
}

// An explicit print setting wins over the screen, so a hidden column can be printed and a visible
// one left out. Other values follow FVisible.
bool TUniListColumn::VisibleForPrinting() const {
  switch (PrintVisibility) {
    case ucpvVisible: return true;
    case ucpvHidden: return false;
    default: return FVisible;
  }
}

TUniHeaderGroup::TUniHeaderGroup(TCustomUniListView* AOwner, const String& ACaption, int Index)
    : FOwner(AOwner), FCaption(ACaption) {
  assert(AOwner && "TUniHeaderGroup.Create: an owner is required");
  PointerListInsert(AOwner->FHeaderGroups, this, Index);
}

TUniHeaderGroup::~TUniHeaderGroup() {
  // The columns outlive their group and only lose the link. It is cleared directly instead of
  // through SetHeaderGroup, which would edit the list being walked.
  TPointerList cols = FColumns;
  for (void* p : cols) static_cast<TUniListColumn*>(p)->FHeaderGroup = nullptr;
  FColumns.clear();
  if (FOwner) {
    PointerListDelete(FOwner->FHeaderGroups, Index());
    if (FOwner->FHeaderWnd) InvalidateRect(FOwner->FHeaderWnd, nullptr, FALSE);
  }
}

int TUniHeaderGroup::VisibleColCount() const {
  int n = 0;
  for (void* p : FColumns)
    if (static_cast<TUniListColumn*>(p)->Visible()) ++n;
  return n;
}

int TUniHeaderGroup::Index() const {
  return FOwner ? PointerListIndexOf(FOwner->FHeaderGroups, const_cast<TUniHeaderGroup*>(this)) : -1;
}

void TUniHeaderGroup::SetIndex(int Value) {
  // Only the order in the group list changes; which columns belong to which group is not affected.
  if (FOwner) PointerListMove(FOwner->FHeaderGroups, Index(), Value);
}

// ------------------------------------------------------------------ the view: model

TCustomUniListView::TCustomUniListView(TComponent* AOwner) : TUniBaseList(AOwner) {
  RegisterListViewHeaderClass();
  // Texts cut short show whole in a hint (CM_HINTSHOW).
  SetShowHint(true);
}

TCustomUniListView::~TCustomUniListView() {
  // Set before the rows go, so that ItemDestroying does not report a selection change for each
  // selected row to handlers of a view being torn down.
  FDestroying = true;
  BeginUpdate();
  DeleteItems();
  // Groups go before columns, so each column finds its group link already cleared and has no list
  // to leave.
  DeleteHeaderGroups();
  DeleteColumns();
  delete FEditingErrorHint;
  FEditingErrorHint = nullptr;
  FUpdateCounter = 0;
  // The header goes while the view is whole: its window procedure calls back into it.
  if (FHeaderWnd) DestroyWindow(FHeaderWnd);
}

// Called from the row's destructor while the row is still in FItems. Every field of the view that
// can point at a row has to be cleared here; a new field of that kind needs a line here too.
void TCustomUniListView::ItemDestroying(TCustomUniListItem* Item) {
  // The row's references go without the focus-change guard: a row may be
  // destroyed while its own cell is being edited (a timer or a posted
  // message deleting rows), and raising from here would end the program.
  if (FFocusedItem == Item) {
    // The repaint is requested before the row leaves the list, while it still has a place to
    // invalidate.
    InvalidateItem(Item);
    FFocusedItem = nullptr;
    FFocusedColumn = nullptr;
  }
  if (FHotItem == Item) FHotItem = nullptr;
  if (FSelAnchor == Item) FSelAnchor = nullptr;
  if (FPushedItem == Item) FPushedItem = nullptr;
  if (FDragDropTarget == Item) {
    FDragDropTarget = nullptr;
    FDragDropMode = 0;
  }
  if (FEditItem == Item) FEditItem = nullptr;
  const bool wasSelected = Item->FSelected;
  PointerListDelete(FItems, PointerListIndexOf(FItems, Item));
  InvalidateLayout();
  // Reported after the removal, so a handler that counts or walks the selection no longer meets
  // the dying row.
  if (wasSelected && !FDestroying) ReportSelectionChange();
}

void TCustomUniListView::ColumnDestroying(TUniListColumn* Column) {
  // The reference points at a variable holding the column under edit. Setting that variable to
  // null tells its holder that the column is gone.
  if (FEditColumnRef && *FEditColumnRef == Column) *FEditColumnRef = nullptr;
  if (FFocusedColumn == Column) FFocusedColumn = nullptr;
  if (FMainColumn == Column) FMainColumn = nullptr;
  // A pending click edit is dropped when any column goes, not just the one clicked, and its timer
  // is stopped with it.
  if (ViewState & vsClickEditPending) {
    ViewState &= ~vsClickEditPending;
    StopEditTimer();
  }
  if (FHotColumnHdr == Column) FHotColumnHdr = nullptr;
  if (FHotColumn == Column) FHotColumn = nullptr;
  // A header press in progress ends here; otherwise the mouse handling would go on with a
  // destroyed column.
  if (PushColumn == Column) {
    PushColumn = nullptr;
    MouseMode = 0;
  }
  PointerListDelete(FColumns, PointerListIndexOf(FColumns, Column));
  VisibleColumnsValid = false;
  InvalidateLayout();
}

// The list is rebuilt on demand, so several column changes in a row cost one rebuild. It holds
// plain pointers, so it must not be read directly without calling this first.
void TCustomUniListView::RebuildVisibleColumns() {
  if (VisibleColumnsValid) return;
  VisibleColumns.clear();
  for (void* p : FColumns)
    if (static_cast<TUniListColumn*>(p)->Visible()) VisibleColumns.push_back(p);
  VisibleColumnsValid = true;
}

int TCustomUniListView::VisibleColumnCount() {
  RebuildVisibleColumns();
  return static_cast<int>(VisibleColumns.size());
}

TUniListColumn* TCustomUniListView::GetVisibleColumn(int Index) {
  RebuildVisibleColumns();
  return static_cast<TUniListColumn*>(PointerListGet(VisibleColumns, Index));
}

int TCustomUniListView::VisibleColumnIndex(TUniListColumn* Column) {
  RebuildVisibleColumns();
  // The result is a place among visible columns, not in FColumns. If the first of three columns is
  // hidden, the third has index 1; a hidden or null column gives -1.
  return Column ? PointerListIndexOf(VisibleColumns, Column) : -1;
}

void TCustomUniListView::SetMainColumn(TUniListColumn* Value) {
  // A column of another view is ignored, while null is accepted and leaves the view without a main
  // column.
  if (Value && Value->Owner() != this) return;
  if (Value == FMainColumn) return;
  FMainColumn = Value;
  NeedsUpdateMaxItemWidth = true;
  InvalidateLayout();
  Invalidate();
}

void TCustomUniListView::SetEmptyText(const String& Value) {
  FEmptyText = Value;
  // The text shows only in a view without rows, so with rows present there is nothing to repaint.
  if (FItems.empty()) Invalidate();
}

void TCustomUniListView::SetShowRowSeparators(bool Value) {
  if (Value == FShowRowSeparators) return;
  FShowRowSeparators = Value;
  InvalidateLayout();
}

void TCustomUniListView::SetLayout(TUniListLayout Value) {
  FLayout = Value;
  NeedsUpdateMaxItemWidth = true;
  // Header and layout change inside one update bracket, and the bracket is closed on failure as
  // well, so the counter stays balanced if showing the header throws.
  BeginUpdate();
  try {
    SetHeaderVisible(Value == ullReport || Value == ullGrid);
    InvalidateLayout();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCustomUniListView::SetHeaderGroupsVisible(bool Value) {
  if (Value == FHeaderGroupsVisible) return;
  FHeaderGroupsVisible = Value;
  // The stored height is dropped even while the header is hidden, so a header shown later does not
  // take over the height from the other arrangement.
  FHeaderHeight = 0;
  if (FHeaderVisible) InvalidateLayout();
}

int TCustomUniListView::IndentLength() {
  // From the font whenever asked, so that a layout or an edit rectangle made
  // before the first paint indents as the paint will.
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font().Handle());
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // The setting counts eighths of the font height: 4 units at a height of 16 give 8 pixels.
  // Multiplying before dividing keeps the fraction, so 3 units at 13 give 4 and not 3.
  FIndentLength = FIndentLengthDLU * tm.tmHeight / 8;
  return FIndentLength;
}

// Deselects every row but the given one, which is left as it is and not selected by this. Null
// clears them all. The bracket makes it one selection event, and none if nothing was selected.
void TCustomUniListView::ClearSelection(TCustomUniListItem* ExceptForItem) {
  BeginSelectionChange();
  try {
    for (void* p : FItems) {
      auto* it = static_cast<TCustomUniListItem*>(p);
      if (it != ExceptForItem && it->Selected()) it->SetSelected(false);
    }
    // The anchor survives only on a row that is still selected. If it is cleared, the next row
    // selected becomes the new one.
    FSelAnchor = (ExceptForItem && ExceptForItem->Selected()) ? ExceptForItem : nullptr;
  } catch (...) {
    EndSelectionChange();
    throw;
  }
  EndSelectionChange();
}

void TCustomUniListView::SelectRange(TCustomUniListItem* Item) {
  if (!Item) return;
  // With no distance to span, or with single selection, this is a plain selection of one row.
  // ClearSelection drops the old anchor, and SetSelected then makes this row the anchor.
  if (!FSelAnchor || FSelAnchor == Item || !FMultiSelect) {
    BeginSelectionChange();
    try {
      ClearSelection(Item);
      Item->SetSelected(true);
    } catch (...) {
      EndSelectionChange();
      throw;
    }
    EndSelectionChange();
    return;
  }
  BeginSelectionChange();
  BeginUpdate();
  try {
    int a = FSelAnchor->Index(), b = Item->Index();
    // The row may lie on either side of the anchor. With the anchor at 5 and the row at 2, rows 2
    // to 5 are selected and the others cleared. The anchor stays at 5, so a following call for row
    // 7 gives 5 to 7.
    int lo = std::min(a, b), hi = std::max(a, b);
    for (int i = 0; i < ItemCount(); ++i) {
      TCustomUniListItem* it = GetItem(i);
      it->SetSelected(i >= lo && i <= hi);
    }
  } catch (...) {
    EndUpdate();
    EndSelectionChange();
    throw;
  }
  // The update ends before the selection bracket, so the selection handler runs once this method's
  // update bracket is closed. The failure path keeps the same order.
  EndUpdate();
  EndSelectionChange();
}

void TCustomUniListView::BeginSelectionChange() {
  // Brackets nest by counting, and only the outermost one resets the flag. An inner bracket must
  // not, or changes reported before it would be lost.
  if (FSelectionChangeLock++ == 0) ViewState &= ~vsSelectionReported;
}

void TCustomUniListView::EndSelectionChange() {
  assert(FSelectionChangeLock > 0 && "TCustomUniListView.EndSelectionChange: no bracket open");
  // Where assertions are compiled out, this keeps an unmatched call from driving the counter below
  // zero.
  if (FSelectionChangeLock <= 0) return;
  if (--FSelectionChangeLock == 0 && (ViewState & vsSelectionReported)) {
    // Lock and flag are both settled before the event, so a handler may change the selection
    // itself and open a bracket of its own.
    ViewState &= ~vsSelectionReported;
    DoSelectionChange();
  }
}

void TCustomUniListView::ReportSelectionChange() {
  // Within a bracket any number of reports only raise the flag; EndSelectionChange turns them into
  // one event. Outside, the event fires at once.
  if (FSelectionChangeLock > 0)
    ViewState |= vsSelectionReported;
  else
    DoSelectionChange();
}

void TCustomUniListView::DeleteColumns() {
  // Each destructor removes its object from the list through ColumnDestroying, and that is what
  // ends the loop. Taking from the back keeps the remaining ones in place.
  BeginUpdate();
  while (!FColumns.empty()) delete static_cast<TUniListColumn*>(FColumns.back());
  EndUpdate();
}

void TCustomUniListView::DeleteHeaderGroups() {
  BeginUpdate();
  while (!FHeaderGroups.empty()) delete static_cast<TUniHeaderGroup*>(FHeaderGroups.back());
  EndUpdate();
}

void TCustomUniListView::DeleteItems() {
  BeginUpdate();
  try {
    while (!FItems.empty()) delete static_cast<TCustomUniListItem*>(FItems.back());
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int TCustomUniListView::FirstSelectedIndex() const {
  for (int i = 0; i < ItemCount(); ++i)
    if (GetItem(i)->Selected()) return i;
  return -1;
}

int TCustomUniListView::LastSelectedIndex() const {
  for (int i = ItemCount() - 1; i >= 0; --i)
    if (GetItem(i)->Selected()) return i;
  return -1;
}

int TCustomUniListView::SelCount() const {
  int n = 0;
  for (void* p : FItems)
    if (static_cast<TCustomUniListItem*>(p)->Selected()) ++n;
  return n;
}

TUniListColumn* TCustomUniListView::GetSortingColumn() const {
  for (void* p : FColumns) {
    auto* c = static_cast<TUniListColumn*>(p);
    // Setting a direction switches the other columns off, so the first match is the sorting
    // column. Null means no column sorts.
    if (c->ColumnSorting() == ucsUp || c->ColumnSorting() == ucsDown) return c;
  }
  return nullptr;
}

void TCustomUniListView::MoveItem(int OldIndex, int NewIndex) {
  if (OldIndex == NewIndex) return;
  if (PointerListMove(FItems, OldIndex, NewIndex)) InvalidateLayout();
}

void TCustomUniListView::ResetItemWidth() {
  NeedsUpdateMaxItemWidth = true;
  InvalidateLayout();
}

void TCustomUniListView::Sort(TPointerCompareProc ItemCompareProc, void* AppData) {
  // The old order is kept for comparison, so sorting rows that are already in order causes no new
  // layout. Selection and focus hold pointers, not indexes, and so stay with their rows.
  TPointerList before = FItems;
  PointerListSort(FItems, ItemCompareProc, AppData);
  if (before != FItems) InvalidateLayout();
}

void TCustomUniListView::HideEditingError() {
  if (FEditingErrorHint) {
    FEditingErrorHint->HideHint();
    FEditingErrorHint->Description.clear();
  }
}

void TCustomUniListView::SetEditingError(const String& Text) {
  // The hint is made at the first error and reused until the view's destructor deletes it. This
  // method only prepares the text and does not show it.
  if (!FEditingErrorHint) {
    FEditingErrorHint = new platform::vcl::TBalloonHint(nullptr);
    FEditingErrorHint->Style = platform::vcl::bhsStandard;
    FEditingErrorHint->Delay = 0;
    FEditingErrorHint->HideAfter = 2000;
  }
  FEditingErrorHint->Title.clear();
  FEditingErrorHint->Description = Text;
}

void TCustomUniListView::SetFocusedItem(TCustomUniListItem* Value, TUniListColumn* Column) {
  HideEditingError();
  // A column cannot have the focus without a row, so null for the row clears both.
  if (!Value) Column = nullptr;
  if (Value && !OwnsItem(Value)) return;
  if (Column && (Column->Owner() != this || !Column->Visible())) return;
  // An unchanged target returns before the editing check, so setting the present focus again
  // during an edit does not throw. A foreign row or a hidden column is ignored in the same way.
  if (Value == FFocusedItem && Column == FFocusedColumn) return;
  if (InEditLoop())
    throw platform::rtl::Exception(u"Cannot change focused item while editing");
  if (Value != FFocusedItem) {
    if (FFocusedItem) InvalidateItem(FFocusedItem);
    FFocusedItem = Value;
    FFocusedColumn = Column;
    if (Value) InvalidateItem(Value);
    if (!FSelAnchor) FSelAnchor = Value;
  } else {
    // Within one row only the two cells concerned are repainted. A change of row repaints both
    // whole rows.
    if (FFocusedColumn) InvalidateItem(Value, FFocusedColumn);
    FFocusedColumn = Column;
    if (Column) InvalidateItem(Value, Column);
  }
}

bool TCustomUniListView::CanEdit(TCustomUniListItem* Item, TUniListColumn* Column) {
  if (!OwnsItem(Item)) return false;
  // Where cells exist, a visible column of this view must be named. A spanning row, a layout
  // without columns or a view with no visible column is edited as a whole, so the column is not
  // checked.
  if ((FLayout == ullReport || FLayout == ullGrid) && !Item->Span() && VisibleColumnCount() > 0)
    return Column && Column->Owner() == this && Column->Visible();
  return true;
}

int TCustomUniListView::GetEditLineHeight() {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font().Handle());
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // Two pixels above and two below the text: a font 16 high gives 20.
  return 2 * 2 + tm.tmHeight;
}

void TCustomUniListView::DoItemClick(TCustomUniListItem* Item) {
  if (OnItemClick) OnItemClick(this, Item);
}

void TCustomUniListView::DoColumnClick(TUniListColumn* Column) {
  // Clicks go from off to up, then between down and up; a column in any other state keeps it. The
  // sorting event is raised inside SetColumnSorting and so comes before OnColumnClick.
  switch (Column->ColumnSorting()) {
    case ucsOff:
    case ucsDown: Column->SetColumnSorting(ucsUp); break;
    case ucsUp: Column->SetColumnSorting(ucsDown); break;
    default: break;
  }
  if (OnColumnClick) OnColumnClick(this, Column);
}

void TCustomUniListView::DoColumnSortingChanged() {
  if (OnColumnSortingChanged) OnColumnSortingChanged(this);
}

void TCustomUniListView::DoItemDblClick(TCustomUniListItem* Item, TUniListColumn* Column) {
  if (OnItemDblClick) OnItemDblClick(this, Item, Column);
}

void TCustomUniListView::DoSelectionChange() {
  if (OnSelectionChange) OnSelectionChange(this);
}

void TCustomUniListView::DoItemToggle(TCustomUniListItem* Item, TUniListColumn* Column) {
  if (OnItemToggle) OnItemToggle(this, Item, Column);
}

bool TCustomUniListView::CellKeyDown(uint16_t Key, TShiftState, TUniListColumn* Column, TCustomUniListItem* Item) {
  // True tells the caller that the key was used up; other keys return false and are left to it.
  if (Key == VK_SPACE || Key == VK_RETURN) {
    DoItemToggle(Item, Column);
    return true;
  }
  return false;
}

void TCustomUniListView::CheckChildItem(bool Valid) {
  if (!Valid) throw platform::rtl::Exception(u"Invalid child item");
}

bool TCustomUniListView::GetImageSize(TUniListColumn* Column, TPoint& Size) {
  TUniImageList* il = Images();
  // Only the main column, or a call without a column, has an image. On false Size is left
  // untouched, so the caller must not use it.
  if (!il || (Column && Column != FMainColumn)) return false;
  // At least 1 in each direction, so an image list without a size set yet never yields a zero
  // measure.
  Size = TPoint{std::max(1, il->ItemWidth()), std::max(1, il->ItemHeight())};
  return true;
}

}  // namespace uni
