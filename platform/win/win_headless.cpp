/*
 * Runs the window layer without a screen, from fixed or test-set values. What the layer announces
 * about a window is recorded by handle under FInfoLock, and the getters read it back with a
 * default for handles that have no record. Time is an atomic counter, moved by SetTime or by a
 * waiting thread that pushes it to its own deadline. Pixels stay in the top-level window's
 * surface; the readback functions translate window coordinates into it, and the PNG writer encodes
 * the result in memory before opening the file.
 */
#include "platform/win/win_headless.h"

#include <zlib.h>

#include <cstdio>
#include <memory>

#include "platform/win/win_internal.h"
#include "platform/win/win_user.h"

namespace platform::win {

using namespace detail;

// Called with the lock held. In automatic advance a wait with a deadline doesn't block: at clock
// 10000 with deadline 10250 it sets the clock to 10250 and returns. A wait without a deadline
// blocks in either mode, since there is no time to jump to.
void THeadlessBackend::Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            const std::function<bool()>& woken, uint64_t deadline) {
  if (deadline == kNoDeadline) {
    cv.wait(lock, woken);
    return;
  }
  if (FAutoAdvance) {
    if (!woken()) {
      uint64_t now = FClock.load();
      // The clock only moves forward here. A failed exchange reloads now, so if another thread has
      // already passed this deadline the loop ends and the later time stands.
      while (now < deadline && !FClock.compare_exchange_weak(now, deadline)) {
      }
    }
    return;
  }
  // The predicate rereads the clock, so a wakeup before the deadline goes back to sleep. SetTime's
  // notify is what makes it look again.
  cv.wait(lock, [&] { return woken() || FClock.load() >= deadline; });
}

void THeadlessBackend::SetWindowSystemEvents(std::function<void()> events) {
  std::lock_guard<std::mutex> g(FEventsLock);
  // Function and thread id change under one lock, so Polls and Poll can't pair a new function with
  // the old thread.
  FWindowSystemEvents = std::move(events);
  FEventsThread = std::this_thread::get_id();
}

bool THeadlessBackend::Polls() const {
  std::lock_guard<std::mutex> g(FEventsLock);
  return FWindowSystemEvents && FEventsThread == std::this_thread::get_id();
}

void THeadlessBackend::Poll() {
  // The function is copied out and called after the lock is released. It may then call Polls or
  // SetWindowSystemEvents itself without deadlocking on FEventsLock.
  std::function<void()> events;
  {
    std::lock_guard<std::mutex> g(FEventsLock);
    if (FEventsThread == std::this_thread::get_id()) events = FWindowSystemEvents;
  }
  if (events) events();
}

void THeadlessBackend::SetTime(uint64_t ms) {
  // Stored before the notify, so that woken threads test their deadlines against the new time.
  // Unlike Wait, this can also set the clock back.
  FClock = ms;
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  // Queues are notified whatever their deadlines; the waiters' own predicates decide who goes on.
  for (auto& [tid, q] : s.queues) q->cv.notify_all();
}

std::vector<TMonitorDesc> THeadlessBackend::Monitors() {
  TMonitorDesc m;
  // The bounds stay the same at any DPI. The work area ends 40 pixels above the bottom edge, so
  // code that confuses the two shows a difference.
  m.Bounds = {0, 0, 1920, 1080};
  m.WorkArea = {0, 0, 1920, 1040};
  m.Primary = true;
  m.Dpi = FDpi;
  return {m};
}

// Nothing is copied: the call is merely counted.
void THeadlessBackend::Present(HWND, const TSurfaceView&, const RECT&) { FPresents++; }

void THeadlessBackend::WindowDestroyed(HWND hwnd) {
  std::lock_guard<std::mutex> g(FInfoLock);
  // Drops the record so that a later window with the same handle value starts from the defaults.
  FInfo.erase(hwnd);
}

void THeadlessBackend::WindowStateChanged(HWND hwnd, int showCmd) {
  std::lock_guard<std::mutex> g(FInfoLock);
  // The index operator creates a record with defaults on first use, so announcements may come in
  // any order.
  FInfo[hwnd].ShowState = showCmd;
}

void THeadlessBackend::WindowIcons(HWND hwnd, HICON big, HICON small) {
  std::lock_guard<std::mutex> g(FInfoLock);
  FInfo[hwnd].Big = big;
  FInfo[hwnd].Small = small;
}

void THeadlessBackend::WindowCloseEnabled(HWND hwnd, bool enabled) {
  std::lock_guard<std::mutex> g(FInfoLock);
  FInfo[hwnd].CloseButton = enabled;
}

void THeadlessBackend::WindowOwnerChanged(HWND hwnd, HWND owner) {
  std::lock_guard<std::mutex> g(FInfoLock);
  FInfo[hwnd].Owner = owner;
}

HWND THeadlessBackend::WindowOwner(HWND hwnd) const {
  std::lock_guard<std::mutex> g(FInfoLock);
  auto it = FInfo.find(hwnd);
  return it == FInfo.end() ? nullptr : it->second.Owner;
}

void THeadlessBackend::ActivateWindow(HWND hwnd) {
  std::lock_guard<std::mutex> g(FInfoLock);
  FLastActivated = hwnd;
}

bool THeadlessBackend::FrameMargins(HWND hwnd, RECT& margins) {
  // WS_CAPTION is made of two style bits, so the whole mask is compared: a window with just
  // WS_BORDER gets no frame.
  if ((GetWindowLongW(hwnd, GWL_STYLE) & WS_CAPTION) != WS_CAPTION) return false;
  std::lock_guard<std::mutex> g(FInfoLock);
  // An all-zero frame counts as none, and margins is left untouched.
  if (!FFrame.left && !FFrame.top && !FFrame.right && !FFrame.bottom) return false;
  margins = FFrame;
  return true;
}

HWND THeadlessBackend::LastActivated() const {
  std::lock_guard<std::mutex> g(FInfoLock);
  return FLastActivated;
}

bool THeadlessBackend::WindowCloseButton(HWND hwnd) const {
  std::lock_guard<std::mutex> g(FInfoLock);
  auto it = FInfo.find(hwnd);
  return it == FInfo.end() || it->second.CloseButton;
}

int THeadlessBackend::WindowShowState(HWND hwnd) const {
  std::lock_guard<std::mutex> g(FInfoLock);
  auto it = FInfo.find(hwnd);
  return it == FInfo.end() ? SW_SHOWNORMAL : it->second.ShowState;
}

HICON THeadlessBackend::WindowIcon(HWND hwnd, bool big) const {
  std::lock_guard<std::mutex> g(FInfoLock);
  auto it = FInfo.find(hwnd);
  return it == FInfo.end() ? nullptr : big ? it->second.Big : it->second.Small;
}

THeadlessBackend* Headless() { return dynamic_cast<THeadlessBackend*>(&GetWindowBackend()); }

void SetWindowBackend(std::unique_ptr<IWindowBackend> backend) {
  State& s = S();
  // The previous backend is kept alive: a thread may still be inside it.
  static std::vector<std::unique_ptr<IWindowBackend>> retired;
  // Retired backends are held until the program ends, so pointers taken earlier stay valid.
  if (s.backend) retired.push_back(std::move(s.backend));
  s.backend = std::move(backend);
  // Release order lets a thread that loads the pointer with acquire see the backend fully built.
  gBackend.store(s.backend.get(), std::memory_order_release);
}

IWindowBackend& GetWindowBackend() { return Backend(); }

uint32_t ReadWindowPixel(HWND hwnd, int x, int y) {
  Window* w = W(hwnd);
  if (!w) return 0;
  Window* top = TopLevelOf(w);
  if (!top->surface) return 0;
  POINT o = WindowOrigin(w), t = WindowOrigin(top);
  // With the window's origin at (110, 70) and the top-level one at (100, 50), point (3, 4) reads
  // surface pixel (13, 24).
  int sx = x + o.x - t.x, sy = y + o.y - t.y;
  // The window's own size is checked first, so a point beyond a child doesn't return its
  // neighbour's pixel. The surface check follows because a child can reach past its top-level
  // window.
  if (x < 0 || y < 0 || x >= w->rect.right - w->rect.left || y >= w->rect.bottom - w->rect.top) return 0;
  if (sx < 0 || sy < 0 || sx >= top->surface->width || sy >= top->surface->height) return 0;
  return top->surface->At(sx, sy);
}

bool WriteWindowPng(HWND hwnd, const std::string& path) {
  Window* w = W(hwnd);
  if (!w) return false;
  Window* top = TopLevelOf(w);
  if (!top->surface) return false;
  POINT o = WindowOrigin(w), t = WindowOrigin(top);
  int x0 = o.x - t.x, y0 = o.y - t.y;
  int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
  // Negative sizes are clamped before the cast, which would otherwise wrap to a huge count. Pixels
  // outside the surface keep the initial 0.
  std::vector<uint32_t> px(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int sx = x0 + x, sy = y0 + y;
      if (sx >= 0 && sy >= 0 && sx < top->surface->width && sy < top->surface->height)
        px[static_cast<size_t>(y) * width + x] = top->surface->At(sx, sy);
    }
  return WritePng(path, px.data(), width, height, width);
}

namespace {

// Most significant byte first, as PNG requires: 1920 becomes 00 00 07 80.
void Put32(std::string& s, uint32_t v) {
  s += static_cast<char>(v >> 24);
  s += static_cast<char>(v >> 16);
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v);
}

// The length counts the data alone, while the CRC covers type and data; hence the joined body.
void Chunk(std::string& out, const char* type, const std::string& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  Put32(out,
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

// The stride is in pixels, not bytes, and may exceed the width.
bool WritePng(const std::string& path, const uint32_t* argb, int width, int height, int stride) {
  if (width <= 0 || height <= 0 || !argb) return false;
  std::string raw;
  raw.reserve(static_cast<size_t>(height) * (1 + 4 * width));
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    const uint32_t* row = argb + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      uint32_t p = row[x];
      // PNG wants R, G, B, A in byte order: 0x80112233 is written as 11 22 33 80.
      raw += static_cast<char>(p >> 16);
      raw += static_cast<char>(p >> 8);
      raw += static_cast<char>(p);
      raw += static_cast<char>(p >> 24);
    }
  }
  // compressBound gives the worst-case size. compress2 then puts the real length in len, and the
  // resize cuts off the unused tail.
  uLongf len = compressBound(static_cast<uLong>(raw.size()));
  std::string z(len, '\0');
  if (compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 6) != Z_OK)
    return false;
  z.resize(len);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  Put32(ihdr, static_cast<uint32_t>(width));
  Put32(ihdr, static_cast<uint32_t>(height));
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", std::string());
  std::unique_ptr<FILE, int (*)(FILE*)> f(fopen(path.c_str(), "wb"), fclose);
  if (!f) return false;
  return fwrite(png.data(), 1, png.size(), f.get()) == png.size();
}

}  // namespace platform::win
