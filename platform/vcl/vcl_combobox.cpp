#include "platform/vcl/vcl_combobox.h"

#include <algorithm>

namespace platform::vcl {

using namespace platform::win;

// The list that drops down: a top-level window that never takes the focus.
class TComboBox::TDropList : public TCustomListBox {
 public:
  TDropList() : TCustomListBox(nullptr) {}

 protected:
  void CreateParams(TCreateParams& p) override {
    TCustomListBox::CreateParams(p);
    p.Style = WS_POPUP | WS_BORDER;
    p.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
    p.WndParent = nullptr;
  }
  void Dispatch(TMessage& m) override {
    if (m.Msg == WM_MOUSEACTIVATE) {
      m.Result = MA_NOACTIVATE;
      return;
    }
    TCustomListBox::Dispatch(m);
  }
};

TComboBox::TComboBox(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 145, 23);
  SetTabStop(true);
  SetColor(clWindow);
  FItems.OnChange = [this](TObject*) {
    if (FItemIndex >= FItems.Count()) FItemIndex = -1;
    Invalidate();
  };
}

TComboBox::~TComboBox() {
  delete FList;
  FList = nullptr;
}

void TComboBox::SetItemIndex(int v) {
  if (v < -1 || v >= FItems.Count()) throw platform::rtl::EArgumentOutOfRangeException(u"List index out of bounds");
  FItemIndex = v;
  TCustomControl::SetText(v >= 0 ? FItems[v] : String());
  Invalidate();
}

void TComboBox::SetText(const String& v) {
  // The item of that text becomes the selected one; a drop-down list only takes item texts.
  int i = FItems.IndexOf(v);
  if (Style == TComboBoxStyle::csDropDownList && i < 0 && !v.empty()) return;
  FItemIndex = i;
  TCustomControl::SetText(i >= 0 ? FItems[i] : v);
}

void TComboBox::Choose(int index) {
  if (index < 0 || index == FItemIndex) return;
  SetItemIndex(index);
  if (OnChange) OnChange(this);
  if (OnSelect) OnSelect(this);
}

void TComboBox::SetDroppedDown(bool v) {
  if (v == DroppedDown()) return;
  if (!v) {
    CloseUp(false);
    return;
  }
  if (OnDropDown) OnDropDown(this);
  FList = new TDropList();
  FList->Font().Assign(Font());
  FList->Items().Assign(FItems);
  int rows = std::clamp(FItems.Count(), 1, std::max(DropDownCount, 1));
  TPoint below = ClientToScreen(TPoint{0, Height()});
  FList->SetBounds(below.X, below.Y, Width(), rows * FList->ItemHeight() + 4);
  if (FItemIndex >= 0) FList->SetItemIndex(FItemIndex);
  ShowWindow(FList->Handle(), SW_SHOWNA);
  SetCapture(Handle());  // a click anywhere closes the list
  Invalidate();
}

void TComboBox::CloseUp(bool take) {
  if (!FList) return;
  int chosen = FList->ItemIndex();
  delete FList;
  FList = nullptr;
  if (GetCapture() == Handle()) ReleaseCapture();
  if (take) Choose(chosen);
  Invalidate();
  if (OnCloseUp) OnCloseUp(this);
}

void TComboBox::Paint() {
  TRect r{0, 0, Width(), Height()};
  Canvas().Brush().SetColor(Enabled() ? Color() : clBtnFace);
  Canvas().FillRect(r);
  RECT rc = ToRECT(r);
  DrawEdge(Canvas().Handle(), &rc, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  int bw = GetSystemMetrics(SM_CXVSCROLL);
  RECT button{rc.right - bw, rc.top, rc.right, rc.bottom};
  DrawFrameControl(Canvas().Handle(), &button, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (FList ? DFCS_PUSHED : 0));
  TRect text{rc.left + 2, rc.top, rc.right - bw - 1, rc.bottom};
  bool highlight = Focused() && !FList && Style == TComboBoxStyle::csDropDownList;
  if (highlight) {
    Canvas().Brush().SetColor(clHighlight);
    Canvas().FillRect(text);
    Canvas().Font().SetColor(clHighlightText);
  }
  Canvas().Brush().SetStyle(TBrushStyle::bsClear);
  if (!Enabled()) Canvas().Font().SetColor(clGrayText);
  TRect t{text.Left + 1, text.Top, text.Right, text.Bottom};
  Canvas().DrawText(Text(), t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if (highlight) Canvas().DrawFocusRect(text);
}

void TComboBox::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_GETDLGCODE:
      // While the list is down, Enter and Escape belong to it.
      m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | (FList ? DLGC_WANTALLKEYS : 0);
      return;
    case WM_KILLFOCUS:
      CloseUp(false);
      Invalidate();
      break;
    case WM_SETFOCUS: Invalidate(); break;
    case WM_CAPTURECHANGED:
      if (FList && reinterpret_cast<HWND>(m.LParam) != Handle()) CloseUp(false);
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (FList) {
        // A click in the list takes its item; anywhere else closes it.
        TPoint p = ClientToScreen(TPoint{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)});
        TPoint lp = FList->ScreenToClient(p);
        int i = FList->ItemAtPos(lp);
        if (i >= 0 && lp.X < FList->Width() && lp.Y < FList->Height()) FList->SetItemIndex(i);
        CloseUp(i >= 0 && lp.X < FList->Width() && lp.Y < FList->Height());
        return;
      }
      TCustomControl::Dispatch(m);
      if (GetCapture() == Handle()) ReleaseCapture();
      SetDroppedDown(true);
      return;
    case WM_LBUTTONUP:
      if (FList) return;  // the list stays down after the click that opened it
      break;
    case WM_MOUSEMOVE:
      if (FList) {
        TPoint p = ClientToScreen(TPoint{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)});
        int i = FList->ItemAtPos(FList->ScreenToClient(p));
        if (i >= 0) FList->SetItemIndex(i);
        return;
      }
      break;
    case WM_SYSKEYDOWN:
      if (m.WParam == VK_DOWN || m.WParam == VK_UP) {
        SetDroppedDown(!DroppedDown());
        return;
      }
      break;
    case WM_KEYDOWN: {
      TCustomControl::Dispatch(m);
      if (m.WParam == 0) return;
      if (m.WParam == VK_F4) {
        SetDroppedDown(!DroppedDown());
        return;
      }
      if (FList) {
        if (m.WParam == VK_RETURN)
          CloseUp(true);
        else if (m.WParam == VK_ESCAPE)
          CloseUp(false);
        else
          FList->Perform(WM_KEYDOWN, m.WParam, m.LParam);
        return;
      }
      int n = FItems.Count();
      if (n == 0) return;
      if (m.WParam == VK_DOWN) Choose(std::min(n - 1, FItemIndex + 1));
      if (m.WParam == VK_UP) Choose(std::max(0, FItemIndex - 1));
      if (m.WParam == VK_HOME) Choose(0);
      if (m.WParam == VK_END) Choose(n - 1);
      return;
    }
    case WM_CHAR: {
      TCustomControl::Dispatch(m);
      auto ch = static_cast<char16_t>(m.WParam);
      if (ch == 0 || ch == u'\r' || ch == 0x1B) return;
      if (Style == TComboBoxStyle::csDropDownList) {
        int n = FItems.Count();
        for (int k = 1; k <= n && ch > 0x20; ++k) {
          int i = (FItemIndex + k + n) % n;
          if (!FItems[i].empty() && platform::rtl::SameText(FItems[i].substr(0, 1), String(1, ch))) {
            if (FList)
              FList->SetItemIndex(i);
            else
              Choose(i);
            break;
          }
        }
        return;
      }
      // An editable combo box: typing edits the text at its end.
      String t = Text();
      if (ch == 8) {
        if (!t.empty()) t.pop_back();
      } else if (ch >= 0x20) {
        t += ch;
      } else {
        return;
      }
      FItemIndex = FItems.IndexOf(t);
      TCustomControl::SetText(t);
      Invalidate();
      if (OnChange) OnChange(this);
      return;
    }
  }
  TCustomControl::Dispatch(m);
}

}  // namespace platform::vcl
