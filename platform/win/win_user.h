// The window manager's Win32-shaped interface: windows and classes, message
// queues, timers, input state, hooks, painting, scroll bars, metrics.
// Behaviour follows the Win32 documentation; only what the program calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/win/win_defs.h"

namespace platform::win {

// Window classes.
ATOM RegisterClassExW(const WNDCLASSEXW* wc);
BOOL UnregisterClassW(const WCHAR* className, HINSTANCE instance);
BOOL GetClassInfoExW(HINSTANCE instance, const WCHAR* className, WNDCLASSEXW* out);
ULONG_PTR GetClassLongPtrW(HWND hwnd, int index);
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value);
int GetClassNameW(HWND hwnd, WCHAR* buffer, int maxCount);

// Windows.
HWND CreateWindowExW(DWORD exStyle, const WCHAR* className, const WCHAR* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, void* menu, HINSTANCE instance, void* param);
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetParent(HWND hwnd);
HWND GetAncestor(HWND hwnd, UINT flags);
HWND SetParent(HWND hwnd, HWND newParent);
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetDesktopWindow();
HWND GetTopWindow(HWND hwnd);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
LONG GetWindowLongW(HWND hwnd, int index);
LONG SetWindowLongW(HWND hwnd, int index, LONG value);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SetWindowTextW(HWND hwnd, const WCHAR* text);
int GetWindowTextW(HWND hwnd, WCHAR* buffer, int maxCount);
int GetWindowTextLengthW(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
// A top-level window's rectangle with the desktop's frame around it (title
// bar included), in screen coordinates; the window's own rectangle while the
// frame is not known. Where a person put the window.
BOOL GetWindowFrameRect(HWND hwnd, RECT* rect);
// Moves a top-level window so that its frame's top-left corner stands at
// (x, y), also when the desktop frames the window only later.
BOOL SetWindowFramePos(HWND hwnd, int x, int y);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
HWND WindowFromPoint(POINT pt);
HWND ChildWindowFromPoint(HWND parent, POINT pt);
BOOL BringWindowToTop(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);

// The window menu of a top-level window. The layer keeps only the state of
// its standard entries (SC_ commands): a disabled entry's command is ignored
// by DefWindowProc, and a disabled Close also takes away the frame's close
// button and Alt+F4. Revert gives every entry back and answers null.
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
constexpr UINT MF_BYCOMMAND = 0x0000, MF_ENABLED = 0x0000, MF_GRAYED = 0x0001, MF_DISABLED = 0x0002,
               MF_BYPOSITION = 0x0400;
// The entry's previous state (MF_ENABLED or MF_GRAYED | MF_DISABLED), -1
// when the menu has no such entry.
int EnableMenuItem(HMENU menu, UINT item, UINT flags);
// MF_ENABLED or MF_GRAYED | MF_DISABLED, -1 when the menu has no such entry.
int GetMenuState(HMENU menu, UINT item, UINT flags);
// Window placement: the state and the bounds in the normal state, kept while
// the window is minimised or maximised. For top-level windows other than tool
// windows the positions are workspace coordinates (relative to the primary
// monitor's work area).
constexpr UINT WPF_SETMINPOSITION = 0x0001, WPF_RESTORETOMAXIMIZED = 0x0002;
struct WINDOWPLACEMENT {
  UINT length = sizeof(WINDOWPLACEMENT);
  UINT flags = 0;
  UINT showCmd = 0;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
// WINDOWPOS flag of a move that changes the minimised or maximised state.
constexpr UINT SWP_STATECHANGED = 0x8000;
constexpr int SW_FORCEMINIMIZE = 11;
// Window icons (DefWindowProc keeps them; WM_SETICON returns the previous one).
constexpr UINT WM_GETICON = 0x007F, WM_SETICON = 0x0080;
constexpr WPARAM ICON_SMALL = 0, ICON_BIG = 1, ICON_SMALL2 = 2;
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL IsWindowUnicode(HWND hwnd);
int GetDlgCtrlID(HWND hwnd);

// Messages.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL InSendMessage();
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL WaitMessage();
// Whether the calling thread has nothing that could end a wait of its own:
// no message waiting and no timer set. Another thread may still post.
bool NothingQueuedNorTimed();
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask);
DWORD GetQueueStatus(UINT flags);
// Takes in what the window system holds for the calling thread's windows,
// dropping the input among it (clicks, keys, text) and its requests to
// close a window: all given while the thread was busy and could not answer.
// Uncovered windows are shown again; other news waits for the next look
// at the queue. Input already in the queue stays there.
void DropArrivedInput();
namespace detail {
struct GiveUpState;
}
// How a wait inside a call of the thread's own was given up.
enum class TGiveUp { None, Escape, Button, Close };
// While it lives, the calling thread's waits inside calls of its own (the
// network exchanges, whose input is otherwise dropped) can be given up:
// Escape, a click on `button` (when given), or the window system's request
// to close `window` call `giveUp` once, on the thread that takes the input
// in, which must end the call (cancel the exchange). Nothing else the user
// does meanwhile is carried out.
class TGiveUpWhileBlocked {
 public:
  TGiveUpWhileBlocked(HWND window, HWND button, std::function<void()> giveUp);
  ~TGiveUpWhileBlocked();
  TGiveUpWhileBlocked(const TGiveUpWhileBlocked&) = delete;
  TGiveUpWhileBlocked& operator=(const TGiveUpWhileBlocked&) = delete;
  TGiveUp GivenUp() const;
  // What shows the wait (a balloon naming what it waits on), shown only
  // once the thread has waited inside calls of its own for `delay` in all
  // while this lives: `show` runs once, on the thread, from inside the wait
  // (what it shows is painted in the same look). A wait that ends sooner
  // shows nothing, so that quick waits do not flash. Time spent outside
  // the calls does not count.
  void ShowAfter(std::chrono::milliseconds delay, std::function<void()> show);

 private:
  std::shared_ptr<detail::GiveUpState> FState;
};
// Drops the input given while the thread was busy: what the window system
// holds (as DropArrivedInput) and the mouse and keyboard input in the queue,
// characters included, but for the releases of keys and buttons the thread
// holds down, which come when it next looks. The thread's key state then
// agrees with the devices.
void DropInput();
// While it lives, keys the calling thread is given while it is busy (waiting
// in a call of its own, or before DropInput at the end of a long operation)
// wait instead of being dropped: when the outermost keeper ends they come,
// in the order given, ahead of what came after them. Keys typed ahead while
// a page opens thus reach it. They never reach a dialog that comes of the
// work: a modal loop begun meanwhile (DropKeptKeys) and an end by an
// exception drop them, and keys given later are dropped as usual until the
// keeper ends. Only keys: clicks are dropped as ever.
class TKeepKeysWhileBusy {
 public:
  TKeepKeysWhileBusy();
  ~TKeepKeysWhileBusy();
  TKeepKeysWhileBusy(const TKeepKeysWhileBusy&) = delete;
  TKeepKeysWhileBusy& operator=(const TKeepKeysWhileBusy&) = delete;

 private:
  int FExceptions;
};
// A modal loop begins: the keys a TKeepKeysWhileBusy keeps are dropped but
// for the releases of keys the thread holds down.
void DropKeptKeys();
// What the keys were given for was refused (a value a field will not take):
// the keys queued and kept for later are dropped but for the releases of
// keys the thread holds down, as a dialog of the refusal would drop them.
// A key that ended the refused editing thus never ends it again.
void DropKeysTypedAhead();
// While it lives, a window that takes no answers is up (a progress shown
// while what the keys were given for opens): under a TKeepKeysWhileBusy the
// keys queued and those given meanwhile wait behind it for the keeper's end,
// and its modal loop drops none of them.
class TKeysWaitBehind {
 public:
  TKeysWaitBehind();
  ~TKeysWaitBehind();
  TKeysWaitBehind(const TKeysWaitBehind&) = delete;
  TKeysWaitBehind& operator=(const TKeysWaitBehind&) = delete;

 private:
  bool FActive = false;
};
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
void PostQuitMessage(int exitCode);
DWORD GetMessagePos();
LONG GetMessageTime();
DWORD GetTickCount();
// Blocks the thread for the time on the layer's clock (headless: the clock moves on).
void Sleep(DWORD milliseconds);
uint64_t GetTickCount64();
DWORD GetCurrentThreadId();
UINT RegisterWindowMessageW(const WCHAR* name);

// Timers.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Input state.
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hwnd);
BOOL LockSetForegroundWindow(UINT lockCode);
constexpr UINT LSFW_LOCK = 1, LSFW_UNLOCK = 2;
SHORT GetKeyState(int vk);
SHORT GetAsyncKeyState(int vk);
BOOL GetKeyboardState(BYTE* state);
BOOL GetCursorPos(POINT* pt);
BOOL SetCursorPos(int x, int y);
HCURSOR LoadCursorW(HINSTANCE instance, int id);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
int CursorId(HCURSOR cursor);  // the IDC_ number of a standard cursor, 0 for none
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme);
UINT GetDoubleClickTime();
BOOL MessageBeep(UINT type);
int ToUnicode(UINT vk, UINT scanCode, const BYTE* keyState, WCHAR* buffer, int bufferSize, UINT flags);
constexpr UINT MAPVK_VK_TO_VSC = 0, MAPVK_VK_TO_CHAR = 2;
UINT MapVirtualKeyW(UINT code, UINT mapType);
// The layout's name of the key in lParam (scan code in bits 16..23, the
// extended-key flag in bit 24): the character for keys that give one, the
// English name ("Shift", "Ctrl", "Page Up", "F5") for the others.
int GetKeyNameTextW(LONG lParam, WCHAR* buffer, int size);
// The key that the input method took for itself when a key message carries
// VK_PROCESSKEY.
UINT ImmGetVirtualKey(HWND hwnd);

// Hooks.
HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// Painting.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, RECT* updateRect,
                   UINT flags);
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags);
int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw);
int GetWindowRgn(HWND hwnd, HRGN rgn);

// Scroll bars.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* si, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* si);
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);

// Monitors, metrics, parameters, colours.
// Sizes are answered at the density of the primary screen, or of the DPI given.
int GetSystemMetrics(int index);
int GetSystemMetricsForDpi(int index, UINT dpi);
// Logical dots per inch: of the primary screen, of a window's screen (0 for
// no window), of a monitor.
UINT GetDpiForSystem();
UINT GetDpiForWindow(HWND hwnd);
UINT GetDpiForMonitor(HMONITOR monitor);
BOOL SystemParametersInfoW(UINT action, UINT uiParam, void* pvParam, UINT winIni);
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);

// Rectangles.
BOOL SetRect(RECT* r, int left, int top, int right, int bottom);
BOOL SetRectEmpty(RECT* r);
BOOL IsRectEmpty(const RECT* r);
BOOL PtInRect(const RECT* r, POINT pt);
BOOL OffsetRect(RECT* r, int dx, int dy);
BOOL InflateRect(RECT* r, int dx, int dy);
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b);
BOOL EqualRect(const RECT* a, const RECT* b);

}  // namespace platform::win
