/*
 * Opens a native edit window inside a control, pumps messages in a nested loop until editing ends,
 * and returns the text and the key that ended it. ShowEdit measures and creates the window,
 * subclasses it and calls RunEditLoop. Keys and focus changes reach EditWndProc, notifications and
 * colour requests reach the control's Dispatch, and mouse messages are judged by AllowEditMessage.
 * Ending is a matter of state: EndEditLoop fills FEditStatus and clears FEditContinueLoop, and the
 * loop sees that on its next pass. A separate string enumerator feeds autocomplete, and a drawing
 * helper paints a drop-down button.
 */
#include "libs/uni/src/uni_editablecontrol.h"

#include <algorithm>

#include "libs/uni/src/uni_utils.h"
#include "platform/vcl/vcl_classes.h"
#include "platform/vcl/vcl_editclass.h"
#include "platform/vcl/vcl_edit_text.h"
#include "platform/vcl/vcl_textfield.h"
#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;
using platform::vcl::TMessage;

// ------------------------------------------------------------------ TEnumString

HRESULT TEnumString::Next(ULONG Count, String* Out, ULONG* Fetched) {
  // Running out of strings is a partial success. With five strings, index 3 and Count 4, two are
  // copied, Fetched becomes 2 and the result is S_FALSE. A null Out still advances the index.
  ULONG given = 0;
  while (given < Count && FCurrIndex < static_cast<int32_t>(FStrings.size())) {
    if (Out) Out[given] = FStrings[static_cast<size_t>(FCurrIndex)];
    ++given;
    ++FCurrIndex;
  }
  if (Fetched) *Fetched = given;
  return given == Count ? platform::vcl::S_OK : platform::vcl::S_FALSE;
}

HRESULT TEnumString::Skip(ULONG Count) {
  // The sum is formed in 64 bits because Count is unsigned 32-bit, and a huge value would
  // otherwise wrap and pass the range test.
  if (static_cast<int64_t>(FCurrIndex) + Count < static_cast<int64_t>(FStrings.size())) {
    FCurrIndex += static_cast<int32_t>(Count);
    return platform::vcl::S_OK;
  }
  FCurrIndex = 0;
  return platform::vcl::S_FALSE;
}

HRESULT TEnumString::Reset() {
  FCurrIndex = 0;
  return platform::vcl::S_OK;
}

// Copying the enumerator is not supported. Out is emptied first so that a caller who ignores the
// result does not go on with an old pointer.
HRESULT TEnumString::Clone(std::shared_ptr<platform::vcl::IEnumString>* Out) {
  if (Out) Out->reset();
  return platform::vcl::E_NOTIMPL;
}

// ------------------------------------------------------------------ TEditableControl

TEditableControl::TEditableControl(platform::vcl::TComponent* AOwner) : TWinControl(AOwner) {
  platform::vcl::RegisterEditClass();
}

namespace {
// Head of a chain of nested editors: ShowEdit keeps the outer value on its stack and puts it back
// when its loop ends. It is plain, unlocked state, so it belongs to the GUI thread.
TEditableControl* gOpenEditor = nullptr;
}

TEditableControl* TEditableControl::OpenEditor() { return gOpenEditor; }

TEditableControl::~TEditableControl() {
  // Without this, OpenEditor could return a control that no longer exists.
  if (gOpenEditor == this) gOpenEditor = nullptr;
  if (FEditWnd) {
    FEditContinueLoop = false;
    DestroyWindow(FEditWnd);
    FEditWnd = nullptr;
  }
  if (FEditBkBrush) DeleteObject(FEditBkBrush);
}

// While editing, the focus is in the child edit window and not in the control itself, so both
// handles count as the control having the focus.
bool TEditableControl::IsFocusedOrEditing() {
  if (!HandleAllocated()) return false;
  HWND f = GetFocus();
  return f && (f == Handle() || (FEditWnd && f == FEditWnd));
}

int TEditableControl::MeasureEditWidth(HDC DC, const String& Text, int Limit) {
  // Longer and longer beginnings: a long text costs what the editor could show of it.
  TEXTMETRICW tm{};
  GetTextMetricsW(DC, &tm);
  const size_t n = Text.size();
  // The first guess assumes characters half the average width, plus 8. With Limit 200 and an
  // average width of 8 that is 200 / 4 + 8 = 58 characters. The inner max keeps the divisor at 1
  // or more, also when the metrics stayed zero.
  size_t k = std::min(n, static_cast<size_t>(std::max(Limit, 0) / std::max<int>(tm.tmAveCharWidth / 2, 1) + 8));
  for (;;) {
    SIZE sz{0, 0};
    if (!GetTextExtentPoint32W(DC, Text.c_str(), static_cast<int>(k), &sz)) return -1;
    const int width = sz.cx + 2 * FEditMargin.X;
    // Passing Limit is answer enough, since callers clamp the width anyway. Otherwise the prefix
    // doubles, 58 then 116 and so on, until it passes Limit or covers the whole text.
    if (width > Limit || k >= n) return width;
    k = std::min(n, k * 2);
  }
}

int TEditableControl::MeasureEditHeight(HDC DC, const String& Text, int Width) {
  // The text wraps inside the margins, so both are taken off the width and added back to the
  // height. DT_CALCRECT draws nothing and grows the rectangle's bottom to fit the wrapped text.
  RECT r{0, 0, std::max(1, Width - 2 * FEditMargin.X), 0};
  DrawTextW(DC, Text.c_str(), static_cast<int>(Text.size()), &r,
            DT_EDITCONTROL | DT_NOPREFIX | DT_CALCRECT | DT_WORDBREAK);
  TEXTMETRICW tm;
  GetTextMetricsW(DC, &tm);
  // Empty text still gets one line: with a font 16 high and a vertical margin of 2 the result is
  // 20.
  return std::max<int>(r.bottom - r.top, tm.tmHeight) + 2 * FEditMargin.Y;
}

bool TEditableControl::ShowEdit(String& Text, const TRect& Rect, uint32_t Options, HWND GuardedWnd, HFONT Font,
                                COLORREF BkColor, COLORREF TextColor, TEditStatus& Status,
                                const TShowEditSettings* Settings) {
  // One editor per control at a time. A call made from a handler while this control's loop runs is
  // turned away here, before any of the open editor's fields are overwritten.
  if (!HandleAllocated() || FEditWnd) return false;
  HWND self = Handle();
  HWND prevActive = GetActiveWindow();
  HWND prevFocus = GetFocus();
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | platform::vcl::ES_AUTOVSCROLL;
  if (!(Options & seoNoBorder)) style |= WS_BORDER;
  if (Options & seoCentered) style |= platform::vcl::ES_CENTER;
  if (Options & seoReadOnly) style |= platform::vcl::ES_READONLY;
  if (Options & seoMultiLine)
    style |= platform::vcl::ES_MULTILINE | WS_VSCROLL;
  else
    style |= platform::vcl::ES_AUTOHSCROLL;
  FEditAutoHeight = (Options & seoAutoHeight) != 0;
  // An editor that grows with its text has no use for the scroll bar the multi-line option added.
  if (FEditAutoHeight) style &= ~WS_VSCROLL;
  FEditCentered = (Options & seoCentered) != 0;
  FEditSaveLocation = Rect;
  // Auto height wins when both options are given, so at most one dimension follows the text.
  // UpdateEditSize relies on that in its either-or branches.
  FEditAutoWidth = (Options & seoAutoWidth) && !FEditAutoHeight;
  // The font is borrowed, not owned: cleanup does not delete it, and it must outlive the editor
  // because UpdateEditSize measures with it again.
  FEditFont = Font ? Font : this->Font().Handle();

  int width = Rect.Width(), height = Rect.Height(), x = Rect.Left;
  RECT clientNow{0, 0, 0, 0};
  GetClientRect(self, &clientNow);
  {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, FEditFont);
    if (FEditAutoWidth) {
      // No wider than the client area: nothing beyond it is measured.
      int w = MeasureEditWidth(dc, Text, std::max<int>(clientNow.right - clientNow.left, FEditMinWidth));
      if (w >= 0) width = w;
    }
    if (FEditAutoHeight) height = MeasureEditHeight(dc, Text, width);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
  }
  RECT client;
  if (GetClientRect(self, &client)) {
    if (FEditAutoWidth && FEditCentered) {
      // Centred editors grow to both sides of Rect. For Rect 100 to 200 and width 140, x is (300 -
      // 140) / 2 = 80, but never left of the client area.
      width = std::max(std::min<int>(width, client.right - client.left), FEditMinWidth);
      x = std::max<int>((Rect.Left + Rect.Right - width) / 2, client.left);
    } else if (FEditAutoWidth) {
      x = Rect.Left;
      // Left-aligned editors grow rightwards to the client edge. The minimum width is applied last
      // and so wins: with 20 pixels left and FEditMinWidth 28, the editor is 28 wide and passes
      // the edge.
      width = std::max<int>(std::min<int>(width, client.right - Rect.Left), FEditMinWidth);
    }
    if (FEditAutoHeight) height = std::min<int>(height, client.bottom - Rect.Top);
  }
  if (!FEditAutoWidth) x = Rect.Left;

  // This control is the parent, which is why the editor's WM_COMMAND and colour messages arrive in
  // Dispatch. The style lacks WS_VISIBLE, so font, limit and subclassing are set up before the
  // window is shown.
  FEditWnd = CreateWindowExW(0, u"EDIT", u"", style, x, Rect.Top, width, height, self, nullptr, nullptr, nullptr);
  if (!FEditWnd) return false;
  FEditBkColor = BkColor;
  FEditTextColor = TextColor;
  FEditBkBrush = CreateSolidBrush(ColorToRGB(BkColor));
  FEditNeedsUpDown = false;

  bool loopStarted = false;
  // Runs on both the normal and the exception path, so window, brush and autocomplete are released
  // either way.
  auto cleanup = [&] {
    FInEditLoop = false;
    FAutoComplete.reset();
    if (FEditBkBrush) {
      DeleteObject(FEditBkBrush);
      FEditBkBrush = nullptr;
    }
    if (FEditWnd) {
      // The subclass comes off before DestroyWindow. Otherwise the WM_KILLFOCUS sent during
      // destruction would reach EditWndProc, whose EndEditLoop(0, 0) would wipe the LastKey that
      // ShowEdit copies out after cleanup.
      if (FOldEditWndProc) {
        SetWindowLongPtrW(FEditWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FOldEditWndProc));
        SetWindowLongPtrW(FEditWnd, GWLP_USERDATA, 0);
      }
      HWND e = FEditWnd;
      FEditWnd = nullptr;
      FOldEditWndProc = nullptr;
      DestroyWindow(e);
    }
  };
  try {
    if (Settings && !Settings->AutoCompleteStrings.empty()) {
      auto ac = std::make_unique<platform::vcl::TAutoComplete>();
      if (ac->Init(FEditWnd, std::make_shared<TEnumString>(Settings->AutoCompleteStrings))) {
        // With suggestions attached, EditWndProc must let the up, down and page keys through
        // instead of ending the editing with them.
        FEditNeedsUpDown = true;
        ac->SetOptions(FACOptions);
        FAutoComplete = std::move(ac);
      }
    }
    // The object pointer is stored before the procedure is swapped, because EditSubclassProc hands
    // messages to DefWindowProcW, bypassing the edit control's own procedure, while the pointer is
    // null.
    SetWindowLongPtrW(FEditWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    FOldEditWndProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(FEditWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditSubclassProc)));
    SendMessageW(FEditWnd, WM_SETFONT, reinterpret_cast<WPARAM>(FEditFont), 0);
    if (Settings && Settings->MaxLength > 0)
      SendMessageW(FEditWnd, platform::vcl::EM_LIMITTEXT, static_cast<WPARAM>(Settings->MaxLength), 0);
    if (!(Options & seoReadOnly)) SendMessageW(FEditWnd, platform::vcl::EM_SETSEL, 0, -1);
    SetWindowPos(FEditWnd, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    platform::win::SetFocus(FEditWnd);
    InvalidateRect(FEditWnd, nullptr, TRUE);
    // If focusing the editor changed the active window, the former one is told to keep drawing its
    // caption as active. Otherwise prevActive is cleared, which also skips the matching caption
    // update at the end.
    if (GetActiveWindow() != prevActive && prevActive)
      SendMessageW(prevActive, WM_NCACTIVATE, TRUE, 0);
    else
      prevActive = nullptr;
    SetWindowTextW(FEditWnd, Text.c_str());
    SendMessageW(FEditWnd, platform::vcl::EM_SETSEL, 0, -1);
    SendMessageW(FEditWnd, platform::vcl::EM_SCROLLCARET, 0, 0);
    // The zero lParam matters: it carries a repeat count of 0, by which RunEditLoop knows this key
    // is meant for the editor and not a shortcut.
    if (Settings && Settings->InjectKey) PostMessageW(FEditWnd, WM_KEYDOWN, Settings->InjectKey, 0);
    // The whole text was selected above, so without an injected key the first of these characters
    // replaces it, just as typing would.
    if (Settings)
      for (char16_t c : Settings->InjectChars) PostMessageW(FEditWnd, WM_CHAR, c, 0);
    // Set after the focus and window setup, so an EndEditLoop call triggered by those steps cannot
    // leave a stale stop flag or key behind. A focus really lost is still caught by the loop's
    // GetFocus test.
    FEditContinueLoop = true;
    FEditStatus = TEditStatus{};
    loopStarted = true;
    FInEditLoop = true;
    {
      // If control B opens its editor from a handler inside A's loop, OpenEditor returns B and
      // then A again. The destructor does the restoring so that an exception leaves the chain
      // right too.
      struct TOpen {
        TEditableControl* Outer = gOpenEditor;
        ~TOpen() { gOpenEditor = Outer; }
      } open;
      gOpenEditor = this;
      RunEditLoop(GuardedWnd);
    }
    FInEditLoop = false;
    // The text is read however the editing ended, Esc included, so callers must look at Status
    // before using it. If FEditWnd became null during the loop, Text keeps its old value and
    // ShowEdit still returns true.
    if (FEditWnd) {
      int n = GetWindowTextLengthW(FEditWnd);
      // One extra unit holds the terminator that GetWindowTextW writes: for "abc" the buffer is 4
      // long and is then cut to the 3 units copied.
      String s(static_cast<size_t>(n) + 1, u'\0');
      n = GetWindowTextW(FEditWnd, s.data(), n + 1);
      s.resize(static_cast<size_t>(std::max(0, n)));
      Text = s;
    }
  } catch (...) {
    cleanup();
    throw;
  }
  cleanup();
  (void)loopStarted;
  Status = FEditStatus;
  if (HandleAllocated()) UpdateWindow(Handle());
  // Focus goes back only while this thread still has an active window, so it is not pulled back
  // after the user switched to another program. A handler may have destroyed the earlier window,
  // hence IsWindow.
  if (GetActiveWindow() && prevFocus && IsWindow(prevFocus)) platform::win::SetFocus(prevFocus);
  if (prevActive && IsWindow(prevActive)) SendMessageW(prevActive, WM_NCACTIVATE, GetActiveWindow() == prevActive, 0);
  ReleaseCapture();
  return true;
}

// Does not close anything itself, so it can be called from inside the editor's own window
// procedure. A later call overwrites the key of an earlier one, while KeyLeftQueued is left for
// the caller to set.
void TEditableControl::EndEditLoop(uint16_t Key, TShiftState Shift) {
  FEditStatus.LastKey = Key;
  FEditStatus.LastShift = Shift;
  FEditContinueLoop = false;
}

namespace {

// Button releases and wheel messages are not listed, so they skip AllowEditMessage and cannot end
// the editing.
bool IsLoopMouseMessage(UINT m) {
  switch (m) {
    case WM_NCHITTEST:
    case WM_NCMOUSEMOVE:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: return true;
    default: return false;
  }
}

bool IsButtonDown(UINT m) {
  switch (m) {
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONDBLCLK:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: return true;
    default: return false;
  }
}

// The scan code of the keypad digits: Alt with them enters a character.
bool IsNumpadScan(LPARAM lp) {
  UINT scan = static_cast<UINT>((lp >> 16) & 0xFF);
  // MapVirtualKeyW returns 0 for a key without a scan code, so a zero scan would match such a key
  // by mistake.
  if (!scan) return false;
  for (int vk = VK_NUMPAD0; vk <= VK_NUMPAD9; ++vk)
    if (MapVirtualKeyW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC) == scan) return true;
  return false;
}

bool IsWindowOrChild(HWND parent, HWND w) { return w && (w == parent || IsChild(parent, w)); }

// A key that editing text does not use (a Ctrl combination other than
// those of the caret, the selection and the clipboard; a function key) is
// one of the program's shortcuts. The keys the editor ends its editing
// with itself, and the modifiers and locks alone, are not.
bool IsShortcutKey(WPARAM key, LPARAM data) {
  switch (key) {
    case VK_RETURN:
    case VK_TAB:
    case VK_ESCAPE:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_UP:
    case VK_DOWN:
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    // VK_PROCESSKEY stands in for a key that an input method has taken, so it must not be read as
    // a shortcut in the middle of a composition.
    case VK_PROCESSKEY: return false;
  }
  return !platform::vcl::IsTextFieldKey(static_cast<uint16_t>(key), platform::vcl::KeyDataToShiftState(data));
}

}  // namespace

void TEditableControl::RunEditLoop(HWND GuardedWnd) {
  struct TQueueCleaner {
    ~TQueueCleaner() {
      // The key that ended the editing must not type into the control.
      DiscardPendingMessages(WM_CHAR, WM_CHAR);
      DiscardPendingMessages(WM_DEADCHAR, WM_DEADCHAR);
      DiscardPendingMessages(WM_SYSCHAR, WM_SYSCHAR);
      DiscardPendingMessages(WM_SYSDEADCHAR, WM_SYSDEADCHAR);
    }
  } cleaner;
  // Alt alone ends the editing only when it went down in this editor: the
  // release of an Alt pressed before (the editor opened again on a refused
  // text) is no Alt alone.
  bool altDownHere = false;
  while (FEditContinueLoop && FEditWnd && GetFocus() == FEditWnd) {
    MSG msg;
    // Messages are first looked at without removal. Every break before the removing call below
    // therefore leaves the message queued for whoever pumps next.
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      WaitMessage();
      continue;
    }
    // A press outside the editor ends the loop with LastKey still 0, and the click stays queued,
    // so it then acts on the window it was aimed at.
    if (IsLoopMouseMessage(msg.message) && !AllowEditMessage(msg, GuardedWnd)) break;
    if (msg.message == WM_SYSKEYDOWN) {
      const WPARAM k = msg.wParam;
      if (k == VK_MENU) altDownHere = true;
      // Alt with F, for example, ends the editing with LastKey 70 and stays queued. Alt itself,
      // Shift, VK_KANJI and keypad digits are part of entering text and go on to the editor.
      if (!(k == VK_MENU || k == VK_SHIFT || k == VK_KANJI || IsNumpadScan(msg.lParam))) {
        EndEditLoop(static_cast<uint16_t>(k), platform::vcl::KeyboardStateToShiftState());
        FEditStatus.KeyLeftQueued = true;
        break;
      }
    } else if (msg.message == WM_SYSKEYUP && msg.wParam == VK_MENU && altDownHere) {
      EndEditLoop(0, 0);
      FEditStatus.KeyLeftQueued = true;
      break;
    } else if (msg.message == WM_KEYDOWN && (msg.lParam & 0xFFFF) != 0 && IsShortcutKey(msg.wParam, msg.lParam)) {
      // A shortcut acts as one, here as anywhere: the editing ends and the
      // key stays queued for the control and its form, as an Alt
      // combination does for the menus. (The key that started the editing,
      // posted without a repeat count, is the editor's.)
      EndEditLoop(static_cast<uint16_t>(msg.wParam), platform::vcl::KeyboardStateToShiftState());
      FEditStatus.KeyLeftQueued = true;
      break;
    }
    // The filter is the message number just examined, so an unchecked kind of message is not taken
    // in its place. If the message has gone meanwhile, the loop looks again.
    if (!PeekMessageW(&msg, nullptr, msg.message, msg.message, PM_REMOVE | PM_NOYIELD)) continue;
    if (msg.message == WM_QUIT) {
      // The quit request was removed from the queue here, so it is posted again for the outer
      // message loop to end on.
      PostQuitMessage(static_cast<int>(msg.wParam));
      FEditContinueLoop = false;
      break;
    }
    // Mouse messages for GuardedWnd are taken out and dropped, so that window does not react to
    // moves and releases while the editor is open.
    if (msg.message >= WM_MOUSEFIRST && msg.message <= 526 && msg.hwnd == GuardedWnd) continue;
    // A worker's call handed over to this thread runs while the editor
    // waits, as it does in the application's loop: the worker goes on.
    if (!msg.hwnd && msg.message == WM_NULL) {
      platform::vcl::CheckSynchronize();
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool TEditableControl::AllowEditMessage(const MSG& Msg, HWND GuardedWnd) {
  // The halves are read as signed 16-bit values because coordinates can be negative, as on a
  // monitor left of the primary one: 0xFFF6 means -10, not 65526.
  POINT pt{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(Msg.lParam))),
           static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(Msg.lParam)))};
  const bool nonClient = Msg.message >= WM_NCMOUSEMOVE && Msg.message <= WM_NCMBUTTONDBLCLK;
  if (!nonClient && Msg.hwnd) platform::win::ClientToScreen(Msg.hwnd, &pt);
  // WM_NCHITTEST already carries screen coordinates but lies outside the non-client range tested
  // above, so the conversion just made is undone by reading the point afresh.
  if (Msg.message == WM_NCHITTEST) pt = POINT{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(Msg.lParam))),
                                              static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(Msg.lParam)))};
  HWND under = WindowFromPoint(pt);
  if (under && platform::vcl::IsAutoSuggestWindow(under)) {
    // When the mouse is over the suggestion list but the message is addressed elsewhere, the list
    // gets it directly, with the point converted to its own client coordinates.
    if (Msg.hwnd != under) {
      POINT cp = pt;
      platform::win::ScreenToClient(under, &cp);
      SendMessageW(under, Msg.message, Msg.wParam, MAKELPARAM(cp.x, cp.y));
    }
    return true;
  }
  if (Msg.message == WM_NCMOUSEMOVE || Msg.message == WM_MOUSEMOVE) {
    // A drag begun in GuardedWnd may still hold the capture. It is let go once the pointer is over
    // the editor, so the editor can receive the mouse itself.
    if (GetCapture() == GuardedWnd && GuardedWnd && IsWindowOrChild(FEditWnd, under)) ReleaseCapture();
    if (GuardedWnd && GetCapture() == GuardedWnd) SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    return true;
  }
  if (IsButtonDown(Msg.message)) {
    // Both the addressed window and the one under the pointer are tried, since with a capture they
    // can differ. A press that matches neither the editor nor the suggestion list returns false,
    // which ends the loop.
    if (IsWindowOrChild(FEditWnd, Msg.hwnd)) return true;
    if (IsWindowOrChild(FEditWnd, under)) return true;
    if (Msg.hwnd && platform::vcl::IsAutoSuggestWindow(Msg.hwnd)) return true;
    return false;
  }
  return true;
}

LRESULT TEditableControl::EditSubclassProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  auto* self = reinterpret_cast<TEditableControl*>(GetWindowLongPtrW(Wnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(Wnd, Msg, WParam, LParam);
  return self->EditWndProc(Msg, WParam, LParam);
}

LRESULT TEditableControl::EditWndProc(UINT Msg, WPARAM WParam, LPARAM LParam) {
  // Without autocomplete these keys end the editing, in multi-line editors too, and are not passed
  // on. The caller finds the virtual key in LastKey, for example 38 for Up, and can move to
  // another cell.
  if (Msg == WM_KEYDOWN && !FEditNeedsUpDown &&
      (WParam == VK_PRIOR || WParam == VK_NEXT || WParam == VK_UP || WParam == VK_DOWN)) {
    EndEditLoop(static_cast<uint16_t>(WParam), platform::vcl::KeyboardStateToShiftState());
    return 0;
  }
  // Tab, Enter and Esc are caught as characters, so their WM_KEYDOWN has already gone to the old
  // procedure. The codes 9, 13 and 27 equal the virtual keys, which keeps LastKey uniform.
  if (Msg == WM_CHAR && (WParam == 9 || WParam == 13 || WParam == 27)) {
    EndEditLoop(static_cast<uint16_t>(WParam), platform::vcl::KeyboardStateToShiftState());
    return 0;
  }
  HWND wnd = FEditWnd;
  LRESULT r = FOldEditWndProc ? CallWindowProcW(FOldEditWndProc, wnd, Msg, WParam, LParam)
                              : DefWindowProcW(wnd, Msg, WParam, LParam);
  if (Msg == WM_KILLFOCUS) EndEditLoop(0, 0);
  return r;
}

void TEditableControl::EditNotify(UINT Code, HWND /*Editor*/) {
  // EN_UPDATE comes before the changed text is drawn, so the window already has its new size when
  // it paints.
  if (Code == platform::vcl::EN_UPDATE && (FEditAutoWidth || FEditAutoHeight)) UpdateEditSize();
}

void TEditableControl::UpdateEditSize() {
  if (!FEditWnd || !HandleAllocated()) return;
  RECT client;
  if (!GetClientRect(Handle(), &client)) return;
  RECT er;
  GetWindowRect(FEditWnd, &er);
  POINT tl{er.left, er.top};
  // SetWindowPos takes parent client coordinates for a child window, so the screen position is
  // converted before it is compared with the wanted one.
  platform::win::ScreenToClient(Handle(), &tl);
  const int curW = er.right - er.left, curH = er.bottom - er.top;
  int n = GetWindowTextLengthW(FEditWnd);
  String text(static_cast<size_t>(n) + 1, u'\0');
  n = GetWindowTextW(FEditWnd, text.data(), n + 1);
  text.resize(static_cast<size_t>(std::max(0, n)));
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, FEditFont ? FEditFont : Font().Handle());
  int measured = FEditAutoWidth ? MeasureEditWidth(dc, text, std::max<int>(client.right - client.left, FEditMinWidth)) : -1;
  if (FEditAutoWidth && measured >= 0) {
    int x, w;
    if (FEditCentered) {
      w = std::max<int>(std::min<int>(measured, client.right - client.left), FEditMinWidth);
      // The position is worked out from the original Rect, not the current one, so repeated typing
      // causes no drift. With a client area of 0 to 300, Rect 200 to 300 and width 160, x is 170,
      // which would end at 330, so it moves to 140.
      x = (FEditSaveLocation.Left + FEditSaveLocation.Right - w) / 2;
      if (x + w >= client.right) x = client.right - w;
      if (x < client.left) x = client.left;
    } else {
      x = FEditSaveLocation.Left;
      w = std::max<int>(std::min<int>(measured, client.right - x), FEditMinWidth);
    }
    if (x != tl.x || w != curW)
      SetWindowPos(FEditWnd, nullptr, x, tl.y, w, curH,
                   SWP_NOOWNERZORDER | SWP_NOCOPYBITS | SWP_NOACTIVATE | SWP_NOZORDER);
  } else if (FEditAutoHeight) {
    int h = std::min<int>(MeasureEditHeight(dc, text, curW), client.bottom - client.top);
    int top = FEditSaveLocation.Top;
    // An editor too tall for the space below its cell moves up: with a client height of 200, top
    // 170 and height 60, the top becomes 140. When the text shrinks, it returns towards the saved
    // top.
    if (top + h > client.bottom) top = client.bottom - h;
    if (top < client.top) top = client.top;
    if (top != tl.y || h != curH)
      SetWindowPos(FEditWnd, nullptr, tl.x, top, curW, h,
                   SWP_NOOWNERZORDER | SWP_NOCOPYBITS | SWP_NOACTIVATE | SWP_NOZORDER);
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
}

void TEditableControl::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case WM_CTLCOLOREDIT:
    // A read-only edit control asks for its colours with WM_CTLCOLORSTATIC instead of
    // WM_CTLCOLOREDIT. The brush returned stays owned by this control and must exist as long as
    // the editor can paint.
    case WM_CTLCOLORSTATIC:
      if (FEditWnd && reinterpret_cast<HWND>(Message.LParam) == FEditWnd) {
        HDC dc = reinterpret_cast<HDC>(Message.WParam);
        SetTextColor(dc, ColorToRGB(FEditTextColor));
        SetBkColor(dc, ColorToRGB(FEditBkColor));
        Message.Result = reinterpret_cast<LRESULT>(FEditBkBrush);
        return;
      }
      break;
    case WM_COMMAND:
      TWinControl::Dispatch(Message);
      // FEditWnd is tested after the inherited handling, so EditNotify is not called if that
      // handling cleared it.
      if (FEditWnd && reinterpret_cast<HWND>(Message.LParam) == FEditWnd)
        EditNotify(HIWORD(static_cast<uintptr_t>(Message.WParam)), FEditWnd);
      return;
    default: break;
  }
  TWinControl::Dispatch(Message);
}

void DrawDropDownButton(HDC DC, const TRect& Rect, int Size, bool Disabled, COLORREF BkColor) {
  if (Rect.Width() <= 0 || Rect.Height() <= 0) return;
  FillRectCoords(DC, Rect.Left + 1, Rect.Top, Rect.Right, Rect.Bottom, BkColor);
  COLORREF glyph = ContrastingTextColor(BkColor);
  FillRectCoords(DC, Rect.Left, Rect.Top, Rect.Left + 1, Rect.Bottom, BlendColors(BkColor, glyph, 192));
  if (Disabled) glyph = BlendColors(glyph, BkColor, 128);
  // Half the arrow's width, rounded and at least 1. Size 12 gives 28 / 8 = 3; in a Rect from 100
  // to 117 across and 0 to 20 down, the points are (106, 9), (112, 9) and (109, 12). The centre
  // leaves out the separator column.
  const int e = std::max(1, (2 * Size + 4) / 8);
  const int cx = (Rect.Left + 1 + Rect.Right) / 2;
  const int y = (Rect.Top + Rect.Bottom) / 2 - (e + 2) / 3;
  POINT pts[3] = {{cx - e, y}, {cx + e, y}, {cx, y + e}};
  DrawPolygonColor(DC, pts, 3, glyph, glyph);
}

}  // namespace uni
