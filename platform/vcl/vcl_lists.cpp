#include "platform/vcl/vcl_lists.h"

#include <algorithm>

namespace platform::vcl {

using namespace platform::win;

// ---------------------------------------------------------------- TCustomListBox

TCustomListBox::TCustomListBox(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 121, 97);
  SetTabStop(true);
  SetColor(clWindow);
  FItems.OnChange = [this](TObject*) { ItemsChanged(); };
}

void TCustomListBox::ItemsChanged() {
  if (FItemIndex >= FItems.Count()) FItemIndex = -1;
  SetTopIndex(FTopIndex);
  Invalidate();
}

int TCustomListBox::ItemHeight() const {
  // The font's line height plus a pixel above and below.
  return std::abs(const_cast<TCustomListBox*>(this)->Font().Height()) * 4 / 3 + 2;
}

int TCustomListBox::VisibleRows() const { return std::max(1, (Height() - 4) / ItemHeight()); }

void TCustomListBox::SetTopIndex(int v) {
  v = std::clamp(v, 0, std::max(0, FItems.Count() - VisibleRows()));
  if (v == FTopIndex) return;
  FTopIndex = v;
  Invalidate();
}

void TCustomListBox::MakeVisible(int index) {
  if (index < 0) return;
  if (index < FTopIndex) SetTopIndex(index);
  if (index >= FTopIndex + VisibleRows()) SetTopIndex(index - VisibleRows() + 1);
}

void TCustomListBox::SetItemIndex(int v) {
  if (v < -1 || v >= FItems.Count()) throw platform::rtl::EArgumentOutOfRangeException(u"List index out of bounds");
  if (v == FItemIndex) return;
  FItemIndex = v;
  MakeVisible(v);
  Invalidate();
}

void TCustomListBox::SelectByUser(int index) {
  if (index == FItemIndex) return;
  SetItemIndex(index);
  if (OnChange) OnChange(this);
  Click();
}

bool TCustomListBox::DoMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos) {
  if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  SetTopIndex(FTopIndex - WheelDelta / WHEEL_DELTA * 3);
  return true;
}

TRect TCustomListBox::ItemRect(int index) const {
  int h = ItemHeight(), y = 2 + (index - FTopIndex) * h;
  return TRect{2, y, Width() - 2, y + h};
}

int TCustomListBox::ItemAtPos(const TPoint& p) const {
  if (p.X < 0 || p.X >= Width() || p.Y < 2) return -1;
  int i = FTopIndex + (p.Y - 2) / ItemHeight();
  return i < FItems.Count() && i < FTopIndex + VisibleRows() + 1 ? i : -1;
}

void TCustomListBox::DrawItem(int index, const TRect& r, bool selected) {
  Canvas().Brush().SetColor(selected ? clHighlight : Color());
  Canvas().Font().SetColor(selected ? clHighlightText : (Enabled() ? Font().Color() : clGrayText));
  Canvas().FillRect(r);
  TRect t{r.Left + 2, r.Top, r.Right, r.Bottom};
  Canvas().Brush().SetStyle(TBrushStyle::bsClear);
  Canvas().DrawText(FItems[index], t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void TCustomListBox::Paint() {
  TRect r{0, 0, Width(), Height()};
  Canvas().FillRect(r);
  RECT rc = ToRECT(r);
  DrawEdge(Canvas().Handle(), &rc, EDGE_SUNKEN, BF_RECT);
  IntersectClipRect(Canvas().Handle(), 2, 2, Width() - 2, Height() - 2);
  for (int i = FTopIndex; i < FItems.Count() && i <= FTopIndex + VisibleRows(); ++i) {
    DrawItem(i, ItemRect(i), i == FItemIndex);
    Canvas().Brush().SetColor(Color());
    Canvas().Font().Assign(Font());
  }
  if (Focused() && FItemIndex >= 0) Canvas().DrawFocusRect(ItemRect(FItemIndex));
}

void TCustomListBox::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_GETDLGCODE: m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: Invalidate(); break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      int i = ItemAtPos(TPoint{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)});
      TCustomControl::Dispatch(m);
      if (i >= 0) SelectByUser(i);
      return;
    }
    case WM_KEYDOWN: {
      TCustomControl::Dispatch(m);
      int n = FItems.Count(), i = FItemIndex, page = VisibleRows();
      if (n == 0 || m.WParam == 0) return;
      switch (m.WParam) {
        case VK_UP: i = std::max(0, i - 1); break;
        case VK_DOWN: i = std::min(n - 1, i + 1); break;
        case VK_HOME: i = 0; break;
        case VK_END: i = n - 1; break;
        case VK_PRIOR: i = std::max(0, i - page + 1); break;
        case VK_NEXT: i = std::min(n - 1, std::max(i, 0) + page - 1); break;
        default: return;
      }
      SelectByUser(i);
      return;
    }
    case WM_CHAR: {
      TCustomControl::Dispatch(m);
      auto ch = static_cast<char16_t>(m.WParam);
      if (ch <= 0x20) return;
      // The next item that starts with the letter, after the selected one.
      int n = FItems.Count();
      for (int k = 1; k <= n; ++k) {
        int i = (FItemIndex + k + n) % n;
        const String& s = FItems[i];
        if (!s.empty() && platform::rtl::SameText(s.substr(0, 1), String(1, ch))) {
          SelectByUser(i);
          break;
        }
      }
      return;
    }
  }
  TCustomControl::Dispatch(m);
}

// ---------------------------------------------------------------- TCheckListBox

TCheckListBox::TCheckListBox(TComponent* AOwner) : TCustomListBox(AOwner) {}

void TCheckListBox::ItemsChanged() {
  FChecked.resize(static_cast<size_t>(Items().Count()), false);
  TCustomListBox::ItemsChanged();
}

bool TCheckListBox::Checked(int index) const {
  const_cast<TCheckListBox*>(this)->Items().Strings(index);  // range check
  return FChecked[static_cast<size_t>(index)];
}

void TCheckListBox::SetChecked(int index, bool v) {
  Items().Strings(index);
  FChecked[static_cast<size_t>(index)] = v;
  Invalidate();
}

void TCheckListBox::Toggle(int index) {
  SetChecked(index, !Checked(index));
  if (OnClickCheck) OnClickCheck(this);
}

void TCheckListBox::DrawItem(int index, const TRect& r, bool selected) {
  Canvas().Brush().SetColor(Color());
  Canvas().FillRect(TRect{r.Left, r.Top, r.Left + r.Height(), r.Bottom});
  int box = std::min(13, r.Height() - 2);
  RECT b{r.Left + 1, r.Top + (r.Height() - box) / 2, r.Left + 1 + box, r.Top + (r.Height() - box) / 2 + box};
  DrawFrameControl(Canvas().Handle(), &b, DFC_BUTTON,
                   DFCS_BUTTONCHECK | DFCS_FLAT | (FChecked[static_cast<size_t>(index)] ? DFCS_CHECKED : 0));
  TCustomListBox::DrawItem(index, TRect{r.Left + r.Height(), r.Top, r.Right, r.Bottom}, selected);
}

void TCheckListBox::Dispatch(TMessage& m) {
  if (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONDBLCLK) {
    TPoint p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
    int i = ItemAtPos(p);
    TCustomListBox::Dispatch(m);
    if (i >= 0 && p.X < ItemRect(i).Left + ItemRect(i).Height()) Toggle(i);
    return;
  }
  if (m.Msg == WM_CHAR && m.WParam == u' ') {
    if (ItemIndex() >= 0) Toggle(ItemIndex());
    return;
  }
  TCustomListBox::Dispatch(m);
}

}  // namespace platform::vcl
