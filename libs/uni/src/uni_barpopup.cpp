/*
 * Runs menus as a modal loop. TUBModalHandler holds the mouse capture while its Loop pulls
 * messages from the queue and hands them to the chain of views, from the root down to the deepest
 * open popup. The loop ends when the root view leaves its modal state, when capture or activation
 * is lost, or when a click falls outside. A chosen command is only recorded in the root view
 * during the loop; EnterToolbarLoop and RunPopup execute it after the popups and the handler are
 * gone. TUBPopupWindow is the window around one popup view, and TUBPopupMenu offers the same path
 * as a popup menu component.
 */
#include "libs/uni/src/uni_barpopup.h"

#include <algorithm>

#include "libs/uni/src/uni_barviewers.h"
#include "libs/uni/src/uni_utils.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;
using platform::vcl::Application;
using platform::vcl::TMessage;

namespace {

// In screen coordinates, and meaningful only while gLastMouseKnown is true. Kept at file level, so
// that ResetLastMousePos reaches whichever loop is running.
POINT gLastMousePos;
bool gLastMouseKnown = false;

void SetFontFromHandle(platform::vcl::TFont& Font, HFONT Handle) {
  LOGFONTW lf;
  // A null handle or a failed query leaves the font as it was.
  if (!Handle || !GetObjectW(Handle, sizeof lf, &lf)) return;
  Font.SetName(String(lf.lfFaceName));
  Font.SetHeight(lf.lfHeight);
  platform::vcl::TFontStyles st = 0;
  if (lf.lfWeight >= FW_BOLD) st |= platform::vcl::fsBold;
  if (lf.lfItalic) st |= platform::vcl::fsItalic;
  Font.SetStyle(st);
}

// The views of a menu from the root down the chain of open popups.
std::vector<TUBView*> OpenChain(TUBView* Root) {
  // The root comes first and the deepest popup last. With a non-null root the list is never empty,
  // so Loop may call back() on it. It is a snapshot: popups opened or closed afterwards are not
  // reflected, which is why callers build it anew.
  std::vector<TUBView*> chain;
  for (TUBView* v = Root; v; v = v->OpenViewerView()) chain.push_back(v);
  return chain;
}

TUBItemViewer* ViewerUnderMouse(TUBView* Root) {
  std::vector<TUBView*> chain = OpenChain(Root);
  for (TUBView* v : chain)
    if (v->Capture()) return v->Selected();
  for (TUBView* v : chain)
    if (v->Selected() && v->MouseOverSelected()) return v->Selected();
  return nullptr;
}

TUBView* HoverView(TUBView* Root) {
  for (TUBView* v : OpenChain(Root))
    if (v->State() & uvstMouseInWindow) return v;
  return nullptr;
}

void UpdateSelectionChain(TUBView* Root, const TPoint& P, bool AllowNewSelection, bool StopAtPlainToolbar) {
  std::vector<TUBView*> chain = OpenChain(Root);
  TUBView* holder = nullptr;
  for (TUBView* v : chain)
    if (v->Capture()) holder = v;
  // Deep in a chain of submenus the loop gives up the rest of its time slice,
  // so that a pointer racing over nested menus does not starve other threads.
  if (chain.size() >= 3) {
    RECT wr;
    HWND deepWnd = chain.back()->WindowHandle();
    if (deepWnd && GetWindowRect(deepWnd, &wr) && P.X >= wr.left && P.X < wr.right && P.Y >= wr.top && P.Y < wr.bottom)
      Sleep(0);
  }
  // The deepest popup comes first because it lies on top of its parents. By the time a parent is
  // updated and perhaps closes its children, those have already been visited.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    TUBView* v = *it;
    // Mere movement must not change the selection of an ordinary toolbar; a menu bar does follow
    // the pointer. Presses pass false for StopAtPlainToolbar and so reach the toolbar too.
    if (AllowNewSelection && StopAtPlainToolbar && v->IsToolbar() && !(v->Style() & uvsMenuBar)) break;
    if (!holder || holder == v) v->UpdateSelection(P, AllowNewSelection);
    // Updating may have closed the popups below this one.
    if (Root->ContainsView(v) == false) break;
  }
}

POINT ViewerPoint(TUBItemViewer* V, POINT Screen) {
  HWND h = V->View()->WindowHandle();
  // Screen coordinates become coordinates relative to the viewer: with the window's client origin
  // at (500, 300) and the viewer at (4, 10), the screen point (510, 330) gives (6, 20). Without a
  // window the first step is skipped.
  if (h) ScreenToClient(h, &Screen);
  return POINT{Screen.x - V->BoundsRect().Left, Screen.y - V->BoundsRect().Top};
}

void HandleMouseMove(TUBView* Root) {
  // The selection has to be updated first, because ViewerUnderMouse reads it to find the item.
  UpdateSelectionChain(Root, TPoint{gLastMousePos.x, gLastMousePos.y}, true, true);
  TUBItemViewer* v = ViewerUnderMouse(Root);
  // Items inside menus show their hints as a toolbar's do.
  TUBView* hv = v ? v->View() : nullptr;
  auto* hintWindow = hv ? dynamic_cast<platform::vcl::TWinControl*>(
                              platform::vcl::TWinControl::FindControl(hv->WindowHandle()))
                        : nullptr;
  if (hintWindow && ((hv->Style() & uvsAlwaysShowHints) || (v->Item()->EffectiveOptions() & uboShowHint)) &&
      !hv->Capture()) {
    // Pending painting is done now, so that the new selection is on the screen before the hint is
    // dealt with.
    UpdateWindow(hv->WindowHandle());
    Application->HintMouseMessage(hintWindow, TPoint{gLastMousePos.x, gLastMousePos.y});
  } else {
    Application->HintMouseMessage(nullptr, TPoint{gLastMousePos.x, gLastMousePos.y});
  }
  // Windows sends no WM_SETCURSOR while the mouse is captured, so the loop has to set the cursor
  // itself on each move.
  HCURSOR cursor = LoadCursorW(nullptr, IDC_ARROW);
  if (v) {
    POINT p = ViewerPoint(v, gLastMousePos);
    v->CursorAt(TPoint{p.x, p.y}, cursor);
    SetCursor(cursor);
    v->HandleMouseMove(p.x, p.y);
  } else {
    SetCursor(cursor);
  }
}

bool IsPopupOfMenu(TUBView* Root, HWND Wnd) {
  // False for any window that is not one of this menu's popups, including a root toolbar, which
  // Loop therefore tests separately.
  auto* w = dynamic_cast<TUBPopupWindow*>(platform::vcl::TWinControl::FindControl(Wnd));
  return w && Root->ContainsView(w->View());
}

bool ButtonHeld(bool TrackRightButton) {
  // GetKeyState follows the messages already taken from the queue, so the answer fits the message
  // being handled and not the physical button at this instant.
  return GetKeyState(VK_LBUTTON) < 0 || (TrackRightButton && GetKeyState(VK_RBUTTON) < 0);
}

}  // namespace

// Makes Loop read the cursor again and treat it as a move after its next message. This is needed
// when the contents under a resting pointer have changed, since an unchanged position is otherwise
// ignored.
void ResetLastMousePos() { gLastMouseKnown = false; }

// ---------------------------------------------------------------- modal handler

TUBModalHandler::TUBModalHandler(HWND AExistingWnd) {
  // Starting from the present position keeps a WM_MOUSEMOVE without real movement from changing
  // the selection as the menu opens.
  GetCursorPos(&gLastMousePos);
  gLastMouseKnown = true;
  if (AExistingWnd) {
    FWnd = AExistingWnd;
  } else {
    // Remembered so that the destructor destroys only a window made here and never the toolbar's
    // own.
    FCreatedWnd = true;
    FWnd = platform::vcl::AllocateHWnd([this](TMessage& m) {
      // The system asks for modal modes to end. The request goes to the root popup's view, and the
      // message is not passed on to DefWindowProcW. An exception must not cross the window
      // procedure, so it is reported to the application here.
      if (m.Msg == WM_CANCELMODE && FRootPopup) {
        try {
          FRootPopup->View()->CancelMode();
        } catch (...) {
          Application->HandleException(nullptr);
        }
        return;
      }
      m.Result = DefWindowProcW(FWnd, m.Msg, m.WParam, m.LParam);
    });
  }
  // Keeps other programs from taking the foreground while the menu is open; the destructor must
  // undo it.
  LockSetForegroundWindow(LSFW_LOCK);
  ::platform::win::SetCapture(FWnd);
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  FInited = true;
}

TUBModalHandler::~TUBModalHandler() {
  LockSetForegroundWindow(LSFW_UNLOCK);
  // The capture may have passed to another window in the meantime, and then it is not ours to
  // release.
  if (GetCapture() == FWnd) ReleaseCapture();
  if (FCreatedWnd) platform::vcl::DeallocateHWnd(FWnd);
}

void TUBModalHandler::Loop(TUBView* RootView, bool AMouseDown, bool AExecuteSelected, bool TrackRightButton) {
  // The result of an earlier run must not be mistaken for this one. The caller reads this field
  // after Loop returns.
  RootView->DoneActionData() = TUBDoneActionData{};
  RootView->ValidatePositions();
  RootView->SetCaptureWnd(FWnd);
  bool mouseDownOnMenu = false;
  // Runs on the normal way out and on an exception alike, so that no view is left with the capture
  // and no hint stays behind.
  auto finish = [&] {
    std::vector<TUBView*> chain = OpenChain(RootView);
    TUBView* holder = nullptr;
    for (TUBView* v : chain)
      if (v->Capture()) holder = v;
    if (!holder) holder = HoverView(RootView);
    // The root is cancelled in any case on the next line, so it is skipped here to avoid doing it
    // twice.
    if (holder && holder != RootView) holder->CancelCapture();
    RootView->CancelCapture();
    RootView->SetCaptureWnd(nullptr);
    Application->SetHint(String());
    // Characters still waiting belong to keys pressed for the menu. Left in the queue they would
    // be typed into the control that has the focus afterwards.
    DiscardPendingMessages(WM_CHAR, WM_CHAR);
    DiscardPendingMessages(WM_DEADCHAR, WM_DEADCHAR);
    DiscardPendingMessages(WM_SYSCHAR, WM_SYSCHAR);
    DiscardPendingMessages(WM_SYSDEADCHAR, WM_SYSDEADCHAR);
    DiscardPendingMessages(WM_KEYF1, WM_KEYF1);
  };
  try {
    bool ended = false;
    if (AMouseDown) {
      // The press that started the loop has already been taken from the queue, so it is replayed
      // on the selected item.
      if (TUBItemViewer* sel = RootView->Selected()) {
        POINT c;
        GetCursorPos(&c);
        POINT p = ViewerPoint(sel, c);
        sel->HandleMouseDown(0, p.x, p.y, mouseDownOnMenu);
        ended = RootView->IsModalEnding();
      }
      // What the replayed press reported is dropped: the release that follows it is passed on as
      // one without a press on the open menu.
      mouseDownOnMenu = false;
    } else if (AExecuteSelected) {
      RootView->ExecuteSelected();
      ended = RootView->IsModalEnding();
    }
    HWND active = GetActiveWindow();
    // GetActiveWindow is compared with the window active at the start, so switching to another
    // window closes the menu. Loss of the capture ends the loop in the same way.
    while (!ended && GetCapture() == FWnd && GetActiveWindow() == active && !RootView->IsModalEnding()) {
      StepPopupAnimation();
      MSG msg;
      // The message is only looked at here, because a press outside the menu has to stay in the
      // queue.
      if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        // While a popup is animating the wait lasts about a millisecond at most, so that the next
        // step comes soon; otherwise the loop sleeps until something arrives.
        if (IsPopupAnimating())
          MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
        else
          WaitMessage();
        continue;
      }
      if (msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN) {
        HWND under = WindowFromPoint(msg.pt);
        if (!IsPopupOfMenu(RootView, under)) {
          HWND rootWnd = RootView->WindowHandle();
          bool onRootToolbar = false;
          if (RootView->IsToolbar() && rootWnd && under == rootWnd) {
            POINT c = msg.pt;
            ScreenToClient(rootWnd, &c);
            RECT cr;
            GetClientRect(rootWnd, &cr);
            onRootToolbar = PtInRect(&cr, c);
          }
          if (!onRootToolbar) break;  // the press stays queued for the window beneath
          if (msg.message == WM_LBUTTONDOWN) {
            UpdateSelectionChain(RootView, TPoint{msg.pt.x, msg.pt.y}, true, false);
            TUBItemViewer* sel = RootView->Selected();
            // A press on an empty spot of the root toolbar, or on an item that lets clicks
            // through, ends the loop and also stays queued, so that the toolbar gets it in the
            // ordinary way.
            if (!sel || !RootView->MouseOverSelected() || (sel->Item()->GetItemStyle() & ubisClicksTransparent))
              break;
          }
        }
      }
      // The message seen above may be gone by now; then the loop simply starts another round.
      if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) continue;
      // Keys go to the deepest open popup, whatever the pointer is over.
      TUBView* deepest = OpenChain(RootView).back();
      switch (msg.message) {
        // Swallowed, so that no help or context menu starts from the window beneath while the menu
        // is open.
        case WM_KEYF1:
        case WM_CONTEXTMENU:
        case 0x118:
          break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
          Application->CancelHint();
          uint16_t key = static_cast<uint16_t>(msg.wParam);
          // An input method hides the real key behind VK_PROCESSKEY; without this step navigation
          // keys would be lost while one is active.
          if (key == VK_PROCESSKEY) key = static_cast<uint16_t>(ImmGetVirtualKey(msg.hwnd));
          // With a mouse button down the keyboard is ignored, apart from F1.
          if (ButtonHeld(TrackRightButton) && key != VK_F1) break;
          // Popups opened by the mouse hide their access keys until the keyboard is used.
          for (TUBView* v : OpenChain(RootView))
            if (!v->IsToolbar()) v->SetAccelsVisibility(true);
          TShiftState shift = platform::vcl::KeyboardStateToShiftState();
          // The selected item is asked first, then the view. A key of 0 means it has been used up,
          // and neither the view nor TranslateMessage sees it.
          if (TUBItemViewer* sel = deepest->Selected()) sel->HandleKey(key, shift);
          if (key) deepest->HandleKey(key, shift);
          if (RootView->IsModalEnding()) break;
          // Turns the key into a WM_CHAR that comes back through this loop and is matched against
          // the access keys. It is not reached once the menu is ending, so the closing key
          // produces no character.
          if (key) TranslateMessage(&msg);
          break;
        }
        case WM_CHAR:
        case WM_SYSCHAR: {
          Application->CancelHint();
          if (ButtonHeld(TrackRightButton)) break;
          char16_t ch = TranslateAnsiKeyChar(msg.hwnd, static_cast<char16_t>(msg.wParam));
          bool only = false;
          // The search starts from the current selection, so that pressing a letter shared by
          // several items steps through them. An item is executed at once only when it is the sole
          // match.
          if (TUBItemViewer* v = deepest->NextSelectableWithAccel(deepest->Selected(), ch, false, only)) {
            deepest->Select(v, false);
            deepest->ScrollSelectedIntoView();
            if (only) deepest->ExecuteSelected();
          } else if ((ch == u' ' || ch == u'-') && deepest == RootView && RootView->IsToolbar() && GetActiveWindow()) {
            // Space and minus on a root toolbar stand for the window's system menu. The request
            // ends this loop first, since two menus cannot be modal together.
            RootView->EndModalWithSystemMenu(GetActiveWindow(), ch);
          } else {
            MessageBeep(0);
          }
          break;
        }
        case WM_KEYUP:
        case WM_SYSKEYUP:
        case WM_DEADCHAR:
        case WM_SYSDEADCHAR: Application->CancelHint(); break;
        case WM_TIMER: {
          auto* w = dynamic_cast<TUBPopupWindow*>(platform::vcl::TWinControl::FindControl(msg.hwnd));
          // The four ids from kViewTimerBase on belong to the popup views and are passed on as 0
          // to 3. Other timers are dispatched normally, so the rest of the program keeps running.
          if (w && RootView->ContainsView(w->View()) && msg.wParam >= kViewTimerBase &&
              msg.wParam <= kViewTimerBase + 3)
            w->View()->TimerFired(static_cast<int>(msg.wParam - kViewTimerBase));
          else
            DispatchMessageW(&msg);
          break;
        }
        case WM_MOUSEMOVE:
          // Windows also sends WM_MOUSEMOVE when a window appears or vanishes under a resting
          // pointer. Reacting to that would take the selection away from the keyboard.
          if (!gLastMouseKnown || !(msg.pt == gLastMousePos)) {
            gLastMousePos = msg.pt;
            gLastMouseKnown = true;
            HandleMouseMove(RootView);
          }
          break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN: {
          if (msg.message == WM_RBUTTONDOWN && !TrackRightButton) break;
          Application->CancelHint();
          mouseDownOnMenu = false;
          // After a real press the next release counts, even if the popup was told to ignore its
          // first one.
          RootView->Exclude(uvstIgnoreFirstMouseUp);
          // Must be read before the selection is updated, because the update can change which root
          // item is open.
          TUBItemViewer* openBefore = RootView->OpenViewer();
          UpdateSelectionChain(RootView, TPoint{msg.pt.x, msg.pt.y}, true, false);
          if (TUBItemViewer* v = ViewerUnderMouse(RootView)) {
            POINT p = ViewerPoint(v, msg.pt);
            v->HandleMouseDown(msg.message == WM_LBUTTONDBLCLK ? platform::vcl::ssDouble : 0, p.x, p.y,
                               mouseDownOnMenu);
            // Pressing another root item while one was open counts as a switch between menus and
            // not as a press inside an open one.
            if (openBefore && v->View() == RootView && openBefore != v) mouseDownOnMenu = false;
          }
          // Handling the press may have taken time or opened a popup, so the position is refreshed
          // and the next move is compared with the current one.
          GetCursorPos(&gLastMousePos);
          break;
        }
        case WM_LBUTTONUP:
        case WM_RBUTTONUP: {
          if (msg.message == WM_RBUTTONUP && !TrackRightButton) break;
          // A release may drop the selection but not make a new one.
          UpdateSelectionChain(RootView, TPoint{msg.pt.x, msg.pt.y}, false, false);
          if (TUBItemViewer* v = ViewerUnderMouse(RootView)) {
            POINT p = ViewerPoint(v, msg.pt);
            v->HandleMouseUp(p.x, p.y, mouseDownOnMenu);
          } else {
            TUBView* hover = HoverView(RootView);
            // The release was over no popup, or over a blank part of the root toolbar. This closes
            // the menu, except for the first release after opening, which belongs to the press
            // that opened it. A release over a popup but not on an item leaves the menu open.
            if (!hover || (hover == RootView && RootView->IsToolbar())) {
              if (RootView->State() & uvstIgnoreFirstMouseUp)
                RootView->Exclude(uvstIgnoreFirstMouseUp);
              else
                ended = true;
            }
          }
          break;
        }
        case WM_MOUSEWHEEL:
          if (TUBItemViewer* v = ViewerUnderMouse(RootView)) {
            POINT p = ViewerPoint(v, msg.pt);
            v->HandleMouseWheel(GET_WHEEL_DELTA_WPARAM(msg.wParam), p.x, p.y);
          }
          break;
        default:
          // Remaining mouse messages are swallowed so that windows do not react to the pointer
          // during the menu; painting, posted and other messages go on to their windows.
          if ((msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
              (msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCMBUTTONDBLCLK))
            break;
          DispatchMessageW(&msg);
      }
      // Tested again right after the message, before the views are asked for hints, because
      // handling it may have ended the menu.
      if (ended || GetCapture() != FWnd || GetActiveWindow() != active || RootView->IsModalEnding()) break;
      if (!gLastMouseKnown) {
        GetCursorPos(&gLastMousePos);
        gLastMouseKnown = true;
        HandleMouseMove(RootView);
      }
      // The status line shows the long hint of the deepest selected item.
      String hint;
      for (TUBView* v : OpenChain(RootView))
        if (v->Selected()) hint = GetLongHintText(v->Selected()->Item()->Hint());
      Application->SetHint(hint);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TUBView::EnterToolbarLoop(TUBEnterToolbarLoopOptions Options) {
  // A toolbar already in its loop must not start a second one, for instance when a handler called
  // from the loop gets here again.
  if (FState & uvstModal) return;
  auto handler = std::make_unique<TUBModalHandler>(WindowHandle());
  // Everything except the visibility of the access keys is reset, so stale hover or capture flags
  // do not carry over.
  FState = (FState & uvstShowAccels) | uvstModal;
  FDoneActionData = TUBDoneActionData{};
  // Shared by both ways out. Timers and popups go first and the handler last, so the capture is
  // held until the popups are closed.
  auto cleanup = [&] {
    Exclude(uvstModal);
    StopAllTimers();
    CloseChildPopups();
    UpdateSelection(NoPoint(), false);
    handler.reset();
    if (!AreKeyboardCuesAlwaysShown()) SetAccelsVisibility(false);
  };
  try {
    handler->Loop(this, Options & ubetMouseDown, Options & ubetExecuteSelected, false);
  } catch (...) {
    cleanup();
    throw;
  }
  cleanup();
  // A copy is needed because the command may enter the loop of this toolbar again, which clears
  // the field. The command runs after the cleanup, when the toolbar is no longer modal.
  TUBDoneActionData data = FDoneActionData;
  ExecuteDoneAction(data, false);
}

// ---------------------------------------------------------------- item popups

namespace {

TUBCustomItem* RunPopup(TUBCustomItem* Item, const TRect* Rect, TPoint Point, bool SelectFirst,
                        bool TrackRightButton, TUBPopupAlignment Alignment, bool ReturnClickedItemOnly) {
  // The handler comes before the window, so the capture is already held when the popup appears.
  auto handler = std::make_unique<TUBModalHandler>(nullptr);
  std::unique_ptr<TUBPopupWindow> window(
      Item->OpenPopupWindow(nullptr, nullptr, Alignment, Rect, Point, SelectFirst, false));
  TUBView* view = window->View();
  // The popup is often opened by a press whose release is still to come; without this flag that
  // release would close it at once.
  view->Include(uvstIgnoreFirstMouseUp);
  handler->SetRootPopup(window.get());
  TUBDoneActionData data;
  try {
    handler->Loop(view, false, false, TrackRightButton);
    // Copied out because the view is destroyed together with the window below.
    data = view->DoneActionData();
  } catch (...) {
    // The handler's window passes WM_CANCELMODE to the root popup, so the pointer is cleared
    // before the popup is destroyed.
    handler->SetRootPopup(nullptr);
    view->Exclude(uvstModal);
    window.reset();
    handler.reset();
    throw;
  }
  handler->SetRootPopup(nullptr);
  view->Exclude(uvstModal);
  window.reset();
  handler.reset();
  // Executed last, with the popup gone and the capture and foreground lock released, so a command
  // can open a dialog or another menu.
  return ExecuteDoneAction(data, ReturnClickedItemOnly);
}

}  // namespace

TUBCustomItem* TUBCustomItem::Popup(int X, int Y, bool TrackRightButton, TUBPopupAlignment Alignment,
                                    bool ReturnClickedItemOnly) {
  return RunPopup(this, nullptr, TPoint{X, Y}, FAutoSelectFirstSubitem, TrackRightButton, Alignment,
                  ReturnClickedItemOnly);
}

TUBCustomItem* TUBCustomItem::PopupAtRect(const TRect& ControlRect, bool SelectFirst, bool TrackRightButton,
                                          TUBPopupAlignment Alignment, bool ReturnClickedItemOnly) {
  // The popup is anchored at the lower left corner of the control, and the rectangle is passed
  // along for the placement. The call blocks until the menu closes, so the pointer to the
  // rectangle stays valid throughout.
  return RunPopup(this, &ControlRect, TPoint{ControlRect.Left, ControlRect.Bottom}, SelectFirst, TrackRightButton,
                  Alignment, ReturnClickedItemOnly);
}

// ---------------------------------------------------------------- popup window

TUBPopupWindow::TUBPopupWindow(TComponent* AOwner, TUBView* AParentView, TUBCustomItem* AItem)
    : TCustomControl(AOwner) {
  SetVisible(false);
  SetBounds(0, 0, 320, 240);
  // A click in the popup must not move the capture to it: Loop ends as soon as the handler's
  // window no longer has it.
  ControlStyle &= ~platform::vcl::csCaptureMouse;
  SetShowHint(true);
  TBarPainter painter;
  SetColor(platform::vcl::SysColor(static_cast<int>(painter.FlatMenusSysColorID)));
  FView = std::make_unique<TUBPopupView>(nullptr, AParentView, AItem, this, false);
  FView->Include(uvstModal);
  // A submenu takes its font and the visibility of its access keys from its parent, so that the
  // chain looks alike. A root popup starts with the shared menu font and settles the access keys
  // in CreateHandleDone.
  if (AParentView) {
    SetFontFromHandle(Font(), AParentView->GetFont());
    FView->SetStyle(FView->Style() | (AParentView->Style() & uvsUseHiddenAccels));
    FView->SetState(FView->State() | (AParentView->State() & uvstShowAccels));
  } else {
    SetFontFromHandle(Font(), SharedMenuFont());
    FView->SetStyle(FView->Style() | uvsUseHiddenAccels);
  }
}

TUBPopupWindow::~TUBPopupWindow() {
  // The submenus go first, since their views refer to this one as their parent. The animation is
  // finished while the window still exists, and the view is destroyed before the control it was
  // given.
  if (FView) FView->CloseChildPopups();
  if (HandleAllocated()) FinishPopupAnimation(Handle());
  FView.reset();
}

void TUBPopupWindow::CreateParams(platform::vcl::TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  // The popup has to reach beyond its owner's client area, so it becomes a top-level window
  // instead of a child. The tool window style keeps it off the taskbar.
  Params.Style = (Params.Style & ~(WS_CHILD | WS_GROUP | WS_TABSTOP)) | WS_POPUP;
  Params.ExStyle |= WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
  Params.WindowClass.style |= CS_SAVEBITS | CS_DROPSHADOW;
  Params.WndParent = Application->Handle();
  if (!Params.WndParent) Params.WndParent = GetDesktopWindow();
  Params.WinClassName = u"TUBPopupWindow";
}

void TUBPopupWindow::CreateHandleDone() {
  TCustomControl::CreateHandleDone();
  // Done once and for root popups only; submenus have copied the setting from their parent, and a
  // handle created anew must not undo a later change.
  if (FAccelsVisibilitySet || !FView || FView->ParentView()) return;
  FAccelsVisibilitySet = true;
  HWND h = Handle();
  // UIS_INITIALIZE lets the system decide from the last input whether access keys show: hidden
  // after the mouse, visible after the keyboard. The query reads the decision back.
  SendMessageW(h, WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, 0), 0);
  LRESULT r = SendMessageW(h, WM_QUERYUISTATE, 0, 0);
  FView->SetAccelsVisibility(!(r & UISF_HIDEACCEL));
}

void TUBPopupWindow::DestroyWnd() {
  // The animation works on the handle, so it has to end before the handle is destroyed.
  if (HandleAllocated()) FinishPopupAnimation(Handle());
  if (FView) FView->StopAllTimers();
  TCustomControl::DestroyWnd();
}

void TUBPopupWindow::PopupFrameSize(SIZE& Size) {
  Size = SIZE{0, 0};
  if (!FView) return;
  TBarPainter painter;
  HDC dc = GetDC(nullptr);
  Size.cx = painter.GetIntegerMetric(dc, imPopupNCSizeX);
  Size.cy = painter.GetIntegerMetric(dc, imPopupNCSizeY);
  ReleaseDC(nullptr, dc);
}

void TUBPopupWindow::PaintFrame(HDC DC) {
  TBarPainter painter;
  // The rectangle starts at the window's corner and not at the client area, so the DC must cover
  // the whole window.
  RECT r{0, 0, Width(), Height()};
  painter.DrawPart(DC, ppPopupNCFrame, 0, nullptr, r, ColorToRGB(Color()));
}

void TUBPopupWindow::PaintScrollArrows(HDC DC) {
  if (!FView || (!FView->ShowUpArrow() && !FView->ShowDownArrow())) return;
  TBarPainter painter;
  int A = painter.GetIntegerMetric(DC, imPopupScrollArrowHeight);
  // Marlett is the system's symbol font, in which "5" and "6" are the up and down arrows. The 4
  // pixels taken off leave 2 above and below: a 17-pixel strip gets a 13-pixel arrow.
  HFONT font = CreateFontW(A - 4, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Marlett");
  HGDIOBJ old = SelectObject(DC, font);
  int oldMode = SetBkMode(DC, TRANSPARENT);
  COLORREF oldColor = SetTextColor(DC, GetSysColor(COLOR_MENUTEXT));
  RECT cr;
  GetClientRect(Handle(), &cr);
  if (FView->ShowUpArrow()) {
    RECT r{cr.left, cr.top, cr.right, cr.top + A};
    DrawTextW(DC, u"5", 1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  if (FView->ShowDownArrow()) {
    RECT r{cr.left, cr.bottom - A, cr.right, cr.bottom};
    DrawTextW(DC, u"6", 1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  SetTextColor(DC, oldColor);
  SetBkMode(DC, oldMode);
  // The old font goes back into the DC first, because a font must not be deleted while it is
  // selected.
  SelectObject(DC, old);
  DeleteObject(font);
}

void TUBPopupWindow::Paint() {
  HDC dc = Canvas().Handle();
  if (!dc || !FView) return;
  FView->DrawSubitems(dc, ColorToRGB(Color()));
  // The arrows come after the items so that they are not painted over.
  PaintScrollArrows(dc);
}

void TUBPopupWindow::ShowPopup() {
  HWND h = Handle();
  TUBView* parent = FView->ParentView();
  bool noAnimation = parent && (parent->State() & uvstNoAnimation);
  // The parent's wish to skip the animation holds for one popup and is used up here.
  if (parent) parent->Exclude(uvstNoAnimation);
  // A popup that opens with an item selected, as it does from the keyboard, appears at once, and
  // so does one that is already visible.
  if (!FView->Selected() && !IsWindowVisible(h) && !noAnimation && GetSystemParamInt(SPI_GETMENUANIMATION, 0)) {
    bool fade = GetSystemParamInt(SPI_GETMENUFADE, 0) != 0;
    // Sliding needs a direction, while fading does not. The notice with 1 asks whether animating
    // is allowed, and 0 means yes; Dispatch below answers 0. The notice with 2 reports the end of
    // an animation and 3 a popup shown without one.
    if ((fade || AnimationDirection) && SendMessageW(h, WM_UB_POPUPNOTICE, 1, 0) == 0) {
      StartPopupAnimation(h, fade, AnimationDirection);
      return;
    }
  }
  SetWindowPos(h, nullptr, 0, 0, 0, 0, 0x57);
  SendNotifyMessageW(h, WM_UB_POPUPNOTICE, 3, 0);
}

void TUBPopupWindow::HidePopup() {
  // Handle() would create a window just to hide it, so nothing is done without one.
  if (!HandleAllocated()) return;
  FinishPopupAnimation(Handle());
  SetWindowPos(Handle(), nullptr, 0, 0, 0, 0, 0x97);
}

void TUBPopupWindow::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_NCCALCSIZE: {
      SIZE f;
      PopupFrameSize(f);
      // The message comes in two forms: with a non-zero WParam the window rectangle is the first
      // of three in a structure, otherwise LParam points to it directly. Shrinking it leaves the
      // client area, so a classic frame of 3 turns 100 by 200 into 94 by 194.
      RECT* r = m.WParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(m.LParam)->rgrc[0] : reinterpret_cast<RECT*>(m.LParam);
      InflateRect(r, -f.cx, -f.cy);
      m.Result = 0;
      return;
    }
    case WM_NCPAINT: {
      HDC dc = GetWindowDC(Handle());
      PaintFrame(dc);
      ReleaseDC(Handle(), dc);
      m.Result = 0;
      return;
    }
    case WM_PRINT:
      m.Result = HandleWMPrint(Handle(), m.WParam, m.LParam, [this](HDC dc) { PaintFrame(dc); });
      return;
    case WM_PRINTCLIENT: {
      HDC dc = reinterpret_cast<HDC>(m.WParam);
      RECT cr;
      GetClientRect(Handle(), &cr);
      // No WM_ERASEBKGND comes before this message, so the background is filled here.
      HBRUSH b = CreateSolidBrush(ColorToRGB(Color()));
      FillRect(dc, &cr, b);
      DeleteObject(b);
      if (FView) {
        FView->DrawSubitems(dc, ColorToRGB(Color()));
        PaintScrollArrows(dc);
      }
      return;
    }
    // Swallowed: the window belongs to the code that opened it, and destroying it from outside
    // would pull it from under the running loop.
    case WM_CLOSE: return;
    case WM_ERASEBKGND: {
      // Real painting during an animation would mix with its frames, so the animation is brought
      // to its end first. WM_PAINT does the same and then goes on to the base class.
      FinishPopupAnimation(Handle());
      RECT cr;
      GetClientRect(Handle(), &cr);
      HBRUSH b = CreateSolidBrush(ColorToRGB(Color()));
      FillRect(reinterpret_cast<HDC>(m.WParam), &cr, b);
      DeleteObject(b);
      m.Result = 1;
      return;
    }
    case WM_PAINT: FinishPopupAnimation(Handle()); break;
    case WM_POPUPANIMATIONDONE: SendNotifyMessageW(Handle(), WM_UB_POPUPNOTICE, 2, 0); return;
    case WM_UB_POPUPNOTICE: m.Result = 0; return;
    case platform::vcl::CM_HINTSHOW:
      if (FView) FView->HandleHintShowMessage(m);
      return;
  }
  TCustomControl::Dispatch(m);
}

// ---------------------------------------------------------------- popup menu

TUBPopupMenu::TUBPopupMenu(TComponent* AOwner) : TPopupMenu(AOwner), FItem(std::make_unique<TUBRootItem>()) {
  FItem->SetParentComponent(this);
  FItem->OnClick = [this](TObject* Sender) {
    // A click on the root item itself opens the menu; clicks reported with another sender are
    // ignored here.
    if (Sender == FItem.get()) DoPopup(this);
  };
}

TUBPopupMenu::~TUBPopupMenu() = default;

TUBPopupAlignment TUBPopupMenu::ItemAlignment() const {
  switch (Alignment) {
    case platform::vcl::TPopupAlignment::paRight: return ubpaRight;
    case platform::vcl::TPopupAlignment::paCenter: return ubpaCenter;
    default: return ubpaLeft;
  }
}

void TUBPopupMenu::Popup(int X, int Y) { PopupEx(X, Y, false); }

TUBCustomItem* TUBPopupMenu::PopupEx(int X, int Y, bool ReturnClickedItemOnly) {
  SetPopupPoint(TPoint{X, Y});
  FItem->SetMinPopupWidth(MinPopupWidth);
  // Blocks until the menu is closed, then returns the item that resulted from it.
  return FItem->Popup(X, Y, TrackButton == platform::vcl::TTrackButton::tbRightButton, ItemAlignment(),
                      ReturnClickedItemOnly);
}

TUBCustomItem* TUBPopupMenu::PopupEx(HWND Wnd, const TRect& ControlRect, bool ReturnClickedItemOnly) {
  SetPopupPoint(TPoint{ControlRect.Left, ControlRect.Bottom});
  FItem->SetMinPopupWidth(MinPopupWidth);
  TUBCustomItem* r = FItem->PopupAtRect(ControlRect, AutoSelectFirst,
                                        TrackButton == platform::vcl::TTrackButton::tbRightButton, ItemAlignment(),
                                        ReturnClickedItemOnly);
  if (Wnd) {
    // The press that closed the menu on the control must not open it again.
    std::vector<MSG> keep;
    MSG m;
    while (PeekMessageW(&m, Wnd, WM_LBUTTONDOWN, WM_MBUTTONDBLCLK, PM_REMOVE)) {
      // PeekMessageW returns WM_QUIT whatever the filter says. It is posted again so that the
      // program's main loop still sees it.
      if (m.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      bool press = m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONDBLCLK || m.message == WM_RBUTTONDOWN ||
                   m.message == WM_RBUTTONDBLCLK || m.message == WM_MBUTTONDOWN || m.message == WM_MBUTTONDBLCLK;
      // Only presses inside the control are dropped. Releases and presses elsewhere in the window
      // are kept.
      if (press && m.pt.x >= ControlRect.Left && m.pt.x < ControlRect.Right && m.pt.y >= ControlRect.Top &&
          m.pt.y < ControlRect.Bottom)
        continue;
      keep.push_back(m);
    }
    // Posting them back waits until the loop above has ended, as it would otherwise find the same
    // messages again without end. The order among them is preserved.
    for (const MSG& k : keep) PostMessageW(k.hwnd, k.message, k.wParam, k.lParam);
  }
  return r;
}

bool TUBPopupMenu::IsShortCut(const MSG& Message) { return FItem->IsAccelerator(Message); }

}  // namespace uni
