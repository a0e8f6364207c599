#include "platform/vcl/vcl_forms.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

#include "platform/rtl/rtl_resources.h"
#include "platform/vcl/vcl_density.h"
#include "platform/vcl/vcl_dialogs.h"
#include "platform/vcl/vcl_editclass.h"
#include "platform/vcl/vcl_hints.h"
#include "platform/win/win_backend.h"
#include "platform/win/win_headless.h"

namespace platform::vcl {

using namespace platform::win;

// The hooks that the application fills in are defined here, before it: in
// one file globals are built in order, across files in no known order.
std::function<void()> WakeMainThread;
std::function<void(TObject* Sender)> HandleMessageException;
std::function<void(TControl*)> ControlDestroyed;

TApplication* const Application = new TApplication(nullptr);
TScreen* const Screen = new TScreen(nullptr);

TCustomForm* GetParentForm(const TControl* control) { return dynamic_cast<TCustomForm*>(GetTopParent(control)); }

int FormPixelsPerInch(const TControl* control) {
  const TCustomForm* form = GetParentForm(control);
  return form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96;
}

int CaptionClientWidth(TFont& Font, const String& Caption, int Ppi) {
  if (Caption.empty()) return 0;
  String shown;
  for (char16_t c : Caption) shown += c == u'\t' ? String(u"    ") : String(1, c);
  LOGFONTW lf{};
  GetObjectW(Font.Handle(), sizeof(lf), &lf);
  lf.lfWeight = 700;
  HFONT bold = CreateFontIndirectW(&lf);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bold);
  SIZE s{};
  GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &s);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(bold);
  const UINT dpi = static_cast<UINT>(Ppi > 0 ? Ppi : 96);
  return s.cx + 5 * GetSystemMetricsForDpi(SM_CXSIZE, dpi) + 2 * GetSystemMetricsForDpi(SM_CXFRAME, dpi);
}

// ---------------------------------------------------------------- TCustomForm

TCustomForm::TCustomForm(TComponent* AOwner) : TCustomControl(AOwner) {
  FFormState |= fsCreating;
  FIcon.OnChange = [this](TObject*) { UpdateIcon(); };
  SetVisible(false);
  SetColor(clBtnFace);
  SetBounds(0, 0, 320, 240);
  Screen->FForms.push_back(this);
  FFormState &= ~fsCreating;
}

TCustomForm::~TCustomForm() {
  Destroying();
  if (OnDestroy) {
    try {
      OnDestroy(this);
    } catch (...) {
      Application->HandleException(this);
    }
  }
  auto& forms = Screen->FForms;
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  if (Screen->FActiveForm == this) Screen->FActiveForm = nullptr;
  if (Screen->FActiveControl && ContainsControl(Screen->FActiveControl)) Screen->FActiveControl = nullptr;
  if (Application->FMainForm == this) Application->FMainForm = nullptr;
}

void TCustomForm::ScaleForDensity(int M, int D, const TRect* Self) {
  // The controls that size themselves while they are scaled ask the form
  // for its density: it is the new one by then.
  PixelsPerInch = M;
  ChangeScale(M, D, Self);
  // The canvas may hold a copy of the form's font taken before the window
  // existed (a form that measures its text while it is being built, which
  // makes the window): it follows the density as the form's font does, so
  // that what it measures is in the same pixels as the controls.
  TFont& f = Canvas().Font();
  f.SetHeight(static_cast<int>(std::lround(static_cast<double>(f.Height()) * M / D)));
}

void TCustomForm::CreateParams(TCreateParams& p) {
  if (Scaled) {
    // A form placed inside another control (a page in a view) takes the
    // density of the window it lives in, as a top-level form takes its
    // screen's: one scaling for every form, wherever it is shown.
    int dpi = 0;
    if (!Parent()) {
      RECT r{Left(), Top(), Left() + Width(), Top() + Height()};
      dpi = static_cast<int>(GetDpiForMonitor(MonitorFromRect(&r, MONITOR_DEFAULTTOPRIMARY)));
    } else if (Parent()->HandleAllocated()) {
      dpi = static_cast<int>(GetDpiForWindow(Parent()->Handle()));
    }
    if (dpi > 0 && dpi != PixelsPerInch) ScaleForDensity(dpi, PixelsPerInch);
  }
  TCustomControl::CreateParams(p);
  p.WndParent = nullptr;
  p.Style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  p.ExStyle = 0;
  switch (FBorderStyle) {
    case TFormBorderStyle::bsNone: p.Style |= WS_POPUP; break;
    case TFormBorderStyle::bsSingle:
    case TFormBorderStyle::bsToolWindow: p.Style |= WS_CAPTION | WS_BORDER; break;
    case TFormBorderStyle::bsSizeable:
    case TFormBorderStyle::bsSizeToolWin: p.Style |= WS_CAPTION | WS_THICKFRAME; break;
    case TFormBorderStyle::bsDialog:
      p.Style |= WS_POPUP | WS_CAPTION;
      p.ExStyle |= WS_EX_DLGMODALFRAME;
      break;
  }
  if (FBorderStyle == TFormBorderStyle::bsToolWindow || FBorderStyle == TFormBorderStyle::bsSizeToolWin)
    p.ExStyle |= WS_EX_TOOLWINDOW;
  if (FBorderStyle != TFormBorderStyle::bsNone) {
    if (FBorderIcons & biSystemMenu) p.Style |= WS_SYSMENU;
    // Dialogs and tool windows have no minimize and maximize boxes.
    bool boxes = FBorderStyle == TFormBorderStyle::bsSingle || FBorderStyle == TFormBorderStyle::bsSizeable;
    if (boxes && (FBorderIcons & biMinimize)) p.Style |= WS_MINIMIZEBOX;
    if (boxes && (FBorderIcons & biMaximize)) p.Style |= WS_MAXIMIZEBOX;
  }
  p.ExStyle |= WS_EX_CONTROLPARENT;
  p.WindowClass.style = CS_DBLCLKS;
  // A form placed inside another control is a child window of it, shown and
  // hidden with it, and never activated on its own.
  if (Parent()) {
    p.Style = (p.Style & ~static_cast<DWORD>(WS_POPUP)) | WS_CHILD;
    p.ExStyle &= ~static_cast<DWORD>(WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME);
    p.WndParent = Parent()->Handle();
  }
}

void TCustomForm::CreateHandleDone() {
  UpdateIcon();
  if (FKeepPlacement) {
    FKeepPlacement = false;
    if (!Visible()) FPlacement.showCmd = SW_HIDE;
    SetWindowPlacement(Handle(), &FPlacement);
  }
  // The window's client area may be smaller than its bounds: lay out again.
  Realign();
}

void TCustomForm::SetBorderStyle(TFormBorderStyle v) {
  if (v == FBorderStyle) return;
  FBorderStyle = v;
  RecreateWnd();
}

void TCustomForm::SetBorderIcons(TBorderIcons v) {
  if (v == FBorderIcons) return;
  FBorderIcons = v;
  RecreateWnd();
}

namespace {

int ShowCommand(TWindowState state, bool firstShow) {
  switch (state) {
    case TWindowState::wsMaximized: return SW_SHOWMAXIMIZED;
    // Activation leaves a form the program minimises.
    case TWindowState::wsMinimized: return firstShow ? SW_SHOWMINNOACTIVE : SW_MINIMIZE;
    default: return SW_SHOWNORMAL;
  }
}

}  // namespace

void TCustomForm::SetWindowState(TWindowState v) {
  if (v == FWindowState) return;
  FWindowState = v;
  // A hidden form takes the state when it is shown.
  if (HandleAllocated() && Visible() && IsWindowVisible(Handle())) ShowWindow(Handle(), ShowCommand(v, false));
}

void TCustomForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (HandleAllocated() && (IsZoomed(Handle()) || IsIconic(Handle()))) {
    WINDOWPLACEMENT wp;
    GetWindowPlacement(Handle(), &wp);
    // The placement is in workspace coordinates: relative to the primary work area.
    TRect work = Screen->PrimaryMonitor().WorkareaRect, full = Screen->PrimaryMonitor().BoundsRect;
    int dx = work.Left - full.Left, dy = work.Top - full.Top;
    wp.rcNormalPosition = {ALeft - dx, ATop - dy, ALeft - dx + std::max(AWidth, 0), ATop - dy + std::max(AHeight, 0)};
    SetWindowPlacement(Handle(), &wp);
    return;
  }
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TCustomForm::UpdateIcon() {
  if (!HandleAllocated()) return;
  HICON icon = FIcon.Empty() ? Application->Icon().Handle() : FIcon.Handle();
  SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

void TCustomForm::DestroyWnd() {
  // A window made again keeps its state and normal bounds.
  FKeepPlacement = !(ComponentState() & csDestroying) && GetWindowPlacement(Handle(), &FPlacement);
  TCustomControl::DestroyWnd();
}

namespace {

// The top-level form window that a form shown now belongs with: the active
// form for a modal one (a dialog opened from a dialog stays with that
// dialog), else the main form.
HWND OwnerWindowFor(TCustomForm* form, bool modal) {
  HWND self = form->Handle();
  auto usable = [&](HWND h) {
    if (!h || h == self || !IsWindowVisible(h) || GetAncestor(h, GA_ROOT) != h) return false;
    auto* f = dynamic_cast<TCustomForm*>(TWinControl::FindControl(h));
    return f && !f->Parent();
  };
  if (modal && usable(GetActiveWindow())) return GetActiveWindow();
  TCustomForm* main = Application->MainForm();
  if (main && main != form && main->HandleAllocated() && main->Handle() != self) return main->Handle();
  return nullptr;
}

}  // namespace

void TCustomForm::ChooseOwnerWindow() {
  // Every window of the program but the main one is owned: the window system
  // keeps it above its owner, and a click on the owner while a modal window
  // runs brings that window forward.
  if (Parent() || Application->MainForm() == this) return;
  HWND owner = OwnerWindowFor(this, (FFormState & fsModal) != 0);
  if (owner) SetWindowLongPtrW(Handle(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
}

void TCustomForm::PlaceForShow() {
  // A form centred on the screen or on another form is centred every time
  // it shows: the form it belongs with may have moved since. A default
  // place is chosen once.
  const bool centred = Position == TPosition::poScreenCenter || Position == TPosition::poDesktopCenter ||
                       Position == TPosition::poMainFormCenter || Position == TPosition::poOwnerFormCenter;
  if (FPlaced && !centred) return;
  FPlaced = true;
  TRect area;
  switch (Position) {
    case TPosition::poScreenCenter:
    case TPosition::poDesktopCenter:
    case TPosition::poDefault:
    case TPosition::poDefaultPosOnly: area = Screen->MonitorFromRect(BoundsRect()).WorkareaRect; break;
    case TPosition::poMainFormCenter:
    case TPosition::poOwnerFormCenter: {
      TCustomForm* center = Position == TPosition::poOwnerFormCenter ? dynamic_cast<TCustomForm*>(Owner()) : nullptr;
      // Without an owning form, the form of the window it belongs with.
      if (!center && Position == TPosition::poOwnerFormCenter && HandleAllocated())
        center = dynamic_cast<TCustomForm*>(FindControl(GetWindow(Handle(), GW_OWNER)));
      if (!center) center = Application->MainForm();
      if (center && center != this && center->Visible())
        area = center->BoundsRect();
      else
        area = Screen->MonitorFromRect(BoundsRect()).WorkareaRect;
      break;
    }
    default: return;
  }
  int l = area.Left + (area.Width() - Width()) / 2, t = area.Top + (area.Height() - Height()) / 2;
  // Keep the caption on the screen.
  TRect work = Screen->MonitorFromRect(area).WorkareaRect;
  l = std::max(work.Left, std::min(l, work.Right - Width()));
  t = std::max(work.Top, std::min(t, work.Bottom - Height()));
  SetBounds(l, t, Width(), Height());
}

void TCustomForm::SetVisible(bool v) {
  if (FFormState & fsCreating) {
    TCustomControl::SetVisible(v);
    return;
  }
  if (v == Visible()) return;
  if (Parent()) {
    if (v) DoShow();
    TCustomControl::SetVisible(v);
    if (!v) DoHide();
    return;
  }
  if (v) {
    DoShow();
    // The window is made first: it takes its screen's density then, which
    // scales the form, and the form is placed at the size it shows with.
    HWND h = Handle();
    ChooseOwnerWindow();
    PlaceForShow();
    TCustomControl::SetVisible(true);
    ShowWindow(h, ShowCommand(FWindowState, true));
    if (FWindowState != TWindowState::wsMinimized) {
      SetForegroundWindow(h);
      SetActiveWindow(h);
    }
  } else {
    TCustomControl::SetVisible(false);
    if (HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
    DoHide();
  }
}

void TCustomForm::Show() {
  SetVisible(true);
  if (Parent())
    BringToFront();
  else if (HandleAllocated() && !IsIconic(Handle()))
    BringWindowToTop(Handle());
}

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}

void TCustomForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}

bool TCustomForm::CloseQuery() {
  // Forms this one owns are asked first.
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* f = dynamic_cast<TCustomForm*>(Components(i)); f && !f->CloseQuery()) return false;
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

void TCustomForm::Close() {
  if (FFormState & fsModal) {
    FModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = Application->MainForm() == this ? TCloseAction::caFree : TCloseAction::caHide;
  DoClose(action);
  if (action == TCloseAction::caNone) return;
  if (Application->MainForm() == this) {
    Application->Terminate();
    Hide();
  } else if (action == TCloseAction::caHide) {
    Hide();
  } else if (action == TCloseAction::caMinimize) {
    SetWindowState(TWindowState::wsMinimized);
  } else {
    Release();
  }
}

void TCustomForm::CloseModal() {
  TCloseAction action = TCloseAction::caNone;
  if (CloseQuery()) {
    action = TCloseAction::caHide;
    DoClose(action);
  }
  if (action == TCloseAction::caNone) FModalResult = mrNone;
}

void TCustomForm::Release() {
  if (HandleAllocated()) PostMessageW(Handle(), CM_RELEASE, 0, 0);
}

TModalResult TCustomForm::ShowModal() {
  if (Visible() || !Enabled() || (FFormState & fsModal)) throw EInvalidOperation(u"Cannot make a visible window modal");
  if (HWND cap = GetCapture()) SendMessageW(cap, WM_CANCELMODE, 0, 0);
  ReleaseCapture();
  // Keys typed ahead for what was opening are not answers to this window.
  DropKeptKeys();
  HWND activeBefore = GetActiveWindow();
  // Every other window of ours waits while this one runs.
  std::vector<HWND> disabled;
  for (TCustomForm* f : Screen->FForms)
    if (f != this && f->HandleAllocated() && IsWindowEnabled(f->Handle()) && IsWindowVisible(f->Handle())) {
      disabled.push_back(f->Handle());
      EnableWindow(f->Handle(), FALSE);
    }
  FFormState |= fsModal;
  ++Application->FModalLevel;
  // A window that waits for the user is no busy program: the pointer is
  // the windows' own while it runs (an hourglass of the work that opened it
  // stayed over the main window), and the work's comes back after.
  const TCursor busy = Screen->Cursor();
  Screen->SetCursor(crDefault);
  TModalResult result = mrNone;
  auto restore = [&] {
    for (HWND h : disabled)
      if (IsWindow(h)) EnableWindow(h, TRUE);
    --Application->FModalLevel;
    FFormState &= ~fsModal;
    Screen->SetCursor(busy);
  };
  // Nobody there to answer it: it says what it would have said, and goes.
  const auto unanswered = [this] {
    const String texts = ModalText();
    if (Application->OnUnansweredModal) {
      Application->OnUnansweredModal(texts);
      return;
    }
    // A test that opened a window nothing answers fails at once with it,
    // rather than waiting for ever.
    const std::string said = "A modal window opened that nothing answers: " + platform::rtl::StringToUtf8(texts) + "\n";
    std::fputs(said.c_str(), stderr);
    std::fflush(stderr);
    std::abort();
  };
  if (Application->NobodyAnswers) {
    restore();
    unanswered();
    return mrCancel;
  }
  try {
    FModalResult = mrNone;
    Show();
    do {
      MSG msg;
      if (!Application->ProcessMessage(msg) && Application->RunIdleHandlers() && !Application->Terminated() &&
          FModalResult == mrNone) {
        if (Application->ModalStalled()) {
          unanswered();
          FModalResult = mrCancel;
        } else {
          WaitMessage();
        }
      }
      if (Application->Terminated())
        FModalResult = mrCancel;
      else if (FModalResult != mrNone)
        CloseModal();
    } while (FModalResult == mrNone);
    result = FModalResult;
    restore();
    Hide();
  } catch (...) {
    restore();
    if (Visible()) Hide();
    throw;
  }
  if (activeBefore && IsWindow(activeBefore) && IsWindowVisible(activeBefore)) SetActiveWindow(activeBefore);
  return result;
}

String TCustomForm::ModalText() {
  String out = Caption();
  std::function<void(TWinControl*)> walk = [&](TWinControl* c) {
    for (int i = 0; i < c->ControlCount(); ++i) {
      TControl* child = c->Controls(i);
      if (!child->Visible()) continue;
      if (const String text = child->Caption(); !text.empty()) out += u" | " + text;
      if (auto* w = dynamic_cast<TWinControl*>(child)) walk(w);
    }
  };
  walk(this);
  return out;
}

void TCustomForm::SetParent(TWinControl* AParent) {
  if (AParent == Parent()) return;
  // Its window changes kind (top-level or child): a new one is made when needed.
  if (HandleAllocated()) DestroyHandle();
  TCustomControl::SetParent(AParent);
}

void TCustomForm::SetActiveControl(TWinControl* control) {
  if (control && (!ContainsControl(control) || control == this)) throw EInvalidOperation(u"Invalid active control");
  // A form inside another control is as active as the form that holds it.
  TCustomForm* top = Parent() ? GetParentForm(this) : this;
  if (control && top && top->FActive && HandleAllocated()) {
    if (!control->CanFocus()) throw EInvalidOperation(u"Cannot focus a disabled or invisible window");
    ::platform::win::SetFocus(control->Handle());
    return;
  }
  SetFocusedControl(control);
}

bool TCustomForm::SetFocusedControl(TWinControl* control) {
  if (control == this) return true;
  if (control == FActiveControl) return true;
  TWinControl* old = FActiveControl;
  FActiveControl = control;
  // Forms placed inside this one keep their own active control up to date.
  if (control)
    for (TWinControl* p = control->Parent(); p && p != this; p = p->Parent())
      if (auto* inner = dynamic_cast<TCustomForm*>(p)) inner->FActiveControl = control;
  if (old) old->Perform(CM_EXIT);
  if (control) control->Perform(CM_ENTER);
  Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(control));
  if (FActive || Screen->FActiveForm == this) {
    Screen->FActiveControl = control;
    if (Screen->OnActiveControlChange) Screen->OnActiveControlChange(Screen);
  }
  return true;
}

void TCustomForm::ControlRemoving(TWinControl* control) {
  if (FActiveControl && control->ContainsControl(FActiveControl)) FActiveControl = nullptr;
  // The screen's focused control too, whichever form last named it: a
  // control leaving is never left behind there.
  if (Screen->FActiveControl && control->ContainsControl(Screen->FActiveControl)) Screen->FActiveControl = nullptr;
}

void TCustomForm::Activated(bool active) {
  if (active == FActive) return;
  FActive = active;
  if (active) {
    FFormState |= fsActivated;
    Screen->FActiveForm = this;
    Screen->FActiveControl = FActiveControl;
    if (Screen->OnActiveFormChange) Screen->OnActiveFormChange(Screen);
    if (OnActivate) OnActivate(this);
  } else {
    if (OnDeactivate) OnDeactivate(this);
  }
}

void TCustomForm::Paint() { Canvas().FillRect(ClientRect()); }

void TCustomForm::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_ACTIVATE:
      TCustomControl::Dispatch(m);  // the default gives the window the focus
      Activated(LOWORD(m.WParam) != WA_INACTIVE);
      return;
    case WM_SETFOCUS:
      // The form passes the focus on to its active control, or the first one.
      if (FActiveControl && FActiveControl->CanFocus() && FActiveControl->HandleAllocated())
        ::platform::win::SetFocus(FActiveControl->Handle());
      else
        SelectFirst();
      return;
    case WM_CLOSE: Close(); return;
    case WM_SYSCOMMAND:
      // A menu bar may take the keyboard menu of the form.
      if (Application->SendAppSysCommand(m)) return;
      break;
    case CM_RELEASE: delete this; return;
    case WM_DPICHANGED:
      if (Scaled && m.LParam) {
        const RECT* r = reinterpret_cast<const RECT*>(m.LParam);
        TRect suggested{r->left, r->top, r->right, r->bottom};
        int dpi = LOWORD(m.WParam);
        ScaleForDensity(dpi, PixelsPerInch, &suggested);
        m.Result = 0;
        return;
      }
      break;
    case WM_SIZE:
      // The state follows the window's, also when the user or the desktop changes it.
      if (HandleAllocated() && IsWindowVisible(Handle()) && m.WParam <= SIZE_MAXIMIZED)
        FWindowState = m.WParam == SIZE_MINIMIZED   ? TWindowState::wsMinimized
                       : m.WParam == SIZE_MAXIMIZED ? TWindowState::wsMaximized
                                                    : TWindowState::wsNormal;
      break;
    case CM_DIALOGKEY:
      switch (m.WParam) {
        case VK_TAB:
          if (GetKeyState(VK_CONTROL) < 0) break;
          SelectNext(FActiveControl, GetKeyState(VK_SHIFT) >= 0, true);
          m.Result = 1;
          return;
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
          if (FActiveControl && FActiveControl->Parent()) {
            FActiveControl->Parent()->SelectNext(FActiveControl, m.WParam == VK_RIGHT || m.WParam == VK_DOWN, false);
            m.Result = 1;
            return;
          }
          break;
      }
      break;
  }
  TCustomControl::Dispatch(m);
}

// ---------------------------------------------------------------- TApplication

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {
  SetMainThread();
  RegisterEditClass();
  DWORD mainThread = GetCurrentThreadId();
  WakeMainThread = [mainThread] { PostThreadMessageW(mainThread, WM_NULL, 0, 0); };
  HandleMessageException = [this](TObject* sender) { HandleException(sender); };
  ControlDestroyed = [this](TControl* c) {
    if (c == FMouseControl) FMouseControl = nullptr;
    if (c == FHintControl) {
      CancelHint();
      FHintControl = nullptr;
    }
  };
  // Forms without an icon of their own show the application's.
  FIcon.OnChange = [](TObject*) {
    for (int i = 0; i < Screen->FormCount(); ++i)
      if (TCustomForm* f = Screen->Forms(i); f->FIcon.Empty()) f->UpdateIcon();
  };
}

TIcon& TApplication::Icon() {
  if (!FIconLoaded) {
    FIconLoaded = true;
    if (FIcon.Empty() && platform::rtl::FindResourceW(platform::rtl::HInstance, u"MAINICON", u"ICON")) {
      try {
        FIcon.LoadFromResourceName(u"MAINICON");
      } catch (EInvalidGraphic&) {
        // An unreadable icon leaves the desktop's default.
      }
    }
  }
  return FIcon;
}

constexpr UINT_PTR kHintShowTimer = 1, kHintHideTimer = 2;

TApplication::~TApplication() {
  delete FHintWindow;
  if (FHandle) DeallocateHWnd(FHandle);
}

HWND TApplication::Handle() {
  if (!FHandle)
    FHandle = AllocateHWnd([this](TMessage& m) {
      if (m.Msg == WM_TIMER && (m.WParam == kHintShowTimer || m.WParam == kHintHideTimer)) {
        KillTimer(FHandle, m.WParam);
        if (m.WParam == kHintShowTimer)
          ShowHintNow();
        else if (FHintWindow)
          FHintWindow->ReleaseHandle();
        return;
      }
      for (auto& [id, hook] : std::vector<std::pair<int, TWindowHook>>(FHooks))
        if (hook(m)) return;
    });
  return FHandle;
}

// The control whose hint applies under the pointer: the innermost one that
// has a hint, or that shows hints and may give one itself where the pointer
// rests (a text cut short).
static TControl* HintControlAt(const TPoint& screen) {
  for (TControl* c = FindDragTarget(screen); c; c = c->Parent())
    if (!c->Hint.empty() || c->ShowHint()) return c;
  return nullptr;
}

// The hint text of `c`: its own, else that of the nearest control around it.
static String HintTextOf(TControl* c) {
  for (; c; c = c->Parent())
    if (!c->Hint.empty()) return c->Hint;
  return String();
}

void TApplication::MouseOver(TControl* control) {
  if (control == FMouseControl) return;
  TControl* old = FMouseControl;
  FMouseControl = control;
  if (old) old->Perform(CM_MOUSELEAVE);
  if (control) {
    control->Perform(CM_MOUSEENTER);
    // Hear when the pointer leaves our windows altogether.
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = nullptr;
    for (TControl* c = control; c && !tme.hwndTrack; c = c->Parent())
      if (auto* w = dynamic_cast<TWinControl*>(c); w && w->HandleAllocated()) tme.hwndTrack = w->Handle();
    if (tme.hwndTrack) TrackMouseEvent(&tme);
  }
}

void TApplication::HintMessage(const MSG& msg) {
  switch (msg.message) {
    case WM_MOUSELEAVE: {
      POINT p;
      GetCursorPos(&p);
      TControl* over = FindDragTarget(TPoint{p.x, p.y});
      MouseOver(over);
      if (!over) {
        CancelHint();
        FHintControl = nullptr;
      }
      return;
    }
    case WM_MOUSEMOVE: {
      const TPoint pt{msg.pt.x, msg.pt.y};
      MouseOver(FindDragTarget(pt));
      TControl* c = HintControlAt(pt);
      if (c == FHintControl) {
        // On the same control the hint is asked for again where the pointer
        // comes to rest when the control had none to give, or when the
        // pointer left the part of it that the last hint was about.
        const bool askAgain = !FHintCancelled && (FHintNoneHere || !InHintCursorRect(pt));
        if (!askAgain) return;
      }
      FHintNoneHere = false;
      FHintCursorRect = TRect{};
      CancelHint();
      FHintCancelled = false;
      FHintControl = c;
      String hint = HintTextOf(c);
      if (hint != FHint) {
        FHint = hint;
        if (OnHint) OnHint(this);
      }
      if (c && c->ShowHint() && ShowHint) SetTimer(Handle(), kHintShowTimer, HintPause, nullptr);
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_MOUSEWHEEL:
      if (FHintControl) {
        CancelHint();
        FHintCancelled = true;  // not again until the pointer moves to another control
      }
      return;
  }
}

// True when `p` (screen) is in the part of the hint control that the hint is
// about; an empty part stands for the whole control.
bool TApplication::InHintCursorRect(const TPoint& p) const {
  const TRect& r = FHintCursorRect;
  return r.Width() <= 0 || r.Height() <= 0 || (p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom);
}

void TApplication::HintMouseMessage(TControl* Control, const TPoint& ScreenPos) {
  if (Control == FHintControl && InHintCursorRect(ScreenPos)) return;
  CancelHint();
  FHintCancelled = false;
  FHintControl = Control;
  FHintCursorRect = TRect{};
  if (Control && Control->ShowHint() && ShowHint) SetTimer(Handle(), kHintShowTimer, HintPause, nullptr);
}

void TApplication::ShowHintNow() {
  if (!FHintControl || FHintCancelled) return;
  // A popup window shown by the window layer itself (a menu) counts as
  // showing while its window is visible.
  auto* own = dynamic_cast<TWinControl*>(FHintControl);
  const bool onScreen = own && !own->Parent() && own->HandleAllocated() && IsWindowVisible(own->Handle());
  if (!FHintControl->Showing() && !onScreen) return;
  POINT p;
  GetCursorPos(&p);
  THintInfo info;
  info.HintControl = FHintControl;
  info.CursorPos = FHintControl->ScreenToClient(TPoint{p.x, p.y});
  // Below the pointer, which grows with the screen's density as the hint does.
  const int dpi = static_cast<int>(GetDpiForMonitor(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST)));
  auto atDensity = [dpi](int v) { return dpi > 0 ? (v * dpi + 48) / 96 : v; };
  info.HintPos = TPoint{p.x, p.y + atDensity(20)};
  info.HintStr = HintTextOf(FHintControl);
  // The control may change the text or the place, or refuse.
  if (FHintControl->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)) != 0 || info.HintStr.empty()) {
    FHintNoneHere = true;
    return;
  }
  if (info.CursorRect.Width() > 0 && info.CursorRect.Height() > 0) {
    const TPoint tl = FHintControl->ClientToScreen(TPoint{info.CursorRect.Left, info.CursorRect.Top});
    FHintCursorRect = TRect{tl.X, tl.Y, tl.X + info.CursorRect.Width(), tl.Y + info.CursorRect.Height()};
  }
  if (!FHintWindow) FHintWindow = new THintWindow(nullptr);
  TRect r = FHintWindow->CalcHintRect(info.HintMaxWidth, info.HintStr, info.HintPos);
  // Kept on the monitor: moved left, or above the pointer.
  TRect work = Screen->MonitorFromRect(r).WorkareaRect;
  int dx = std::min(0, work.Right - r.Right), dy = r.Bottom > work.Bottom ? -(r.Height() + atDensity(24)) : 0;
  r = TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
  FHintWindow->ActivateHint(r, info.HintStr);
  SetTimer(Handle(), kHintHideTimer, info.HideTimeout >= 0 ? static_cast<UINT>(info.HideTimeout) : HintHidePause,
           nullptr);
}

void TApplication::CancelHint() {
  if (FHandle) {
    KillTimer(FHandle, kHintShowTimer);
    KillTimer(FHandle, kHintHideTimer);
  }
  if (FHintWindow && FHintWindow->Active()) FHintWindow->ReleaseHandle();
}

bool TApplication::HintShowing() const { return FHintWindow && FHintWindow->Active(); }

int TApplication::HookMainWindow(TWindowHook hook) {
  Handle();
  FHooks.emplace_back(FNextHook, std::move(hook));
  return FNextHook++;
}

bool TApplication::SendAppSysCommand(TMessage& m) {
  if (FHooks.empty()) return false;
  return SendMessageW(Handle(), CM_APPSYSCOMMAND, 0, reinterpret_cast<LPARAM>(&m)) != 0;
}

void TApplication::SetHint(const String& v) {
  if (v == FHint) return;
  FHint = v;
  if (OnHint) OnHint(this);
}

bool TApplication::HelpContext(int) { return false; }

bool TApplication::HelpCommand(int, intptr_t) { return false; }

void TApplication::UnhookMainWindow(int id) {
  FHooks.erase(std::remove_if(FHooks.begin(), FHooks.end(), [id](auto& h) { return h.first == id; }), FHooks.end());
}

void TApplication::Terminate() {
  if (!FTerminated) PostQuitMessage(0);
}

void TApplication::Run() {
  if (FMainForm) FMainForm->Show();
  while (!FTerminated) HandleMessage();
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (ProcessMessage(msg)) {
  }
}

void TApplication::HandleMessage() {
  MSG msg;
  if (!ProcessMessage(msg)) Idle();
}

template <class F>
void TApplication::DispatchToReceivers(F&& Call) {
  bool cancelled = false;
  struct TFlag {
    bool*& Current;
    bool* Outer;
    ~TFlag() { Current = Outer; }
  } flag{FCancelFlag, FCancelFlag};
  FCancelFlag = &cancelled;
  for (TApplicationEvents* e : std::vector<TApplicationEvents*>(FEvents)) {
    if (cancelled) break;
    Call(e);
  }
}

bool TApplication::RunIdleHandlers() {
  bool done = true;
  try {
    if (OnIdle) OnIdle(this, done);
    DispatchToReceivers([&](TApplicationEvents* e) {
      if (e->OnIdle) e->OnIdle(this, done);
    });
    if (CheckSynchronize()) done = false;  // what ran may have posted messages
  } catch (...) {
    HandleException(this);
  }
  return done;
}

void TApplication::Idle() {
  if (RunIdleHandlers() && !FTerminated) WaitMessage();
}

bool TApplication::ModalStalled() {
  // Only where the clock is the test's: on screen a person answers.
  platform::win::THeadlessBackend* headless =
      dynamic_cast<platform::win::THeadlessBackend*>(&platform::win::GetWindowBackend());
  if (!headless || !headless->AutoAdvance() || !platform::win::NothingQueuedNorTimed()) return false;
  // A worker may still post (a result, a synchronized call): it is given a
  // moment of real time, however loaded the machine, before the loop counts
  // as one that nothing will wake.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (CheckSynchronize() || !platform::win::NothingQueuedNorTimed()) return false;
  }
  return true;
}

void TApplication::DoMessage(MSG& msg, bool& handled) {
  if (OnMessage) OnMessage(msg, handled);
  DispatchToReceivers([&](TApplicationEvents* e) {
    if (e->OnMessage) e->OnMessage(msg, handled);
  });
}

bool TApplication::ProcessMessage(MSG& msg) {
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (msg.message == WM_QUIT) {
    FTerminated = true;
    return true;
  }
  // What a message sets off (a key, a click, a command posted by one) may
  // wait on the server or the disk: the keys typed on meanwhile follow it
  // in order rather than being dropped with the wait's input. Never into a
  // dialog it brings up, nor after an error it ends with.
  platform::win::TKeepKeysWhileBusy keys;
  try {
    if (!msg.hwnd && msg.message == WM_NULL) {
      CheckSynchronize();  // a worker handed over a call
      return true;
    }
    HintMessage(msg);
    bool handled = false;
    DoMessage(msg, handled);
    if (!handled && !IsKeyMsg(msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  } catch (...) {
    HandleException(this);
  }
  return true;
}

bool TApplication::IsKeyMsg(MSG& msg) {
  if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST || !msg.hwnd) return false;
  // Shortcuts of menus and toolbars come before the focused control.
  if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && !FHooks.empty() &&
      SendMessageW(Handle(), CM_APPKEYDOWN, msg.wParam, msg.lParam) != 0)
    return true;
  // A key for a foreign child window goes to the control that holds it.
  HWND h = msg.hwnd;
  TWinControl* c = nullptr;
  for (; h && !(c = TWinControl::FindControl(h)); h = GetParent(h)) {
  }
  if (!c) return false;
  return SendMessageW(h, CN_BASE + msg.message, msg.wParam, msg.lParam) != 0;
}

void TApplication::HandleException(TObject* Sender) {
  std::exception_ptr ep = std::current_exception();
  if (!ep) return;
  // The work ended by an error, which is said next: keys typed on while it
  // waited were not given for what comes now.
  platform::win::DropKeptKeys();
  auto deliver = [&](Exception& e) {
    bool any = static_cast<bool>(OnException);
    for (TApplicationEvents* ev : FEvents) any = any || static_cast<bool>(ev->OnException);
    if (!any) {
      ShowException(e);
      return;
    }
    if (OnException) OnException(Sender, e);
    DispatchToReceivers([&](TApplicationEvents* ev) {
      if (ev->OnException) ev->OnException(Sender, e);
    });
  };
  try {
    try {
      std::rethrow_exception(ep);
    } catch (EAbort&) {
    } catch (Exception& e) {
      deliver(e);
    } catch (const std::bad_alloc&) {
      // Memory that ran out is no fault of the code: the receivers tell it
      // by its class.
      platform::rtl::EOutOfMemory wrapped(u"Out of memory");
      deliver(wrapped);
    } catch (std::exception& e) {
      Exception wrapped(platform::rtl::Utf8ToString(e.what()));
      deliver(wrapped);
    } catch (...) {
      Exception wrapped(u"Unknown exception");
      deliver(wrapped);
    }
  } catch (...) {
    // A receiver that fails itself must not take the loop down.
    std::fputs("Exception in the application's exception handler\n", stderr);
  }
}

void TApplication::ShowException(Exception& E) {
  if (OnShowException) {
    OnShowException(E);
    return;
  }
  MessageBox(E.Message(), Title, MB_OK | MB_ICONSTOP);
}

// ---------------------------------------------------------------- TApplicationEvents

TApplicationEvents::TApplicationEvents(TComponent* AOwner) : TComponent(AOwner) {
  Application->FEvents.push_back(this);
}

TApplicationEvents::~TApplicationEvents() {
  auto& e = Application->FEvents;
  e.erase(std::remove(e.begin(), e.end(), this), e.end());
}

void TApplicationEvents::CancelDispatch() {
  if (Application->FCancelFlag) *Application->FCancelFlag = true;
}

void TApplicationEvents::MakeFirstReceiver() {
  auto& e = Application->FEvents;
  e.erase(std::remove(e.begin(), e.end(), this), e.end());
  e.insert(e.begin(), this);
}

// ---------------------------------------------------------------- TScreen

TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {}

void TScreen::SetCursors(TCursor index, HCURSOR handle) {
  if (handle)
    InstalledCursors()[index] = handle;
  else
    InstalledCursors().erase(index);
}

void TScreen::SetCursor(TCursor v) {
  if (v == gScreenCursor) return;
  gScreenCursor = v;
  if (v != crDefault) {
    ::platform::win::SetCursor(CursorHandle(v));
  } else {
    // Let a window of this thread under the pointer choose again; over
    // anything else the arrow stands.
    POINT p;
    GetCursorPos(&p);
    HWND h = WindowFromPoint(p);
    if (h && GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId())
      SendMessageW(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    else
      ::platform::win::SetCursor(CursorHandle(crDefault));
  }
}

std::vector<TMonitor> TScreen::AllMonitors() const {
  std::vector<TMonitor> r;
  for (const TMonitorDesc& d : GetWindowBackend().Monitors()) {
    TMonitor m;
    m.MonitorNum = static_cast<int>(r.size());
    m.BoundsRect = ToTRect(d.Bounds);
    m.WorkareaRect = ToTRect(d.WorkArea);
    m.Primary = d.Primary;
    r.push_back(m);
  }
  if (r.empty()) {
    TMonitor m;
    m.BoundsRect = m.WorkareaRect = TRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    m.Primary = true;
    r.push_back(m);
  }
  return r;
}

int TScreen::MonitorCount() const { return static_cast<int>(AllMonitors().size()); }

TMonitor TScreen::Monitors(int index) const {
  auto all = AllMonitors();
  if (index < 0 || index >= static_cast<int>(all.size()))
    throw platform::rtl::EArgumentOutOfRangeException(u"Monitor index out of bounds");
  return all[static_cast<size_t>(index)];
}

TMonitor TScreen::PrimaryMonitor() const {
  auto all = AllMonitors();
  for (auto& m : all)
    if (m.Primary) return m;
  return all.front();
}

TMonitor TScreen::MonitorFromRect(const TRect& r) const {
  auto all = AllMonitors();
  const TMonitor* best = nullptr;
  long bestArea = -1;
  for (auto& m : all) {
    long w = std::min(r.Right, m.BoundsRect.Right) - std::max(r.Left, m.BoundsRect.Left);
    long h = std::min(r.Bottom, m.BoundsRect.Bottom) - std::max(r.Top, m.BoundsRect.Top);
    long area = (w > 0 && h > 0) ? w * h : 0;
    if (area > bestArea) {
      bestArea = area;
      best = &m;
    }
  }
  if (bestArea > 0) return *best;
  // Nothing overlaps: the monitor whose centre is nearest.
  long bestDist = -1;
  int cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
  for (auto& m : all) {
    long dx = cx - (m.BoundsRect.Left + m.BoundsRect.Right) / 2, dy = cy - (m.BoundsRect.Top + m.BoundsRect.Bottom) / 2;
    long d = dx * dx + dy * dy;
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      best = &m;
    }
  }
  return *best;
}

TRect TScreen::DesktopRect() const {
  auto all = AllMonitors();
  TRect r = all.front().BoundsRect;
  for (auto& m : all) {
    r.Left = std::min(r.Left, m.BoundsRect.Left);
    r.Top = std::min(r.Top, m.BoundsRect.Top);
    r.Right = std::max(r.Right, m.BoundsRect.Right);
    r.Bottom = std::max(r.Bottom, m.BoundsRect.Bottom);
  }
  return r;
}

}  // namespace platform::vcl
