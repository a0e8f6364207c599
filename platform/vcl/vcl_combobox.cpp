/*
 * Implements a combo box whose chosen index, edit text and control text have to stay in step.
 * Messages enter at Dispatch, which turns keys, clicks and typed characters into edit operations,
 * moves of the highlight, or a choice. The drop-down list exists only between SetDroppedDown(true)
 * and CloseUp; meanwhile the box holds the mouse capture and converts each mouse position to the
 * list's coordinates. Choices by the user go through Choose and typing through TypedText, which
 * raise the events, while SetItemIndex and SetText change the state silently. Rows and the closed
 * box share PaintItem.
 */
#include "platform/vcl/vcl_combobox.h"

#include <algorithm>
#include <numeric>

#include "platform/vcl/vcl_textfield.h"

namespace platform::vcl {

using namespace platform::win;

// The list that drops down: a top-level window that never takes the focus.
// The combo box holds the mouse while it is down and hands it the clicks,
// moves and wheel turns; the items are painted by the combo box.
class TComboBox::TDropList : public TCustomControl {
 public:
  // The list has no owner component: CloseUp or the combo box's destructor deletes it.
  explicit TDropList(TComboBox* combo) : TCustomControl(nullptr), FCombo(combo) { SetColor(clWindow); }

  // Filled by SetDroppedDown before the window is made; the scroll range, hit testing and painting
  // are all computed from it.
  std::vector<int> Heights;  // of each item
  int Index = -1;            // the highlighted item

  int Count() const { return static_cast<int>(Heights.size()); }
  // With a scroll bar the rows become narrower, so ListWidth has to be asked rather than
  // ClientWidth.
  bool HasScrollBar() const { return Total(0) > ClientHeight(); }
  int ListWidth() const { return ClientWidth() - (HasScrollBar() ? GetSystemMetrics(SM_CXVSCROLL) : 0); }

  // Measures from the first visible row, so i must be a valid index and not below FTop; an earlier
  // row would come out at y = 0.
  TRect ItemRect(int i) const {
    int y = 0;
    for (int k = FTop; k < i && k < Count(); ++k) y += Heights[static_cast<size_t>(k)];
    return TRect{0, y, ListWidth(), y + Heights[static_cast<size_t>(i)]};
  }

  // The item at a client point, -1 outside the items.
  int ItemAt(const TPoint& p) const {
    // The strip of the scroll bar and the space below the last row both count as outside.
    if (p.X < 0 || p.X >= ListWidth() || p.Y < 0 || p.Y >= ClientHeight()) return -1;
    int y = 0;
    for (int k = FTop; k < Count(); ++k) {
      y += Heights[static_cast<size_t>(k)];
      if (p.Y < y) return k;
    }
    return -1;
  }

  // Clamps instead of refusing, so callers may pass an index past either end: with nothing chosen,
  // -1 highlights row 0. An empty list keeps Index at -1.
  void SetIndex(int i) {
    if (Count() == 0) return;
    Index = std::clamp(i, 0, Count() - 1);
    // Scrolls just far enough to show the row. Going down, FTop stops at Index at the latest, so a
    // row taller than the list is shown from its top.
    if (Index < FTop) SetTop(Index);
    while (Index > FTop && ItemRect(Index).Bottom > ClientHeight()) SetTop(FTop + 1);
    Invalidate();
  }

  // Every scroll request ends here, so arrows, paging, wheel and dragging may ask for positions
  // out of range.
  void SetTop(int t) {
    t = std::clamp(t, 0, MaxTop());
    if (t == FTop) return;
    FTop = t;
    Invalidate();
  }
  int Top() const { return FTop; }
  // The rows that fit from the top down.
  int PageRows() const {
    int y = 0, n = 0;
    for (int k = FTop; k < Count() && y + Heights[static_cast<size_t>(k)] <= ClientHeight(); ++k, ++n)
      y += Heights[static_cast<size_t>(k)];
    // At least one row, so that a page step still moves when the first row is taller than the
    // list.
    return std::max(1, n);
  }

  // A press in the scroll bar: true when it was there.
  bool ScrollBarDown(const TPoint& p) {
    // The arrows scroll by one row and the track beside the thumb by a page; a press on the thumb
    // scrolls nothing but starts a drag by storing the grab point.
    if (!HasScrollBar() || p.X < ListWidth() || p.X >= ClientWidth() || p.Y < 0 || p.Y >= ClientHeight()) return false;
    TRect thumb = ThumbRect();
    int arrow = ArrowSize();
    if (p.Y < arrow)
      SetTop(FTop - 1);
    else if (p.Y >= ClientHeight() - arrow)
      SetTop(FTop + 1);
    else if (p.Y < thumb.Top)
      SetTop(FTop - PageRows());
    else if (p.Y >= thumb.Bottom)
      SetTop(FTop + PageRows());
    else
      FDragOffset = p.Y - thumb.Top;
    return true;
  }
  bool Dragging() const { return FDragOffset >= 0; }
  // The inverse of ThumbRect, rounded to the nearest row. With a travel of 126 pixels and MaxTop
  // 10, a thumb 70 pixels down its track gives (700 + 63) / 126 = row 6.
  void DragTo(int y) {
    TRect thumb = ThumbRect();
    int travel = std::max(1, ClientHeight() - 2 * ArrowSize() - thumb.Height());
    int at = y - FDragOffset - ArrowSize();
    SetTop((at * MaxTop() + travel / 2) / travel);
  }
  void EndDrag() { FDragOffset = -1; }

 protected:
  void CreateParams(TCreateParams& p) override {
    TCustomControl::CreateParams(p);
    // A popup without WS_CHILD passes CreateWnd without a parent window and takes its bounds in
    // screen coordinates, so it can reach beyond the form.
    p.Style = WS_POPUP | WS_BORDER;
    p.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
    p.WndParent = nullptr;
  }
  void Dispatch(TMessage& m) override {
    if (m.Msg == WM_MOUSEACTIVATE) {
      // Without this answer a click could activate the list's window, and the combo box would lose
      // the focus and close it.
      m.Result = MA_NOACTIVATE;
      return;
    }
    TCustomControl::Dispatch(m);
  }
  void Paint() override {
    Canvas().FillRect(ClientRect());
    HDC dc = Canvas().Handle();
    int y = 0;
    // Painting begins at FTop and includes a last row that is cut off, which ItemAt can also hit;
    // PageRows counts whole rows only.
    for (int k = FTop; k < Count() && y < ClientHeight(); ++k) {
      TRect r{0, y, ListWidth(), y + Heights[static_cast<size_t>(k)]};
      FCombo->PaintItem(dc, k, r, k == Index ? odSelected | odFocused : 0);
      y = r.Bottom;
    }
    if (!HasScrollBar()) return;
    int x = ListWidth(), arrow = ArrowSize();
    Canvas().Brush().SetColor(clBtnHighlight);
    Canvas().FillRect(TRect{x, 0, ClientWidth(), ClientHeight()});
    RECT up{x, 0, ClientWidth(), arrow}, down{x, ClientHeight() - arrow, ClientWidth(), ClientHeight()};
    DrawFrameControl(dc, &up, DFC_SCROLL, DFCS_SCROLLUP);
    DrawFrameControl(dc, &down, DFC_SCROLL, DFCS_SCROLLDOWN);
    RECT thumb = ToRECT(ThumbRect());
    DrawFrameControl(dc, &thumb, DFC_BUTTON, DFCS_BUTTONPUSH);
  }

 private:
  // The start is limited to Count(), so a from beyond the end sums to 0.
  int Total(int from) const { return std::accumulate(Heights.begin() + std::min(from, Count()), Heights.end(), 0); }
  // The first row from which all the rest fits. Five rows of 20 in a height of 60 give 2, since
  // rows 2 to 4 fill the list exactly.
  int MaxTop() const {
    int t = Count();
    while (t > 0 && Total(t - 1) <= ClientHeight()) --t;
    return t;
  }
  // At most half the height, so that the two arrows of a very low list do not overlap.
  int ArrowSize() const { return std::min(GetSystemMetrics(SM_CXVSCROLL), ClientHeight() / 2); }
  // The thumb's share of the track is the visible share of the rows, at least 8 pixels but never
  // longer than the track. Height 200, arrows 17 and rows totalling 400 give a track of 166 and a
  // thumb of 83; at MaxTop it ends at 183, where the lower arrow begins.
  TRect ThumbRect() const {
    int x = ListWidth(), arrow = ArrowSize(), track = std::max(0, ClientHeight() - 2 * arrow);
    int thumb = std::min(track, std::max(8, track * ClientHeight() / std::max(1, Total(0))));
    int maxTop = std::max(1, MaxTop());
    int at = arrow + (track - thumb) * FTop / maxTop;
    return TRect{x, at, ClientWidth(), at + thumb};
  }
  TComboBox* FCombo;
  int FTop = 0;
  int FDragOffset = -1;  // where the thumb was grabbed, -1 when not dragging
};

TComboBox::TComboBox(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 145, 23);
  SetTabStop(true);
  SetColor(clWindow);
  FEdit.LeftMargin = 2;
  // An index beyond the shortened list is dropped; the text stays as it is.
  FItems.OnChange = [this](TObject*) {
    if (FItemIndex >= FItems.Count()) FItemIndex = -1;
    Invalidate();
  };
}

TComboBox::~TComboBox() {
  // Deletes the list directly instead of through CloseUp, so no OnCloseUp is raised while the
  // control is going away.
  delete FList;
  FList = nullptr;
}

// SetItemHeight counts only for the owner-drawn styles. Otherwise a font height of -12 gives 12 *
// 4 / 3 + 2 = 18.
int TComboBox::ItemHeight() const {
  if (OwnerDrawn() && FItemHeight > 0) return FItemHeight;
  // The font's line height plus a pixel above and below.
  return std::abs(const_cast<TComboBox*>(this)->Font().Height()) * 4 / 3 + 2;
}

void TComboBox::SetItemHeight(int v) {
  // Values below 1 are refused, which keeps 0 free to mean that the font decides.
  if (v < 1) throw platform::rtl::EArgumentOutOfRangeException(u"Item height must be positive");
  FItemHeight = v;
  Invalidate();
}

int TComboBox::ButtonWidth() const { return GetSystemMetrics(SM_CXVSCROLL); }

// Leaves 2 pixels for the sunken edge. A box of 145 by 23 with a 17 pixel button has the area 2,
// 2, 126, 21.
TRect TComboBox::TextArea() const { return TRect{2, 2, Width() - 2 - ButtonWidth(), Height() - 2}; }

TCanvas& TComboBox::MeasureCanvas() {
  // Painting may have left another font on the canvas; measuring with it would map a mouse
  // position to the wrong character.
  Canvas().Font().Assign(Font());
  return Canvas();
}

// Accepts -1, which clears the choice and the text. No events are raised here; Choose adds them
// for the user's actions.
void TComboBox::SetItemIndex(int v) {
  if (v < -1 || v >= FItems.Count()) throw platform::rtl::EArgumentOutOfRangeException(u"List index out of bounds");
  FItemIndex = v;
  String t = v >= 0 ? FItems[v] : String();
  FEdit.SetText(t);
  FEdit.SelectAll();
  // Goes to the base SetText, because this class's own would look the index up again from the text
  // and could land on another item with the same text.
  TCustomControl::SetText(t);
  Invalidate();
}

void TComboBox::SetText(const String& v) {
  // The item of that text becomes the selected one; a drop-down list only takes item texts.
  int i = FItems.IndexOf(v);
  // An unknown text leaves a drop-down list unchanged, but the empty text is let through to clear
  // it.
  if (!Editable() && i < 0 && !v.empty()) return;
  FItemIndex = i;
  // A drop-down list shows the item's own text, not the caller's spelling of it.
  String t = Editable() || i < 0 ? v : FItems[i];
  FEdit.SetText(t);
  TCustomControl::SetText(t);
  Invalidate();
}

void TComboBox::SetSelStart(int v) {
  FEdit.SetSel(v, v);
  Invalidate();
}

void TComboBox::SetSelLength(int v) {
  // The end cannot fall below 0: a start of 3 with a length of -5 selects from 3 back to 0.
  FEdit.SetSel(SelStart(), std::max(0, SelStart() + v));
  Invalidate();
}

void TComboBox::SelectAll() {
  FEdit.SelectAll();
  Invalidate();
}

void TComboBox::Choose(int index) {
  // A negative index comes from closing an empty list. The text is compared too, since the item
  // behind an unchanged index may have been replaced.
  if (index < 0 || (index == FItemIndex && Text() == FItems[index])) return;
  SetItemIndex(index);
  if (OnChange) OnChange(this);
  if (OnSelect) OnSelect(this);
}

// Follows up every edit operation; result holds the TEditText flags, of which erChanged stands for
// a new text and the rest need just a repaint.
void TComboBox::TypedText(int result) {
  if (const int refused = FEdit.TakeRefusedLength()) TextTooLong(this, refused, MaxLength);
  if (result & TEditText::erChanged) {
    // The base SetText stores the text without writing it back into FEdit, which already holds it.
    TCustomControl::SetText(FEdit.Text());
    FItemIndex = FItems.IndexOf(FEdit.Text());
    // An open list follows the typing when the text matches an item; otherwise its highlight
    // stays.
    if (FList && FItemIndex >= 0) FList->SetIndex(FItemIndex);
    if (OnChange) OnChange(this);
  }
  if (result) Invalidate();
}

void TComboBox::SetDroppedDown(bool v) {
  if (v == DroppedDown()) return;
  if (!v) {
    CloseUp(false);
    return;
  }
  // Raised before the rows are measured, so that the handler can still fill Items.
  if (OnDropDown) OnDropDown(this);
  FList = new TDropList(this);
  FList->Font().Assign(Font());
  for (int i = 0; i < FItems.Count(); ++i) {
    int h = ItemHeight();
    // The handler receives the default height in h and may leave it.
    if (Style == TComboBoxStyle::csOwnerDrawVariable && OnMeasureItem) OnMeasureItem(this, i, h);
    // A row of no height could not be clicked or scrolled to sensibly, hence the minimum of 1.
    FList->Heights.push_back(std::max(1, h));
  }
  int rows = std::min(FItems.Count(), std::max(DropDownCount, 1));
  // Adds the real heights of the first rows, which may differ; an empty list is one item high.
  int height = rows ? std::accumulate(FList->Heights.begin(), FList->Heights.begin() + rows, 0) : ItemHeight();
  height += 2 * GetSystemMetrics(SM_CYBORDER);  // the border, as thick as the density makes it
  // Below the box, or above it when the screen ends first.
  TPoint at = ClientToScreen(TPoint{0, Height()});
  POINT pt{at.X, at.Y};
  MONITORINFO mi;
  // Moves above only if the whole list fits there. With a work area down to 1000 and a box from
  // 927 to 950, a list of 146 would end at 1096, so it opens at 927 - 146 = 781.
  if (GetMonitorInfoW(MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST), &mi) && at.Y + height > mi.rcWork.bottom) {
    TPoint above = ClientToScreen(TPoint{0, 0});
    if (above.Y - height >= mi.rcWork.top) at.Y = above.Y - height;
  }
  FList->SetBounds(at.X, at.Y, Width(), height);
  FList->HandleNeeded();
  // Needs the window, since scrolling to the chosen row depends on the client height without the
  // border.
  FList->SetIndex(FItemIndex);
  // Shown without activation, so the keys keep coming to the combo box.
  ShowWindow(FList->Handle(), SW_SHOWNA);
  SetCapture(Handle());  // a click anywhere closes the list
  Invalidate();
}

void TComboBox::CloseUp(bool take) {
  if (!FList) return;
  // Read before the list is deleted.
  int chosen = FList->Index;
  delete FList;
  // Cleared before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED, whose handler
  // would otherwise close the list a second time.
  FList = nullptr;
  if (GetCapture() == Handle()) ReleaseCapture();
  // Events of the choice run with the list already gone, and OnCloseUp comes last, when ItemIndex
  // is final.
  if (take) Choose(chosen);
  Invalidate();
  if (OnCloseUp) OnCloseUp(this);
}

void TComboBox::DrawItem(int Index, const TRect& Rect, TOwnerDrawState State) {
  // A handler replaces the whole drawing, background included; PaintItem has set the brush and
  // font for it.
  if (OwnerDrawn() && OnDrawItem) {
    OnDrawItem(this, Index, Rect, State);
    return;
  }
  Canvas().FillRect(Rect);
  if (Index < 0) return;
  TRect t{Rect.Left + 2, Rect.Top, Rect.Right, Rect.Bottom};
  // The background is already filled, so the text is drawn without a box of its own.
  Canvas().Brush().SetStyle(TBrushStyle::bsClear);
  Canvas().DrawText(FItems[Index], t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void TComboBox::PaintItem(HDC dc, int index, const TRect& r, TOwnerDrawState state) {
  // The owner draws on this control's Canvas, whatever window the item is in.
  auto& canvas = static_cast<TControlCanvas&>(Canvas());
  HDC prev = canvas.Handle();
  if (prev != dc) {
    canvas.FreeHandle();  // a context of its own from measuring outside painting
    prev = canvas.Handle();
    canvas.SetHandle(dc);
  }
  // Confines the item to its rectangle; the saved state keeps the clip from reaching the next row.
  int saved = SaveDC(dc);
  IntersectClipRect(dc, r.Left, r.Top, r.Right, r.Bottom);
  if (!Enabled()) state |= odDisabled;
  // Set anew for each item, as the handler for the previous one may have changed them.
  canvas.Font().Assign(Font());
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  canvas.Brush().SetColor((state & odSelected) ? clHighlight : Color());
  canvas.Font().SetColor((state & odSelected) ? clHighlightText : (Enabled() ? Font().Color() : clGrayText));
  try {
    // Index -1 arrives from a focused box with nothing chosen, which shows as an empty highlighted
    // field.
    if (index >= 0)
      DrawItem(index, r, state);
    else
      canvas.FillRect(r);
  } catch (...) {
    // The canvas must not keep a context of the list after a failed handler; the exception then
    // goes on.
    RestoreDC(dc, saved);
    canvas.SetHandle(prev);
    throw;
  }
  // Drawn after the item, so that owner-drawn contents cannot cover it.
  if (state & odFocused)
    canvas.DrawItemFocusFrame(r, (state & odSelected) ? clHighlight : Color(),
                              static_cast<int>(GetDpiForWindow(Handle())));
  RestoreDC(dc, saved);
  canvas.SetHandle(prev);
}

void TComboBox::Paint() {
  TRect r{0, 0, Width(), Height()};
  TColor back = Enabled() ? Color() : clBtnFace;
  Canvas().Brush().SetColor(back);
  Canvas().FillRect(r);
  RECT rc = ToRECT(r);
  HDC dc = Canvas().Handle();
  // BF_ADJUST shrinks rc to the inside of the edge, and the button is placed in what remains.
  DrawEdge(dc, &rc, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  RECT button{rc.right - ButtonWidth(), rc.top, rc.right, rc.bottom};
  DrawFrameControl(dc, &button, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (FList ? DFCS_PUSHED : 0));
  TRect area = TextArea();
  if (Editable()) {
    FEdit.Paint(Canvas(), area, Focused(), Enabled() ? Font().Color() : clGrayText, back);
    return;
  }
  TRect item{area.Left + 1, area.Top + 1, area.Right - 1, area.Bottom - 1};
  TOwnerDrawState state = odComboBoxEdit;
  // While the list is down, the highlight is shown there and not in the box.
  if (Focused() && !FList) state |= odSelected | odFocused;
  if (FItemIndex >= 0 || (state & odFocused)) PaintItem(dc, FItemIndex, item, state);
}

bool TComboBox::DoMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos) {
  if (!FList) return TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos);
  // Three rows a notch: a delta of -240 moves the top down by 6. The highlighted item stays the
  // same.
  FList->SetTop(FList->Top() - WheelDelta / WHEEL_DELTA * 3);
  return true;
}

void TComboBox::Dispatch(TMessage& m) {
  // Handle() would make a window where there is none, so the handle is asked for only if it
  // exists.
  HWND owner = HandleAllocated() ? Handle() : nullptr;
  // MaxLength is a plain field without a setter, so its current value is handed over before each
  // message.
  FEdit.MaxLength = MaxLength;
  switch (m.Msg) {
    // CNKeyDown and CNChar read this answer. Tab is not claimed while the list is closed and so
    // still moves the focus; DLGC_WANTCHARS keeps typed letters from being tried as accelerators.
    case WM_GETDLGCODE:
      // While the list is down, Enter and Escape belong to it.
      m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | (FList ? DLGC_WANTALLKEYS : 0) | (Editable() ? DLGC_HASSETSEL : 0);
      return;
    case WM_KILLFOCUS:
      CloseUp(false);
      Invalidate();
      break;
    case CM_ENTER:
      // As in an edit: becoming the active control selects all, unless by a click.
      if (Editable() && GetKeyState(VK_LBUTTON) >= 0) FEdit.SelectAll();
      break;
    case WM_SETFOCUS: Invalidate(); break;
    case WM_CAPTURECHANGED:
      // LParam is the window that takes the capture. If that is another one, clicks outside no
      // longer arrive here, so the list closes without a choice.
      if (FList && reinterpret_cast<HWND>(m.LParam) != Handle()) CloseUp(false);
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      TPoint p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
      if (FList) {
        // A click in the list takes its item, one on its scroll bar scrolls; anywhere else closes it.
        TPoint lp = FList->ScreenToClient(ClientToScreen(p));
        // Tried first, because ItemAt returns -1 over the scroll bar and the press would close the
        // list.
        if (FList->ScrollBarDown(lp)) return;
        int i = FList->ItemAt(lp);
        if (i >= 0) FList->Index = i;
        CloseUp(i >= 0);
        return;
      }
      // The base sets the focus and raises OnMouseDown before the click is interpreted.
      TCustomControl::Dispatch(m);
      if (Editable() && p.X < TextArea().Right) {
        if (m.Msg == WM_LBUTTONDBLCLK)
          FEdit.SelectWordAt(FEdit.PosFromX(MeasureCanvas(), TextArea(), p.X));
        else
          FEdit.MouseDown(MeasureCanvas(), TextArea(), p.X, (m.WParam & MK_SHIFT) != 0);
        Invalidate();
        return;
      }
      // Released while FList is still null, so that the WM_CAPTURECHANGED it causes cannot close
      // the list about to open.
      if (GetCapture() == Handle()) ReleaseCapture();
      if (Editable()) FEdit.SelectAll();
      SetDroppedDown(true);
      return;
    }
    case WM_LBUTTONUP:
      if (FList) {
        // The list stays down after the click that opened it; a release over
        // an item after dragging into the list takes it.
        if (FList->Dragging()) {
          FList->EndDrag();
          return;
        }
        TPoint lp = FList->ScreenToClient(ClientToScreen(TPoint{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)}));
        int i = FList->ItemAt(lp);
        if (i >= 0) {
          FList->Index = i;
          CloseUp(true);
        }
        // Not passed on: TWinControl::Dispatch releases the capture on a button release, and that
        // would close the list.
        return;
      }
      break;
    case WM_MOUSEMOVE:
      if (FList) {
        TPoint lp = FList->ScreenToClient(ClientToScreen(TPoint{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)}));
        if (FList->Dragging()) {
          FList->DragTo(lp.Y);
          return;
        }
        int i = FList->ItemAt(lp);
        // Outside the rows the last highlight stays; an unchanged row is skipped to save a
        // repaint.
        if (i >= 0 && i != FList->Index) FList->SetIndex(i);
        return;
      }
      if (Editable() && (m.WParam & MK_LBUTTON) && GetCapture() == owner) {
        if (FEdit.MouseMove(MeasureCanvas(), TextArea(), GET_X_LPARAM(m.LParam))) Invalidate();
      }
      break;
    case WM_SETCURSOR:
      // The edit area shows the text cursor, the button the arrow.
      if (Editable() && !FList && Cursor == crDefault && gScreenCursor == crDefault &&
          reinterpret_cast<HWND>(m.WParam) == owner && LOWORD(static_cast<uintptr_t>(m.LParam)) == HTCLIENT) {
        POINT p;
        GetCursorPos(&p);
        platform::win::ScreenToClient(owner, &p);
        if (p.x < TextArea().Right) {
          SetCursor(CursorHandle(crIBeam));
          m.Result = 1;
          return;
        }
      }
      break;
    case WM_SYSKEYDOWN:
      if (m.WParam == VK_DOWN || m.WParam == VK_UP) {
        SetDroppedDown(!DroppedDown());
        return;
      }
      break;
    case WM_KEYDOWN: {
      // The base runs the key handlers first; DoKeyDown writes the key back into WParam, and 0
      // means that one of them consumed it.
      TCustomControl::Dispatch(m);
      if (m.WParam == 0) return;
      if (m.WParam == VK_F4) {
        SetDroppedDown(!DroppedDown());
        return;
      }
      if (FList) {
        // These keys move the highlight alone; index and text change when the list closes with a
        // choice. SetIndex clamps steps past the ends.
        switch (m.WParam) {
          case VK_RETURN: CloseUp(true); return;
          case VK_ESCAPE: CloseUp(false); return;
          case VK_UP: FList->SetIndex(FList->Index - 1); return;
          case VK_DOWN: FList->SetIndex(FList->Index + 1); return;
          case VK_PRIOR: FList->SetIndex(FList->Index - FList->PageRows()); return;
          case VK_NEXT: FList->SetIndex(FList->Index + FList->PageRows()); return;
        }
        // An editable box leaves Home and End to the edit text below.
        if (!Editable()) {
          if (m.WParam == VK_HOME) FList->SetIndex(0);
          if (m.WParam == VK_END) FList->SetIndex(FItems.Count() - 1);
          return;
        }
      }
      int n = FItems.Count();
      if (!FList) {
        if (m.WParam == VK_DOWN || m.WParam == VK_UP) {
          // With nothing chosen, both keys give item 0: -1 + 1 is 0, and -2 is clamped to 0.
          if (n > 0) Choose(std::clamp(FItemIndex + (m.WParam == VK_DOWN ? 1 : -1), 0, n - 1));
          return;
        }
        if (!Editable() && n > 0) {
          if (m.WParam == VK_HOME) Choose(0);
          if (m.WParam == VK_END) Choose(n - 1);
          // A page is one item less than the list shows: with DropDownCount 8, Page Up from item
          // 10 chooses item 3.
          if (m.WParam == VK_PRIOR) Choose(std::max(0, FItemIndex - std::max(DropDownCount - 1, 1)));
          if (m.WParam == VK_NEXT) Choose(std::min(n - 1, FItemIndex + std::max(DropDownCount - 1, 1)));
          return;
        }
      }
      if (Editable()) TypedText(FEdit.KeyDown(static_cast<uint16_t>(m.WParam), KeyboardStateToShiftState(), owner));
      return;
    }
    case WM_IME_CHAR:
    case WM_CHAR: {
      // Renamed so that the base treats an input method's character as a key press and raises
      // OnKeyPress.
      m.Msg = WM_CHAR;
      TCustomControl::Dispatch(m);
      auto ch = static_cast<char16_t>(m.WParam);
      // 0 was consumed by a handler; Enter and Escape have already acted as key downs.
      if (ch == 0 || ch == u'\r' || ch == 0x1B) return;
      if (Editable()) {
        TypedText(FEdit.Char(ch));
        return;
      }
      // The next item that starts with the letter, after the chosen one.
      int n = FItems.Count();
      int from = FList ? FList->Index : FItemIndex;
      // Wraps round and tries the current item last: from 3 of 5 the order is 4, 0, 1, 2, 3. With
      // no items the loop does not run, so nothing is divided by zero.
      for (int k = 1; k <= n && ch > 0x20; ++k) {
        int i = (from + k + n) % n;
        if (!FItems[i].empty() && platform::rtl::SameText(FItems[i].substr(0, 1), String(1, ch))) {
          if (FList)
            FList->SetIndex(i);
          else
            Choose(i);
          break;
        }
      }
      return;
    }
    case WM_CUT:
      // Clipboard and undo changes pass through TypedText like typing, so the index and OnChange
      // follow them.
      if (Editable()) TypedText(FEdit.Cut(owner) ? TEditText::erChanged : 0);
      return;
    case WM_COPY:
      if (Editable()) FEdit.Copy(owner);
      return;
    case WM_PASTE:
      if (Editable()) TypedText(FEdit.Paste(owner) ? TEditText::erChanged : 0);
      return;
    case WM_CLEAR:
      if (Editable()) TypedText(FEdit.Clear() ? TEditText::erChanged : 0);
      return;
    case WM_UNDO:
      // Asked before the undo, which may use up what there was to undo.
      m.Result = Editable() && FEdit.CanUndo();
      if (Editable()) TypedText(FEdit.Undo() ? TEditText::erChanged : 0);
      return;
    case WM_SETTEXT: {
      // Another's SetWindowText; our own comes back with the text already in place.
      String v = m.LParam ? String(reinterpret_cast<const char16_t*>(m.LParam)) : String();
      if (v != Text()) {
        SetText(v);
        // Reports failure when a drop-down list has refused the text.
        m.Result = Text() == v;
        return;
      }
      break;
    }
  }
  TCustomControl::Dispatch(m);
}

}  // namespace platform::vcl
