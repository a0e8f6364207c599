// The headless backend: a fixed screen, a clock that tests drive, input
// injected by the test, surfaces read back or written to PNG files. It is
// deterministic: with automatic advance (the default) a thread that would
// wait for a timer moves the clock straight to the timer's time instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win/win_backend.h"
#include "platform/win/win_dialogs.h"

namespace platform::win {

class THeadlessBackend : public IWindowBackend {
 public:
  static constexpr uint64_t kStartTime = 10000;

  uint64_t Now() override { return FClock.load(); }
  void Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const std::function<bool()>& woken,
            uint64_t deadline) override;
  std::vector<TMonitorDesc> Monitors() override;
  void Present(HWND hwnd, const TSurfaceView& surface, const RECT& dirty) override;
  void CursorChanged(int idc) override { FCursor = idc; }
  void WindowDestroyed(HWND hwnd) override;
  void WindowStateChanged(HWND hwnd, int showCmd) override;
  void WindowIcons(HWND hwnd, HICON big, HICON small) override;
  void WindowCloseEnabled(HWND hwnd, bool enabled) override;
  void WindowOwnerChanged(HWND hwnd, HWND owner) override;
  void ActivateWindow(HWND hwnd) override;
  bool FrameMargins(HWND hwnd, RECT& margins) override;
  TFontSmoothing FontSmoothing() override { return FSmoothing.load(); }
  void InterfaceFont(platform::rtl::String& face, int& heightPx) override {
    std::lock_guard<std::mutex> g(FInfoLock);
    face = FFontFace;
    heightPx = FFontHeight;
  }

  // The desktop a test asks for: bi-level text at 96 DPI until changed.
  void SetFontSmoothing(TFontSmoothing smoothing) { FSmoothing = smoothing; }
  void SetDpi(int dpi) { FDpi = dpi; }
  // The desktop's interface font (DejaVu Sans, 12 pixels at 96 DPI, until changed).
  void SetInterfaceFont(const platform::rtl::String& face, int heightPx) {
    std::lock_guard<std::mutex> g(FInfoLock);
    FFontFace = face;
    FFontHeight = heightPx;
  }
  int Dpi() const { return FDpi; }

  // What the window manager last announced of a window: its state
  // (SW_SHOWNORMAL until another) and its icons (null until set).
  int WindowShowState(HWND hwnd) const;
  HICON WindowIcon(HWND hwnd, bool big) const;
  // Whether the frame offers its close button (true until disabled).
  bool WindowCloseButton(HWND hwnd) const;
  // The owner the window system was told of (null for none).
  HWND WindowOwner(HWND hwnd) const;
  // The window our layer last asked the window system to activate.
  HWND LastActivated() const;
  // The frame a desktop puts around captioned windows (none until set).
  void SetFrameMargins(const RECT& margins) {
    std::lock_guard<std::mutex> g(FInfoLock);
    FFrame = margins;
  }

  // The clock: set, advance (waking threads whose timers came due), and
  // whether a waiting thread moves it on by itself.
  void SetTime(uint64_t ms);
  void Advance(uint64_t ms) { SetTime(Now() + ms); }
  void SetAutoAdvance(bool on) { FAutoAdvance = on; }
  bool AutoAdvance() const { return FAutoAdvance; }

  // The user of the common dialogs (win_dialogs.h): null cancels them.
  TFileDialogAnswer FileDialogAnswer;
  TColorDialogAnswer ColorDialogAnswer;

  // The window system's events as the calling thread takes them in (the
  // polls a thread makes while it waits in a call of its own, and before a
  // timer): a test gives input there that arrives at that moment. Only the
  // thread that set them polls; null (the default) for none.
  void SetWindowSystemEvents(std::function<void()> events);
  bool Polls() const override;
  void Poll() override;

  int Cursor() const { return FCursor; }
  int PresentCount() const { return FPresents; }

 private:
  std::atomic<uint64_t> FClock{kStartTime};
  std::atomic<bool> FAutoAdvance{true};
  std::atomic<int> FCursor{0};
  std::atomic<int> FPresents{0};
  std::atomic<TFontSmoothing> FSmoothing{TFontSmoothing::None};
  std::atomic<int> FDpi{96};
  struct TWindowInfo {
    int ShowState = 1;  // SW_SHOWNORMAL
    HICON Big = nullptr, Small = nullptr;
    bool CloseButton = true;
    HWND Owner = nullptr;
  };
  mutable std::mutex FEventsLock;
  std::function<void()> FWindowSystemEvents;
  std::thread::id FEventsThread;
  HWND FLastActivated = nullptr;
  RECT FFrame{0, 0, 0, 0};
  platform::rtl::String FFontFace = u"DejaVu Sans";
  int FFontHeight = 12;
  mutable std::mutex FInfoLock;
  std::map<HWND, TWindowInfo> FInfo;
};

// The headless backend, installed when no backend is (and none has been
// used yet); null when another backend is in place.
THeadlessBackend* Headless();

// A window's pixels (its rectangle of its top-level surface) as 0xAARRGGBB,
// in window coordinates; 0 outside.
uint32_t ReadWindowPixel(HWND hwnd, int x, int y);
// Writes a window's pixels as a PNG file (8-bit RGBA). False on failure.
bool WriteWindowPng(HWND hwnd, const std::string& path);
// Writes ARGB pixels as a PNG file (8-bit RGBA). False on failure.
bool WritePng(const std::string& path, const uint32_t* argb, int width, int height, int stride);

}  // namespace platform::win
