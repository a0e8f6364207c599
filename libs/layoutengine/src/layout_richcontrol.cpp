#include "libs/layoutengine/src/layout_richcontrol.h"

#include <algorithm>
#include <cstdlib>

#include "platform/rtl/rtl_string.h"
#include "platform/vcl/vcl_density.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_graphics.h"
#include "platform/win/win_user.h"

namespace layout {

using namespace platform::win;
using platform::rtl::TPoint;
using platform::rtl::TRect;
using platform::vcl::TMessage;
using platform::vcl::TMouseButton;
using platform::vcl::TShiftState;

namespace {

bool IsKeyDown(int vk) { return GetKeyState(vk) < 0; }

}  // namespace

TRichContentControl::TRichContentControl(platform::vcl::TComponent* AOwner)
    : TCustomUniScrollControl(AOwner), FFlow(std::make_unique<TFlow>(this)) {
  // Background, blocks and inline controls paint in layers: off screen first.
  SetDoubleBuffered(true);
  SetTabStop(true);
  // A text cut short shows whole in the hint (none elsewhere).
  SetShowHint(true);
}

TRichContentControl::~TRichContentControl() {
  // Links and blocks first: inline edits are child windows of this one.
  FFlow.reset();
}

void TRichContentControl::SetEmptyText(const String& v) {
  if (v == FEmptyText) return;
  FEmptyText = v;
  if (FFlow->ItemCount() == 0) Invalidate();
}

void TRichContentControl::InvalidateLayout() {
  FFlow->InvalidateMinMax();
  LayoutValid = false;
  NeedsFullRecalc = true;
  Invalidate();
  if (AutoHeight()) UpdateAutoHeight();
}

void TRichContentControl::ScrollToLink(TLink* Link) {
  RECT r;
  if (Link && Link->GetRect(r)) HostScrollRectIntoView(r);
}

bool TRichContentControl::NeedsLayoutOnResize(int, int) { return true; }

TPoint TRichContentControl::ContentExtent(int MaxWidth) {
  const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(this);
  const int ppi = form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96;
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font().Handle());
  FFlow->PixelsPerInch = ppi;
  FFlow->CalcMinMax(dc, true);
  // A block that stretches across (a rule, a header band) has no natural
  // width: the content is then as wide as allowed.
  const int w = std::max(FFlow->MinWidth, std::min(FFlow->MaxWidth, MaxWidth));
  FFlow->Layout(dc, w, 0);
  const TPoint extent{w, FFlow->Height};
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // Laid out again for the window's own size when it is next shown.
  InvalidateLayout();
  return extent;
}

void TRichContentControl::CalcLayout(HDC DC, int AvailWidth, int AvailHeight) {
  // The content's gaps follow the density of the form that shows it, which
  // may change when the form moves to another screen.
  const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(this);
  const int ppi = form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96;
  if (ppi != FFlow->PixelsPerInch) {
    FFlow->PixelsPerInch = ppi;
    NeedsFullRecalc = true;
  }
  if (!FFlow->MinMaxValid || NeedsFullRecalc) {
    FFlow->CalcMinMax(DC, NeedsFullRecalc);
    FFlow->MinMaxValid = true;
    NeedsFullRecalc = false;
  }
  const bool bars = ScrollStyle() == uni::ssScrollBars;
  bool horz = false;
  if (bars && AvailWidth < FFlow->MinWidth) {
    horz = true;
    AvailHeight -= GetSystemMetrics(SM_CYHSCROLL);
  }
  ContentSize.X = std::max(AvailWidth, FFlow->MinWidth);
  FFlow->Layout(DC, ContentSize.X, AvailHeight);
  if (bars && FFlow->Height > AvailHeight) {
    AvailWidth -= GetSystemMetrics(SM_CXVSCROLL);
    if (AvailWidth < FFlow->MinWidth && !horz) AvailHeight -= GetSystemMetrics(SM_CYHSCROLL);
    ContentSize.X = std::max(FFlow->MinWidth, AvailWidth);
    FFlow->Layout(DC, ContentSize.X, AvailHeight);
  }
  FFlow->LastLayoutWidth = ContentSize.X;
  ContentSize.Y = FFlow->Height;
}

void TRichContentControl::PaintContent(HDC DC) {
  SetTextColor(DC, 0);
  SetBkMode(DC, TRANSPARENT);
  if (FFlow->ItemCount() > 0) {
    FFlow->Paint(DC, 0, 0);
    return;
  }
  if (FEmptyText.empty()) return;
  RECT c;
  GetClientRect(Handle(), &c);
  const POINT off = HostScrollOffset();
  // The margin is 16 pixels at 96 DPI, grown with the form's density.
  const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(this);
  const int m = 16 * (form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96) / 96;
  RECT r{c.left + m + off.x, c.top + m + off.y, c.right - m + off.x, c.bottom - m + off.y};
  DrawTextW(DC, FEmptyText.c_str(), int(FEmptyText.size()), &r, DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
}

bool TRichContentControl::FramesTheKeys() {
  // An empty view that takes the keys (a list of results not made yet)
  // shows them round its placeholder as any other view round its content.
  return HandleAllocated() && GetFocus() == Handle() && !FFlow->FocusedLink();
}

void TRichContentControl::PaintOverlay(HDC DC) {
  if (!FramesTheKeys()) return;
  RECT c;
  GetClientRect(Handle(), &c);
  if (c.right - c.left <= 2 || c.bottom - c.top <= 2) return;
  const RECT f{c.left + 1, c.top + 1, c.right - 1, c.bottom - 1};
  platform::vcl::DrawFocusFrame(DC, f, platform::vcl::ColorToRGB(Color()), platform::vcl::FormPixelsPerInch(this));
}

void TRichContentControl::ScrollContent(int DX, int DY, bool Smooth) {
  TCustomUniScrollControl::ScrollContent(DX, DY, Smooth);
  // The frame stays with the view: what the scroll carried of it goes.
  if (FramesTheKeys() && (DX || DY)) {
    InvalidateRect(Handle(), nullptr, FALSE);
    UpdateWindow(Handle());
  }
}

void TRichContentControl::LayoutChanged() {
  TCustomUniScrollControl::LayoutChanged();
  const POINT off = HostScrollOffset();
  FFlow->UpdateControls(-off.x, -off.y, false);
  // Content built again while the control has the keyboard (a page that
  // fills itself after taking the focus, a handler that rebuilt it): the
  // focus shows again where it was, or on the first link.
  if (!FFlow->FocusedLink() && HandleAllocated() && GetFocus() == Handle())
    ShowFocusOnALink(FFlow->FocusedLinkBeforeClear());
}

void TRichContentControl::ScrollTo(int X, int Y) {
  TCustomUniScrollControl::ScrollTo(X, Y);
  // Inline edits are windows: they move with the content.
  const POINT off = HostScrollOffset();
  if (LayoutValid) FFlow->UpdateControls(-off.x, -off.y, false);
}

POINT TRichContentControl::HostScrollOffset() {
  const TPoint off = GetScrollOffset();
  return POINT{off.X - ClientMargins.Left, off.Y - ClientMargins.Top};
}

bool TRichContentControl::HostShowsFocusCues() {
  if (!HandleAllocated()) return false;
  const HWND focus = GetFocus();
  if (focus && focus == Handle()) return true;
  if (auto* edit = dynamic_cast<TEditLink*>(FFlow->FocusedLink()))
    if (edit->InlineEdit() && edit->InlineEdit()->EditControl() && edit->InlineEdit()->EditControl()->HandleAllocated())
      return focus == edit->InlineEdit()->EditControl()->Handle();
  return false;
}

void TRichContentControl::HostScrollRectIntoView(const RECT& R) {
  ScrollRectIntoView(TRect{R.left, R.top, R.right, R.bottom}, true, true);
}

// ------------------------------------------------------------------ links by keyboard

TLink* TRichContentControl::NearestLink(uint16_t Key) {
  if (!LayoutValid) return nullptr;
  const bool vertical = Key == VK_UP || Key == VK_DOWN;
  const bool backward = Key == VK_UP || Key == VK_LEFT;
  RECT fr;
  int rx, ry;
  TLink* focused = FFlow->FocusedLink();
  if (focused && focused->GetRect(fr)) {
    rx = (fr.left + fr.right) / 2, ry = (fr.top + fr.bottom) / 2;
  } else if (backward) {
    rx = ContentSize.X + 1, ry = ContentSize.Y + 1;
  } else {
    rx = -1, ry = -1;
  }
  TLink* best = nullptr;
  int bestMain = 0, bestCross = 0;
  for (TLink* l : FFlow->Links) {
    RECT r;
    if (l == focused || !l->GetRect(r)) continue;
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // Along the key's axis the candidate must lie ahead; across it, nearer is better.
    const int along = vertical ? cy - ry : cx - rx;
    const int across = std::abs(vertical ? cx - rx : cy - ry);
    if (backward ? along >= 0 : along <= 0) continue;
    const int main = std::abs(along);
    if (!best || main < bestMain || (main == bestMain && across < bestCross)) {
      best = l, bestMain = main, bestCross = across;
    }
  }
  return best;
}

namespace {

// The index of the next link after From (before it when Backward) that can
// take the focus: a disabled one cannot. From -1 starts at the first (the
// last) link. -1 when there is none; with Wrap the search goes round.
int NextFocusableLink(TFlow* Flow, int From, bool Backward, bool Wrap) {
  const int n = Flow->LinkCount();
  for (int step = 1; step <= n; ++step) {
    int i = From < 0 ? (Backward ? n - step : step - 1) : (Backward ? From - step : From + step);
    if (Wrap)
      i = ((i % n) + n) % n;
    else if (i < 0 || i >= n)
      return -1;
    if (Flow->Links[size_t(i)]->Enabled()) return i;
  }
  return -1;
}

}  // namespace

void TRichContentControl::ShowFocusOnALink(int Preferred) {
  auto takes = [this](int i) {
    return i >= 0 && i < FFlow->LinkCount() && FFlow->Links[size_t(i)]->Enabled() &&
           !dynamic_cast<TEditLink*>(FFlow->Links[size_t(i)]);
  };
  int chosen = takes(Preferred) ? Preferred : -1;
  for (int i = NextFocusableLink(FFlow.get(), -1, false, false); chosen < 0 && i >= 0;
       i = NextFocusableLink(FFlow.get(), i, false, false))
    if (takes(i)) chosen = i;
  if (chosen >= 0) FFlow->SetFocusedLink(FFlow->Links[size_t(chosen)]);
}

bool TRichContentControl::TabStaysInside(bool Backward) {
  const int index = FFlow->IndexOfLink(FFlow->FocusedLink());
  if (index >= 0 && NextFocusableLink(FFlow.get(), index, Backward, false) >= 0) return true;
  // At an end: leave for the form's next control, unless there is none.
  auto* form = platform::vcl::GetParentForm(this);
  if (!form) return true;
  platform::vcl::TWinControl* next = form->FindNextControl(this, !Backward, true, false);
  return !next || next == this;
}

void TRichContentControl::RemovePendingChar() {
  MSG m;
  if (HandleAllocated()) PeekMessageW(&m, Handle(), WM_CHAR, WM_CHAR, PM_REMOVE);
}

bool TRichContentControl::FocusFirstLink() {
  if (!CanFocus()) return false;
  const int first = NextFocusableLink(FFlow.get(), -1, false, false);
  if (first < 0) return false;
  TLink* link = FFlow->Links[size_t(first)];
  FFlow->SetFocusedLink(link);
  if (FFlow->FocusedLink() != link) return false;
  ScrollToLink(link);
  if (!Focused()) SetFocus();
  return Focused();
}

void TRichContentControl::MoveFocus(bool Backward) {
  if (FFlow->LinkCount() == 0) return;
  const int index = FFlow->IndexOfLink(FFlow->FocusedLink());
  const int next = index < 0 ? NextFocusableLink(FFlow.get(), -1, false, false)
                             : NextFocusableLink(FFlow.get(), index, Backward, true);
  if (next < 0) return;
  TLink* link = FFlow->Links[size_t(next)];
  FFlow->SetFocusedLink(link);
  if (FFlow->FocusedLink() != link) return;
  ScrollToLink(link);
  if (CanFocus() && !dynamic_cast<TEditLink*>(link) && !Focused()) SetFocus();
}

void TRichContentControl::HandleKey(uint16_t& Key, TShiftState Shift) {
  if (FFlow->LinkCount() == 0) return;
  TFlow::TEventScope scope(FFlow.get());
  const bool shift = (Shift & platform::vcl::ssShift) != 0;
  if (Key == VK_TAB) {
    RemovePendingChar();
    MoveFocus(shift);
    Key = 0;
    return;
  }
  TLink* focused = FFlow->FocusedLink();
  if ((Key == VK_RETURN || Key == VK_SPACE) && focused && focused->Enabled()) {
    if (auto* edit = dynamic_cast<TEditLink*>(focused)) {
      RemovePendingChar();
      if (edit->ProcessKey(Key) == TEditLink::TAction::Default) {
        MoveFocus(shift);
        Key = 0;
      }
      return;
    }
    RemovePendingChar();
    Key = 0;
    focused->Click();
    return;
  }
  if (FCursorNavigation && (Key == VK_UP || Key == VK_DOWN || Key == VK_LEFT || Key == VK_RIGHT)) {
    if (TLink* next = NearestLink(Key)) {
      FFlow->SetFocusedLink(next);
      ScrollToLink(next);
    }
    Key = 0;
  }
}

void TRichContentControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomUniScrollControl::KeyDown(Key, Shift);
  if (Key != 0) HandleKey(Key, Shift);
  if (Key != 0 && ScrollByKey(Key, Shift)) Key = 0;
}

bool TRichContentControl::ScrollByKey(uint16_t Key, TShiftState Shift) {
  const TShiftState mods = Shift & (platform::vcl::ssShift | platform::vcl::ssCtrl | platform::vcl::ssAlt);
  if (mods & (platform::vcl::ssShift | platform::vcl::ssAlt)) return false;
  const TPoint off = GetScrollOffset();
  // A line as a wheel notch goes; a page keeps a line of what was seen.
  const int line = 24, page = std::max(line, ClientHeight() - line);
  constexpr int kFar = 1 << 28;  // clamped to the content's end
  int y = off.Y;
  switch (Key) {
    case VK_UP: y -= line; break;
    case VK_DOWN: y += line; break;
    case VK_PRIOR: y -= page; break;
    case VK_NEXT: y += page; break;
    case VK_HOME: y = 0; break;
    case VK_END: y = kFar; break;
    default: return false;
  }
  if (mods && Key != VK_HOME && Key != VK_END) return false;  // Ctrl only with Home and End
  ScrollTo(off.X, y);
  return true;
}

// ------------------------------------------------------------------ mouse

TInlineElement* TRichContentControl::LinkElementAt(int X, int Y) {
  if (!LayoutValid) return nullptr;
  const POINT off = HostScrollOffset();
  auto* e = dynamic_cast<TInlineElement*>(FFlow->HitTest(X + off.x, Y + off.y));
  if (!e || !e->Link() || !e->Link()->Enabled()) return nullptr;
  return e;
}

void TRichContentControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomUniScrollControl::MouseDown(Button, Shift, X, Y);
  if (Button != TMouseButton::mbLeft) return;
  TFlow::TEventScope scope(FFlow.get());
  if (!Focused() && CanFocus() && FFlow->LinkCount() > 0) SetFocus();
  if (Focused() && !FFlow->FocusedLink() && FFlow->LinkCount() > 0) FFlow->SetFocusedLink(FFlow->Links[0]);
  TInlineElement* e = LinkElementAt(X, Y);
  if (!e) return;
  TLink* link = e->Link();
  const auto alive = link->AliveFlag();
  FFlow->SetPushedLink(link);
  FFlow->SetFocusedLink(link);
  if (!*alive) return;
  ScrollToLink(link);
  if (auto* popup = dynamic_cast<TInlinePopup*>(e)) {
    popup->DropDown();
    if (*alive && FFlow->PushedLink() == link) FFlow->SetPushedLink(nullptr);
  } else {
    SetCapture(Handle());
  }
}

void TRichContentControl::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomUniScrollControl::MouseMove(Shift, X, Y);
  if (GetCapture() != Handle()) FFlow->SetPushedLink(nullptr);
  TInlineElement* e = LinkElementAt(X, Y);
  if (e) {
    FFlow->SetHotLink(e->Link());
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = Handle();
    TrackMouseEvent(&tme);
  } else {
    FFlow->SetHotLink(nullptr);
  }
  TLink* hot = FFlow->HotLink();
  const platform::vcl::TCursor wanted = hot && !dynamic_cast<TEditLink*>(hot) ? platform::vcl::crHandPoint
                                                                             : platform::vcl::crDefault;
  if (Cursor != wanted) {
    Cursor = wanted;
    SetCursor(platform::vcl::CursorHandle(wanted == platform::vcl::crDefault ? platform::vcl::crArrow : wanted));
  }
}

void TRichContentControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomUniScrollControl::MouseUp(Button, Shift, X, Y);
  if (Button != TMouseButton::mbLeft) return;
  TFlow::TEventScope scope(FFlow.get());
  TLink* pushed = FFlow->PushedLink();
  TInlineElement* e = LinkElementAt(X, Y);
  FFlow->SetPushedLink(nullptr);
  if (GetCapture() == Handle()) ReleaseCapture();
  if (e && e->Link() == pushed) pushed->Click();
}

bool TRichContentControl::DoMouseWheel(TShiftState, int WheelDelta, const TPoint&) {
  const TPoint off = GetScrollOffset();
  ScrollTo(off.X, off.Y - WheelDelta * 24 / 120);
  return true;
}

// ------------------------------------------------------------------ messages

void TRichContentControl::WMGetDlgCode(TMessage& Message) {
  if (FFlow->LinkCount() > 0 && IsKeyDown(VK_TAB)) {
    // Without a focused link Tab is the form's, unless nothing else in the
    // form could take it: then it starts the round through the links.
    const bool stays = TabStaysInside(IsKeyDown(VK_SHIFT));
    if (stays) Message.Result |= platform::vcl::DLGC_WANTTAB;
    if (!FFlow->FocusedLink()) return;
  }
  if (FCursorNavigation) Message.Result |= platform::vcl::DLGC_WANTARROWS;
  // Content taller than the view scrolls with the arrows.
  if (ContentSize.Y > ClientHeight()) Message.Result |= platform::vcl::DLGC_WANTARROWS;
}

void TRichContentControl::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case WM_SETFOCUS: {
      TCustomUniScrollControl::Dispatch(Message);
      // Reached from the keyboard (Tab, or F6 from the navigation pane), the
      // focus shows on a link at once: without one the next Tab would leave.
      const bool byKey = IsKeyDown(VK_TAB) || IsKeyDown(VK_F6);
      bool scroll = true;
      if (byKey && (!RecoverFocus || !FFlow->FocusedLink()) && FFlow->LinkCount() > 0) {
        const int first = NextFocusableLink(FFlow.get(), -1, IsKeyDown(VK_SHIFT), false);
        FFlow->SetFocusedLink(first >= 0 ? FFlow->Links[size_t(first)] : nullptr);
      } else if (!byKey && !FFlow->FocusedLink()) {
        // Given from code (a page made again, a dialog closed) or by a
        // click, it shows on the first link that is no text field, so that
        // the person sees where the keys go; the view stays where it is
        // (a click goes on to the link under the mouse).
        ShowFocusOnALink(-1);
        scroll = false;
      }
      RecoverFocus = false;
      if (TLink* l = FFlow->FocusedLink()) {
        if (scroll) ScrollToLink(l);
        l->Invalidate();
      } else {
        InvalidateRect(Handle(), nullptr, FALSE);  // the frame
      }
      return;
    }
    case WM_KILLFOCUS:
      TCustomUniScrollControl::Dispatch(Message);
      if (TLink* l = FFlow->FocusedLink())
        l->Invalidate();
      else
        InvalidateRect(Handle(), nullptr, FALSE);
      return;
    case WM_GETDLGCODE:
      TCustomUniScrollControl::Dispatch(Message);
      WMGetDlgCode(Message);
      return;
    case WM_MOUSELEAVE:
      FFlow->SetHotLink(nullptr);
      FFlow->SetPushedLink(nullptr);
      TCustomUniScrollControl::Dispatch(Message);
      return;
    case platform::vcl::CM_FONTCHANGED:
      NeedsFullRecalc = true;
      InvalidateLayout();
      TCustomUniScrollControl::Dispatch(Message);
      return;
    case platform::vcl::CM_HINTSHOW: {
      // The hint is the whole of a text cut short under the pointer, for as
      // long as the pointer stays on it; elsewhere there is none.
      auto* info = reinterpret_cast<platform::vcl::THintInfo*>(Message.LParam);
      if (!info) return;
      info->HintStr = String();
      if (!LayoutValid) return;
      const POINT off = HostScrollOffset();
      auto* t = dynamic_cast<TInlineText*>(FFlow->HitTest(info->CursorPos.X + off.x, info->CursorPos.Y + off.y));
      RECT r{};
      if (!t || !t->Shortened() || !t->GetRect(r)) return;
      info->HintStr = platform::rtl::Trim(t->Text());
      info->CursorRect = platform::rtl::TRect{r.left - off.x, r.top - off.y, r.right - off.x, r.bottom - off.y};
      return;
    }
    default: TCustomUniScrollControl::Dispatch(Message);
  }
}

}  // namespace layout
