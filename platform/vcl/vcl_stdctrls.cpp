#include "platform/vcl/vcl_stdctrls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform::vcl {

using namespace platform::win;

bool IsAccel(char16_t ch, const String& caption) {
  auto up = [](char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; };
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != u'&') continue;
    if (caption[i + 1] == u'&') {  // "&&" is a literal ampersand
      ++i;
      continue;
    }
    return up(caption[i + 1]) == up(ch);
  }
  return false;
}

namespace {

// The dialog character of a label-like control: its accelerator moves the
// focus to FocusControl. True when the message was the dialog character.
bool HandleFocusAccel(const TControl& label, TWinControl* focusControl, bool showAccelChar, TMessage& m) {
  if (m.Msg != CM_DIALOGCHAR) return false;
  if (focusControl && showAccelChar && label.Enabled() && label.Showing() &&
      IsAccel(static_cast<char16_t>(m.WParam), label.Text()) && focusControl->CanFocus()) {
    focusControl->SetFocus();
    m.Result = 1;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- TLabel

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetBounds(0, 0, 65, 17);
  SetParentColor(true);
  ControlStyle |= csReplicatable;
}

uint32_t TLabel::TextFlags() const {
  uint32_t f = DT_EXPANDTABS;
  f |= WordWrap ? DT_WORDBREAK : DT_SINGLELINE;
  if (!ShowAccelChar) f |= DT_NOPREFIX;
  if (Alignment == TAlignment::taCenter) f |= DT_CENTER;
  if (Alignment == TAlignment::taRightJustify) f |= DT_RIGHT;
  return f;
}

void TLabel::Paint() {
  TRect r = ClientRect();
  if (!Transparent) Canvas().FillRect(r);
  Canvas().Brush().SetStyle(TBrushStyle::bsClear);
  if (!Enabled()) Canvas().Font().SetColor(clGrayText);
  Canvas().DrawText(Text(), r, TextFlags());
}

void TLabel::SetAutoSize(bool v) {
  FAutoSize = v;
  AdjustBounds();
}

void TLabel::AdjustBounds() {
  if (!FAutoSize) return;
  // Measure on a screen context with the label's font.
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font().Handle());
  RECT r{0, 0, WordWrap ? Width() : 0, 0};
  String t = Text().empty() ? String(u" ") : Text();
  DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &r, TextFlags() | DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  SetBounds(Left(), Top(), WordWrap ? Width() : r.right, r.bottom);
}

void TLabel::Changed(UINT cm) {
  if (cm == CM_TEXTCHANGED || cm == CM_FONTCHANGED) AdjustBounds();
  TGraphicControl::Changed(cm);
}

void TLabel::Dispatch(TMessage& m) {
  if (HandleFocusAccel(*this, FocusControl, ShowAccelChar, m)) return;
  TGraphicControl::Dispatch(m);
}

void TLabel::Notification(TComponent* c, TOperation op) {
  TGraphicControl::Notification(c, op);
  if (op == TOperation::opRemove && c == FocusControl) FocusControl = nullptr;
}

// ---------------------------------------------------------------- TNumberBox

TNumberBox::TNumberBox(TComponent* AOwner) : TEdit(AOwner) { TEdit::SetText(u"0"); }

double TNumberBox::Clamp(double v) const { return MaxValue > MinValue ? std::clamp(v, MinValue, MaxValue) : v; }

double TNumberBox::Value() const {
  String t = Text();
  std::string s;
  for (char16_t c : t) s += c == u',' ? '.' : static_cast<char>(c);
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (s.empty() || end == s.c_str()) v = 0;
  return Clamp(Mode == TNumberBoxMode::nbmInteger ? std::trunc(v) : v);
}

void TNumberBox::SetValue(double v) {
  v = Clamp(v);
  if (Mode == TNumberBoxMode::nbmInteger) {
    SetText(platform::rtl::Utf8ToString(std::to_string(static_cast<long long>(std::llround(v)))));
  } else {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", std::clamp(Decimal, 0, 15), v);
    SetText(platform::rtl::Utf8ToString(buf));
  }
}

void TNumberBox::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_KEYDOWN:
      if (m.WParam == VK_UP || m.WParam == VK_DOWN) {
        if (!ReadOnly) SetValue(Value() + (m.WParam == VK_UP ? SmallStep : -SmallStep));
        SelectAll();
        return;
      }
      break;
    case WM_CHAR: {
      auto ch = static_cast<char16_t>(m.WParam);
      bool ok = ch < 0x20 || (ch >= u'0' && ch <= u'9');
      String t = Text();
      if (ch == u'-' && (MinValue < 0 || MaxValue <= MinValue)) ok = SelStart() == 0 && t.find(u'-') == String::npos;
      if ((ch == u'.' || ch == u',') && Mode == TNumberBoxMode::nbmFloat)
        ok = t.find(u'.') == String::npos && t.find(u',') == String::npos;
      if (!ok) {
        MessageBeep(0);
        return;
      }
      break;
    }
    case WM_KILLFOCUS:
      SetValue(Value());  // normalized and kept inside the range
      break;
  }
  TEdit::Dispatch(m);
}

// ---------------------------------------------------------------- TScrollBar

TScrollBar::TScrollBar(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 121, GetSystemMetrics(SM_CYHSCROLL));
  SetTabStop(true);
  SetColor(clBtnFace);
}

void TScrollBar::SetKind(TScrollBarKind v) {
  if (v == FKind) return;
  FKind = v;
  SetBounds(Left(), Top(), Height(), Width());
  Invalidate();
}

void TScrollBar::SetParams(int position, int min, int max) {
  if (min > max || FPageSize > max - min + 1) throw EInvalidOperation(u"Scroll bar property out of range");
  FMin = min;
  FMax = max;
  SetPosition(position);
  Invalidate();
}

void TScrollBar::SetPageSize(int v) {
  if (v < 0 || v > FMax - FMin + 1) throw EInvalidOperation(u"Scroll bar property out of range");
  FPageSize = v;
  SetPosition(FPosition);
  Invalidate();
}

void TScrollBar::SetPosition(int v) {
  v = std::clamp(v, FMin, std::max(FMin, FMax - std::max(FPageSize - 1, 0)));
  if (v == FPosition) return;
  FPosition = v;
  Invalidate();
  if (OnChange) OnChange(this);
}

int TScrollBar::ArrowSize() const {
  int thick = FKind == TScrollBarKind::sbHorizontal ? Height() : Width();
  int len = FKind == TScrollBarKind::sbHorizontal ? Width() : Height();
  return std::min(thick, len / 2);
}

int TScrollBar::Length() const {
  return std::max(0, (FKind == TScrollBarKind::sbHorizontal ? Width() : Height()) - 2 * ArrowSize());
}

TRect TScrollBar::ThumbRect() const {
  int range = FMax - FMin + 1, len = Length();
  int thumb = FPageSize > 0 ? std::max(8, len * FPageSize / std::max(range, 1)) : std::min(len, ArrowSize());
  int travel = std::max(0, len - thumb), span = std::max(1, range - std::max(FPageSize, 1));
  int at = ArrowSize() + (span > 0 ? travel * (FPosition - FMin) / span : 0);
  return FKind == TScrollBarKind::sbHorizontal ? TRect{at, 0, at + thumb, Height()} : TRect{0, at, Width(), at + thumb};
}

void TScrollBar::Scroll(TScrollCode code, int pos) {
  int p = std::clamp(pos, FMin, std::max(FMin, FMax - std::max(FPageSize - 1, 0)));
  if (OnScroll) OnScroll(this, code, p);
  SetPosition(p);
}

void TScrollBar::Dispatch(TMessage& m) {
  bool horz = FKind == TScrollBarKind::sbHorizontal;
  switch (m.Msg) {
    case WM_KEYDOWN: {
      TCustomControl::Dispatch(m);
      switch (m.WParam) {
        case VK_LEFT:
        case VK_UP: Scroll(TScrollCode::scLineUp, FPosition - SmallChange); break;
        case VK_RIGHT:
        case VK_DOWN: Scroll(TScrollCode::scLineDown, FPosition + SmallChange); break;
        case VK_PRIOR: Scroll(TScrollCode::scPageUp, FPosition - LargeChange); break;
        case VK_NEXT: Scroll(TScrollCode::scPageDown, FPosition + LargeChange); break;
        case VK_HOME: Scroll(TScrollCode::scTop, FMin); break;
        case VK_END: Scroll(TScrollCode::scBottom, FMax); break;
      }
      return;
    }
    case WM_GETDLGCODE: m.Result = DLGC_WANTARROWS; return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      TCustomControl::Dispatch(m);
      int v = horz ? GET_X_LPARAM(m.LParam) : GET_Y_LPARAM(m.LParam);
      int len = horz ? Width() : Height();
      TRect t = ThumbRect();
      int t0 = horz ? t.Left : t.Top, t1 = horz ? t.Right : t.Bottom;
      if (v < ArrowSize())
        Scroll(TScrollCode::scLineUp, FPosition - SmallChange);
      else if (v >= len - ArrowSize())
        Scroll(TScrollCode::scLineDown, FPosition + SmallChange);
      else if (v < t0)
        Scroll(TScrollCode::scPageUp, FPosition - LargeChange);
      else if (v >= t1)
        Scroll(TScrollCode::scPageDown, FPosition + LargeChange);
      else
        FDragOffset = v - t0;
      return;
    }
    case WM_MOUSEMOVE:
      if (FDragOffset >= 0 && (m.WParam & MK_LBUTTON)) {
        int v = (horz ? GET_X_LPARAM(m.LParam) : GET_Y_LPARAM(m.LParam)) - FDragOffset - ArrowSize();
        TRect t = ThumbRect();
        int travel = std::max(1, Length() - (horz ? t.Width() : t.Height()));
        int span = (FMax - FMin + 1) - std::max(FPageSize, 1);
        Scroll(TScrollCode::scTrack, FMin + static_cast<int>(static_cast<int64_t>(span) * v / travel));
      }
      break;
    case WM_LBUTTONUP:
      if (FDragOffset >= 0) {
        FDragOffset = -1;
        Scroll(TScrollCode::scPosition, FPosition);
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: Invalidate(); break;
  }
  TCustomControl::Dispatch(m);
}

void TScrollBar::Paint() {
  bool horz = FKind == TScrollBarKind::sbHorizontal;
  TRect r{0, 0, Width(), Height()};
  Canvas().Brush().SetColor(clBtnHighlight);
  Canvas().FillRect(r);
  int a = ArrowSize();
  RECT up = horz ? RECT{0, 0, a, Height()} : RECT{0, 0, Width(), a};
  RECT down = horz ? RECT{Width() - a, 0, Width(), Height()} : RECT{0, Height() - a, Width(), Height()};
  DrawFrameControl(Canvas().Handle(), &up, DFC_SCROLL, horz ? DFCS_SCROLLLEFT : DFCS_SCROLLUP);
  DrawFrameControl(Canvas().Handle(), &down, DFC_SCROLL, horz ? DFCS_SCROLLRIGHT : DFCS_SCROLLDOWN);
  RECT thumb = ToRECT(ThumbRect());
  if (Enabled()) DrawFrameControl(Canvas().Handle(), &thumb, DFC_BUTTON, DFCS_BUTTONPUSH);
  if (Focused()) {
    TRect f = ThumbRect();
    Canvas().DrawFocusRect(TRect{f.Left + 2, f.Top + 2, f.Right - 2, f.Bottom - 2});
  }
}

// ---------------------------------------------------------------- TStaticText

TStaticText::TStaticText(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 65, 17);
  SetParentColor(true);
}

void TStaticText::Paint() {
  TRect r{0, 0, Width(), Height()};
  Canvas().FillRect(r);
  RECT rc = ToRECT(r);
  if (BorderStyle == TStaticBorderStyle::sbsSingle) {
    Canvas().Brush().SetColor(clWindowFrame);
    Canvas().FrameRect(r);
    InflateRect(&rc, -1, -1);
  } else if (BorderStyle == TStaticBorderStyle::sbsSunken) {
    DrawEdge(Canvas().Handle(), &rc, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  }
  uint32_t f = DT_SINGLELINE | DT_EXPANDTABS | (ShowAccelChar ? 0 : DT_NOPREFIX);
  if (Alignment == TAlignment::taCenter) f |= DT_CENTER;
  if (Alignment == TAlignment::taRightJustify) f |= DT_RIGHT;
  TRect t = ToTRect(rc);
  Canvas().Brush().SetStyle(TBrushStyle::bsClear);
  if (!Enabled()) Canvas().Font().SetColor(clGrayText);
  Canvas().DrawText(Text(), t, f);
}

void TStaticText::Dispatch(TMessage& m) {
  if (HandleFocusAccel(*this, FocusControl, ShowAccelChar, m)) return;
  TCustomControl::Dispatch(m);
}

void TStaticText::Notification(TComponent* c, TOperation op) {
  TCustomControl::Notification(c, op);
  if (op == TOperation::opRemove && c == FocusControl) FocusControl = nullptr;
}

// ---------------------------------------------------------------- buttons

TButtonControl::TButtonControl(TComponent* AOwner) : TCustomControl(AOwner) {
  SetTabStop(true);
  SetColor(clBtnFace);
}

void TButtonControl::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_KEYDOWN:
      if (m.WParam == VK_SPACE) {
        FSpaceDown = true;
        Invalidate();
      }
      break;
    case WM_KEYUP:
      if (m.WParam == VK_SPACE && FSpaceDown) {
        FSpaceDown = false;
        Invalidate();
        Click();
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      FSpaceDown = false;
      Invalidate();
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_CANCELMODE: Invalidate(); break;
  }
  TCustomControl::Dispatch(m);
}

TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner) { SetBounds(0, 0, 75, 25); }

void TButton::SetDefault(bool v) {
  FDefault = v;
  TCustomForm* form = GetParentForm(this);
  TWinControl* focused = form ? form->ActiveControl() : nullptr;
  FActive = focused == this || (v && !dynamic_cast<TButton*>(focused));
  Invalidate();
}

void TButton::Click() {
  if (ModalResult != mrNone)
    if (TCustomForm* form = GetParentForm(this)) form->SetModalResult(ModalResult);
  TButtonControl::Click();
}

void TButton::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_GETDLGCODE:
      m.Result = FActive ? DLGC_BUTTON | DLGC_DEFPUSHBUTTON : DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      return;
    case CM_DIALOGKEY:
      if (((m.WParam == VK_RETURN && FActive) || (m.WParam == VK_ESCAPE && Cancel)) &&
          KeyDataToShiftState(m.LParam) == 0 && CanFocus()) {
        Click();
        m.Result = 1;
        return;
      }
      m.Result = 0;
      return;
    case CM_FOCUSCHANGED: {
      // The focused button takes Enter; otherwise the default one has it.
      auto* focused = reinterpret_cast<TWinControl*>(m.LParam);
      bool active = focused == this || (FDefault && !dynamic_cast<TButton*>(focused));
      if (active != FActive) {
        FActive = active;
        Invalidate();
      }
      m.Result = 0;
      return;
    }
  }
  TButtonControl::Dispatch(m);
}

void TButton::Paint() {
  TRect r = ClientRect();
  RECT rc = ToRECT(r);
  HDC dc = Canvas().Handle();
  bool pressed = FSpaceDown || (FMouseDown && GetCapture() == Handle());
  if (FActive) {
    // The button that Enter clicks wears a dark outline.
    Canvas().Brush().SetColor(clWindowFrame);
    Canvas().FrameRect(r);
    InflateRect(&rc, -1, -1);
  }
  DrawFrameControl(dc, &rc, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
  TRect text = ToTRect(rc);
  if (pressed) {
    text.Left += 1;
    text.Top += 1;
  }
  Canvas().Brush().SetStyle(TBrushStyle::bsClear);
  if (!Enabled()) Canvas().Font().SetColor(clGrayText);
  Canvas().DrawText(Text(), text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (Focused()) {
    TRect f{rc.left + 3, rc.top + 3, rc.right - 3, rc.bottom - 3};
    Canvas().DrawFocusRect(f);
  }
}

TCheckBox::TCheckBox(TComponent* AOwner) : TButtonControl(AOwner) {
  SetBounds(0, 0, 97, 17);
  SetParentColor(true);
}

void TCheckBox::SetState(TCheckBoxState v) {
  if (v == FState) return;
  FState = v;
  Invalidate();
  if (!FClicking) TButtonControl::Click();
}

void TCheckBox::Click() {
  FClicking = true;
  switch (FState) {
    case TCheckBoxState::cbUnchecked:
      FState = AllowGrayed ? TCheckBoxState::cbGrayed : TCheckBoxState::cbChecked;
      break;
    case TCheckBoxState::cbGrayed: FState = TCheckBoxState::cbChecked; break;
    case TCheckBoxState::cbChecked: FState = TCheckBoxState::cbUnchecked; break;
  }
  FClicking = false;
  Invalidate();
  TButtonControl::Click();
}

void TCheckBox::Paint() {
  TRect r = ClientRect();
  Canvas().FillRect(r);
  int box = 13;
  RECT b{0, (r.Height() - box) / 2, box, (r.Height() - box) / 2 + box};
  UINT state = DFCS_BUTTONCHECK;
  if (FState != TCheckBoxState::cbUnchecked) state |= DFCS_CHECKED;
  if (FState == TCheckBoxState::cbGrayed || !Enabled()) state |= DFCS_INACTIVE;
  if (FSpaceDown) state |= DFCS_PUSHED;
  DrawFrameControl(Canvas().Handle(), &b, DFC_BUTTON, state);
  TRect text{box + 4, 0, r.Right, r.Bottom};
  Canvas().Brush().SetStyle(TBrushStyle::bsClear);
  if (!Enabled()) Canvas().Font().SetColor(clGrayText);
  Canvas().DrawText(Text(), text, DT_VCENTER | DT_SINGLELINE);
  if (Focused()) {
    TRect calc = text;
    Canvas().DrawText(Text(), calc, DT_SINGLELINE | DT_CALCRECT);
    int h = calc.Height();
    TRect f{text.Left - 1, (r.Height() - h) / 2 - 1, calc.Right + 1, (r.Height() - h) / 2 + h + 1};
    Canvas().DrawFocusRect(f);
  }
}

// ---------------------------------------------------------------- TEdit

TEdit::TEdit(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 121, 23);
  SetTabStop(true);
  SetColor(clWindow);
  Cursor = crIBeam;
}

void TEdit::SetText(const String& v) {
  if (v == Text()) return;
  TCustomControl::SetText(v);
  FCaret = FAnchor = std::min(FCaret, static_cast<int>(v.size()));
  Change();
}

void TEdit::Change() {
  if (OnChange) OnChange(this);
}

void TEdit::SetSelStart(int v) {
  v = std::clamp(v, 0, static_cast<int>(Text().size()));
  FCaret = FAnchor = v;
  Invalidate();
}

void TEdit::SetSelLength(int v) {
  FAnchor = SelStart();
  FCaret = std::clamp(FAnchor + v, 0, static_cast<int>(Text().size()));
  Invalidate();
}

void TEdit::SelectAll() {
  FAnchor = 0;
  FCaret = static_cast<int>(Text().size());
  Invalidate();
}

void TEdit::SetSelText(const String& v) {
  String t = Text();
  int start = SelStart();
  String ins = v;
  if (MaxLength > 0) {
    int room = MaxLength - (static_cast<int>(t.size()) - SelLength());
    ins.resize(static_cast<size_t>(std::clamp(room, 0, static_cast<int>(ins.size()))));
  }
  t.replace(static_cast<size_t>(start), static_cast<size_t>(SelLength()), ins);
  FCaret = FAnchor = start + static_cast<int>(ins.size());
  if (t != Text()) {
    TCustomControl::SetText(t);
    Change();
  }
  Invalidate();
}

String TEdit::Shown() const { return PasswordChar ? String(Text().size(), PasswordChar) : Text(); }

void TEdit::MoveCaret(int pos, bool extend) {
  FCaret = std::clamp(pos, 0, static_cast<int>(Text().size()));
  if (!extend) FAnchor = FCaret;
  Invalidate();
}

int TEdit::PosFromX(int x) {
  String s = Shown();
  int best = 0, bestDist = 1 << 30;
  for (int i = 0; i <= static_cast<int>(s.size()); ++i) {
    int w = Canvas().TextWidth(s.substr(0, static_cast<size_t>(i))) + 3 - FScroll;
    if (std::abs(w - x) < bestDist) {
      bestDist = std::abs(w - x);
      best = i;
    }
  }
  return best;
}

void TEdit::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_GETDLGCODE: m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL; return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: Invalidate(); break;
    case WM_KEYDOWN: {
      TCustomControl::Dispatch(m);  // OnKeyDown first; a zeroed key stops here
      if (m.WParam == 0) return;
      bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
      switch (m.WParam) {
        case VK_LEFT: MoveCaret(!shift && SelLength() ? SelStart() : FCaret - 1, shift); break;
        case VK_RIGHT: MoveCaret(!shift && SelLength() ? SelStart() + SelLength() : FCaret + 1, shift); break;
        case VK_HOME: MoveCaret(0, shift); break;
        case VK_END: MoveCaret(static_cast<int>(Text().size()), shift); break;
        case VK_DELETE:
          if (ReadOnly) break;
          if (!SelLength()) MoveCaret(FCaret + 1, true);
          SetSelText(u"");
          break;
        case 'A':
          if (ctrl) SelectAll();
          break;
      }
      return;
    }
    case WM_CHAR: {
      TCustomControl::Dispatch(m);  // OnKeyPress may change or drop the character
      char16_t ch = static_cast<char16_t>(m.WParam);
      if (ch == 0 || ReadOnly) return;
      if (ch == 8) {
        if (!SelLength()) MoveCaret(FCaret - 1, true);
        SetSelText(u"");
      } else if (ch >= 0x20 && ch != 0x7F) {
        SetSelText(String(1, ch));
      }
      return;
    }
    case WM_LBUTTONDOWN:
      TCustomControl::Dispatch(m);
      MoveCaret(PosFromX(GET_X_LPARAM(m.LParam)), GetKeyState(VK_SHIFT) < 0);
      return;
    case WM_MOUSEMOVE:
      if ((m.WParam & MK_LBUTTON) && GetCapture() == Handle()) MoveCaret(PosFromX(GET_X_LPARAM(m.LParam)), true);
      break;
    case WM_LBUTTONDBLCLK:
      TCustomControl::Dispatch(m);
      SelectAll();
      return;
  }
  TCustomControl::Dispatch(m);
}

void TEdit::Paint() {
  TRect r = ClientRect();
  RECT rc = ToRECT(r);
  Canvas().Brush().SetColor(Enabled() ? Color() : clBtnFace);
  Canvas().FillRect(r);
  DrawEdge(Canvas().Handle(), &rc, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  String s = Shown();
  int inner = rc.right - rc.left - 2;
  // Scroll so that the caret stays in view.
  int caretX = Canvas().TextWidth(s.substr(0, static_cast<size_t>(FCaret)));
  if (caretX - FScroll > inner) FScroll = caretX - inner;
  if (caretX < FScroll) FScroll = caretX;
  int th = Canvas().TextHeight(u"Wg");
  int x = rc.left + 1 - FScroll, y = rc.top + (rc.bottom - rc.top - th) / 2;
  IntersectClipRect(Canvas().Handle(), rc.left, rc.top, rc.right, rc.bottom);
  Canvas().Brush().SetStyle(TBrushStyle::bsClear);
  if (!Enabled()) Canvas().Font().SetColor(clGrayText);
  Canvas().TextOut(x, y, s);
  bool focused = Focused();
  if (focused && SelLength()) {
    int a = Canvas().TextWidth(s.substr(0, static_cast<size_t>(SelStart())));
    String sel = s.substr(static_cast<size_t>(SelStart()), static_cast<size_t>(SelLength()));
    Canvas().Brush().SetColor(clHighlight);
    Canvas().Font().SetColor(clHighlightText);
    Canvas().TextOut(x + a, y, sel);
  }
  if (focused) {
    Canvas().Pen().SetColor(clWindowText);
    Canvas().MoveTo(x + caretX, y);
    Canvas().LineTo(x + caretX, y + th);
  }
}

}  // namespace platform::vcl
