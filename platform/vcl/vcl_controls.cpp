/*
 * Implements the control tree: graphic controls, which are rectangles drawn by their parent, and
 * windowed controls, whose window Handle() makes on first use. A window message enters at
 * MainWndProc, finds its control in a shared map, and runs through WindowProc and WndProc to the
 * virtual Dispatch, ending in DefaultHandler. Property changes pass through Changed as CM_
 * messages, and children that inherit font, colour or hints take them over. A change of bounds
 * leads to Realign, where FRealigning stops recursion. Painting goes from WMPaint to PaintWindow,
 * then to the graphic children.
 */
#include "platform/vcl/vcl_controls.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <unordered_map>

#include "platform/vcl/vcl_forms.h"

namespace platform::vcl {

using namespace platform::win;

namespace {

// Maps each window to its control; entries are added when a handle is stored and erased when the
// window dies. A static inside a function is built on first use, whatever the order of static
// initialisation.
std::unordered_map<HWND, TWinControl*>& Windows() {
  static std::unordered_map<HWND, TWinControl*> map;
  return map;
}
// The control whose window is being made: it receives the messages that
// arrive before CreateWindowExW returns.
TWinControl* gCreating = nullptr;

}  // namespace

// Any value but crDefault overrides the cursors of the controls, as WM_SETCURSOR consults it
// first.
TCursor gScreenCursor = crDefault;

std::map<TCursor, HCURSOR>& InstalledCursors() {
  static std::map<TCursor, HCURSOR> cursors;
  return cursors;
}

// Installed cursors win over the built-in table, even for crNone and crDefault. crNone otherwise
// gives a null handle, which hides the cursor, and an unknown number gives the arrow.
HCURSOR CursorHandle(TCursor c) {
  auto installed = InstalledCursors().find(c);
  if (installed != InstalledCursors().end()) return installed->second;
  static const std::pair<TCursor, int> kMap[] = {
      {crArrow, IDC_ARROW},          {crCross, IDC_CROSS},       {crIBeam, IDC_IBEAM},    {crSizeNESW, IDC_SIZENESW},
      {crSizeNS, IDC_SIZENS},        {crSizeNWSE, IDC_SIZENWSE}, {crSizeWE, IDC_SIZEWE},  {crUpArrow, IDC_UPARROW},
      {crHourGlass, IDC_WAIT},       {crDrag, IDC_ARROW},        {crNoDrop, IDC_NO},      {crHSplit, IDC_SIZEWE},
      {crVSplit, IDC_SIZENS},        {crMultiDrag, IDC_ARROW},   {crSQLWait, IDC_WAIT},   {crNo, IDC_NO},
      {crAppStart, IDC_APPSTARTING}, {crHelp, IDC_HELP},         {crHandPoint, IDC_HAND}, {crSizeAll, IDC_SIZEALL},
      {crDefault, IDC_ARROW}};
  if (c == crNone) return nullptr;
  for (auto& [cursor, idc] : kMap)
    if (cursor == c) return LoadCursorW(nullptr, idc);
  return LoadCursorW(nullptr, IDC_ARROW);
}

namespace {
std::unordered_map<HWND, std::function<void(TMessage&)>>& UtilWindows() {
  static std::unordered_map<HWND, std::function<void(TMessage&)>> map;
  return map;
}
// Serves all helper windows by looking the handler up per window. An exception goes to
// HandleMessageException if one is installed, and otherwise on to the caller.
LRESULT UtilWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto it = UtilWindows().find(h);
  if (it == UtilWindows().end()) return DefWindowProcW(h, msg, wp, lp);
  TMessage m{msg, wp, lp, 0};
  try {
    auto proc = it->second;  // the handler may free the window
    proc(m);
  } catch (...) {
    if (!HandleMessageException) throw;
    HandleMessageException(nullptr);
  }
  return m.Result;
}
}  // namespace

HWND AllocateHWnd(std::function<void(TMessage&)> proc) {
  // The class is registered once, by the first call; later helper windows share it.
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = UtilWndProc;
    wc.lpszClassName = u"TPUtilWindow";
    RegisterClassExW(&wc);
    registered = true;
  }
  HWND h =
      CreateWindowExW(WS_EX_TOOLWINDOW, u"TPUtilWindow", u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!h) throw EOutOfResources(u"Cannot make a helper window");
  // Messages before this point (creation) go to the default procedure.
  UtilWindows()[h] = [proc, h](TMessage& m) {
    proc(m);
    // A handler that leaves Result at 0 gets the default procedure's answer, so the default also
    // runs after a message it handled with result 0. Timers are excepted.
    if (m.Result == 0 && m.Msg != WM_TIMER) m.Result = DefWindowProcW(h, m.Msg, m.WParam, m.LParam);
  };
  return h;
}

void DeallocateHWnd(HWND hwnd) {
  // Erased before the window is destroyed, so the messages of its destruction go to the default
  // procedure and no longer to the handler.
  UtilWindows().erase(hwnd);
  if (IsWindow(hwnd)) DestroyWindow(hwnd);
}

// Climbs from the window under the point to the nearest one that belongs to a control, since a
// control may contain windows that are not controls.
TWinControl* FindVCLWindow(const TPoint& screen) {
  for (HWND h = WindowFromPoint(POINT{screen.X, screen.Y}); h; h = GetParent(h))
    if (TWinControl* c = TWinControl::FindControl(h)) return c;
  return nullptr;
}

// GetKeyState returns a negative value while a key is down.
TShiftState KeyboardStateToShiftState() {
  TShiftState s = 0;
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  if (GetKeyState(VK_LBUTTON) < 0) s |= ssLeft;
  if (GetKeyState(VK_RBUTTON) < 0) s |= ssRight;
  if (GetKeyState(VK_MBUTTON) < 0) s |= ssMiddle;
  return s;
}

TShiftState KeyDataToShiftState(LPARAM keyData) {
  TShiftState s = 0;
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  // Alt is read from the key message itself, unlike Shift and Ctrl, whose state the message does
  // not carry.
  if (keyData & KF_ALTDOWN_BIT) s |= ssAlt;
  return s;
}

static TShiftState MouseShift(WPARAM keys) {
  TShiftState s = 0;
  if (keys & MK_SHIFT) s |= ssShift;
  if (keys & MK_CONTROL) s |= ssCtrl;
  if (keys & MK_LBUTTON) s |= ssLeft;
  if (keys & MK_RBUTTON) s |= ssRight;
  if (keys & MK_MBUTTON) s |= ssMiddle;
  // The mouse message has no flag for Alt, so the keyboard is asked.
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  return s;
}

// Returns null for a null control, and also when the topmost ancestor is a graphic control without
// a parent.
TWinControl* GetTopParent(const TControl* control) {
  TWinControl* top = nullptr;
  for (const TControl* c = control; c; c = c->Parent())
    if (!c->Parent()) top = dynamic_cast<TWinControl*>(const_cast<TControl*>(c));
  return top;
}

// ---------------------------------------------------------------- TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), FFont(std::make_unique<TFont>()) {
  // WindowProc can be replaced to see a control's messages first; by default it leads to the
  // virtual WndProc.
  WindowProc = [this](TMessage& m) { WndProc(m); };
  // Any change to the font ends its inheritance from the parent. Code that sets an inherited or
  // scaled font must therefore silence OnChange first, as ParentFontChanged and ChangeScale do.
  FFont->OnChange = [this](TObject*) {
    FParentFont = false;
    Changed(CM_FONTCHANGED);
  };
  FMargins.OnChange = [this] {
    // Margins have no effect on an unaligned control, so no layout is needed for one.
    if (FParent && FAlignWithMargins && FAlign != TAlign::alNone) FParent->Realign();
  };
}

TControl::~TControl() {
  Destroying();
  // The hook runs while a graphic control still has its parent; a windowed control has already
  // left its parent in its own destructor.
  if (ControlDestroyed) ControlDestroyed(this);
  if (FParent) FParent->RemoveControl(this);
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  if (AParent == this) throw EInvalidOperation(u"A control cannot have itself as its parent");
  // Leaving the old parent destroys the control's window; InsertControl makes a new one if the new
  // parent has a window.
  if (FParent) FParent->RemoveControl(this);
  if (AParent) {
    AParent->InsertControl(this);
    // Inherited properties are taken from the new parent. A control removed from its parent keeps
    // the values it had.
    if (FParentFont) ParentFontChanged();
    if (FParentColor) ParentColorChanged();
    if (FParentShowHint) ParentShowHintChanged();
  }
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  // Unchanged bounds end here, which also stops layouts and window notifications from echoing back
  // and forth.
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  bool resized = AWidth != FWidth || AHeight != FHeight;
  // A graphic control has no window to move, so the parent repaints: here for the old place and
  // again below for the new one.
  if (!dynamic_cast<TWinControl*>(this) && FParent) FParent->Invalidate();
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  BoundsChanged();
  // While the parent is laying out, the anchor distances must stay as they were, and a nested
  // Realign would be pointless. A move from outside the layout measures them again.
  if (FParent && !FParent->FRealigning) {
    UpdateAnchorRules();
    if (FAlign != TAlign::alNone) FParent->Realign();
  }
  if (!dynamic_cast<TWinControl*>(this) && FParent) FParent->Invalidate();
  // Raised last, when the bounds and the layout are settled.
  if (resized) Resize();
}

// Adds the frame's share: with a width of 300, of which 284 is client area, asking for 400 sets
// 300 + 400 - 284 = 416.
void TControl::SetClientSize(int w, int h) {
  TRect cr = ClientRect();
  SetBounds(FLeft, FTop, FWidth + w - cr.Width(), FHeight + h - cr.Height());
}

TPoint TControl::ClientOrigin() const {
  // Without a parent, Left and Top are taken as screen coordinates.
  if (!FParent) return TPoint{FLeft, FTop};
  TPoint p = FParent->ClientOrigin();
  return TPoint{p.X + FLeft, p.Y + FTop};
}

TPoint TControl::ClientToScreen(const TPoint& p) const {
  TPoint o = ClientOrigin();
  return TPoint{p.X + o.X, p.Y + o.Y};
}

TPoint TControl::ScreenToClient(const TPoint& p) const {
  TPoint o = ClientOrigin();
  return TPoint{p.X - o.X, p.Y - o.Y};
}

void TControl::SetAlign(TAlign v) {
  if (v == FAlign) return;
  FAlign = v;
  if (FParent) FParent->Realign();
}

// Sets all four sides with one notification, so the owner lays out once rather than four times.
void TSpacing::SetBounds(int left, int top, int right, int bottom) {
  if (left == FLeft && top == FTop && right == FRight && bottom == FBottom) return;
  FLeft = left;
  FTop = top;
  FRight = right;
  FBottom = bottom;
  if (OnChange) OnChange();
}

void TControl::SetAlignWithMargins(bool v) {
  if (v == FAlignWithMargins) return;
  FAlignWithMargins = v;
  if (FParent && FAlign != TAlign::alNone) FParent->Realign();
}

void TControl::SetAnchors(TAnchors v) {
  FAnchors = v;
  // Measured afresh, so that changing the anchors does not move the control until the parent is
  // resized.
  UpdateAnchorRules();
}

// Records the distances to the parent's right and bottom edges: in a client width of 200, a
// control at 150 that is 40 wide has FAnchorRight 10.
void TControl::UpdateAnchorRules() {
  if (!FParent) {
    FAnchored = false;
    return;
  }
  TRect pr = FParent->ClientRect();
  FAnchorRight = pr.Width() - (FLeft + FWidth);
  FAnchorBottom = pr.Height() - (FTop + FHeight);
  FAnchored = true;
}

// Continues that example for a new width of 300: anchored right only, the control moves to 300 -
// 10 - 40 = 250; anchored left and right, it stays at 150 and becomes 140 wide. Without the right
// or bottom anchor that direction is unchanged. Aligned controls are left to their alignment.
void TControl::AnchorTo(int pw, int ph) {
  if (!FAnchored || FAlign != TAlign::alNone) return;
  int l = FLeft, t = FTop, w = FWidth, h = FHeight;
  if (FAnchors & akRight) {
    if (FAnchors & akLeft)
      w = pw - FAnchorRight - l;
    else
      l = pw - FAnchorRight - w;
  }
  if (FAnchors & akBottom) {
    if (FAnchors & akTop)
      h = ph - FAnchorBottom - t;
    else
      t = ph - FAnchorBottom - h;
  }
  SetBounds(l, t, w, h);
}

void TControl::SetVisible(bool v) {
  if (v == FVisible) return;
  FVisible = v;
  Changed(CM_VISIBLECHANGED);
  if (FParent) {
    // Aligned controls give up their space while hidden, so the siblings have to be placed again.
    if (FAlign != TAlign::alNone) FParent->Realign();
    FParent->Invalidate();
  }
}

bool TControl::Showing() const { return FVisible && FParent && FParent->Showing(); }

void TControl::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  Changed(CM_ENABLEDCHANGED);
}

void TControl::SetColor(TColor v) {
  // Cleared even if the colour is the same, so that an explicit colour no longer follows the
  // parent.
  FParentColor = false;
  if (v == FColor) return;
  FColor = v;
  Changed(CM_COLORCHANGED);
}

void TControl::SetParentColor(bool v) {
  FParentColor = v;
  if (v) ParentColorChanged();
}

void TControl::SetParentFont(bool v) {
  FParentFont = v;
  if (v) ParentFontChanged();
}

// Scales the control and everything below it by M / D; 144 / 96 turns 10 into 15. With self, the
// control itself gets exactly that rectangle and its children are still scaled. Factors that are
// not positive, or equal, do nothing.
void TControl::ChangeScale(int M, int D, const TRect* self) {
  if (M <= 0 || D <= 0 || M == D) return;
  auto scale = [M, D](int v) { return static_cast<int>(std::lround(static_cast<double>(v) * M / D)); };
  // The rectangles are taken before anything moves: a parent that grows would
  // otherwise move its anchored children before they are scaled.
  std::vector<std::pair<TControl*, TRect>> tree;
  std::function<void(TControl*)> gather = [&](TControl* c) {
    tree.emplace_back(c, c->BoundsRect());
    if (auto* w = dynamic_cast<TWinControl*>(c))
      for (int i = 0; i < w->ControlCount(); ++i) gather(w->Controls(i));
  };
  gather(this);
  // Only fonts of their own are scaled. Those that inherit receive the new size through
  // CM_FONTCHANGED; scaling them here as well would apply the factor twice.
  for (auto& [c, r] : tree)
    if (!c->FParentFont || !c->FParent) {
      auto keep = c->FFont->OnChange;
      // Silenced because the font's OnChange would clear FParentFont.
      c->FFont->OnChange = nullptr;
      c->FFont->SetHeight(scale(c->FFont->Height()));
      c->FFont->OnChange = keep;
      c->Changed(CM_FONTCHANGED);  // children that inherit the font follow
    }
  // The spaces kept around aligned controls and inside their parents are in
  // the same pixels as their bounds. Set quietly: the realignment below
  // places everything once.
  const auto scaleSpacing = [&](TSpacing& s) {
    auto keep = std::move(s.OnChange);
    s.OnChange = nullptr;
    s.SetBounds(scale(s.Left()), scale(s.Top()), scale(s.Right()), scale(s.Bottom()));
    s.OnChange = std::move(keep);
  };
  for (auto& [c, r] : tree) {
    scaleSpacing(c->Margins());
    if (auto* w = dynamic_cast<TWinControl*>(c)) scaleSpacing(w->Padding());
  }
  for (auto& [c, r] : tree) {
    if (c == this && self) {
      c->SetBounds(self->Left, self->Top, self->Width(), self->Height());
    } else if (c == this && !FParent) {
      // A top-level control keeps its place on the screen and changes only its size.
      c->SetBounds(r.Left, r.Top, scale(r.Width()), scale(r.Height()));
    } else {
      // Scales the edges and not the width, so that neighbours still touch: at 1.5, a control from
      // 1 to 2 becomes 2 to 3 and the next one starts at 3. A width scaled by itself would be 2
      // and overlap it.
      int l = scale(r.Left), t = scale(r.Top);
      c->SetBounds(l, t, scale(r.Right) - l, scale(r.Bottom) - t);
    }
  }
  // The distances are taken once more now that parents and children all have their final sizes.
  for (auto& [c, r] : tree) c->UpdateAnchorRules();
  // A form inside this control is now laid out at the new density too: its
  // window, when made, must not scale it again.
  for (auto& [c, r] : tree)
    if (auto* form = dynamic_cast<TCustomForm*>(c); form && c != this)
      form->PixelsPerInch = static_cast<int>(std::lround(static_cast<double>(form->PixelsPerInch) * M / D));
  // Sizes a control keeps besides its bounds (a side panel's user size)
  // follow through Win32's after-parent notice, here with the factor M / D.
  constexpr UINT kDpiChangedAfterParent = 0x02E3;
  for (auto& [c, r] : tree) c->Perform(kDpiChangedAfterParent, static_cast<WPARAM>(M), static_cast<LPARAM>(D));
  if (auto* w = dynamic_cast<TWinControl*>(this)) w->Realign();
}

void TControl::ParentFontChanged() {
  if (!FParentFont || !FParent) return;
  // Without this the assignment would count as a font of the control's own and end the inheritance
  // it serves.
  auto keep = FFont->OnChange;
  FFont->OnChange = nullptr;
  FFont->Assign(FParent->Font());
  FFont->OnChange = keep;
  Changed(CM_FONTCHANGED);  // passes the change on to children that inherit it
}

void TControl::ParentColorChanged() {
  if (!FParentColor || !FParent) return;
  // Writes the field directly, since SetColor would clear FParentColor.
  FColor = FParent->Color();
  Changed(CM_COLORCHANGED);
}

void TControl::SetShowHint(bool v) {
  FParentShowHint = false;
  if (v == FShowHint) return;
  FShowHint = v;
  ShowHintChanged();
}

void TControl::SetParentShowHint(bool v) {
  if (v == FParentShowHint) return;
  FParentShowHint = v;
  if (v) ParentShowHintChanged();
}

void TControl::ParentShowHintChanged() {
  // Stops where the value already agrees, so the change spreads only through controls that inherit
  // it and differ.
  if (!FParentShowHint || !FParent || FParent->ShowHint() == FShowHint) return;
  FShowHint = FParent->ShowHint();
  ShowHintChanged();
}

// Tells the children by message, and each decides for itself whether it follows. The list is
// copied because handlers may add or remove children.
void TControl::ShowHintChanged() {
  Perform(CM_SHOWHINTCHANGED);
  if (auto* w = dynamic_cast<TWinControl*>(this))
    for (TControl* c : std::vector<TControl*>(w->FControls)) c->Perform(CM_PARENTSHOWHINTCHANGED);
}

void TControl::SetText(const String& v) {
  if (v == FText) return;
  FText = v;
  Changed(CM_TEXTCHANGED);
}

// The control learns of the change first and is repainted afterwards.
void TControl::Changed(UINT cm) {
  Perform(cm);
  Invalidate();
}

// Sends a message straight to the control, with or without a window. It bypasses MainWndProc, so
// exceptions reach the caller.
LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage m{Msg, WParam, LParam, 0};
  WindowProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage& Message) { Dispatch(Message); }

void TControl::MouseMessage(TMessage& m) {
  int x = GET_X_LPARAM(m.LParam), y = GET_Y_LPARAM(m.LParam);
  TShiftState s = MouseShift(m.WParam);
  switch (m.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // With automatic dragging a press begins a drag, and neither OnMouseDown nor a click follows
      // from it.
      if (DragMode == TDragMode::dmAutomatic && m.Msg == WM_LBUTTONDOWN) {
        BeginDrag(false);
        break;
      }
      // Arms the click that the release may complete. The second press of a double click arms it
      // too, so its release raises Click again after DblClick.
      if (ControlStyle & csClickEvents) FMouseDown = true;
      if (m.Msg == WM_LBUTTONDBLCLK) {
        s |= ssDouble;
        DblClick();
      }
      MouseDown(TMouseButton::mbLeft, s, x, y);
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      MouseDown(TMouseButton::mbRight, s | (m.Msg == WM_RBUTTONDBLCLK ? ssDouble : 0), x, y);
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      MouseDown(TMouseButton::mbMiddle, s | (m.Msg == WM_MBUTTONDBLCLK ? ssDouble : 0), x, y);
      break;
    case WM_LBUTTONUP: {
      // The press must have started here and the release must lie inside; with captured mouse the
      // coordinates can be negative or beyond the size.
      bool click = FMouseDown && x >= 0 && y >= 0 && x < FWidth && y < FHeight;
      // Cleared before Click runs, so that a handler with its own message loop finds no click
      // pending.
      FMouseDown = false;
      if (click) Click();
      MouseUp(TMouseButton::mbLeft, s, x, y);
      break;
    }
    case WM_RBUTTONUP: MouseUp(TMouseButton::mbRight, s, x, y); break;
    case WM_MBUTTONUP: MouseUp(TMouseButton::mbMiddle, s, x, y); break;
    case WM_MOUSEMOVE: MouseMove(s, x, y); break;
  }
}

void TControl::Dispatch(TMessage& m) {
  switch (m.Msg) {
    // Controls that keep their text themselves (edits, memos) answer with it.
    case WM_GETTEXTLENGTH: m.Result = static_cast<LRESULT>(Text().size()); return;
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<WCHAR*>(m.LParam);
      // The size includes the terminating zero: with room for 4, the text Hello is copied as Hel
      // and the result is 3. No buffer or no room gives 0.
      auto max = static_cast<size_t>(m.WParam);
      m.Result = 0;
      if (!buf || max == 0) return;
      String t = Text();
      size_t n = std::min(t.size(), max - 1);
      std::copy_n(t.data(), n, buf);
      buf[n] = 0;
      m.Result = static_cast<LRESULT>(n);
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_MOUSEMOVE:
      // A disabled control still gets mouse moves, but no button messages.
      if (FEnabled || m.Msg == WM_MOUSEMOVE) MouseMessage(m);
      DefaultHandler(m);
      return;
    case WM_CANCELMODE:
      // A cancelled mode must not let a later release count as a click.
      FMouseDown = false;
      DefaultHandler(m);
      return;
    case CM_PARENTSHOWHINTCHANGED: ParentShowHintChanged(); return;
    case CM_MOUSEENTER:
      if (OnMouseEnter) OnMouseEnter(this);
      return;
    case CM_MOUSELEAVE:
      if (OnMouseLeave) OnMouseLeave(this);
      return;
    case CM_MOUSEWHEEL: {
      TPoint pos{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
      // WParam holds the keys in its low word and the wheel delta in its high word. An unhandled
      // turn climbs from parent to parent; 0 at the top means that nobody took it.
      if (DoMouseWheel(MouseShift(LOWORD(m.WParam)), GET_WHEEL_DELTA_WPARAM(m.WParam), pos)) {
        m.Result = 1;
        return;
      }
      m.Result = FParent ? FParent->Perform(CM_MOUSEWHEEL, m.WParam, m.LParam) : 0;
      return;
    }
    default: DefaultHandler(m);
  }
}

// A control without a window has no default procedure to call.
void TControl::DefaultHandler(TMessage&) {}

void TControl::Invalidate() {
  // Repaints the control's rectangle in the parent's window; without one there is nothing to
  // repaint yet.
  if (FParent && FVisible && FParent->HandleAllocated()) {
    RECT r{FLeft, FTop, FLeft + FWidth, FTop + FHeight};
    InvalidateRect(FParent->Handle(), &r, TRUE);
  }
}

void TControl::Update() {
  if (FParent) FParent->Update();
}

void TControl::BringToFront() {
  if (!FParent) return;
  // The order of FControls is the z order with the topmost last: PaintControls draws forwards and
  // ControlAtPos searches backwards. The tab order is kept apart in FTabList and does not change.
  auto& list = FParent->FControls;
  list.erase(std::find(list.begin(), list.end(), this));
  list.push_back(this);
  if (auto* w = dynamic_cast<TWinControl*>(this); w && w->HandleAllocated())
    SetWindowPos(w->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Invalidate();
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}
void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}
void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
// False, also when no handler is set, lets CM_MOUSEWHEEL go on to the parent.
bool TControl::DoMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
  return handled;
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

// ---------------------------------------------------------------- TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {
  ControlStyle |= csAcceptsControls;
  FBrush.SetColor(Color());
  FPadding.OnChange = [this] { Realign(); };
}

TWinControl::~TWinControl() {
  // Marked first, because Handle() refuses to make a new window for a control that is being
  // destroyed.
  Destroying();
  // Children not owned by us lose their parent; the owner frees them later.
  while (!FControls.empty()) FControls.back()->SetParent(nullptr);
  // Leave the parent while still a windowed control, so that the form forgets it as its focused control.
  if (FParent) FParent->RemoveControl(this);
  // Needed for a control without a parent; otherwise RemoveControl has already destroyed the
  // window.
  DestroyHandle();
}

POINT TWinControl::PlaceInParent(const RECT& screen) const {
  POINT tl{screen.left, screen.top};
  // GetParent gives an owned window's owner: only a child is placed inside another.
  if (GetWindowLongW(FHandle, GWL_STYLE) & WS_CHILD)
    if (HWND p = GetParent(FHandle)) ::platform::win::ScreenToClient(p, &tl);
  return tl;
}

TWinControl* TWinControl::FindControl(HWND hwnd) {
  auto it = Windows().find(hwnd);
  return it == Windows().end() ? nullptr : it->second;
}

// Takes over a window that already exists. The fields are filled directly, since SetBounds and
// SetText would write the same values back to the window.
void TWinControl::AdoptWindow(HWND hwnd, const CREATESTRUCTW& cs) {
  FHandle = hwnd;
  Windows()[hwnd] = this;
  FLeft = cs.x;
  FTop = cs.y;
  FWidth = cs.cx;
  FHeight = cs.cy;
  FVisible = (cs.style & WS_VISIBLE) != 0;
  FText = cs.lpszName ? String(cs.lpszName) : String();
}

HWND TWinControl::Handle() {
  if (!FHandle) {
    if (ComponentState() & csDestroying) throw EInvalidOperation(u"Control '" + Name() + u"' is being destroyed");
    CreateWnd();
    // The children's windows follow their parent's. The copy allows for creation messages that
    // change the child list.
    for (TControl* c : std::vector<TControl*>(FControls))
      if (auto* w = dynamic_cast<TWinControl*>(c)) w->HandleNeeded();
    // Called once the control and its windowed children all have their windows.
    CreateHandleDone();
  }
  return FHandle;
}

void TWinControl::CreateParams(TCreateParams& p) {
  p.Caption = Text();
  p.Style = WS_CHILD | WS_CLIPSIBLINGS;
  // Keeps the parent's painting out of the areas of its child windows.
  if (ControlStyle & csAcceptsControls) p.Style |= WS_CLIPCHILDREN;
  if (!Enabled()) p.Style |= WS_DISABLED;
  if (FTabStop) p.Style |= WS_TABSTOP;
  if (Visible()) p.Style |= WS_VISIBLE;
  p.X = Left();
  p.Y = Top();
  p.Width = Width();
  p.Height = Height();
  // Makes the parent's window if it does not exist yet.
  if (Parent()) p.WndParent = Parent()->Handle();
  // Without CS_DBLCLKS the system sends no double-click messages to the window.
  p.WindowClass.style = CS_DBLCLKS;
  p.WindowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  p.WinClassName = ClassName();
}

// Overrides of CreateParams decide style and parent; a window without WS_CHILD may do without a
// parent.
void TWinControl::CreateWnd() {
  TCreateParams p;
  CreateParams(p);
  if ((p.Style & WS_CHILD) && !p.WndParent) throw EInvalidOperation(u"Control '" + Name() + u"' has no parent window");
  // One window class per control class, all with our procedure.
  WNDCLASSEXW existing;
  // The first control of a class registers it, so the WindowClass settings of later ones with the
  // same name have no effect.
  if (!GetClassInfoExW(nullptr, p.WinClassName.c_str(), &existing)) {
    WNDCLASSEXW wc = p.WindowClass;
    wc.lpfnWndProc = MainWndProc;
    wc.lpszClassName = p.WinClassName.c_str();
    if (!RegisterClassExW(&wc)) throw EOutOfResources(u"Cannot register window class " + p.WinClassName);
  }
  CreateWindowHandle(p);
  // FHandle is tested because either MainWndProc or CreateWindowHandle may have stored it.
  if (!FHandle) throw EOutOfResources(u"Error creating window for " + ClassName());
}

void TWinControl::CreateWindowHandle(const TCreateParams& p) {
  // Saved and put back, as creation messages may lead to the making of another window inside this
  // call.
  TWinControl* outer = gCreating;
  gCreating = this;
  HWND h = nullptr;
  try {
    // Children appear with their parent; top-level windows are shown on request.
    DWORD style = (p.Style & WS_CHILD) ? p.Style : (p.Style & ~WS_VISIBLE);
    h = CreateWindowExW(p.ExStyle, p.WinClassName.c_str(), p.Caption.c_str(), style, p.X, p.Y, p.Width, p.Height,
                        p.WndParent, nullptr, nullptr, nullptr);
  } catch (...) {
    gCreating = outer;
    throw;
  }
  gCreating = outer;
  // Covers a window whose first messages did not come through MainWndProc and so did not register
  // it.
  if (h && !FHandle) {
    FHandle = h;
    Windows()[h] = this;
  }
}

// FHandle is not cleared here: MainWndProc does it on WM_NCDESTROY, and DestroyHandle afterwards
// if it is still set.
void TWinControl::DestroyWnd() {
  if (!FHandle) return;
  HWND h = FHandle;
  DestroyWindow(h);
}

void TWinControl::DestroyHandle() {
  // The flag stops messages sent during the destruction from starting it again.
  if (!FHandle || FDestroyingHandle) return;
  FDestroyingHandle = true;
  // Children go first, each through its own DestroyHandle, so their handles are cleared before the
  // parent's window disappears.
  for (TControl* c : std::vector<TControl*>(FControls))
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyHandle();
  DestroyWnd();
  if (FHandle) {
    Windows().erase(FHandle);
    FHandle = nullptr;
  }
  FDestroyingHandle = false;
}

// Makes the window again with current creation parameters. The focus counts as held when it was in
// a child window too, but it is given back to this control itself.
void TWinControl::RecreateWnd() {
  if (!FHandle) return;
  bool hadFocus = false;
  for (HWND f = GetFocus(); f; f = GetParent(f))
    if (f == FHandle) hadFocus = true;
  DestroyHandle();
  HandleNeeded();
  if (hadFocus && CanFocus()) ::platform::win::SetFocus(FHandle);
}

LRESULT TWinControl::MainWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  TWinControl* c = FindControl(hwnd);
  // The first message of a window being created ties it to its control, so even creation messages
  // reach Dispatch. The test of FHandle keeps a second window from being tied to the same control.
  if (!c && gCreating && !gCreating->FHandle) {
    c = gCreating;
    c->FHandle = hwnd;
    Windows()[hwnd] = c;
  }
  if (!c) return DefWindowProcW(hwnd, msg, wp, lp);
  if (msg == WM_CONTEXTMENU && GET_X_LPARAM(lp) == -1 && GET_Y_LPARAM(lp) == -1) {
    // From the keyboard: the menu opens at what the control it was asked
    // in has chosen, whoever handles the message.
    TWinControl* from = FindControl(reinterpret_cast<HWND>(wp));
    if (!from || !from->HandleAllocated()) from = c;
    const TPoint at = from->ClientToScreen(from->KeyboardMenuPoint());
    lp = MAKELPARAM(at.X, at.Y);
  }
  TMessage m{msg, wp, lp, 0};
  try {
    c->WindowProc(m);
  } catch (...) {
    // With no handler installed the exception goes on to whoever sent the message.
    if (!HandleMessageException) throw;
    HandleMessageException(c);
  }
  // The last message a window gets. The control object must still exist here, so a message handler
  // must not free it directly.
  if (msg == WM_NCDESTROY) {
    Windows().erase(hwnd);
    if (c->FHandle == hwnd) c->FHandle = nullptr;
  }
  return m.Result;
}

void TWinControl::DefaultHandler(TMessage& m) {
  if (FHandle) {
    m.Result = DefWindowProcW(FHandle, m.Msg, m.WParam, m.LParam);
    return;
  }
  TControl::DefaultHandler(m);
}

void TWinControl::InsertControl(TControl* c) {
  FControls.push_back(c);
  c->FParent = this;
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    FTabList.push_back(w);
    // Needs FParent, set above, because CreateParams takes the parent window from it. If this
    // control has no window yet, Handle() will make the child's later.
    if (FHandle) w->HandleNeeded();
  }
  c->UpdateAnchorRules();
  if (c->FAlign != TAlign::alNone) Realign();
  c->Invalidate();
}

void TWinControl::RemoveControl(TControl* c) {
  // Comes first, while the control still has a parent to repaint.
  c->Invalidate();
  if (FMouseControl == c) FMouseControl = nullptr;
  FControls.erase(std::remove(FControls.begin(), FControls.end(), c), FControls.end());
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    // Out of the tab order first: the focus that leaves with the window must not come back to it.
    FTabList.erase(std::remove(FTabList.begin(), FTabList.end(), w), FTabList.end());
    // A form that had this control focused forgets it; so does every form
    // between, since a form placed inside another keeps its own focused
    // control too. Once more after its window is gone: the focus that the
    // window gives up on its way out may have named it again, while it was
    // still a child here.
    auto forget = [this, w] {
      for (TWinControl* p = this; p; p = p->Parent()) p->ControlRemoving(w);
    };
    forget();
    w->DestroyHandle();
    forget();
  }
  // Cleared after the window is gone, since its last messages may still ask for the parent.
  c->FParent = nullptr;
  // The remaining aligned controls take over the freed space.
  if (c->FAlign != TAlign::alNone) Realign();
}

// A control counts as containing itself; null gives false.
bool TWinControl::ContainsControl(const TControl* c) const {
  for (; c; c = c->Parent())
    if (c == this) return true;
  return false;
}

TControl* TWinControl::ControlAtPos(const TPoint& p, bool allowDisabled) const {
  // Searches from the topmost down, with the point in client coordinates. The right and bottom
  // edges belong to the next control.
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* c = *it;
    if (!c->Visible() || (!c->Enabled() && !allowDisabled)) continue;
    if (p.X >= c->Left() && p.Y >= c->Top() && p.X < c->Left() + c->Width() && p.Y < c->Top() + c->Height()) return c;
  }
  return nullptr;
}

void TWinControl::SetTabStop(bool v) {
  if (v == FTabStop) return;
  FTabStop = v;
  // The style of an existing window is adjusted in place; a later window gets it from
  // CreateParams.
  if (FHandle) {
    LONG style = GetWindowLongW(FHandle, GWL_STYLE);
    SetWindowLongW(FHandle, GWL_STYLE, v ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP));
  }
}

int TWinControl::TabOrder() const {
  if (!Parent()) return -1;
  auto& l = Parent()->FTabList;
  return static_cast<int>(std::find(l.begin(), l.end(), this) - l.begin());
}

void TWinControl::SetTabOrder(int v) {
  if (!Parent()) return;
  auto& l = Parent()->FTabList;
  l.erase(std::find(l.begin(), l.end(), this));
  // The position counts after the removal: with A, B, C, moving A to 2 gives B, C, A. Values out
  // of range go to an end.
  v = std::clamp(v, 0, static_cast<int>(l.size()));
  l.insert(l.begin() + v, this);
}

// Lists each control before its own children, all levels in one sequence, which is the order Tab
// follows.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) const {
  for (TWinControl* w : FTabList) {
    list.push_back(w);
    w->GetTabOrderList(list);
  }
}

TWinControl* TWinControl::FindNextControl(TWinControl* cur, bool goForward, bool checkTabStop, bool checkParent) const {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  int n = static_cast<int>(list.size());
  int start = static_cast<int>(std::find(list.begin(), list.end(), cur) - list.begin());
  // Going forward, n - 1 steps to 0 first; going back, 0 steps to n - 1 first.
  if (start == n) start = goForward ? n - 1 : 0;  // not in the list: begin at an end
  int i = start;
  // Takes n steps, so cur itself is tried last and is returned if it is the only one that
  // qualifies.
  for (int step = 0; step < n; ++step) {
    i = goForward ? (i + 1) % n : (i + n - 1) % n;
    TWinControl* c = list[static_cast<size_t>(i)];
    if ((!checkTabStop || c->FTabStop) && (!checkParent || c->Parent() == this) && c->CanFocus()) return c;
  }
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* cur, bool goForward, bool checkTabStop) {
  // When tab stops are ignored, the search is limited to direct children, so such moves stay in
  // the group.
  if (TWinControl* next = FindNextControl(cur, goForward, checkTabStop, !checkTabStop)) next->SetFocus();
}

void TWinControl::SelectFirst() {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  for (TWinControl* c : list)
    if (c->FTabStop && c->CanFocus()) {
      c->SetFocus();
      return;
    }
}

// The whole chain of parents must be visible and enabled. A window is not required, as SetFocus
// makes one.
bool TWinControl::CanFocus() const {
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

bool TWinControl::Focused() const { return FHandle && GetFocus() == FHandle; }

void TWinControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation(u"Cannot focus a disabled or invisible window");
  TWinControl* top = GetTopParent(this);
  if (top && top != this && !top->Showing()) {
    top->SetFocusedControl(this);  // takes effect when the form is shown
    return;
  }
  ::platform::win::SetFocus(Handle());
}

// The base keeps no focused control; a class that does overrides this.
bool TWinControl::SetFocusedControl(TWinControl*) { return false; }

TRect TWinControl::ClientRect() const {
  // The window's own answer leaves out borders, which the stored bounds include.
  if (FHandle) {
    RECT r;
    GetClientRect(FHandle, &r);
    return ToTRect(r);
  }
  return TControl::ClientRect();
}

TPoint TWinControl::ClientOrigin() const {
  if (FHandle) {
    POINT p{0, 0};
    ::platform::win::ClientToScreen(FHandle, &p);
    return TPoint{p.x, p.y};
  }
  return TControl::ClientOrigin();
}

void TWinControl::BoundsChanged() {
  if (FHandle) {
    RECT r;
    GetWindowRect(FHandle, &r);
    POINT tl{r.left, r.top};
    if (HWND p = GetParent(FHandle)) ::platform::win::ScreenToClient(p, &tl);
    // Moves the window only if it is elsewhere. After WM_SIZE or WM_MOVE it already stands there,
    // and the comparison ends the exchange.
    if (tl.x != Left() || tl.y != Top() || r.right - r.left != Width() || r.bottom - r.top != Height())
      SetWindowPos(FHandle, nullptr, Left(), Top(), Width(), Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  Realign();
}

void TWinControl::SetText(const String& v) {
  if (v == TControl::Text()) return;
  // The text is stored before the window is told, so a WM_SETTEXT handler can recognise it as the
  // control's own.
  TControl::SetText(v);
  if (FHandle) SetWindowTextW(FHandle, v.c_str());
}

void TWinControl::Invalidate() {
  if (FHandle) InvalidateRect(FHandle, nullptr, TRUE);
}

void TWinControl::Update() {
  if (FHandle) UpdateWindow(FHandle);
}

bool TWinControl::Showing() const {
  if (!Visible()) return false;
  // A top-level control counts as showing when its window is really on the screen.
  if (!Parent()) return FHandle && IsWindowVisible(FHandle);
  return Parent()->Showing();
}

void TWinControl::UpdateShowing() {
  if (!FHandle) return;
  // Reads the window's own style bit: IsWindowVisible would also report false for a child of a
  // hidden parent. A child is shown without activation.
  bool shown = (GetWindowLongW(FHandle, GWL_STYLE) & WS_VISIBLE) != 0;
  if (Visible() != shown) ShowWindow(FHandle, Visible() ? (Parent() ? SW_SHOWNA : SW_SHOW) : SW_HIDE);
}

void TWinControl::EnableAlign() {
  // Layout resumes when the nested count returns to 0; requests skipped meanwhile are made good by
  // this one pass.
  if (--FAlignLevel == 0) Realign();
}

void TWinControl::Realign() {
  // Placing the children changes their bounds, which could start another layout inside this one.
  if (FAlignLevel > 0 || FRealigning) return;
  FRealigning = true;
  try {
    TRect r = ClientRect();
    AlignControls(r);
  } catch (...) {
    // Left set, the flag would block every later layout of this control.
    FRealigning = false;
    throw;
  }
  FRealigning = false;
}

void TWinControl::AlignControls(TRect& r) {
  // Edges first in the order top, bottom, left, right, then the client; each
  // kind in z order. A control aligned with margins takes its margins out of
  // the space as well. Anchored controls follow the parent's size.
  r.Left += FPadding.Left();
  r.Top += FPadding.Top();
  r.Right -= FPadding.Right();
  r.Bottom -= FPadding.Bottom();
  for (TAlign a : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
    for (TControl* c : FControls) {
      if (c->Align() != a || !c->Visible()) continue;
      int ml = 0, mt = 0, mr = 0, mb = 0;
      if (c->AlignWithMargins()) {
        ml = c->Margins().Left();
        mt = c->Margins().Top();
        mr = c->Margins().Right();
        mb = c->Margins().Bottom();
      }
      // When the space is used up, controls shrink to 0 rather than get negative sizes.
      int w = std::max(r.Width() - ml - mr, 0), h = std::max(r.Height() - mt - mb, 0);
      // Each control takes its strip from r. In 300 by 200, a top control 30 high leaves 170, a
      // left one 80 wide fills that height, and the client control gets 220 by 170.
      switch (a) {
        case TAlign::alTop:
          c->SetBounds(r.Left + ml, r.Top + mt, w, c->Height());
          // Asks for the height after SetBounds, since the control may have settled on another
          // one.
          r.Top += mt + c->Height() + mb;
          break;
        case TAlign::alBottom:
          c->SetBounds(r.Left + ml, r.Bottom - mb - c->Height(), w, c->Height());
          r.Bottom -= mt + c->Height() + mb;
          break;
        case TAlign::alLeft:
          c->SetBounds(r.Left + ml, r.Top + mt, c->Width(), h);
          r.Left += ml + c->Width() + mr;
          break;
        case TAlign::alRight:
          c->SetBounds(r.Right - mr - c->Width(), r.Top + mt, c->Width(), h);
          r.Right -= ml + c->Width() + mr;
          break;
        // Client controls take nothing from the space, so several of them lie on top of each
        // other.
        default: c->SetBounds(r.Left + ml, r.Top + mt, w, h); break;
      }
    }
  }
  // Anchors use the whole client area without padding, as UpdateAnchorRules measured it.
  TRect cr = ClientRect();
  for (TControl* c : FControls) c->AnchorTo(cr.Width(), cr.Height());
}

// Brings the window, the brush and the children up to date before the control's own message goes
// out.
void TWinControl::Changed(UINT cm) {
  switch (cm) {
    case CM_ENABLEDCHANGED:
      if (FHandle) EnableWindow(FHandle, Enabled());
      break;
    case CM_VISIBLECHANGED: UpdateShowing(); break;
    case CM_COLORCHANGED:
      FBrush.SetColor(Color());
      for (TControl* c : std::vector<TControl*>(FControls)) c->ParentColorChanged();
      break;
    case CM_FONTCHANGED:
      for (TControl* c : std::vector<TControl*>(FControls)) c->ParentFontChanged();
      break;
  }
  TControl::Changed(cm);
}

// Mouse input over a graphic child goes to that child; it keeps the mouse
// from button down to button up.
bool TWinControl::RouteMouseToGraphic(TMessage& m) {
  TPoint p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
  // A graphic child that holds the mouse gets the message wherever the pointer is; otherwise the
  // topmost child under it does.
  TControl* target = FMouseControl;
  if (!target) {
    TControl* c = ControlAtPos(p);
    if (c && !dynamic_cast<TWinControl*>(c)) target = c;
  }
  if (!target) return false;
  bool down = m.Msg == WM_LBUTTONDOWN || m.Msg == WM_RBUTTONDOWN || m.Msg == WM_MBUTTONDOWN ||
              m.Msg == WM_LBUTTONDBLCLK || m.Msg == WM_RBUTTONDBLCLK || m.Msg == WM_MBUTTONDBLCLK;
  bool up = m.Msg == WM_LBUTTONUP || m.Msg == WM_RBUTTONUP || m.Msg == WM_MBUTTONUP;
  if (down && (target->ControlStyle & csCaptureMouse)) {
    FMouseControl = target;
    SetCapture(FHandle);
  }
  // The child sees coordinates relative to its own corner: 50, 40 over a child at 30, 30 arrives
  // as 20, 10.
  target->Perform(m.Msg, m.WParam, MAKELPARAM(p.X - target->Left(), p.Y - target->Top()));
  // The handler may have freed the target; RemoveControl then cleared FMouseControl, and the
  // pointer is just compared here. With another button still down, the child keeps the mouse.
  if (up && FMouseControl == target && !(m.WParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) {
    FMouseControl = nullptr;
    if (GetCapture() == FHandle) ReleaseCapture();
  }
  return true;
}

void TWinControl::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_MOUSEMOVE:
      if (RouteMouseToGraphic(m)) return;
      if (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONDBLCLK) {
        // A click moves the focus only to controls that are tab stops.
        if (FTabStop && CanFocus() && !Focused()) SetFocus();
        if (ControlStyle & csCaptureMouse) SetCapture(FHandle);
      }
      if (m.Msg == WM_LBUTTONUP && GetCapture() == FHandle) ReleaseCapture();
      TControl::Dispatch(m);
      return;
    // When the capture is lost, the graphic child must not go on receiving the mouse.
    case WM_CAPTURECHANGED: FMouseControl = nullptr; break;
    case WM_MOUSEWHEEL:
      if (Perform(CM_MOUSEWHEEL, m.WParam, m.LParam) != 0) {
        m.Result = 0;
        return;
      }
      break;
    case WM_SIZE:
      // The size of a minimised window is not taken over, so the control keeps its normal bounds.
      if (FHandle && !IsIconic(FHandle)) {
        RECT r;
        GetWindowRect(FHandle, &r);
        if (r.right - r.left != Width() || r.bottom - r.top != Height()) {
          // The window has changed its size by itself. The base SetBounds records it, and
          // BoundsChanged finds the window already in place.
          const POINT tl = PlaceInParent(r);
          TControl::SetBounds(tl.x, tl.y, r.right - r.left, r.bottom - r.top);
        } else {
          Realign();
        }
      }
      break;
    case WM_MOVE:
      // Moved by the window system (the user dragged the window by its title
      // bar): the control's place follows, so that what is saved is where it is.
      if (FHandle && !IsIconic(FHandle)) {
        RECT r;
        GetWindowRect(FHandle, &r);
        const POINT tl = PlaceInParent(r);
        if (tl.x != Left() || tl.y != Top()) TControl::SetBounds(tl.x, tl.y, Width(), Height());
      }
      break;
    case WM_PAINT: WMPaint(m); return;
    case WM_ERASEBKGND:
      m.Result = 1;  // the background is painted with the contents, without flicker
      return;
    case WM_SETFOCUS:
      // The topmost control is told, so that it can remember which control has the focus.
      if (TWinControl* top = GetTopParent(this)) top->SetFocusedControl(this);
      break;
    // Claims no keys, so CNKeyDown offers Tab, arrows, Enter and Escape to the dialog first.
    case WM_GETDLGCODE: m.Result = 0; return;
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(m.WParam) == FHandle && LOWORD(static_cast<uintptr_t>(m.LParam)) == HTCLIENT) {
        // The order is the screen cursor, then the control's own, then that of the graphic child
        // under the pointer; if all are default, the system decides.
        TCursor c = gScreenCursor != crDefault ? gScreenCursor : Cursor;
        if (c == crDefault) {
          POINT p;
          GetCursorPos(&p);
          ::platform::win::ScreenToClient(FHandle, &p);
          if (TControl* g = ControlAtPos(TPoint{p.x, p.y}); g && !dynamic_cast<TWinControl*>(g)) c = g->Cursor;
        }
        if (c != crDefault) {
          SetCursor(CursorHandle(c));
          m.Result = 1;
          return;
        }
      }
      break;
    case CN_KEYDOWN:
    case CN_SYSKEYDOWN: CNKeyDown(m); return;
    case CN_CHAR:
    case CN_SYSCHAR: CNChar(m); return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // True means that a handler consumed the key. Otherwise WParam holds the key as the handlers
      // left it, and that goes on to the default procedure.
      if (DoKeyDown(m)) return;
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (DoKeyUp(m)) return;
      break;
    case WM_CHAR:
      if (DoKeyPress(m)) return;
      break;
    case CM_ENTER: DoEnter(); return;
    case CM_EXIT: DoExit(); return;
    case CM_DIALOGKEY:
    case CM_DIALOGCHAR:
    case CM_FOCUSCHANGED:
      // Offered to every child until one takes it.
      for (TControl* c : std::vector<TControl*>(FControls)) {
        m.Result = c->Perform(m.Msg, m.WParam, m.LParam);
        // CM_FOCUSCHANGED is news for all children, so its result does not end the round.
        if (m.Result != 0 && m.Msg != CM_FOCUSCHANGED) return;
      }
      m.Result = 0;
      return;
    case WM_SETTEXT: {
      DefaultHandler(m);
      return;
    }
  }
  TControl::Dispatch(m);
}

void TWinControl::WMPaint(TMessage& m) {
  if (m.WParam) {  // painting into a given context (WM_PRINTCLIENT style)
    PaintWindow(reinterpret_cast<HDC>(m.WParam));
    return;
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(FHandle, &ps);
  HDC mem = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  // Runs on both ways out. The old bitmap is selected back first, because a bitmap still selected
  // in a context cannot be deleted, and EndPaint must match BeginPaint.
  auto done = [&] {
    if (mem) {
      SelectObject(mem, oldBitmap);
      DeleteObject(bitmap);
      DeleteDC(mem);
    }
    EndPaint(FHandle, &ps);
  };
  try {
    RECT c;
    GetClientRect(FHandle, &c);
    if (FDoubleBuffered && c.right > 0 && c.bottom > 0) {
      // Draws the whole client area into a bitmap and copies only the part that needs repainting,
      // so half-finished drawing is not seen.
      mem = CreateCompatibleDC(dc);
      bitmap = CreateCompatibleBitmap(dc, c.right, c.bottom);
      oldBitmap = SelectObject(mem, bitmap);
      PaintWindow(mem);
      const RECT& u = ps.rcPaint;
      BitBlt(dc, u.left, u.top, u.right - u.left, u.bottom - u.top, mem, u.left, u.top, SRCCOPY);
    } else {
      PaintWindow(dc);
    }
  } catch (...) {
    done();
    throw;
  }
  done();
}

void TWinControl::PaintWindow(HDC dc) {
  RECT r;
  GetClientRect(FHandle, &r);
  FillRect(dc, &r, FBrush.Handle());
  PaintControls(dc);
}

void TWinControl::PaintControls(HDC dc) {
  for (TControl* c : FControls) {
    // Windowed children paint themselves through their own WM_PAINT.
    if (dynamic_cast<TWinControl*>(c) || !c->Visible()) continue;
    int saved = SaveDC(dc);
    POINT org;
    GetViewportOrgEx(dc, &org);
    // Moves the origin to the child's corner, so that it draws from 0, 0; the clip keeps it inside
    // its bounds and RestoreDC undoes both.
    SetViewportOrgEx(dc, org.x + c->Left(), org.y + c->Top(), nullptr);
    IntersectClipRect(dc, 0, 0, c->Width(), c->Height());
    c->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc));
    RestoreDC(dc, saved);
  }
}

void TWinControl::CNKeyDown(TMessage& m) {
  // Result 1 reports the key as used up by the dialog; 0 at the end leaves it to the control.
  m.Result = 1;
  LRESULT mask = 0;
  // Keys outside this list have no mask and go to the control without the dialog being asked.
  switch (m.WParam) {
    case VK_TAB: mask = DLGC_WANTTAB; break;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: mask = DLGC_WANTARROWS; break;
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_CANCEL: mask = DLGC_WANTALLKEYS; break;
  }
  // A key that the control does not claim for itself is the dialog's.
  // WM_GETDLGCODE carries the key, so that a control may claim some keys only.
  if (mask && Perform(CM_WANTSPECIALKEY, m.WParam) == 0 &&
      (Perform(WM_GETDLGCODE, m.WParam) & (mask | DLGC_WANTALLKEYS)) == 0)
    if (TWinControl* top = GetTopParent(this); top && top->Perform(CM_DIALOGKEY, m.WParam, m.LParam) != 0) return;
  m.Result = 0;
}

void TWinControl::CNChar(TMessage& m) {
  m.Result = 1;
  // A character that the control does not take is offered as an accelerator.
  bool wantsChars = (Perform(WM_GETDLGCODE) & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) != 0;
  // Characters below 0x20 are control codes and not tried as accelerators. Alt combinations are
  // offered even when the control takes characters.
  if ((m.Msg == CN_SYSCHAR || !wantsChars) && m.WParam >= 0x20)
    if (TWinControl* top = GetTopParent(this); top && top->Perform(CM_DIALOGCHAR, m.WParam, m.LParam) != 0) return;
  m.Result = 0;
}

// The form that sees a control's keys first, if it asks to: the nearest
// one around the control that does. A form placed inside another form (a
// page of the main window) previews its own controls' keys, and its own
// key handling then offers them to a previewing form further out.
static TWinControl* PreviewForm(TWinControl* self) {
  // Starts at the parent, so a previewing form that asks in turn looks further out and the
  // recursion ends.
  for (TWinControl* p = self->Parent(); p; p = p->Parent())
    if (p->PreviewsKeys()) return p;
  return nullptr;
}

bool TWinControl::DoKeyDown(TMessage& m) {
  TShiftState shift = KeyDataToShiftState(m.LParam);
  // The previewing form works on the same message, so a key it changes arrives here changed, and
  // one it sets to 0 stops here.
  if (TWinControl* form = PreviewForm(this); form && form->DoKeyDown(m)) return true;
  uint16_t key = static_cast<uint16_t>(m.WParam);
  KeyDown(key, shift);
  m.WParam = key;
  return key == 0;
}

bool TWinControl::DoKeyUp(TMessage& m) {
  TShiftState shift = KeyDataToShiftState(m.LParam);
  if (TWinControl* form = PreviewForm(this); form && form->DoKeyUp(m)) return true;
  uint16_t key = static_cast<uint16_t>(m.WParam);
  KeyUp(key, shift);
  m.WParam = key;
  return key == 0;
}

bool TWinControl::DoKeyPress(TMessage& m) {
  // As with key downs, the form comes first and 0 marks a consumed character.
  if (TWinControl* form = PreviewForm(this); form && form->DoKeyPress(m)) return true;
  char16_t key = static_cast<char16_t>(m.WParam);
  KeyPress(key);
  m.WParam = key;
  return key == 0;
}

void TWinControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TWinControl::KeyUp(uint16_t& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
void TWinControl::KeyPress(char16_t& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}
void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

// ---------------------------------------------------------------- canvases, custom and graphic controls

TControlCanvas::~TControlCanvas() { FreeHandle(); }

void TControlCanvas::FreeHandle() {
  // Releases a context obtained by CreateHandle; one lent by PaintWindow belongs to the painting
  // and is left alone.
  if (FOwnDC) {
    SetHandle(nullptr);
    ReleaseDC(FOwnWnd, FOwnDC);
    FOwnDC = nullptr;
  }
}

void TControlCanvas::CreateHandle() {
  // Outside painting the canvas draws through a context of the window.
  auto* w = dynamic_cast<TWinControl*>(FControl);
  if (!w) return;
  // The window is remembered, since ReleaseDC needs the one the context came from.
  FOwnWnd = w->Handle();
  FOwnDC = GetDC(FOwnWnd);
  SetHandle(FOwnDC);
}

TCustomControl::TCustomControl(TComponent* AOwner)
    : TWinControl(AOwner), FCanvas(std::make_unique<TControlCanvas>(this)) {}

void TCustomControl::PaintWindow(HDC dc) {
  // A context left from drawing outside painting is given back before the painting one is set.
  FCanvas->FreeHandle();
  FCanvas->SetHandle(dc);
  FCanvas->Font().Assign(Font());
  FCanvas->Brush().SetColor(Color());
  try {
    Paint();
    // Graphic children come after Paint and so lie above the control's own drawing.
    PaintControls(dc);
  } catch (...) {
    // The context ends with the painting, so the canvas must not keep it, even after an exception.
    FCanvas->SetHandle(nullptr);
    throw;
  }
  FCanvas->SetHandle(nullptr);
}

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner), FCanvas(std::make_unique<TCanvas>()) {}

void TGraphicControl::Dispatch(TMessage& m) {
  // Comes from the parent's PaintControls with the context in WParam, already shifted and clipped
  // to this control. Font and brush are reset for each painting, so changes from the last one do
  // not remain.
  if (m.Msg == WM_PAINT && m.WParam) {
    FCanvas->SetHandle(reinterpret_cast<HDC>(m.WParam));
    FCanvas->Font().Assign(Font());
    FCanvas->Brush().SetColor(Color());
    try {
      Paint();
    } catch (...) {
      FCanvas->SetHandle(nullptr);
      throw;
    }
    FCanvas->SetHandle(nullptr);
    return;
  }
  TControl::Dispatch(m);
}

}  // namespace platform::vcl
