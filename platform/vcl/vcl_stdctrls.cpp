/*
 * Draws a set of standard controls with GDI and runs them from window messages: labels, buttons, a
 * check box, a scroll bar, a single-line edit and a number box built on that edit. In the edit,
 * Dispatch hands input to the text engine through Editor(), and Edited turns the result into a
 * repaint, parent notifications and OnChange. The number box stores no number of its own: it reads
 * the text anew each time and writes it back through SetText. Scroll bar input runs through Scroll
 * to SetPosition, which keeps the range. Labels and static texts take no input but pass their
 * accelerator key on to another control.
 */
#include "platform/vcl/vcl_stdctrls.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_format.h"
#include "platform/vcl/vcl_textfield.h"

namespace platform::vcl {

using namespace platform::win;

// Looks for the character after the first single ampersand. In "Save && E&xit" the pair is skipped
// and x is compared, so both x and X match. Only a to z are folded to upper case; other letters
// must match exactly. An ampersand at the very end marks nothing, and an empty caption gives
// false, since i + 1 < size() needs two characters.
bool IsAccel(char16_t ch, const String& caption) {
  auto up = [](char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; };
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != u'&') continue;
    if (caption[i + 1] == u'&') {  // "&&" is a literal ampersand
      ++i;
      continue;
    }
    // The first single ampersand decides; later ones are not looked at.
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
  // Ends the message for the caller even when the accelerator did not match; only a match sets
  // m.Result to 1.
  return true;
}

}  // namespace

// ---------------------------------------------------------------- TLabel

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetBounds(0, 0, 65, 17);
  SetParentColor(true);
  ControlStyle |= csReplicatable;
}

// Shared by Paint and AdjustBounds, so that the size measured and the text drawn follow the same
// rules. A flag added in only one of them would make an auto-sized label cut its text or leave a
// gap.
uint32_t TLabel::TextFlags() const {
  uint32_t f = DT_EXPANDTABS;
  // A wrapped label breaks a word too wide for it (a path, a name from a
  // memory stick) as an edit control does, rather than cut it at its edge.
  f |= WordWrap ? DT_WORDBREAK | DT_EDITCONTROL : DT_SINGLELINE;
  if (!ShowAccelChar) f |= DT_NOPREFIX;
  if (Alignment == TAlignment::taCenter) f |= DT_CENTER;
  if (Alignment == TAlignment::taRightJustify) f |= DT_RIGHT;
  return f;
}

void TLabel::Paint() {
  TRect r = ClientRect();
  // The fill must come before the brush is cleared, as it paints with that brush; the clear brush
  // then lets the text stand on what is already there.
  if (!Transparent) Canvas().FillRect(r);
  Canvas().Brush().SetStyle(TBrushStyle::bsClear);
  if (!Enabled()) Canvas().Font().SetColor(clGrayText);
  Canvas().DrawText(Text(), r, TextFlags());
}

void TLabel::SetAutoSize(bool v) {
  FAutoSize = v;
  AdjustBounds();
}

// Fits the label to its text. Without WordWrap both width and height come from the text; with it
// the width stays as set and only the height follows the wrapped lines.
void TLabel::AdjustBounds() {
  if (!FAutoSize) return;
  // Measure on a screen context with the label's font.
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font().Handle());
  RECT r{0, 0, WordWrap ? Width() : 0, 0};
  // An empty label is measured as one blank, so that it keeps the height of a line instead of
  // shrinking to nothing.
  String t = Text().empty() ? String(u" ") : Text();
  DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &r, TextFlags() | DT_CALCRECT);
  // The font must be out of the context before the context is given back, so the old object is
  // selected again first.
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  SetBounds(Left(), Top(), WordWrap ? Width() : r.right, r.bottom);
}

void TLabel::Changed(UINT cm) {
  // The bounds are adjusted first, so that the base handles the change with the new size already
  // in place.
  if (cm == CM_TEXTCHANGED || cm == CM_FONTCHANGED) AdjustBounds();
  TGraphicControl::Changed(cm);
}

void TLabel::Dispatch(TMessage& m) {
  if (HandleFocusAccel(*this, FocusControl, ShowAccelChar, m)) return;
  TGraphicControl::Dispatch(m);
}

void TLabel::Notification(TComponent* c, TOperation op) {
  TGraphicControl::Notification(c, op);
  // The component is going away: without this, the next accelerator would use a dangling pointer.
  if (op == TOperation::opRemove && c == FocusControl) FocusControl = nullptr;
}

// ---------------------------------------------------------------- TNumberBox

TNumberBox::TNumberBox(TComponent* AOwner) : TEdit(AOwner) {
  TEdit::SetText(u"0");
  // Far more than any number needs, blanks and exponent included: a longer
  // paste is no number and is refused as it comes.
  MaxLength = 32;
}

// The limits count only when MaxValue is above MinValue; equal or reversed limits mean no range.
// The test also keeps std::clamp from getting a lower bound above the upper one, which is
// undefined.
double TNumberBox::Clamp(double v) const { return MaxValue > MinValue ? std::clamp(v, MinValue, MaxValue) : v; }

// Judges the text as it stands and reports the first objection: no number, ambiguous, fraction,
// then range. In integer mode with a range of 0 to 2, "2.5" is therefore nbcFraction, not
// nbcOutOfRange. The number read is handed out with a refusal too, except for nbcNoNumber, where
// it is 0. The second reading goes to `grouped` when the caller asks for it.
TNumberBoxCheck TNumberBox::CheckText(double& number, double* grouped) const {
  number = 0;
  double other = 0;
  const platform::rtl::TTypedNumber read = platform::rtl::ReadTypedNumber(Text(), number, &other);
  if (grouped) *grouped = other;
  if (read == platform::rtl::TTypedNumber::tnNoNumber) {
    number = 0;
    return TNumberBoxCheck::nbcNoNumber;
  }
  if (read == platform::rtl::TTypedNumber::tnAmbiguous) return TNumberBoxCheck::nbcAmbiguous;
  if (Mode == TNumberBoxMode::nbmInteger && number != std::floor(number)) return TNumberBoxCheck::nbcFraction;
  if (MaxValue > MinValue && (number < MinValue || number > MaxValue)) return TNumberBoxCheck::nbcOutOfRange;
  return TNumberBoxCheck::nbcNumber;
}

bool TNumberBox::HasNumber() const {
  double v = 0;
  return CheckText(v) == TNumberBoxCheck::nbcNumber;
}

// Ignores the verdict of CheckText, so a fraction or a number out of range comes back as read, and
// text that is no number as 0. Callers who must tell these apart ask HasNumber or CheckText.
double TNumberBox::Value() const {
  double v = 0;
  CheckText(v);
  return v;
}

// Writes the number as text without applying MinValue and MaxValue; Step clamps before it calls
// this. Integer mode rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3. As SetText
// does the storing, OnChange fires only when the text really differs.
void TNumberBox::SetValue(double v) {
  if (Mode == TNumberBoxMode::nbmInteger) {
    SetText(platform::rtl::Utf8ToString(std::to_string(static_cast<long long>(std::llround(v)))));
  } else {
    // Shown in the user's locale, without digit grouping.
    SetText(platform::rtl::FloatToStrF(v, platform::rtl::ffFixed, 18, std::clamp(Decimal, 0, 15)));
  }
}

// Text that is no number counts as 0, since Value returns that. With a range of 0 to 10, a step of
// 5 from 9 gives 14 and stops at 10; a step of -1 from a typed 50 gives 49 and also lands on 10. A
// read-only box keeps its number but still gets its text selected.
void TNumberBox::Step(double By) {
  // A step goes from the number shown and stops at the range's ends.
  if (!ReadOnly) SetValue(Clamp(Value() + By));
  SelectAll();
}

void TNumberBox::SetSpinButtonPlacement(TNumberBoxSpinButtonPlacement v) {
  if (v == SpinButtonPlacement) return;
  SpinButtonPlacement = v;
  Invalidate();
}

// The strip at the right edge holding the two spin buttons, at most half the client width; an
// empty rectangle means there are none. TextArea, Paint and the mouse handling take it from here,
// so that the text, the picture and the clickable area agree.
TRect TNumberBox::SpinButtonsRect() const {
  if (SpinButtonPlacement != TNumberBoxSpinButtonPlacement::nbspCompact) return TRect{};
  const TRect c = ClientRect();
  const int w = std::min(c.Width() / 2, GetSystemMetrics(SM_CXVSCROLL));
  return TRect{c.Right - w, c.Top, c.Right, c.Bottom};
}

TRect TNumberBox::TextArea() const {
  TRect r = TEdit::TextArea();
  const TRect spin = SpinButtonsRect();
  if (spin.Width() > 0) r.Right = spin.Left;
  return r;
}

void TNumberBox::Paint() {
  // The text goes first, because the buttons are painted over the field's background.
  TEdit::Paint();
  const TRect r = SpinButtonsRect();
  if (r.Width() <= 0) return;
  Canvas().Brush().SetStyle(TBrushStyle::bsSolid);
  Canvas().Brush().SetColor(clBtnFace);
  Canvas().FillRect(r);
  // An up arrow in the upper half, a down arrow in the lower half.
  Canvas().Brush().SetColor(Enabled() ? clBtnText : clGrayText);
  const int mid = (r.Top + r.Bottom) / 2, cx = (r.Left + r.Right) / 2;
  const int size = std::max(2, std::min(r.Width() / 4, (r.Height() / 2) / 3));
  // Each arrow is built from rows one pixel high, row i being 2 * i + 1 wide. With size 3 they are
  // 1, 3 and 5 pixels wide; the up arrow adds them downwards from its tip, the down arrow upwards.
  for (int i = 0; i < size; ++i) {
    const int upY = (r.Top + mid) / 2 - size / 2 + i, downY = (mid + r.Bottom) / 2 + size / 2 - i;
    Canvas().FillRect(TRect{cx - i, upY, cx + i + 1, upY + 1});
    Canvas().FillRect(TRect{cx - i, downY, cx + i + 1, downY + 1});
  }
}

namespace {
// One handler serves all number boxes. A static inside the function is built on first use, so a
// handler may be set even while other globals are still being initialised.
TNumberCharRefusedHandler& NumberCharRefusedHandler() {
  static TNumberCharRefusedHandler handler;
  return handler;
}
}  // namespace

// Replaces the handler for every number box at once; an empty one brings back the beep.
void SetNumberCharRefusedHandler(TNumberCharRefusedHandler handler) { NumberCharRefusedHandler() = std::move(handler); }

void TNumberBox::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_KEYDOWN:
      // Returns without TEdit::Dispatch, so these keys step the number and neither move the caret
      // nor reach OnKeyDown.
      if (m.WParam == VK_UP || m.WParam == VK_DOWN) {
        Step(m.WParam == VK_UP ? SmallStep : -SmallStep);
        return;
      }
      if (m.WParam == VK_PRIOR || m.WParam == VK_NEXT) {
        Step(m.WParam == VK_PRIOR ? LargeStep : -LargeStep);
        return;
      }
      break;
    case WM_LBUTTONDOWN:
    // The second of two quick clicks arrives as a double click and must step as well, or fast
    // clicking would lose every other step.
    case WM_LBUTTONDBLCLK: {
      const TRect spin = SpinButtonsRect();
      const int x = GET_X_LPARAM(m.LParam), y = GET_Y_LPARAM(m.LParam);
      if (spin.Width() > 0 && x >= spin.Left && x < spin.Right && y >= spin.Top && y < spin.Bottom) {
        if (CanFocus() && !Focused()) SetFocus();
        Step(y < (spin.Top + spin.Bottom) / 2 ? SmallStep : -SmallStep);
        return;
      }
      break;
    }
    case WM_IME_CHAR:
    case WM_CHAR: {
      // Only what a typed number is written with can be typed: digits,
      // signs, marks, blanks that group digits and an exponent. Each as
      // often and where the user types it - "2.4.6" stays to be refused,
      // never becomes another number.
      const auto ch = static_cast<char16_t>(m.WParam);
      const platform::rtl::TFormatSettings& fs = platform::rtl::DefaultFormatSettings();
      // Characters below 0x20, such as Backspace, pass because TEdit acts on them. 0x2212 is the
      // minus sign, 0x00A0 and 0x202F are no-break spaces. A zero ThousandSeparator means the
      // locale has none.
      const bool ok = ch < 0x20 || (ch >= u'0' && ch <= u'9') || ch == u'-' || ch == u'+' || ch == 0x2212 ||
                      ch == u'.' || ch == u',' || ch == u' ' || ch == 0x00A0 || ch == 0x202F || ch == u'e' ||
                      ch == u'E' || ch == fs.DecimalSeparator || (fs.ThousandSeparator && ch == fs.ThousandSeparator);
      if (!ok) {
        if (const TNumberCharRefusedHandler& said = NumberCharRefusedHandler())
          said(this);
        else
          MessageBeep(0);
        return;
      }
      break;
    }
    case WM_KILLFOCUS: {
      // A number of the box's kind is shown in its normal form; anything
      // else stays as typed, for the refusal to show and the user to mend.
      double v = 0;
      // Done before TEdit::Dispatch, so the text already has its normal form when the parent
      // receives EN_KILLFOCUS.
      if (CheckText(v) == TNumberBoxCheck::nbcNumber) SetValue(v);
      break;
    }
  }
  TEdit::Dispatch(m);
}

// ---------------------------------------------------------------- TScrollBar

TScrollBar::TScrollBar(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 121, GetSystemMetrics(SM_CYHSCROLL));
  SetTabStop(true);
  SetColor(clBtnFace);
}

// Turning the bar swaps its sides: 121 by 17 becomes 17 by 121.
void TScrollBar::SetKind(TScrollBarKind v) {
  if (v == FKind) return;
  FKind = v;
  SetBounds(Left(), Top(), Height(), Width());
  Invalidate();
}

// Tests everything before assigning anything, so an exception leaves the bar as it was. The page
// already set must fit into the new range. FMin and FMax have to be stored before SetPosition,
// which clamps against them.
void TScrollBar::SetParams(int position, int min, int max) {
  if (min > max || FPageSize > max - min + 1) throw EInvalidOperation(u"Scroll bar property out of range");
  FMin = min;
  FMax = max;
  SetPosition(position);
  Invalidate();
}

// A page may be at most as long as the range. The position is set again because a larger page
// lowers the last position: in a range of 0 to 99, a page of 20 moves 95 back to 80.
void TScrollBar::SetPageSize(int v) {
  if (v < 0 || v > FMax - FMin + 1) throw EInvalidOperation(u"Scroll bar property out of range");
  FPageSize = v;
  SetPosition(FPosition);
  Invalidate();
}

// The last position is the one whose page ends at FMax: with a range of 0 to 99 and a page of 10
// it is 90. A page size of 0 counts as 1, so 99 can be reached. OnChange fires only on a real
// change, whether the user or the programme made it, so a handler setting the same position again
// does not loop.
void TScrollBar::SetPosition(int v) {
  v = std::clamp(v, FMin, std::max(FMin, FMax - std::max(FPageSize - 1, 0)));
  if (v == FPosition) return;
  FPosition = v;
  Invalidate();
  if (OnChange) OnChange(this);
}

// Arrows are square, but on a short bar each takes no more than half: 20 pixels long and 17 thick
// gives arrows of 10 and no track.
int TScrollBar::ArrowSize() const {
  int thick = FKind == TScrollBarKind::sbHorizontal ? Height() : Width();
  int len = FKind == TScrollBarKind::sbHorizontal ? Width() : Height();
  return std::min(thick, len / 2);
}

int TScrollBar::Length() const {
  return std::max(0, (FKind == TScrollBarKind::sbHorizontal ? Width() : Height()) - 2 * ArrowSize());
}

// The thumb's length shows the page's share of the range, at least 8 pixels so that it can be
// grabbed; without a page it is as long as an arrow. A horizontal bar of 121 by 17 has a track of
// 87. With a range of 0 to 99 and a page of 10 the thumb is 8 and travels 79 pixels over 90 steps,
// so position 45 stands at 17 + 39 = 56, and position 90 ends at the right arrow.
TRect TScrollBar::ThumbRect() const {
  int range = FMax - FMin + 1, len = Length();
  int thumb = FPageSize > 0 ? std::max(8, len * FPageSize / std::max(range, 1)) : std::min(len, ArrowSize());
  int travel = std::max(0, len - thumb), span = std::max(1, range - std::max(FPageSize, 1));
  int at = ArrowSize() + (span > 0 ? travel * (FPosition - FMin) / span : 0);
  return FKind == TScrollBarKind::sbHorizontal ? TRect{at, 0, at + thumb, Height()} : TRect{0, at, Width(), at + thumb};
}

// The way for everything the user does. OnScroll gets the position already clamped and fires even
// when nothing moves, for example at an end; OnChange follows from SetPosition only when the
// position changes.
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
      // The key is read after the base has handled the message, so one zeroed by a key handler
      // matches no case and scrolls nothing.
      switch (m.WParam) {
        case VK_LEFT:
        case VK_UP: Scroll(TScrollCode::scLineUp, FPosition - SmallChange); break;
        case VK_RIGHT:
        case VK_DOWN: Scroll(TScrollCode::scLineDown, FPosition + SmallChange); break;
        case VK_PRIOR: Scroll(TScrollCode::scPageUp, FPosition - LargeChange); break;
        case VK_NEXT: Scroll(TScrollCode::scPageDown, FPosition + LargeChange); break;
        case VK_HOME: Scroll(TScrollCode::scTop, FMin); break;
        // FMax may lie beyond the last position; Scroll clamps it, to 90 for a range of 0 to 99
        // with a page of 10.
        case VK_END: Scroll(TScrollCode::scBottom, FMax); break;
      }
      return;
    }
    // Without this a dialog would take the arrow keys to move the focus.
    case WM_GETDLGCODE: m.Result = DLGC_WANTARROWS; return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      TCustomControl::Dispatch(m);
      int v = horz ? GET_X_LPARAM(m.LParam) : GET_Y_LPARAM(m.LParam);
      int len = horz ? Width() : Height();
      TRect t = ThumbRect();
      int t0 = horz ? t.Left : t.Top, t1 = horz ? t.Right : t.Bottom;
      // The zones are tested from the ends inwards: arrows, then the track before and behind the
      // thumb. What remains is the thumb, where a drag begins: FDragOffset keeps the distance from
      // the thumb's edge to the mouse, so the thumb does not jump under it. A negative value means
      // no drag.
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
        // The reverse of ThumbRect. v is where the thumb's edge should be within the track: on the
        // bar of 121 with a range of 0 to 99 and a page of 10, a thumb grabbed 4 pixels in and
        // dragged to 71 gives 71 - 4 - 17 = 50, and 90 * 50 / 79 is position 56. The product is
        // taken in 64 bits, as a large range would overflow an int. A mouse beyond the track is
        // put right by the clamp in Scroll.
        int v = (horz ? GET_X_LPARAM(m.LParam) : GET_Y_LPARAM(m.LParam)) - FDragOffset - ArrowSize();
        TRect t = ThumbRect();
        int travel = std::max(1, Length() - (horz ? t.Width() : t.Height()));
        int span = (FMax - FMin + 1) - std::max(FPageSize, 1);
        Scroll(TScrollCode::scTrack, FMin + static_cast<int>(static_cast<int64_t>(span) * v / travel));
      }
      break;
    case WM_LBUTTONUP:
      // Ends the drag and reports the resting place once as scPosition, after the scTrack reports
      // of the way there.
      if (FDragOffset >= 0) {
        FDragOffset = -1;
        Scroll(TScrollCode::scPosition, FPosition);
      }
      break;
    case WM_SETFOCUS:
    // The frame round the thumb depends on the focus.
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
    Canvas().DrawFocusFrame(TRect{f.Left + 2, f.Top + 2, f.Right - 2, f.Bottom - 2}, clBtnFace,
                            static_cast<int>(GetDpiForWindow(Handle())));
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
  // rc shrinks past the border drawn, by hand for the single line and through BF_ADJUST for the
  // sunken edge, so that the text is laid out inside it.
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

// Space works in two halves: pressing it shows the button down, releasing it clicks. A release
// without a press seen here does nothing, as when the focus arrived with Space already held.
// Gaining or losing the focus drops a half-done press.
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
        // Cleared before Click, so that whatever a handler does finds the button released.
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
  // FActive marks the button that Enter clicks: the focused one, or the default one while no other
  // TButton has the focus. CM_FOCUSCHANGED applies the same rule later, so both must change
  // together. Without a form `focused` is null, and the flag simply follows v.
  FActive = focused == this || (v && !dynamic_cast<TButton*>(focused));
  Invalidate();
}

void TButton::Click() {
  // The form's result is set before the base Click, so code run from there finds it in place and
  // can still change it.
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
      // Enter belongs to the active button, Escape to one with Cancel set, and both only without
      // Shift, Ctrl or Alt. A result of 0 tells the sender that this button did not use the key.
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
  // A mouse press counts only while the button holds the capture; once that is lost it is drawn up
  // again.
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
    Canvas().DrawFocusFrame(f, clBtnFace, static_cast<int>(GetDpiForWindow(Handle())));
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
  // Setting the state from the programme runs the click handling too. It goes to
  // TButtonControl::Click, as the check box's own Click would step the state once more.
  if (!FClicking) TButtonControl::Click();
}

// Steps unchecked, grayed (only with AllowGrayed), checked and back to unchecked. The new state is
// stored before the base Click, so that handlers read it and not the old one.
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
  // 13 pixels at 96 DPI, growing with the window's density.
  int dpi = static_cast<int>(GetDpiForWindow(Handle()));
  // Whole pixels, rounded down: at 144 DPI the box is 13 * 144 / 96 = 19.
  int box = dpi > 96 ? 13 * dpi / 96 : 13;
  RECT b{0, (r.Height() - box) / 2, box, (r.Height() - box) / 2 + box};
  UINT state = DFCS_BUTTONCHECK;
  if (FState != TCheckBoxState::cbUnchecked) state |= DFCS_CHECKED;
  if (FState == TCheckBoxState::cbGrayed || !Enabled()) state |= DFCS_INACTIVE;
  if (FSpaceDown) state |= DFCS_PUSHED;
  DrawFrameControl(Canvas().Handle(), &b, DFC_BUTTON, state);
  TRect text{box + (dpi > 96 ? 4 * dpi / 96 : 4), 0, r.Right, r.Bottom};
  Canvas().Brush().SetStyle(TBrushStyle::bsClear);
  if (!Enabled()) Canvas().Font().SetColor(clGrayText);
  Canvas().DrawText(Text(), text, DT_VCENTER | DT_SINGLELINE);
  if (Focused()) {
    // DT_CALCRECT gives the text's size but not its centred place, so the frame works out the
    // vertical middle from the height itself.
    TRect calc = text;
    Canvas().DrawText(Text(), calc, DT_SINGLELINE | DT_CALCRECT);
    int h = calc.Height();
    // Round the text, clear of it, within the control.
    const int w = FocusFrameWidth(dpi);
    TRect f{text.Left - w, std::max(0, (r.Height() - h) / 2 - w), std::min(r.Right, calc.Right + w),
            std::min(r.Bottom, (r.Height() - h) / 2 + h + w)};
    Canvas().DrawFocusFrame(f, Color(), dpi);
  }
}

// ---------------------------------------------------------------- TEdit

TEdit::TEdit(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 121, 23);
  SetTabStop(true);
  SetColor(clWindow);
  Cursor = crIBeam;
}

void TEdit::CreateParams(TCreateParams& p) {
  TCustomControl::CreateParams(p);
  // This sunken edge is also where PaintFocusEdge shows the focus; without a border there is no
  // room for it.
  if (FBorderStyle == TBorderStyle::bsSingle) p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TEdit::SetBorderStyle(TBorderStyle v) {
  if (v == FBorderStyle) return;
  FBorderStyle = v;
  // The edge is a window style given in CreateParams, so the window has to be made anew.
  RecreateWnd();
}

// Ask for the editor anew for each operation. Settings flow only from the control to FEdit, so a
// change to ReadOnly or MaxLength in FEdit itself would be overwritten by the next call.
TEditText& TEdit::Editor() {
  // The properties are plain fields: the editor takes them as they are now.
  FEdit.MaxLength = MaxLength;
  FEdit.ReadOnly = ReadOnly;
  FEdit.PasswordChar = PasswordChar;
  FEdit.Alignment = Alignment;
  return FEdit;
}

void TEdit::SetText(const String& v) {
  // Compared before the editor takes the new text, as afterwards both would be equal. Setting the
  // same text again still reaches the editor and repaints, but tells nobody.
  bool changed = v != FEdit.Text();
  Editor().SetText(v);
  if (changed) Changed(CM_TEXTCHANGED);
  Invalidate();
  if (changed) Change();
}

// Reports to the parent as the system edit does, by WM_COMMAND with the control's id in the low
// word and the code in the high word. Before the window exists there is nobody to tell.
void TEdit::Notify(uint16_t code) {
  if (!HandleAllocated()) return;
  if (HWND parent = GetParent(Handle()))
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(Handle()), code), reinterpret_cast<LPARAM>(Handle()));
}

void TEdit::Change() {
  Notify(EN_UPDATE);
  Notify(EN_CHANGE);
  if (OnChange) OnChange(this);
}

// Every edit by a key, the mouse, the clipboard or a message ends here with the editor's result
// bits. Text refused for its length is reported first, even if nothing changed. erChanged
// notifies, any bit repaints, and 0 leaves the field alone.
void TEdit::Edited(int result) {
  if (const int refused = FEdit.TakeRefusedLength()) TextTooLong(this, refused, MaxLength);
  if (result & TEditText::erChanged) {
    Changed(CM_TEXTCHANGED);
    Change();
  }
  if (result) Invalidate();
}

void TEdit::SetSelStart(int v) {
  Editor().SetSel(v, v);
  Invalidate();
}

void TEdit::SetSelLength(int v) {
  int start = SelStart();
  // A negative length puts the other end before the start, but not below 0: from 5, a length of -8
  // passes 5 and 0.
  Editor().SetSel(start, std::max(0, start + v));
  Invalidate();
}

void TEdit::SelectAll() {
  Editor().SelectAll();
  Invalidate();
}

// When no text was replaced this still passes erMoved rather than 0, so that the field is
// repainted.
void TEdit::SetSelText(const String& v) { Edited(Editor().ReplaceSel(v) ? TEditText::erChanged : TEditText::erMoved); }

void TEdit::CopyToClipboard() { Editor().Copy(HandleAllocated() ? Handle() : nullptr); }

void TEdit::CutToClipboard() {
  Edited(Editor().Cut(HandleAllocated() ? Handle() : nullptr) ? TEditText::erChanged : 0);
}

void TEdit::PasteFromClipboard() {
  Edited(Editor().Paste(HandleAllocated() ? Handle() : nullptr) ? TEditText::erChanged : 0);
}

void TEdit::ClearSelection() { Edited(Editor().Clear() ? TEditText::erChanged : 0); }

void TEdit::Undo() { Edited(Editor().Undo() ? TEditText::erChanged : 0); }

// Copies the font's attributes into Font(); the handle stays the caller's and is not kept. A null
// handle or one that is no font gives the default GUI font, and if that cannot be read either,
// Font() stays as it was. Weights from 600 count as bold, so a medium 500 does not.
void TEdit::SetFontFromHandle(HFONT font) {
  LOGFONTW lf;
  if (!font || GetObjectW(font, sizeof lf, &lf) == 0) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  if (GetObjectW(font, sizeof lf, &lf) == 0) return;
  Font().SetName(String(lf.lfFaceName));
  Font().SetHeight(lf.lfHeight);
  TFontStyles st = 0;
  if (lf.lfWeight >= 600) st |= fsBold;
  if (lf.lfItalic) st |= fsItalic;
  if (lf.lfUnderline) st |= fsUnderline;
  if (lf.lfStrikeOut) st |= fsStrikeOut;
  Font().SetStyle(st);
}

TRect TEdit::TextArea() const { return ClientRect(); }

TCanvas& TEdit::MeasureCanvas() {
  // Outside painting the canvas has not been given the control's font yet.
  Canvas().Font().Assign(Font());
  return Canvas();
}

void TEdit::Dispatch(TMessage& m) {
  HWND owner = HandleAllocated() ? Handle() : nullptr;
  switch (m.Msg) {
    // Keeps arrows and characters from being taken by the dialog, and tells it that the control
    // understands EM_SETSEL.
    case WM_GETDLGCODE: m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL; return;
    case CM_ENTER:
      // Becoming the form's active control selects all, unless a click
      // brought the focus and places the caret where it was instead.
      // Coming back with the window keeps the selection.
      if (AutoSelect && GetKeyState(VK_LBUTTON) >= 0) Editor().SelectAll();
      break;
    case WM_SETFOCUS:
      TCustomControl::Dispatch(m);
      InvalidateWithEdge();
      Notify(EN_SETFOCUS);
      return;
    case WM_KILLFOCUS:
      TCustomControl::Dispatch(m);
      InvalidateWithEdge();
      Notify(EN_KILLFOCUS);
      return;
    case WM_NCPAINT:
      // The base draws the ordinary edge first and the focus frame goes over it; in the other
      // order it would be wiped out.
      TCustomControl::Dispatch(m);
      if (owner && Focused()) PaintFocusEdge();
      return;
    case WM_KEYDOWN: {
      TCustomControl::Dispatch(m);  // OnKeyDown first; a zeroed key stops here
      if (m.WParam == 0) return;
      // The key is read from the message after OnKeyDown, so a key the handler replaced is the one
      // carried out.
      Edited(Editor().KeyDown(static_cast<uint16_t>(m.WParam), KeyboardStateToShiftState(), owner));
      return;
    }
    case WM_IME_CHAR:  // an input method's character: typed as any other
    case WM_CHAR: {
      m.Msg = WM_CHAR;
      TCustomControl::Dispatch(m);  // OnKeyPress may change or drop the character
      auto ch = static_cast<char16_t>(m.WParam);
      if (ch != 0) Edited(Editor().Char(ch));
      return;
    }
    case WM_LBUTTONDOWN:
      // An edit takes the focus from a click also when Tab passes it by.
      if (!TabStop() && CanFocus() && !Focused()) SetFocus();
      TCustomControl::Dispatch(m);
      Edited(Editor().MouseDown(MeasureCanvas(), TextArea(), GET_X_LPARAM(m.LParam), (m.WParam & MK_SHIFT) != 0));
      return;
    case WM_MOUSEMOVE:
      // Only a drag that began here selects: a button pressed elsewhere and moved over the field
      // leaves the capture with another window.
      if ((m.WParam & MK_LBUTTON) && GetCapture() == owner)
        Edited(Editor().MouseMove(MeasureCanvas(), TextArea(), GET_X_LPARAM(m.LParam)));
      break;
    case WM_LBUTTONDBLCLK:
      TCustomControl::Dispatch(m);
      Editor().SelectWordAt(Editor().PosFromX(MeasureCanvas(), TextArea(), GET_X_LPARAM(m.LParam)));
      Invalidate();
      return;
    case WM_SETTEXT: {
      // Another's SetWindowText; our own comes back with the text already in place.
      String v = m.LParam ? String(reinterpret_cast<const char16_t*>(m.LParam)) : String();
      // Equal text falls through to the base; calling SetText for it as well would send our own
      // change round again.
      if (v != FEdit.Text()) {
        SetText(v);
        m.Result = TRUE;
        return;
      }
      break;
    }
    // The text as it is kept, not copied for the asking.
    case WM_GETTEXTLENGTH: m.Result = static_cast<LRESULT>(FEdit.Text().size()); return;
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<WCHAR*>(m.LParam);
      const auto max = static_cast<size_t>(m.WParam);
      m.Result = 0;
      if (!buf || max == 0) return;
      // The size given includes the closing zero, the result does not: a buffer of 5 gets at most
      // 4 characters and a result of 4.
      const size_t n = std::min(FEdit.Text().size(), max - 1);
      std::copy_n(FEdit.Text().data(), n, buf);
      buf[n] = 0;
      m.Result = static_cast<LRESULT>(n);
      return;
    }
    case WM_SETFONT:
      SetFontFromHandle(reinterpret_cast<HFONT>(m.WParam));
      if (LOWORD(static_cast<uintptr_t>(m.LParam))) Invalidate();
      return;
    case WM_GETFONT: m.Result = reinterpret_cast<LRESULT>(Font().Handle()); return;
    case WM_CUT: CutToClipboard(); return;
    case WM_COPY: CopyToClipboard(); return;
    case WM_PASTE: PasteFromClipboard(); return;
    case WM_CLEAR: ClearSelection(); return;
    case WM_UNDO:
    case EM_UNDO:
      // The answer is worked out first, because Undo itself may change what CanUndo says.
      m.Result = CanUndo() && !ReadOnly;
      Undo();
      return;
    case EM_CANUNDO: m.Result = CanUndo(); return;
    case EM_EMPTYUNDOBUFFER: ClearUndo(); return;
    case EM_GETSEL: {
      auto start = static_cast<uint32_t>(SelStart()), end = static_cast<uint32_t>(SelStart() + SelLength());
      // The pointers, either of which may be null, get the full positions. The result has only 16
      // bits for each, so larger values are capped: a selection from 70000 to 70010 returns 0xFFFF
      // in both halves.
      if (m.WParam) *reinterpret_cast<uint32_t*>(m.WParam) = start;
      if (m.LParam) *reinterpret_cast<uint32_t*>(m.LParam) = end;
      m.Result = static_cast<LRESULT>(MAKELPARAM(std::min<uint32_t>(start, 0xFFFF), std::min<uint32_t>(end, 0xFFFF)) &
                                      0xFFFFFFFF);
      return;
    }
    case EM_SETSEL:
      // WParam is unsigned; the cast through intptr_t lets a caller's -1 arrive as -1.
      Editor().SetSel(static_cast<int>(static_cast<intptr_t>(m.WParam)), static_cast<int>(m.LParam));
      Invalidate();
      return;
    case EM_SCROLLCARET: Invalidate(); return;
    case EM_REPLACESEL: {
      String v = m.LParam ? String(reinterpret_cast<const char16_t*>(m.LParam)) : String();
      Edited(Editor().ReplaceSel(v, m.WParam != 0) ? TEditText::erChanged : TEditText::erMoved);
      return;
    }
    // The cap keeps the cast to int from turning negative. A limit of 0 is stored as it is and
    // means none, which EM_GETLIMITTEXT reports as 0x7FFFFFFE.
    case EM_LIMITTEXT: MaxLength = static_cast<int>(std::min<WPARAM>(m.WParam, 0x7FFFFFFE)); return;
    case EM_GETLIMITTEXT: m.Result = MaxLength > 0 ? MaxLength : 0x7FFFFFFE; return;
    case EM_SETREADONLY:
      ReadOnly = m.WParam != 0;
      // Paint asks the parent for other colours when the edit is read-only.
      Invalidate();
      m.Result = TRUE;
      return;
    case EM_SETPASSWORDCHAR:
      PasswordChar = static_cast<char16_t>(m.WParam);
      Invalidate();
      return;
    case EM_GETPASSWORDCHAR: m.Result = PasswordChar; return;
    case EM_GETMODIFY: m.Result = Modified(); return;
    case EM_SETMODIFY: SetModified(m.WParam != 0); return;
    case EM_SETMARGINS: {
      // EC_USEFONTINFO gives the margins back to their default.
      bool font = m.WParam == EC_USEFONTINFO;
      // Only the sides flagged in WParam change, the left from the low word and the right from the
      // high word. The margins live in FEdit alone, so Editor() does not overwrite them.
      if (font || (m.WParam & EC_LEFTMARGIN)) FEdit.LeftMargin = font ? 1 : LOWORD(static_cast<uintptr_t>(m.LParam));
      if (font || (m.WParam & EC_RIGHTMARGIN)) FEdit.RightMargin = font ? 1 : HIWORD(static_cast<uintptr_t>(m.LParam));
      Invalidate();
      return;
    }
    case EM_GETMARGINS: m.Result = MAKELPARAM(FEdit.LeftMargin, FEdit.RightMargin); return;
  }
  TCustomControl::Dispatch(m);
}

// The focus shows on the border, which lies outside the client area. RDW_FRAME brings a WM_NCPAINT
// for it; a plain Invalidate would leave the old edge standing.
void TEdit::InvalidateWithEdge() {
  if (!HandleAllocated()) return;
  if (FBorderStyle == TBorderStyle::bsSingle)
    RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
  else
    Invalidate();
}

// The keys show on the sunken edge round the text, not over the text: its
// outer ring becomes the solid frame, in black or white against the field's
// colour, which the rest of the edge takes, so that the frame stands apart
// from the field whatever lies round it. A caret alone is lost in the text.
void TEdit::PaintFocusEdge() {
  if (FBorderStyle != TBorderStyle::bsSingle) return;
  RECT wr;
  GetWindowRect(Handle(), &wr);
  POINT origin{0, 0};
  platform::win::ClientToScreen(Handle(), &origin);
  // The edge's thickness is the distance from the window's corner to the client area's: a window
  // at 100 whose client area starts at 102 has an edge of 2. An edge thinner than the frame is
  // left as it is.
  const int edgeX = origin.x - wr.left, edgeY = origin.y - wr.top;
  const int dpi = static_cast<int>(GetDpiForWindow(Handle()));
  const int w = FocusFrameWidth(dpi);
  if (edgeX < w || edgeY < w) return;
  RECT client;
  GetClientRect(Handle(), &client);
  HDC dc = GetWindowDC(Handle());
  if (!dc) return;
  const RECT whole{0, 0, wr.right - wr.left, wr.bottom - wr.top};
  // A window context reaches over the whole control, counted from the window's corner, so the
  // client area is cut out to keep the fill off the text.
  ExcludeClipRect(dc, edgeX, edgeY, edgeX + client.right, edgeY + client.bottom);
  const COLORREF field = ColorToRGB(Enabled() ? Color() : clBtnFace);
  if (HBRUSH brush = CreateSolidBrush(field)) {
    const RECT in{whole.left + w, whole.top + w, whole.right - w, whole.bottom - w};
    platform::win::FillRect(dc, &in, brush);
    DeleteObject(brush);
  }
  DrawFocusFrame(dc, whole, field, dpi);
  ReleaseDC(Handle(), dc);
}

void TEdit::Paint() {
  TRect r = ClientRect();
  HDC dc = Canvas().Handle();
  TColor back = Enabled() ? Color() : clBtnFace, text = Enabled() ? Font().Color() : clGrayText;
  // The parent may choose the colours, as it may for the system edit.
  SetTextColor(dc, ColorToRGB(text));
  SetBkColor(dc, ColorToRGB(back));
  HWND parent = GetParent(Handle());
  // A read-only or disabled edit asks with WM_CTLCOLORSTATIC, as the system's does. The colours
  // are put into the context beforehand, so a parent that returns a brush without setting them
  // leaves the control's own in force.
  UINT msg = (ReadOnly || !Enabled()) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
  auto brush = parent ? reinterpret_cast<HBRUSH>(
                            SendMessageW(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(Handle())))
                      : nullptr;
  if (brush) {
    RECT rc = ToRECT(r);
    platform::win::FillRect(dc, &rc, brush);
    // Read back from the context, where the parent may have changed them. The brush remains the
    // parent's and must not be deleted here.
    text = GetTextColor(dc);
    back = GetBkColor(dc);
  } else {
    Canvas().Brush().SetColor(back);
    Canvas().FillRect(r);
  }
  Editor().Paint(Canvas(), TextArea(), Focused(), text, back);
}

}  // namespace platform::vcl
