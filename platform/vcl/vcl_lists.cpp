/*
 * Draws and runs a list box, and a variant with a check box before each item. FData holds one
 * entry per string of FItems, and ListChanged keeps the two in step as strings come and go. In
 * single selection FItemIndex is the selection; in multiple selection the Selected flags are,
 * while FItemIndex is the focus and FAnchor the fixed end of a Shift range. Dispatch turns mouse
 * and key input into MouseSelect and KeySelect, which report through UserChanged; the setters
 * called from code raise no event. RowHeight underlies scrolling, hit testing and painting alike.
 */
#include "platform/vcl/vcl_lists.h"

#include "platform/vcl/vcl_forms.h"

#include <algorithm>

namespace platform::vcl {

using namespace platform::win;

namespace {

TShiftState ButtonShift(WPARAM keys) { return ((keys & MK_SHIFT) ? ssShift : 0) | ((keys & MK_CONTROL) ? ssCtrl : 0); }

[[noreturn]] void IndexError() { throw platform::rtl::EArgumentOutOfRangeException(u"List index out of bounds"); }

}  // namespace

// ---------------------------------------------------------------- TCustomListBox

TCustomListBox::TCustomListBox(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 121, 97);
  SetTabStop(true);
  SetColor(clWindow);
  // OnClick follows the selection that the user changes, not every release.
  ControlStyle &= ~csClickEvents;
  // The first hook only says that something changed, enough to clamp the view and redraw; the
  // second says which string came, went or moved, which FData needs to follow it.
  FItems.OnChange = [this](TObject*) { ItemsChanged(); };
  FItems.OnListChange = [this](TListChange c, int i, int j) { ListChanged(c, i, j); };
}

void TCustomListBox::CreateParams(TCreateParams& p) {
  TCustomControl::CreateParams(p);
  p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomListBox::CreateHandleDone() {
  TCustomControl::CreateHandleDone();
  // UpdateScrollBar does nothing without a window, so the range for items added earlier is set
  // here.
  UpdateScrollBar();
}

// The range check for per-item data: callers such as SetSelected and SetState rely on it to throw
// before anything is changed.
TCustomListBox::TItemData& TCustomListBox::Data(int index) {
  if (index < 0 || index >= static_cast<int>(FData.size())) IndexError();
  return FData[static_cast<size_t>(index)];
}

const TCustomListBox::TItemData& TCustomListBox::Data(int index) const {
  return const_cast<TCustomListBox*>(this)->Data(index);
}

// Per-item data follows its string; so do the focus and the anchor.
void TCustomListBox::ListChanged(TListChange change, int index, int newIndex) {
  auto at = [this](int i) { return FData.begin() + i; };
  switch (change) {
    // An index equal to the insertion point moves as well, because its string now stands one
    // further down: inserting at 2 with the focus on 2 gives 3. The -1 for none is below every
    // index and stays.
    case TListChange::lcInserted:
      FData.insert(at(index), TItemData{});
      for (int* k : {&FItemIndex, &FAnchor})
        if (*k >= index) ++*k;
      break;
    // When the focused item itself goes, the focus becomes -1 and does not pass to a neighbour.
    case TListChange::lcDeleted:
      FData.erase(at(index));
      for (int* k : {&FItemIndex, &FAnchor})
        if (*k == index)
          *k = -1;
        else if (*k > index)
          --*k;
      break;
    // The new index counts after the removal, so the other indexes shift down first and then up.
    // Moving item 1 to 3 takes a focus on 2 to 1, while a focus on 4 goes to 3 and back to 4.
    case TListChange::lcMoved: {
      TItemData d = FData[static_cast<size_t>(index)];
      FData.erase(at(index));
      FData.insert(at(newIndex), d);
      for (int* k : {&FItemIndex, &FAnchor}) {
        if (*k < 0) continue;
        if (*k == index) {
          *k = newIndex;
          continue;
        }
        if (*k > index) --*k;
        if (*k >= newIndex) ++*k;
      }
      break;
    }
    // Nothing tells which old string became which new one, so selection, check states and focus
    // are all dropped.
    case TListChange::lcReset:
      FData.assign(static_cast<size_t>(FItems.Count()), TItemData{});
      FItemIndex = FAnchor = -1;
      FTopIndex = 0;
      break;
  }
}

// SetTopIndex pulls the top back when the list got shorter, but returns early if the top stays the
// same; the scroll range and the picture still have to follow the new items, hence the two further
// calls.
void TCustomListBox::ItemsChanged() {
  SetTopIndex(FTopIndex);
  UpdateScrollBar();
  Invalidate();
}

// ---------------------------------------------------------------- geometry

int TCustomListBox::ItemHeight() const {
  // A height of 0 means none was set, and the font decides.
  if (FItemHeight > 0) return FItemHeight;
  // The font's line height plus a pixel above and below (at 96 DPI; the
  // pixels grow with the density of the form the list lives on, as the font did).
  const TCustomForm* form = GetParentForm(this);
  const int ppi = form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96;
  // The font height is negative, hence the absolute value. A height of -12 at 96 DPI gives 16 + 2
  // = 18 pixels; -18 at 144 DPI gives 24 + 3 = 27.
  return std::abs(const_cast<TCustomListBox*>(this)->Font().Height()) * 4 / 3 + 2 * ppi / 96;
}

void TCustomListBox::SetItemHeight(int v) {
  if (v < 0) throw platform::rtl::EArgumentOutOfRangeException(u"Item height must not be negative");
  if (v == FItemHeight) return;
  FItemHeight = v;
  ForgetHeights();
}

void TCustomListBox::SetStyle(TListBoxStyle v) {
  if (v == FStyle) return;
  FStyle = v;
  ForgetHeights();
}

// A height of -1 marks an item as not measured; RowHeight asks the handler again when the item is
// next needed.
void TCustomListBox::ForgetHeights() {
  for (TItemData& d : FData) d.Height = -1;
  ItemsChanged();
}

// An index out of range yields the default height instead of an exception, which LB_ITEMFROMPOINT
// relies on when the list is empty.
int TCustomListBox::RowHeight(int index) const {
  // Without a handler there is nothing to keep: a handler set later measures every item.
  if (FStyle != TListBoxStyle::lbOwnerDrawVariable || !OnMeasureItem || index < 0 || index >= FItems.Count())
    return ItemHeight();
  auto& d = const_cast<TItemData&>(Data(index));
  if (d.Height < 0) {
    int h = ItemHeight();
    OnMeasureItem(const_cast<TCustomListBox*>(this), index, h);
    // At least 1: a negative height stored here would read as not measured.
    d.Height = std::max(1, h);
  }
  return d.Height;
}

// Before the window exists its client area is estimated inside the sunken edge.
int TCustomListBox::ClientH() const { return HandleAllocated() ? ClientHeight() : std::max(0, Height() - 4); }
int TCustomListBox::ClientW() const { return HandleAllocated() ? ClientWidth() : std::max(0, Width() - 4); }

// The number of whole rows from the top item on, never less than 1 even when the view is lower
// than one row.
int TCustomListBox::VisibleRows() const {
  if (FStyle != TListBoxStyle::lbOwnerDrawVariable) return std::max(1, ClientH() / ItemHeight());
  int h = ClientH(), used = 0, rows = 0;
  for (int i = FTopIndex; i < FItems.Count() && used + RowHeight(i) <= h; ++i, ++rows) used += RowHeight(i);
  // Past the last item the empty space is counted in default rows: a view of 100 pixels with 70
  // used and a default height of 18 adds one row.
  if (FTopIndex + rows >= FItems.Count()) rows += (h - used) / ItemHeight();
  return std::max(1, rows);
}

// The last top index at which the list still fills its view.
int TCustomListBox::MaxTopIndex() const {
  // Rows are added up from the end until the next would not fit. Ten items of 20 pixels in a view
  // of 90 stop at 6, as four rows take 80 and a fifth would take 100.
  int n = FItems.Count(), h = ClientH(), used = 0, i = n;
  while (i > 0 && used + RowHeight(i - 1) <= h) used += RowHeight(--i);
  // The cap at n - 1 keeps a last item that is taller than the view reachable; the floor of 0
  // serves the empty list.
  return std::max(0, std::min(i, n - 1));
}

void TCustomListBox::SetTopIndex(int v) {
  // Callers pass values beyond either end, such as the wheel, the page keys of the scroll bar and
  // SB_BOTTOM, and count on this clamp.
  v = std::clamp(v, 0, MaxTopIndex());
  if (v == FTopIndex) return;
  FTopIndex = v;
  UpdateScrollBar();
  Invalidate();
}

void TCustomListBox::UpdateScrollBar() {
  if (!HandleAllocated()) return;
  int n = FItems.Count();
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = std::max(0, n - 1);
  // A scroll bar's last position is nMax - nPage + 1, so this page size makes it end at
  // MaxTopIndex. With 10 items and a last top of 6 the page is 4, and 9 - 4 + 1 = 6.
  si.nPage = static_cast<UINT>(n > 0 ? n - MaxTopIndex() : 0);
  si.nPos = FTopIndex;
  SetScrollInfo(Handle(), SB_VERT, &si, TRUE);
}

void TCustomListBox::MakeVisible(int index) {
  // An index of -1 is ignored, so clearing the selection does not scroll.
  if (index < 0 || index >= FItems.Count()) return;
  if (index < FTopIndex) {
    SetTopIndex(index);
    return;
  }
  int h = ClientH();
  if (ItemRect(index).Bottom <= h) return;
  // The nearest top from which the whole item shows.
  int top = index, used = RowHeight(index);
  while (top > 0 && used + RowHeight(top - 1) <= h) used += RowHeight(--top);
  // For item 7 with rows of 20 pixels and a view of 90, the top becomes 4. An item taller than the
  // view becomes the top itself, since the loop never runs.
  SetTopIndex(top);
}

// In client coordinates, also for items out of view: those above the top get a negative y. With
// variable heights the rows between the item and the top are added up, so the cost grows with the
// distance.
TRect TCustomListBox::ItemRect(int index) const {
  int y = 0;
  if (FStyle != TListBoxStyle::lbOwnerDrawVariable)
    y = (index - FTopIndex) * ItemHeight();
  else if (index >= FTopIndex)
    for (int i = FTopIndex; i < index; ++i) y += RowHeight(i);
  else
    for (int i = index; i < FTopIndex; ++i) y -= RowHeight(i);
  return TRect{0, y, ClientW(), y + RowHeight(index)};
}

// With Existing false a miss returns the item count instead of -1. A last row that is only partly
// visible can still be hit.
int TCustomListBox::ItemAtPos(const TPoint& p, bool Existing) const {
  int n = FItems.Count(), none = Existing ? -1 : n;
  if (p.X < 0 || p.X >= ClientW() || p.Y < 0 || p.Y >= ClientH()) return none;
  for (int i = FTopIndex, y = 0; i < n && y <= p.Y; ++i) {
    y += RowHeight(i);
    if (p.Y < y) return i;
  }
  return none;
}

// ---------------------------------------------------------------- selection

void TCustomListBox::SetItemIndex(int v) {
  if (v < -1 || v >= FItems.Count()) IndexError();
  // In multiple selection this moves the focus and the anchor and leaves the Selected flags as
  // they are.
  if (FMultiSelect) {
    FAnchor = v;
    SetFocusIndex(v);
    return;
  }
  if (v == FItemIndex) return;
  FItemIndex = v;
  MakeVisible(v);
  Invalidate();
}

void TCustomListBox::SetFocusIndex(int index) {
  if (index != FItemIndex) {
    FItemIndex = index;
    Invalidate();
  }
  // Outside the test above, so that an item focused already but scrolled away comes back into
  // view.
  MakeVisible(index);
}

// Going back to single selection makes the focused item the selected one, whether or not its flag
// was set, because then FItemIndex alone counts.
void TCustomListBox::SetMultiSelect(bool v) {
  if (v == FMultiSelect) return;
  FMultiSelect = v;
  // The selected item of a single selection stays the one selected item.
  for (TItemData& d : FData) d.Selected = false;
  if (v && FItemIndex >= 0) Data(FItemIndex).Selected = true;
  FAnchor = FItemIndex;
  Invalidate();
}

void TCustomListBox::SetExtendedSelect(bool v) { FExtendedSelect = v; }

bool TCustomListBox::Selected(int index) const {
  const TItemData& d = Data(index);
  return FMultiSelect ? d.Selected : index == FItemIndex;
}

void TCustomListBox::SetSelected(int index, bool v) {
  Data(index);  // range check
  if (!FMultiSelect) {
    if (v)
      SetItemIndex(index);
    else if (index == FItemIndex)
      SetItemIndex(-1);
    return;
  }
  SetSel(index, v);
  // The first item selected from code also becomes focus and anchor when there is none, so that
  // the keys and Shift have a place to start from.
  if (v && FItemIndex < 0) FItemIndex = index;
  if (v && FAnchor < 0) FAnchor = index;
}

int TCustomListBox::SelCount() const {
  if (!FMultiSelect) return FItemIndex >= 0 ? 1 : 0;
  return static_cast<int>(std::count_if(FData.begin(), FData.end(), [](const TItemData& d) { return d.Selected; }));
}

void TCustomListBox::ClearSelection() {
  if (!FMultiSelect) {
    SetItemIndex(-1);
    return;
  }
  for (int i = 0; i < FItems.Count(); ++i) SetSel(i, false);
}

void TCustomListBox::SelectAll() {
  if (!FMultiSelect) return;
  for (int i = 0; i < FItems.Count(); ++i) SetSel(i, true);
}

void TCustomListBox::DeleteSelected() {
  // Backwards, because a deletion shifts the items after it: going forwards, the one that moves
  // into the gap would be skipped.
  for (int i = FItems.Count() - 1; i >= 0; --i)
    if (Selected(i)) FItems.Delete(i);
}

// Tells whether the flag really changed, so that the callers raise the change events only when the
// selection differs.
bool TCustomListBox::SetSel(int index, bool v) {
  TItemData& d = Data(index);
  if (d.Selected == v) return false;
  d.Selected = v;
  InvalidateItem(index);
  return true;
}

bool TCustomListBox::SelectOnly(int index) {
  bool changed = false;
  // The |= operator calls SetSel for every item, where || would stop at the first change and leave
  // the rest untouched.
  for (int i = 0; i < FItems.Count(); ++i) changed |= SetSel(i, i == index);
  return changed;
}

// The ends may come in either order: from 5 to 2 selects 2 to 5. With keepOthers, items outside
// the range keep their flags.
bool TCustomListBox::SelectRange(int from, int to, bool keepOthers) {
  int lo = std::min(from, to), hi = std::max(from, to);
  bool changed = false;
  for (int i = 0; i < FItems.Count(); ++i)
    if (i >= lo && i <= hi)
      changed |= SetSel(i, true);
    else if (!keepOthers)
      changed |= SetSel(i, false);
  return changed;
}

// The upper bound takes in one row more than VisibleRows counts, since the row after the whole
// ones may be partly visible at the bottom.
void TCustomListBox::InvalidateItem(int index) {
  // Items out of view need nothing (and a long list is not walked for them).
  if (!HandleAllocated() || index < FTopIndex || index > FTopIndex + VisibleRows()) return;
  RECT r = ToRECT(ItemRect(index));
  InvalidateRect(Handle(), &r, FALSE);
}

void TCustomListBox::UserChanged() {
  if (OnChange) OnChange(this);
  Click();
}

void TCustomListBox::SelectByUser(int index) {
  if (index == FItemIndex) return;
  SetItemIndex(index);
  UserChanged();
}

void TCustomListBox::MouseSelect(int index, TShiftState shift) {
  if (!FMultiSelect) {
    SelectByUser(index);
    return;
  }
  bool changed;
  // Shift leaves the anchor where it is, so the range turns about it: a plain click on 3, then
  // Shift on 6 selects 3 to 6, and Shift on 1 after that selects 1 to 3.
  if (FExtendedSelect && (shift & ssShift)) {
    if (FAnchor < 0) FAnchor = index;
    changed = SelectRange(FAnchor, index, (shift & ssCtrl) != 0);
  } else if (!FExtendedSelect || (shift & ssCtrl)) {
    changed = SetSel(index, !Data(index).Selected);
    FAnchor = index;
  } else {
    changed = SelectOnly(index);
    FAnchor = index;
  }
  // The focus moves before the event, so a handler reads the new ItemIndex.
  SetFocusIndex(index);
  if (changed) UserChanged();
}

void TCustomListBox::KeySelect(int index, TShiftState shift) {
  if (!FMultiSelect) {
    SelectByUser(index);
    MakeVisible(index);  // also when it was selected already but scrolled away
    return;
  }
  // A simple multiple selection, or Ctrl alone, moves only the focus.
  if (!FExtendedSelect || (shift & (ssCtrl | ssShift)) == ssCtrl) {
    SetFocusIndex(index);
    return;
  }
  bool changed;
  if (shift & ssShift) {
    // Without an anchor the range starts from the item focused before this key, which is why the
    // focus may move only after the selection is made.
    if (FAnchor < 0) FAnchor = FItemIndex >= 0 ? FItemIndex : index;
    changed = SelectRange(FAnchor, index, (shift & ssCtrl) != 0);
  } else {
    changed = SelectOnly(index);
    FAnchor = index;
  }
  SetFocusIndex(index);
  if (changed) UserChanged();
}

// A left press: select as the modifiers say, then let an automatic drag
// begin. A press without modifiers on an item of a multiple selection leaves
// the selection for the drag and selects the item alone only when the
// button comes up without a drag.
void TCustomListBox::PressItem(TMessage& m) {
  TPoint p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
  int i = ItemAtPos(p);
  TShiftState shift = ButtonShift(m.WParam);
  bool mods = (shift & (ssShift | ssCtrl)) != 0, dbl = m.Msg == WM_LBUTTONDBLCLK;
  // Kept to be put back after the base class has handled the press, also when a handler throws.
  const TDragMode dragMode = DragMode;
  bool autoDrag = dragMode == TDragMode::dmAutomatic && Enabled();
  if (TabStop() && CanFocus() && !Focused()) SetFocus();
  // Pressing one of several selected items may be the start of dragging them all, so selecting
  // that one alone has to wait.
  bool deferred = autoDrag && i >= 0 && FMultiSelect && Data(i).Selected && !mods;
  // The second press of a double click leaves a selected item as it is.
  bool keep = dbl && i >= 0 && Selected(i);
  if (i >= 0 && Enabled() && !deferred && !keep) MouseSelect(i, shift);
  // Capture, OnMouseDown and OnDblClick as usual, but the drag starts here.
  DragMode = TDragMode::dmManual;
  try {
    TCustomControl::Dispatch(m);
  } catch (...) {
    DragMode = dragMode;
    throw;
  }
  DragMode = dragMode;
  if (!autoDrag || i < 0 || mods || dbl) return;
  bool started = false;
  TStartDragEvent user = OnStartDrag;
  // The wrapper notes whether a drag began and passes the call on. It refers to local variables,
  // so the user's handler must be back in place before this method is left, by an exception as
  // well.
  OnStartDrag = [&](TObject* sender) {
    started = true;
    if (user) user(sender);
  };
  try {
    BeginDrag(false);
  } catch (...) {
    OnStartDrag = user;
    throw;
  }
  OnStartDrag = user;
  // Handlers have run since the press and may have removed items, hence the check against the
  // present count.
  if (!started && deferred && i < FItems.Count()) MouseSelect(i, shift);
}

bool TCustomListBox::DoMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos) {
  if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  // Three rows for each full notch; turning towards the user gives a negative delta, so -120 adds
  // 3 to the top index.
  SetTopIndex(FTopIndex - WheelDelta / WHEEL_DELTA * 3);
  return true;
}

// ---------------------------------------------------------------- painting

TOwnerDrawState TCustomListBox::ItemDrawState(int index) {
  TOwnerDrawState s = 0;
  if (Selected(index)) s |= odSelected;
  if (index == FItemIndex && Focused()) s |= odFocused;
  if (!Enabled()) s |= odDisabled;
  return s;
}

void TCustomListBox::DrawItem(int index, const TRect& r, bool selected) {
  if (selected) {
    Canvas().Brush().SetColor(clHighlight);
    Canvas().Font().SetColor(clHighlightText);
  }
  Canvas().FillRect(r);
  TRect t{r.Left + 2, r.Top, r.Right, r.Bottom};
  Canvas().Brush().SetStyle(TBrushStyle::bsClear);
  Canvas().DrawText(FItems[index], t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void TCustomListBox::DoDrawItem(int Index, const TRect& Rect, TOwnerDrawState State) {
  TCanvas& c = Canvas();
  // Font, brush and pen are set anew for every item, because the item before may have left
  // highlight colours and, through DrawItem, a clear brush.
  c.Font().Assign(Font());
  c.Brush().SetStyle(TBrushStyle::bsSolid);
  c.Pen().SetColor(Font().Color());
  if (State & odSelected) {
    c.Brush().SetColor(clHighlight);
    c.Font().SetColor(clHighlightText);
  } else {
    c.Brush().SetColor(Color());
    // Gray text is for unselected items only; a selected one keeps the highlight colours even when
    // the list is disabled.
    if (State & odDisabled) c.Font().SetColor(clGrayText);
  }
  if (FStyle != TListBoxStyle::lbStandard && OnDrawItem)
    OnDrawItem(this, Index, Rect, State);
  else
    DrawItem(Index, Rect, (State & odSelected) != 0);
}

void TCustomListBox::Paint() {
  TRect client{0, 0, ClientW(), ClientH()};
  Canvas().Brush().SetColor(Color());
  Canvas().FillRect(client);
  for (int i = FTopIndex, y = 0; i < FItems.Count() && y < client.Bottom; ++i) {
    TRect r{0, y, client.Right, y + RowHeight(i)};
    TOwnerDrawState s = ItemDrawState(i);
    DoDrawItem(i, r, s);
    // After the item is drawn, so that neither its fill nor an owner-draw handler covers the
    // frame.
    if (s & odFocused)
      Canvas().DrawItemFocusFrame(r, (s & odSelected) ? clHighlight : Color(),
                                  static_cast<int>(GetDpiForWindow(Handle())));
    y = r.Bottom;
  }
  // The keys on a list with no item of theirs yet: round its inside.
  if (Focused() && (FItemIndex < 0 || FItemIndex >= FItems.Count()))
    Canvas().DrawFocusFrame(client, Color(), static_cast<int>(GetDpiForWindow(Handle())));
}

// ---------------------------------------------------------------- messages

void TCustomListBox::Dispatch(TMessage& m) {
  int n = FItems.Count();
  // Read as a signed int, so that a WParam of -1 counts as no item.
  auto valid = [n](WPARAM v) { return static_cast<int>(v) >= 0 && static_cast<int>(v) < n; };
  switch (m.Msg) {
    // Without this a dialog would take the arrow keys to move between its controls.
    case WM_GETDLGCODE: m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: Invalidate(); break;
    case WM_SIZE:
      // The base class goes first, so that the top index is clamped against the new client size.
      TCustomControl::Dispatch(m);
      ItemsChanged();
      return;
    case CM_FONTCHANGED:
      TCustomControl::Dispatch(m);
      // Heights derived from the font or measured with it no longer hold.
      ForgetHeights();
      return;
    case WM_VSCROLL: {
      int page = VisibleRows();
      switch (LOWORD(m.WParam)) {
        case SB_LINEUP: SetTopIndex(FTopIndex - 1); break;
        case SB_LINEDOWN: SetTopIndex(FTopIndex + 1); break;
        case SB_PAGEUP: SetTopIndex(FTopIndex - page); break;
        case SB_PAGEDOWN: SetTopIndex(FTopIndex + page); break;
        case SB_TOP: SetTopIndex(0); break;
        case SB_BOTTOM: SetTopIndex(n); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
          SCROLLINFO si;
          // The thumb position in the message itself has only 16 bits; SIF_TRACKPOS gives the full
          // one for long lists.
          si.fMask = SIF_TRACKPOS;
          if (GetScrollInfo(Handle(), SB_VERT, &si)) SetTopIndex(si.nTrackPos);
          break;
        }
      }
      m.Result = 0;
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: PressItem(m); return;
    case WM_RBUTTONDOWN: {
      // A context menu acts on the selection: an item outside it becomes the selection.
      int i = ItemAtPos(TPoint{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)});
      if (TabStop() && CanFocus() && !Focused()) SetFocus();
      if (i >= 0 && Enabled() && !Selected(i)) MouseSelect(i, 0);
      break;
    }
    case WM_KEYDOWN: {
      // Before the list acts, so that the base class sees the key first; a key code of 0
      // afterwards moves nothing.
      TCustomControl::Dispatch(m);
      int i = FItemIndex, page = VisibleRows();
      if (n == 0 || m.WParam == 0) return;
      switch (m.WParam) {
        // With no item focused the index is -1, and both Up and Down then lead to item 0.
        case VK_UP: i = std::max(0, i - 1); break;
        case VK_DOWN: i = std::min(n - 1, i + 1); break;
        case VK_HOME: i = 0; break;
        case VK_END: i = n - 1; break;
        // One row less than a page, so that a row of the old view stays in sight: with 5 visible
        // rows, item 10 leads to 6.
        case VK_PRIOR: i = std::max(0, i - page + 1); break;
        case VK_NEXT: i = std::min(n - 1, std::max(i, 0) + page - 1); break;
        default: return;
      }
      KeySelect(i, KeyDataToShiftState(m.LParam));
      return;
    }
    case WM_CHAR: {
      TCustomControl::Dispatch(m);
      auto ch = static_cast<char16_t>(m.WParam);
      if (ch == u' ' && FMultiSelect && FItemIndex >= 0) {
        SetSel(FItemIndex, !Data(FItemIndex).Selected);
        FAnchor = FItemIndex;
        UserChanged();
        return;
      }
      if (ch <= 0x20) return;
      // The next item that starts with the letter, after the focused one.
      for (int k = 1; k <= n; ++k) {
        // Wraps round the end and comes to the focused item last. With 5 items and the focus on 3
        // the order is 4, 0, 1, 2, 3; with no focus it starts at 0. An empty list never enters the
        // loop, so nothing is divided by 0.
        int i = (FItemIndex + k + n) % n;
        const String& s = FItems[i];
        if (!s.empty() && platform::rtl::SameText(s.substr(0, 1), String(1, ch))) {
          KeySelect(i, 0);
          break;
        }
      }
      return;
    }
    case LB_GETCOUNT: m.Result = n; return;
    case LB_GETCURSEL: m.Result = FItemIndex; return;
    case LB_SETCURSEL:
      if (FMultiSelect) {
        m.Result = LB_ERR;
      } else {
        // An index out of range, -1 included, clears the selection and is answered with LB_ERR.
        SetItemIndex(valid(m.WParam) ? static_cast<int>(m.WParam) : -1);
        m.Result = valid(m.WParam) ? static_cast<LRESULT>(m.WParam) : LB_ERR;
      }
      return;
    case LB_GETSEL: m.Result = valid(m.WParam) ? (Selected(static_cast<int>(m.WParam)) ? 1 : 0) : LB_ERR; return;
    case LB_SETSEL: {
      // WParam selects or deselects; LParam is the item, -1 for all of them.
      int i = static_cast<int>(m.LParam);
      m.Result = 0;
      if (!FMultiSelect || (i != -1 && !valid(static_cast<WPARAM>(i))))
        m.Result = LB_ERR;
      else if (i == -1 && m.WParam)
        SelectAll();
      else if (i == -1)
        ClearSelection();
      else
        SetSelected(i, m.WParam != 0);
      return;
    }
    case LB_GETTOPINDEX: m.Result = FTopIndex; return;
    case LB_SETTOPINDEX:
      // An empty list has no valid index, yet 0 is its top and is accepted.
      if (valid(m.WParam) || (n == 0 && m.WParam == 0)) {
        SetTopIndex(static_cast<int>(m.WParam));
        m.Result = 0;
      } else {
        m.Result = LB_ERR;
      }
      return;
    case LB_GETITEMRECT:
      if (!valid(m.WParam) || !m.LParam) {
        m.Result = LB_ERR;
        return;
      }
      *reinterpret_cast<RECT*>(m.LParam) = ToRECT(ItemRect(static_cast<int>(m.WParam)));
      m.Result = 1;
      return;
    case LB_ITEMFROMPOINT: {
      // The nearest item in the low word; the high word is 1 when no item lies at the point.
      TPoint p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
      int i = ItemAtPos(p);
      bool outside = i < 0;
      if (outside) {
        // Walks down from the top item until a row ends below the point or the last item is
        // reached. With three rows of 18 pixels a y of 100 gives item 2; a point beside the rows
        // at y 20 gives item 1.
        i = FTopIndex;
        for (int y = RowHeight(i); i + 1 < n && y <= p.Y; y += RowHeight(++i)) {
        }
      }
      m.Result = MAKELPARAM(std::max(i, 0), outside ? 1 : 0);
      return;
    }
  }
  TCustomControl::Dispatch(m);
}

// ---------------------------------------------------------------- TCheckListBox

TCheckListBox::TCheckListBox(TComponent* AOwner) : TCustomListBox(AOwner) {}

// The column of the check boxes: a 13-pixel box with 2 pixels either side
// (at 96 DPI; both grow with the window's density).
int TCheckListBox::CheckWidth() const {
  int dpi = HandleAllocated() ? static_cast<int>(GetDpiForWindow(const_cast<TCheckListBox*>(this)->Handle())) : 96;
  // Rounded down: 144 DPI gives 17 * 144 / 96 = 25.
  return dpi > 96 ? 17 * dpi / 96 : 17;
}

TCheckBoxState TCheckListBox::State(int index) const { return Data(index).State; }

void TCheckListBox::SetState(int index, TCheckBoxState v) {
  TItemData& d = Data(index);
  if (d.State == v) return;
  d.State = v;
  Invalidate();
}

bool TCheckListBox::Checked(int index) const { return State(index) == TCheckBoxState::cbChecked; }

void TCheckListBox::SetChecked(int index, bool v) {
  SetState(index, v ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked);
}

bool TCheckListBox::ItemEnabled(int index) const { return Data(index).Enabled; }

void TCheckListBox::SetItemEnabled(int index, bool v) {
  TItemData& d = Data(index);
  if (d.Enabled == v) return;
  d.Enabled = v;
  Invalidate();
}

// Unchecked, checked, then grayed when allowed; a disabled item keeps its state.
void TCheckListBox::Toggle(int index) {
  // The check of the item's own flag also throws for an index out of range.
  if (!Enabled() || !ItemEnabled(index)) return;
  switch (State(index)) {
    case TCheckBoxState::cbUnchecked: SetState(index, TCheckBoxState::cbChecked); break;
    case TCheckBoxState::cbChecked:
      SetState(index, AllowGrayed ? TCheckBoxState::cbGrayed : TCheckBoxState::cbUnchecked);
      break;
    case TCheckBoxState::cbGrayed: SetState(index, TCheckBoxState::cbUnchecked); break;
  }
  // Raised here and not in SetState, so the event follows the user's toggles while states set from
  // code stay silent.
  if (OnClickCheck) OnClickCheck(this);
}

TOwnerDrawState TCheckListBox::ItemDrawState(int index) {
  TOwnerDrawState s = TCustomListBox::ItemDrawState(index);
  if (State(index) == TCheckBoxState::cbChecked) s |= odChecked;
  if (!ItemEnabled(index)) s |= odDisabled;
  return s;
}

void TCheckListBox::DoDrawItem(int Index, const TRect& Rect, TOwnerDrawState State) {
  TRect column{Rect.Left, Rect.Top, Rect.Left + CheckWidth(), Rect.Bottom};
  Canvas().Brush().SetStyle(TBrushStyle::bsSolid);
  Canvas().Brush().SetColor(Color());
  Canvas().FillRect(column);
  // Splits the column in the proportion 13 to 17. At 96 DPI the box is 13 wide with 2 either side;
  // a column of 25 gives 13 * 25 / 17 = 19 and 3.
  int side = (CheckWidth() - 13 * CheckWidth() / 17) / 2;
  // A low row shrinks the box to leave a pixel above and below: a row of 12 gets a box of 10.
  int box = std::max(1, std::min(13 * CheckWidth() / 17, Rect.Height() - 2));
  RECT b{column.Left + side, Rect.Top + (Rect.Height() - box) / 2, column.Left + side + box,
         Rect.Top + (Rect.Height() - box) / 2 + box};
  // The parameter State hides the method of that name, hence the explicit this.
  TCheckBoxState st = this->State(Index);
  UINT flags = DFCS_BUTTONCHECK | DFCS_FLAT;
  if (st != TCheckBoxState::cbUnchecked) flags |= DFCS_CHECKED;
  if (st == TCheckBoxState::cbGrayed || (State & odDisabled)) flags |= DFCS_INACTIVE;
  DrawFrameControl(Canvas().Handle(), &b, DFC_BUTTON, flags);
  // The base class gets only the part right of the column, so the highlight and an owner-draw
  // handler's rectangle start beside the box.
  TCustomListBox::DoDrawItem(Index, TRect{column.Right, Rect.Top, Rect.Right, Rect.Bottom}, State);
}

void TCheckListBox::Dispatch(TMessage& m) {
  // The second press of a double click arrives as its own message, and both have to toggle for
  // quick clicks to count one by one.
  if (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONDBLCLK) {
    TPoint p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
    int i = ItemAtPos(p);
    // Worked out before the base class runs, because selecting the item can scroll the list and
    // move its row from under the point.
    bool inBox = i >= 0 && p.X < ItemRect(i).Left + CheckWidth();
    TCustomListBox::Dispatch(m);
    if (inBox && i < Items().Count()) Toggle(i);
    return;
  }
  if (m.Msg == WM_CHAR && m.WParam == u' ') {
    // The base class is not called for the blank, which in a multiple selection would toggle the
    // selection as well, so the key press is offered to DoKeyPress here; true ends the handling.
    if (DoKeyPress(m)) return;
    if (ItemIndex() >= 0) Toggle(ItemIndex());
    return;
  }
  TCustomListBox::Dispatch(m);
}

}  // namespace platform::vcl
