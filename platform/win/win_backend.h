// The small interface between our window manager and what shows its
// top-level windows: a backend presents each top-level window's ARGB surface,
// keeps the clock, blocks the user-interface thread until something arrives,
// and feeds input, activation and expose events back through the Inject and
// Notify routines below. The window manager stays the single truth about
// windows, queues, capture and focus.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtl/rtl_string.h"
#include "platform/win/win_defs.h"

namespace platform::win {

constexpr uint64_t kNoDeadline = UINT64_MAX;

struct TMonitorDesc {
  RECT Bounds;
  RECT WorkArea;
  bool Primary = false;
  // Logical dots per inch that layout follows (96 is a scale of 1).
  int Dpi = 96;
};

// How the desktop smooths text drawn with the default quality.
enum class TFontSmoothing { None, Grayscale, Subpixel };

// A top-level window's pixels as the backend sees them (read-only view).
struct TSurfaceView {
  const uint32_t* Pixels = nullptr;  // 0xAARRGGBB, row by row
  int Width = 0;
  int Height = 0;
};

class IWindowBackend {
 public:
  virtual ~IWindowBackend() = default;

  // Monotonic milliseconds.
  virtual uint64_t Now() = 0;
  // Blocks the calling thread, whose queue lock is held in `lock`, until
  // `woken()` is true or Now() reaches `deadline`. `cv` is notified whenever
  // the queue changes.
  virtual void Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const std::function<bool()>& woken,
                    uint64_t deadline) = 0;
  // Called after a queue of another thread has changed, so that a backend
  // blocked in its own event loop returns.
  virtual void Wake() {}
  // Takes in, without blocking, the window-system events that have arrived
  // for the calling thread. Called before a due timer is handed out: a
  // thread busy for longer than its timer's period finds the timer due at
  // every look and never waits, and would otherwise never see its windows
  // mapped, exposed or painted, nor any input. Only called where Polls()
  // is true; the default backend takes events only in Wait.
  virtual bool Polls() const { return false; }
  virtual void Poll() {}

  virtual std::vector<TMonitorDesc> Monitors() = 0;
  // The desktop's interface font: face name and character height in pixels.
  virtual void InterfaceFont(platform::rtl::String& face, int& heightPx) {
    face = u"DejaVu Sans";
    heightPx = 12;
  }
  // The desktop's text smoothing; asked often, so answered from a cache.
  virtual TFontSmoothing FontSmoothing() { return TFontSmoothing::None; }

  // Top-level window life. `rect` is in screen coordinates.
  virtual void WindowCreated(HWND /*hwnd*/, const RECT& /*rect*/, DWORD /*style*/, DWORD /*exStyle*/) {}
  virtual void WindowDestroyed(HWND /*hwnd*/) {}
  // The window's owner (null for none): the window system keeps an owned
  // window above its owner and treats it as the owner's dialog.
  virtual void WindowOwnerChanged(HWND /*hwnd*/, HWND /*owner*/) {}
  virtual void WindowShown(HWND /*hwnd*/, bool /*visible*/, bool /*activate*/) {}
  virtual void WindowMoved(HWND /*hwnd*/, const RECT& /*rect*/) {}
  // The desktop's frame around a top-level window, as its width on each
  // side in device pixels (the title bar's height at the top). False while
  // it is not known (the window is not framed yet, or nobody frames it).
  virtual bool FrameMargins(HWND /*hwnd*/, RECT& /*margins*/) { return false; }
  // The window is to stand with its frame's top-left corner at `frame`
  // (screen coordinates), and the frame is not known yet: the backend moves
  // the window there once it is, and tells of it with NotifyWindowMoved.
  virtual void PlaceFrame(HWND /*hwnd*/, POINT /*frame*/) {}
  virtual void WindowTextChanged(HWND /*hwnd*/, const platform::rtl::String& /*text*/) {}
  // Pixels inside `dirty` (window coordinates) have changed.
  virtual void Present(HWND /*hwnd*/, const TSurfaceView& /*surface*/, const RECT& /*dirty*/) {}
  // UpdateWindow painted the window: pixels inside `dirty` (possibly empty),
  // and those of earlier Presents not yet shown, should reach the screen
  // before the caller goes on (it may block, as in a synchronous connect).
  // True when the backend showed them; false leaves `dirty` to the next
  // Present.
  virtual bool PresentNow(HWND /*hwnd*/, const TSurfaceView& /*surface*/, const RECT& /*dirty*/) { return false; }
  // Constant alpha of a layered window, 255 for opaque.
  virtual void WindowOpacity(HWND /*hwnd*/, BYTE /*alpha*/) {}
  // Window region as rectangles in window coordinates; empty for none.
  virtual void WindowShape(HWND /*hwnd*/, const std::vector<RECT>& /*rects*/) {}
  virtual void ActivateWindow(HWND /*hwnd*/) {}
  // The window was minimised (SW_SHOWMINIMIZED), maximised (SW_SHOWMAXIMIZED)
  // or restored (SW_SHOWNORMAL); called before its new bounds are announced.
  virtual void WindowStateChanged(HWND /*hwnd*/, int /*showCmd*/) {}
  // The window's icons (WM_SETICON); either may be null.
  virtual void WindowIcons(HWND /*hwnd*/, HICON /*big*/, HICON /*small*/) {}
  // Whether the window menu's Close entry is enabled: the frame's close
  // button follows it.
  virtual void WindowCloseEnabled(HWND /*hwnd*/, bool /*enabled*/) {}
  virtual void CaptureChanged(HWND /*hwnd*/) {}
  // The IDC_ number of the cursor to show.
  virtual void CursorChanged(int /*idc*/) {}
};

// Installs the backend (the window manager owns it). Without one, the
// headless backend is installed on first use.
void SetWindowBackend(std::unique_ptr<IWindowBackend> backend);
IWindowBackend& GetWindowBackend();

// Input and window-system events from the backend, in screen coordinates.
// Mouse buttons: 0 left, 1 right, 2 middle. They may be called from any
// thread; the input goes to the queue of the thread that owns the window
// that the event concerns.
void InjectMouseMove(POINT screen);
void InjectMouseButton(int button, bool down, POINT screen);
// Wheel rotation in Win32 units; fractions of a notch are gathered until a
// whole 120-unit notch is reached.
void InjectMouseWheel(int delta, POINT screen, bool horizontal = false);
void InjectKey(int vk, bool down, UINT scanCode = 0, bool extended = false);
// A key taken by the input method while it composes: the focus window sees
// VK_PROCESSKEY, ImmGetVirtualKey gives the key itself.
void InjectImeKey(int vk);
// Text from an input method: one WM_CHAR per UTF-16 unit for the focus window.
void InjectText(const platform::rtl::String& text);
// A part of a top-level window must be drawn again (window coordinates).
void NotifyExpose(HWND hwnd, const RECT& rect);
// The window system activated or deactivated one of our top-level windows.
void NotifyActivation(HWND hwnd, bool active);
// The modifier keys as the real keyboard holds them now, told when one of
// our windows gains the focus: a release that went to another window (Alt
// after the window manager's Alt+F4) must not leave a key held here.
void NotifyModifierKeys(bool shift, bool ctrl, bool alt);
// The window system moved or resized a top-level window (screen rectangle).
void NotifyWindowMoved(HWND hwnd, const RECT& rect);
// The window system minimised (SW_SHOWMINIMIZED), maximised
// (SW_SHOWMAXIMIZED) or restored (SW_SHOWNORMAL) a top-level window.
void NotifyWindowState(HWND hwnd, int showCmd);
// The user asked the window system to close a top-level window.
void NotifyCloseRequested(HWND hwnd);
// The monitors or work areas changed.
void NotifyDisplayChanged();

// The exit status of a program whose display went away.
constexpr int kExitDisplayLost = 69;
// How long the program's end may take once the display is gone before the
// process ends regardless.
constexpr unsigned kDisplayLostGraceMs = 10000;
// The display went away (the X server ended, the session was closed, a
// remote display dropped). The backend calls this on the user-interface
// thread once it has stopped touching the display: it runs the program's
// handler, which ends the program in order (the same end as after its
// message loop), then ends the process with kExitDisplayLost. A watchdog
// ends the process should the handler not finish within the grace time. A
// second call (from another thread, or from inside the handler) waits for
// the first to end the process.
[[noreturn]] void NotifyDisplayLost();
// The program's end after the display is lost; called once, on the
// user-interface thread. Windows may still be made and destroyed, but none
// is shown any more and no input comes.
void SetDisplayLostHandler(std::function<void()> handler);
// Whether the display went away; the backend then keeps off it.
bool DisplayLost();
// How long an end may take before the process ends regardless
// (kDisplayLostGraceMs unless changed).
void SetEndGraceMs(unsigned ms);

// SIGTERM (a logout, a service stop) and SIGHUP (the terminal closed) end
// the program as a lost display does: on the calling thread, which becomes
// the one that ends it, the handler runs (given the signal) from wherever
// that thread next looks at its queue, then the process ends with status
// 128 + the signal. A watchdog, started as the signal arrives, ends the
// process after the grace time should the thread not get there. False when
// the signals could not be taken.
bool InstallEndSignals(std::function<void(int)> handler);
// The signal that asked the program to end, 0 for none.
int EndSignal();
// Runs the end when a signal asked for it and the caller is the thread that
// installed the signals; returns otherwise. The message queues call it.
void EndIfSignalled();

// The keyboard layout that turns keys into characters (XKB names such as
// "us", "de" with an optional variant); "us" until chosen.
void SelectKeyboardLayout(const std::string& layout, const std::string& variant = std::string());
// The virtual key of a punctuation key of the main block, by its Linux key
// code, on the chosen layout: the keys that type "+", "-", "," and "."
// unshifted are VK_OEM_PLUS, VK_OEM_MINUS, VK_OEM_COMMA and VK_OEM_PERIOD
// wherever the layout puts them; 0 for a key that is none of them.
UINT OemVirtualKeyOfKeyCode(int code);

// The current pixels of a top-level window (the window manager's surface).
TSurfaceView GetWindowSurface(HWND hwnd);
// Whether a frame of the window's top-level surface has been handed to the
// desktop: presented after painting, or read by the window system's paint.
bool WindowFramePresented(HWND hwnd);

}  // namespace platform::win
