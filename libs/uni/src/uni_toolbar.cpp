/*
 * Lays out, paints and runs toolbars and menu bars, and routes application-wide keys to them. A
 * TUBCustomToolbar owns a root item, a chevron item and a view; Arrange asks the view for
 * positions, and the view may in turn resize the toolbar. Counters mark updates in progress and
 * stop these two from calling each other without end. Toolbars that take shortcuts or act as menu
 * bar register in one list served by a single main-window hook, and must leave it before they are
 * destroyed. Mouse and keyboard input ends in the view's selection and its modal loop.
 */
#include "libs/uni/src/uni_toolbar.h"

#include <algorithm>

#include "libs/uni/src/uni_uigfx.h"
#include "libs/uni/src/uni_utils.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_textfield.h"
#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;
using platform::vcl::Application;
using platform::vcl::TMessage;

// ---------------------------------------------------------------- bar control

TUBBarControl::TUBBarControl(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = (ControlStyle & ~(platform::vcl::csCaptureMouse | platform::vcl::csOpaque)) |
                 platform::vcl::csAcceptsControls | platform::vcl::csClickEvents | platform::vcl::csDoubleClicks;
  SetParentFont(true);
  SetColor(platform::vcl::clBtnFace);
}

// Switching it on fits the bar to its items at once; switching it off leaves the present size.
void TUBBarControl::SetAutoResize(bool v) {
  if (v == FAutoResize) return;
  FAutoResize = v;
  if (v) Arrange();
}

void TUBBarControl::BeginUpdate() { ++FDisableArrange; }

// Calls nest, and only the outermost one arranges, provided a request came in meanwhile. A surplus
// EndUpdate has no effect, as the counter does not go below zero.
void TUBBarControl::EndUpdate() {
  if (FDisableArrange > 0 && --FDisableArrange == 0 && FArrangeNeeded) Arrange();
}

// Without a parent, or during an update, the request is only noted. SetParent and the last
// EndUpdate make up for it.
void TUBBarControl::Arrange() {
  if (FDisableArrange > 0 || !Parent()) {
    FArrangeNeeded = true;
    return;
  }
  FArrangeNeeded = false;
  TPoint size;
  ArrangeItems(true, size);
  if (!FAutoResize) return;
  // An extent fixed from outside, by opposite anchors or by docking, wins over the one the items
  // need. A bar docked at the top, 400 wide with items needing 250 x 24, becomes 400 x 24.
  // TUBToolbarView::ApplySize applies the same rule, so the two must change together.
  int w = size.X, h = size.Y;
  if ((Anchors() & platform::vcl::akLeft) && (Anchors() & platform::vcl::akRight)) w = Width();
  if ((Anchors() & platform::vcl::akTop) && (Anchors() & platform::vcl::akBottom)) h = Height();
  if (Align() == platform::vcl::TAlign::alTop || Align() == platform::vcl::TAlign::alBottom) w = Width();
  if (Align() == platform::vcl::TAlign::alLeft || Align() == platform::vcl::TAlign::alRight) h = Height();
  // While this is raised, SetBounds does not report SizeChanging and AlignControls does not
  // arrange again, which would lead straight back here.
  ++FUpdatingBounds;
  SetBounds(Left(), Top(), w, h);
  --FUpdatingBounds;
}

// SizeChanging hears only of sizes set from outside, not of those the bar gives itself, and it
// runs before the new bounds are in place.
void TUBBarControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if ((AWidth != Width() || AHeight != Height()) && FUpdatingBounds == 0) SizeChanging(AWidth, AHeight);
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

// Arranging is held back while the parent changes and then done once. With a null parent, or
// inside an outer BeginUpdate, the final call merely notes the request.
void TUBBarControl::SetParent(platform::vcl::TWinControl* AParent) {
  ++FDisableArrange;
  TCustomControl::SetParent(AParent);
  --FDisableArrange;
  Arrange();
}

// Arranges first, so that the inherited alignment works with the items' new places. The two
// counters keep out calls caused by a layout already running.
void TUBBarControl::AlignControls(TRect& Rect) {
  if (FDisableAlignArrange == 0 && FUpdatingBounds == 0) Arrange();
  TCustomControl::AlignControls(Rect);
}

// ---------------------------------------------------------------- chevron

TUBChevronItem::TUBChevronItem(TUBCustomToolbar* AToolbar)
    : TUBCustomItem(nullptr, -1, String(), ubisSubmenu | ubisNoAutoOpen, 0, uvkChevron), FToolbar(AToolbar) {
  // The part before the bar sign is the short hint and also serves as the caption. Ampersands are
  // doubled for the caption so that none of them marks an access key.
  SetHint(u"More Buttons|");
  SetCaption(EscapeAmpersands(GetShortHintText(Hint())));
  // Links the toolbar's own items instead of copying them, so the chevron's popup works on the
  // same item objects.
  SetLinkSubitems(AToolbar->Items());
}

TUBView* TUBChevronItem::ChevronSourceView() { return FToolbar->View(); }

TUBItemViewer* TUBChevronItem::CreateViewer(TUBView* View, int GroupLevel) {
  return new TUBChevronItemViewer(View, this, GroupLevel);
}

// The part follows from menu bar or toolbar and from the orientation; the view's paint flags are
// then translated one by one into the painter's state bits. Disabled comes from the item itself,
// not from the flags.
void TUBChevronItemViewer::PaintItem(HDC DC, TBarPainter& P, uint32_t Flags, COLORREF BkColor, const RECT& R) {
  bool mb = FView->Style() & uvsMenuBar;
  bool vert = FView->Orientation() == ubvoVertical;
  TPaintPart part = vert ? (mb ? ppMenuChevronVert : ppToolbarChevronVert)
                         : (mb ? ppMenuChevronHorz : ppToolbarChevronHorz);
  TPaintState s = 0;
  if (Flags & pfSelected) s |= psSelected;
  if (Flags & pfPushed) s |= psPushed;
  if (Flags & pfPopupOpen) s |= psPopped;
  if (Flags & pfAppInactive) s |= psAppInactive;
  if (!FItem->Enabled()) s |= psDisabled;
  P.DrawPart(DC, part, s, nullptr, R, BkColor);
}

// ---------------------------------------------------------------- toolbar view

TUBToolbarView::TUBToolbarView(TUBCustomToolbar* AToolbar, TUBCustomItem* ARootItem)
    : TUBView(nullptr, nullptr, ARootItem, AToolbar, true), FToolbar(AToolbar) {
  SetBackgroundColor(platform::vcl::clBtnFace);
}

TUBCustomItem* TUBToolbarView::ChevronItem() { return FToolbar ? FToolbar->FChevronItem.get() : nullptr; }

// One pixel on each side, but none at the top of a menu bar. A toolbar whose edge colour is not
// clNone gets a second pixel at the bottom for the edge line; clDefault counts as an edge here.
void TUBToolbarView::ContentMargins(TRect& R) {
  R = TRect{1, 1, 1, 1};
  if (FToolbar->MenuBar()) {
    R.Top = 0;
    R.Bottom = 1;
  } else if (FToolbar->EdgeBottomColor() != platform::vcl::clNone) {
    R.Bottom += 1;
  }
}

HFONT TUBToolbarView::GetFont() { return FToolbar->SystemFont() ? SharedMenuFont() : FToolbar->Font().Handle(); }

void TUBToolbarView::ApplySize(int Width, int Height) {
  // Copied even when the toolbar is not resized, since GetBaseSize answers from the toolbar's
  // copy.
  FToolbar->FBaseSize = FBaseSize;
  if (!FToolbar->AutoResize() || !FToolbar->Parent()) return;
  int w = Width, h = Height;
  auto anchors = FToolbar->Anchors();
  auto align = FToolbar->Align();
  if (((anchors & platform::vcl::akLeft) && (anchors & platform::vcl::akRight)) ||
      align == platform::vcl::TAlign::alTop || align == platform::vcl::TAlign::alBottom)
    w = FToolbar->Width();
  if (((anchors & platform::vcl::akTop) && (anchors & platform::vcl::akBottom)) ||
      align == platform::vcl::TAlign::alLeft || align == platform::vcl::TAlign::alRight)
    h = FToolbar->Height();
  // An unchanged size stops here, which spares a needless SetBounds and the alignment that follows
  // from it.
  if (w == FToolbar->Width() && h == FToolbar->Height()) return;
  ++FToolbar->FUpdatingBounds;
  FToolbar->SetBounds(FToolbar->Left(), FToolbar->Top(), w, h);
  --FToolbar->FUpdatingBounds;
}

void TUBToolbarView::RecalcPositions(TPoint& Size) {
  TRect m;
  ContentMargins(m);
  bool horz = Orientation() == ubvoHorizontal;
  // The length left for the items, without the margins. A horizontal bar 300 wide with margins of
  // 1 and 1 has 298; adding the margins back below gives 300, so items needing 180 leave the bar
  // at 300.
  int current = horz ? FToolbar->Width() - m.Left - m.Right : FToolbar->Height() - m.Top - m.Bottom;
  // CalcLayout may move controls placed on the bar, and that can bring AlignControls; the counter
  // keeps it from starting another Arrange in the middle of this one.
  ++FToolbar->FDisableAlignArrange;
  bool changed = CalcLayout(true, Size);
  // A bar never shrinks below its current length.
  if (horz)
    Size.X = std::max(Size.X, current + m.Left + m.Right);
  else
    Size.Y = std::max(Size.Y, current + m.Top + m.Bottom);
  // Set before ApplySize, so that code reached through the resize finds the positions valid and
  // does not calculate them anew.
  FValidated = true;
  ApplySize(Size.X, Size.Y);
  --FToolbar->FDisableAlignArrange;
  HWND h = WindowHandle();
  // Redrawn at once, not at the next paint message, and only if the layout changed and the window
  // can be seen.
  if (changed && h && IsWindowVisible(h)) RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// Measures a horizontal layout for the given length without moving anything. Orientation and
// chevron offset are members that CalcLayout reads, so they are lent out for the call and put back
// afterwards.
TPoint TUBToolbarView::QuerySize(int AvailableLength) {
  TUBViewOrientation o = FOrientation;
  int offset = FChevronOffset;
  FOrientation = ubvoHorizontal;
  FChevronOffset = AvailableLength;
  TPoint size;
  CalcLayout(false, size);
  FOrientation = o;
  FChevronOffset = offset;
  return size;
}

// ---------------------------------------------------------------- main-window hook

namespace {

// Pointers that own nothing. A toolbar enters and leaves through UpdateHookRegistration, and its
// destructor calls that too, so no entry outlives its toolbar.
std::vector<TUBCustomToolbar*> gToolbars;
int gHookId = 0;

platform::vcl::TCustomForm* ActiveForm() {
  return dynamic_cast<platform::vcl::TCustomForm*>(platform::vcl::TWinControl::FindControl(GetActiveWindow()));
}

bool TryForm(platform::vcl::TCustomForm* Form, const MSG& Msg) {
  // A form disabled behind a modal dialog must not react to shortcuts.
  if (!Form || !Form->HandleAllocated() || !IsWindowEnabled(Form->Handle())) return false;
  // Walks a copy of the list, because a shortcut's handler can create or remove toolbars and
  // thereby change gToolbars during the loop.
  for (TUBCustomToolbar* t : std::vector<TUBCustomToolbar*>(gToolbars))
    if (t->ProcessShortCuts() && platform::vcl::GetParentForm(t) == Form && t->IsAccelerator(Msg)) return true;
  return false;
}

// Searches depth first in control order and returns the first usable menu bar, or null. Controls
// that are not showing are skipped together with everything inside them.
TUBCustomToolbar* FindMenuBar(platform::vcl::TWinControl* Parent) {
  for (int i = 0; i < Parent->ControlCount(); ++i) {
    auto* c = dynamic_cast<platform::vcl::TWinControl*>(Parent->Controls(i));
    if (!c || !c->Showing()) continue;
    if (auto* t = dynamic_cast<TUBCustomToolbar*>(c); t && t->Visible() && t->Enabled() && t->MenuBar()) return t;
    if (TUBCustomToolbar* t = FindMenuBar(c)) return t;
  }
  return nullptr;
}

// Returning true ends the handling of the message, with m.Result set to 1; false lets it go on to
// whoever comes next.
bool MainWindowHook(TMessage& m) {
  switch (m.Msg) {
    case platform::vcl::CM_APPKEYDOWN: {
      platform::vcl::TCustomForm* form = ActiveForm();
      // GetKeyState is negative while a key is down, so this means Alt without Ctrl.
      if (m.WParam == VK_MENU && GetKeyState(VK_CONTROL) >= 0) {
        // Alt alone shows the menu bar's access keys at once (with Ctrl it
        // is AltGr, typing).
        for (TUBCustomToolbar* t : gToolbars)
          if (t->MenuBar() && platform::vcl::GetParentForm(t) == form) t->View()->SetAccelsVisibility(true);
        return false;
      }
      // The hook receives only the key and its data, so a key message is put together for the
      // toolbars, addressed to the focused window.
      MSG msg;
      msg.message = WM_KEYDOWN;
      msg.wParam = m.WParam;
      msg.lParam = m.LParam;
      msg.hwnd = GetFocus();
      // A key that a text field uses edits its text, whatever a menu holds;
      // a character typed with AltGr (Ctrl+Alt) types wherever it is typed.
      if (platform::vcl::IsAltGrCharacterKey(static_cast<uint16_t>(m.WParam))) return false;
      // Nor is a key the focused control claims for itself a menu's.
      if (platform::vcl::TWinControl* focused = platform::vcl::TWinControl::FindControl(msg.hwnd);
          focused && focused->Perform(platform::vcl::CM_WANTSPECIALKEY, m.WParam, 0) != 0)
        return false;
      if (platform::vcl::IsTextField(msg.hwnd) &&
          platform::vcl::IsTextFieldKey(static_cast<uint16_t>(m.WParam), platform::vcl::KeyDataToShiftState(m.LParam)))
        return false;
      // The active form's toolbars come first, then those of the main form, so the main menu's
      // shortcuts also work from another window. TryForm turns the main form down while it is
      // disabled.
      if (TryForm(form, msg) ||
          (form != Application->MainForm() && TryForm(Application->MainForm(), msg))) {
        m.Result = 1;
        return true;
      }
      return false;
    }
    case WM_ACTIVATEAPP:
      // Items are painted differently while the application is inactive, so both directions of the
      // switch need a repaint.
      for (TUBCustomToolbar* t : gToolbars) t->Invalidate();
      return false;
    case platform::vcl::CM_APPSYSCOMMAND: {
      // The bar's default handling passes an unhandled command up to the
      // form, which would ask the bar again. Only the keyboard menu is the
      // bar's: any other command (the desktop's close) the bar would carry
      // out through the form, and the form then a second time.
      static bool asking = false;
      platform::vcl::TCustomForm* form = ActiveForm();
      auto* sys = reinterpret_cast<TMessage*>(m.LParam);
      // LParam carries a pointer to the original message. The mask drops the low four bits of the
      // command, which Windows uses internally.
      if (asking || !sys || (sys->WParam & 0xFFF0) != SC_KEYMENU || !form || !form->Enabled() || !form->Visible())
        return false;
      if (TUBCustomToolbar* t = FindMenuBar(form)) {
        asking = true;
        LRESULT r = 0;
        try {
          r = t->Perform(WM_SYSCOMMAND, sys->WParam, sys->LParam);
        } catch (...) {
          // The flag is static: left set by an exception, it would shut out the keyboard menu from
          // then on.
          asking = false;
          throw;
        }
        asking = false;
        if (r != 0) {
          m.Result = 1;
          return true;
        }
      }
      return false;
    }
  }
  return false;
}

}  // namespace

// Can be called at any time: nothing happens unless the wanted state differs from the present one.
// The first toolbar to register installs the hook and the last to leave removes it.
void TUBCustomToolbar::UpdateHookRegistration() {
  bool want = (FProcessShortCuts || FMenuBar) && !(ComponentState() & platform::vcl::csDesigning) &&
              !(ComponentState() & platform::vcl::csDestroying);
  if (want == FMainWindowHookInstalled) return;
  FMainWindowHookInstalled = want;
  if (want) {
    gToolbars.push_back(this);
    if (gToolbars.size() == 1) gHookId = Application->HookMainWindow(MainWindowHook);
  } else {
    gToolbars.erase(std::remove(gToolbars.begin(), gToolbars.end(), this), gToolbars.end());
    if (gToolbars.empty() && gHookId) {
      Application->UnhookMainWindow(gHookId);
      gHookId = 0;
    }
  }
}

void ClearToolbarList() {
  // Clearing the flags keeps the list and the toolbars in agreement: one destroyed later finds
  // itself unregistered and touches neither the list nor the hook.
  for (TUBCustomToolbar* t : gToolbars) t->FMainWindowHookInstalled = false;
  gToolbars.clear();
  if (gHookId && Application) Application->UnhookMainWindow(gHookId);
  gHookId = 0;
}

int ToolbarListCount() { return static_cast<int>(gToolbars.size()); }

// ---------------------------------------------------------------- toolbar

TUBCustomToolbar::TUBCustomToolbar(TComponent* AOwner) : TUBBarControl(AOwner) {
  FRootItem = std::make_unique<TUBRootItem>();
  FRootItem->SetParentComponent(this);
  // The chevron item reads the root item's children through Items, and the view looks up both, so
  // the three are created in this order.
  FChevronItem = std::make_unique<TUBChevronItem>(this);
  FView = std::make_unique<TUBToolbarView>(this, FRootItem.get());
  FView->RecreateAllViewers();  // the chevron's viewer, now that the item exists
  // The starting size is not reported as a change of size.
  ++FUpdatingBounds;
  SetBounds(0, 0, 23, 24);
  --FUpdatingBounds;
}

TUBCustomToolbar::~TUBCustomToolbar() {
  // Puts the component into the destroying state first, which makes UpdateHookRegistration want no
  // hook and so take the toolbar off the list. After that the view goes before the items its
  // viewers point to.
  Destroying();
  UpdateHookRegistration();
  FView.reset();
  FChevronItem.reset();
  FRootItem.reset();
}

// Sets the view up and lets it place the items, returning the size in Size. With CanMoveControls
// false it only measures and leaves orientation and chevron settings alone.
void TUBCustomToolbar::ArrangeItems(bool CanMoveControls, TPoint& Size) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, FView->GetFont());
  TBarPainter painter;
  // The width or height of the chevron depends on the font, so it is measured with the view's font
  // in a screen DC. The old font is selected back before the DC is released.
  int chevron = painter.GetIntegerMetric(dc, FVertical && !FMenuBar ? imToolbarChevronVertHeight
                                             : FMenuBar           ? imMenuChevronWidth
                                                                  : imToolbarChevronHorzWidth);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  TRect m;
  FView->ContentMargins(m);
  if (!CanMoveControls) {
    Size = FView->QuerySize(Width() - m.Right);
    return;
  }
  FView->SetChevronSize(chevron);
  // Zero stands for no limit on the length, so the chevron stays out of use unless a limit is set
  // below.
  FView->SetChevronOffset(0);
  auto anchors = Anchors();
  bool chevronMode = FShrinkMode == ubsmChevron;
  // A menu bar is laid out horizontally even when FVertical is set.
  if (FMenuBar || !FVertical) {
    FView->SetOrientation(ubvoHorizontal);
    // Only a bar whose width is imposed from outside can run out of room; one that sizes itself
    // grows with its items. At a width of 300 with margins of 1 and 1 the limit is 298.
    bool fixedWidth = !FAutoResize || ((anchors & platform::vcl::akLeft) && (anchors & platform::vcl::akRight)) ||
                      Align() == platform::vcl::TAlign::alTop || Align() == platform::vcl::TAlign::alBottom;
    if (fixedWidth && chevronMode) FView->SetChevronOffset(Width() - m.Left - m.Right);
  } else {
    FView->SetOrientation(ubvoVertical);
    bool fixedHeight = !FAutoResize || ((anchors & platform::vcl::akTop) && (anchors & platform::vcl::akBottom)) ||
                       Align() == platform::vcl::TAlign::alLeft || Align() == platform::vcl::TAlign::alRight;
    if (fixedHeight && chevronMode) FView->SetChevronOffset(Height() - m.Top - m.Bottom);
  }
  // The old positions may fit another orientation or limit, so they are discarded before the view
  // is asked again.
  FView->InvalidatePositions();
  Size = FView->UpdatePositions();
}

void TUBCustomToolbar::GetBaseSize(TPoint& ASize) {
  // Brings the layout up to date first, as FBaseSize is refreshed only when the view applies a
  // size.
  FView->ValidatePositions();
  ASize = FBaseSize;
}

void TUBCustomToolbar::SetMenuBar(bool v) {
  if (v == FMenuBar) return;
  FMenuBar = v;
  if (v)
    FView->SetStyle(FView->Style() | uvsMenuBar | uvsUseHiddenAccels);
  else
    FView->SetStyle(FView->Style() & ~(uvsMenuBar | uvsUseHiddenAccels));
  // Shortcut handling follows the menu-bar setting and overwrites an earlier SetProcessShortCuts.
  // A caller that wants another combination sets it after this.
  FProcessShortCuts = v;
  UpdateHookRegistration();
  Arrange();
}

void TUBCustomToolbar::SetProcessShortCuts(bool v) {
  FProcessShortCuts = v;
  UpdateHookRegistration();
}

void TUBCustomToolbar::SetShrinkMode(TUBShrinkMode v) {
  if (v == FShrinkMode) return;
  FShrinkMode = v;
  Arrange();
}

void TUBCustomToolbar::SetSystemFont(bool v) {
  if (v == FSystemFont) return;
  FSystemFont = v;
  // The font decides the size of the items, so the positions kept so far no longer hold.
  FView->InvalidatePositions();
  Arrange();
}

void TUBCustomToolbar::SetUseThemeBackground(bool v) {
  FUseThemeBackground = v;
  Invalidate();
}

void TUBCustomToolbar::SetVertical(bool v) {
  if (v == FVertical) return;
  FVertical = v;
  Arrange();
}

void TUBCustomToolbar::SetEdgeBottomColor(platform::vcl::TColor v) {
  if (v == FEdgeBottomColor) return;
  FEdgeBottomColor = v;
  // Changing to or from clNone alters the bottom margin and with it the height; the repaint covers
  // a mere change of colour.
  Arrange();
  Invalidate();
}

void TUBCustomToolbar::SetChevronHint(const String& v) {
  FChevronItem->SetHint(v);
  FChevronItem->SetCaption(EscapeAmpersands(GetShortHintText(v)));
}

void TUBCustomToolbar::SetDisplayMode(TUBToolbarDisplayMode v) {
  FView->SetToolbarDisplayMode(v);
  Arrange();
}

bool TUBCustomToolbar::IsAccelerator(const MSG& Message) {
  bool handled = false;
  if (OnShortCut) {
    // The handler gets a copy, so what it changes in the message does not affect the search
    // through the items. If it reports the key as handled, the items are not asked.
    MSG copy = Message;
    OnShortCut(copy, handled);
  }
  return handled || FRootItem->IsAccelerator(Message);
}

// A zero Key, sent when the menu is called without a letter, selects the first item and enters the
// loop. Otherwise the item with that access key is sought: a sole match is executed, while with
// several a menu bar only selects the first and a toolbar declines. The return waits until the
// loop has ended.
bool TUBCustomToolbar::KeyboardOpen(char16_t Key, bool RequirePrimaryAccel) {
  FView->SetAccelsVisibility(true);
  if (Key == 0) {
    TUBItemViewer* v = FView->FirstSelectable();
    if (!v) return false;
    FView->Select(v, false);
    FView->EnterToolbarLoop(0);
    return true;
  }
  bool only = false;
  TUBItemViewer* v = FView->NextSelectableWithAccel(nullptr, Key, RequirePrimaryAccel, only);
  if (!v || !v->Item()->Enabled()) return false;
  if (only) {
    FView->Select(v, false);
    FView->EnterToolbarLoop(ubetExecuteSelected);
  } else if (FMenuBar) {
    FView->Select(v, false);
    FView->EnterToolbarLoop(0);
  } else {
    return false;
  }
  FView->SetAccelsVisibility(false);
  return true;
}

void TUBCustomToolbar::EraseBackground(HDC DC) {
  RECT cr;
  GetClientRect(Handle(), &cr);
  if (FUseThemeBackground) {
    TBarPainter painter;
    TBarBackgroundColors colors;
    colors.Background = Color() == platform::vcl::clDefault ? 0xFF000000u : ColorToRGB(Color());
    colors.Edge = FEdgeBottomColor == platform::vcl::clDefault ? 0xFF000000u : ColorToRGB(FEdgeBottomColor);
    TPaintPart part = FMenuBar ? ppMenuBar : (FView->Orientation() == ubvoVertical ? ppToolbarVert : ppToolbarHorz);
    // DrawPart returns the colour that the background effectively has. Paint hands it on to the
    // items, so erasing has to come before painting.
    EffectiveBkColor = painter.DrawPart(DC, part, 0, &colors, cr, ColorToRGB(Color()));
    return;
  }
  if (FEdgeBottomColor != platform::vcl::clDefault) {
    if (FEdgeBottomColor != platform::vcl::clNone)
      FillRectCoords(DC, cr.left, cr.bottom - 1, cr.right, cr.bottom, ColorToRGB(FEdgeBottomColor));
    cr.bottom -= 1;
  }
  FillRectColor(DC, cr, ColorToRGB(Color()));
  EffectiveBkColor = ColorToRGB(Color());
}

void TUBCustomToolbar::Paint() {
  HDC dc = Canvas().Handle();
  if (!dc) return;
  FView->DrawSubitems(dc, EffectiveBkColor);
  if (!Focused()) return;
  // The frame is drawn only with the focus, after the items so that it lies on top. Without a form
  // resolution it is scaled for 96 dots per inch.
  if (TUBItemViewer* v = KeyViewer()) {
    const TRect& b = v->BoundsRect();
    const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(this);
    DrawFocusFrame(dc, RECT{b.Left, b.Top, b.Right, b.Bottom}, EffectiveBkColor,
                   form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96);
  }
}

// Remembers the item, not its viewer, since viewers can be recreated while the item stays. Returns
// null when the bar takes no keys or has nothing to select.
TUBItemViewer* TUBCustomToolbar::KeyViewer() {
  if (!TakesKeys()) return nullptr;
  TUBItemViewer* first = FView->FirstSelectable();
  TUBItemViewer* v = first;
  // The search starts at the first selectable viewer; the count limits it to one round in case
  // NextSelectable wraps around to the start.
  for (int i = 0; v && FKeyItem && i < FView->ViewerCount(); ++i, v = FView->NextSelectable(v, true))
    if (v->Item() == FKeyItem) return v;
  // The item that had the keys went (or none had them yet): the first one.
  FKeyItem = first ? first->Item() : nullptr;
  return first;
}

void TUBCustomToolbar::KeyDown(uint16_t& Key, TShiftState Shift) {
  TUBBarControl::KeyDown(Key, Shift);
  // The inherited handler may already have used the key and set it to zero.
  TUBItemViewer* v = Key && TakesKeys() ? KeyViewer() : nullptr;
  if (!v || (Shift & (platform::vcl::ssCtrl | platform::vcl::ssShift))) return;
  const bool alt = Shift & platform::vcl::ssAlt;
  if (!alt && (Key == VK_LEFT || Key == VK_RIGHT)) {
    if (TUBItemViewer* next = FView->NextSelectable(v, Key == VK_RIGHT)) {
      FKeyItem = next->Item();
      Invalidate();
    }
    // Used up even if there is no other item, so that the arrow does not move the focus off the
    // bar.
    Key = 0;
  } else if ((!alt && (Key == VK_SPACE || Key == VK_RETURN || Key == VK_F4)) || Key == VK_DOWN) {
    Key = 0;
    UseKeyViewer(v);
  }
}

void TUBCustomToolbar::UseKeyViewer(TUBItemViewer* Viewer) {
  TUBCustomItem* item = Viewer->Item();
  if (!item->Enabled()) return;
  if (dynamic_cast<TUBSubmenuItem*>(item)) {
    // Dropped down below the item, its first entry chosen; Escape closes
    // it and leaves the keys here.
    const TRect& b = Viewer->BoundsRect();
    const TPoint tl = ClientToScreen(TPoint{b.Left, b.Top});
    // The popup is placed in screen coordinates, hence both corners are converted.
    const TPoint br = ClientToScreen(TPoint{b.Right, b.Bottom});
    item->PopupAtRect(TRect{tl.X, tl.Y, br.X, br.Y}, true, false, ubpaLeft, false);
  } else {
    item->Click();
  }
  // The click or popup may have run code that took the window away, so the handle is tested before
  // the repaint.
  if (HandleAllocated()) Invalidate();
}

void TUBCustomToolbar::Deselect() {
  // While the bar holds the mouse capture, the selection belongs to the operation in progress and
  // stays.
  if (GetCapture() == Handle()) return;
  FView->UpdateSelection(TUBView::NoPoint(), false);
}

void TUBCustomToolbar::MouseMove(TShiftState Shift, int X, int Y) {
  TUBBarControl::MouseMove(Shift, X, Y);
  // The view selects by screen position, whereas the viewer below gets coordinates relative to
  // itself: X = 50 over a viewer starting at 40 becomes 10.
  TPoint s = ClientToScreen(TPoint{X, Y});
  FView->UpdateSelection(s, true);
  TUBItemViewer* sel = FView->Selected();
  Hint = sel && !(sel->Item()->EffectiveOptions() & uboLongHintInMenuOnly) ? sel->Item()->Hint() : String();
  if (sel) sel->HandleMouseMove(X - sel->BoundsRect().Left, Y - sel->BoundsRect().Top);
  // Windows ends the tracking with each WM_MOUSELEAVE, so it is requested again on every move.
  RequestMouseTracking(Handle(), TME_LEAVE);
}

void TUBCustomToolbar::MouseDown(platform::vcl::TMouseButton Button, TShiftState Shift, int X, int Y) {
  TUBBarControl::MouseDown(Button, Shift, X, Y);
  if (Button != platform::vcl::TMouseButton::mbLeft) return;
  FView->UpdateSelection(ClientToScreen(TPoint{X, Y}), true);
  TUBItemViewer* sel = FView->Selected();
  if (!sel || (sel->Item()->GetItemStyle() & ubisClicksTransparent)) return;
  // EnterToolbarLoop returns only when the mouse operation is over. A WM_MOUSELEAVE arriving
  // meanwhile must not clear the selection it works on; the flag is lowered on an exception as
  // well.
  FIgnoreMouseLeave = true;
  try {
    FView->EnterToolbarLoop(ubetMouseDown);
  } catch (...) {
    FIgnoreMouseLeave = false;
    throw;
  }
  FIgnoreMouseLeave = false;
}

// Cases that return have dealt with the message completely; those that break do their part and
// then let the inherited handling run.
void TUBCustomToolbar::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_GETDLGCODE:
      // The inherited handling goes first because it sets Result; the arrow-key flag is then added
      // to it.
      TUBBarControl::Dispatch(m);
      if (TakesKeys()) m.Result |= platform::vcl::DLGC_WANTARROWS;
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (TakesKeys()) Invalidate();  // the frame round the item with the keys
      break;
    case WM_ERASEBKGND:
      EraseBackground(reinterpret_cast<HDC>(m.WParam));
      // Tells Windows that the background is done, so that it does not erase it again.
      m.Result = 1;
      return;
    case WM_MOUSELEAVE:
      if (!FIgnoreMouseLeave) Deselect();
      break;
    case platform::vcl::CM_MOUSELEAVE:
    case WM_CONTEXTMENU: Deselect(); break;
    case WM_NCMOUSEMOVE:
      Hint.clear();
      Deselect();
      break;
    case WM_CANCELMODE:
      if (FView->State() & uvstModal) FView->CancelMode();
      break;
    case WM_SYSCOMMAND:
      // Alt with the space bar opens the window's system menu and is therefore left to the form. A
      // letter without a matching item beeps, except the minus sign, yet counts as handled: the
      // result 1 is what MainWindowHook looks for.
      if (FMenuBar && Enabled() && Showing() && !GetCapture() && (m.WParam & 0xFFF0) == SC_KEYMENU &&
          m.LParam != u' ') {
        char16_t key = static_cast<char16_t>(m.LParam);
        if (!KeyboardOpen(key, false) && key != u'-') MessageBeep(0);
        m.Result = 1;
        return;
      }
      // Not passed up: the form asked the bar and handles the rest itself.
      if (FMenuBar && (m.WParam & 0xFFF0) == SC_KEYMENU) {
        m.Result = 0;
        return;
      }
      break;
    case platform::vcl::CM_DIALOGCHAR:
      // Only for toolbars that are no menu bar, and only for a primary access key. KeyboardOpen
      // declines if several items share the letter, and the character then goes on to the
      // inherited handling.
      if (!FMenuBar && Enabled() && Showing() && KeyboardOpen(static_cast<char16_t>(m.WParam), true)) {
        m.Result = 1;
        return;
      }
      break;
    case platform::vcl::CM_DIALOGKEY:
      if (FMenuBar && m.WParam == VK_MENU) FView->SetAccelsVisibility(true);
      break;
    case WM_SETTINGCHANGE:
      if (m.WParam == SPI_SETNONCLIENTMETRICS) {
        // The system's menu font may have changed. The shared font is renewed before the layout,
        // which measures with it.
        RefreshSharedMenuFont();
        FView->InvalidatePositions();
        Arrange();
      }
      break;
    case platform::vcl::CM_COLORCHANGED:
      FView->SetBackgroundColor(Color());
      if (HandleAllocated()) RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
      break;
    case platform::vcl::CM_FONTCHANGED:
      // With the system font in use, a change of the control's own font has no effect on the
      // items.
      if (!FSystemFont) {
        FView->InvalidatePositions();
        Arrange();
      }
      break;
    case platform::vcl::CM_SHOWHINTCHANGED:
      FView->SetStyle(ShowHint() ? (FView->Style() | uvsAlwaysShowHints) : (FView->Style() & ~uvsAlwaysShowHints));
      break;
    case platform::vcl::CM_HINTSHOW: FView->HandleHintShowMessage(m); return;
  }
  TUBBarControl::Dispatch(m);
}

}  // namespace uni
