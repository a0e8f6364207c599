// Private structures of the window manager, shared by its source files.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/rtl/rtl_string.h"
#include "platform/win/win_backend.h"
#include "platform/win/win_defs.h"
#include "platform/win/win_pixel_memory.h"

namespace platform::win::detail {

using platform::rtl::String;

// A set of pixels as non-overlapping rectangles, normalised so that equal
// sets have equal lists (rows of bands, each band's spans sorted and merged).
class Region {
 public:
  Region() = default;
  explicit Region(const RECT& r) {
    if (r.right > r.left && r.bottom > r.top) rects_.push_back(r);
  }
  const std::vector<RECT>& Rects() const { return rects_; }
  bool Empty() const { return rects_.empty(); }
  RECT Box() const;
  bool Contains(int x, int y) const;
  bool Intersects(const RECT& r) const;
  void Offset(int dx, int dy);
  Region Union(const Region& o) const { return Combine(o, 1); }
  Region Intersect(const Region& o) const { return Combine(o, 0); }
  Region Subtract(const Region& o) const { return Combine(o, 2); }
  Region Xor(const Region& o) const { return Combine(o, 3); }
  bool operator==(const Region& o) const { return rects_ == o.rects_; }

 private:
  Region Combine(const Region& o, int op) const;
  std::vector<RECT> rects_;
};

// The pixels of a top-level window (0xAARRGGBB, rows top-down). Its memory
// is taken at the first drawing, at the size the window has by then: a main
// window is created and then placed, and memory taken for the first size
// would be given back unused. Fresh memory comes zeroed from the system
// (AllocatePixels), so no page is written before the first paint writes it.
class Surface {
 public:
  Surface() = default;
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  ~Surface() { ReleasePixels(px_.load(), capacity_.load()); }
  int width = 0, height = 0;
  void Resize(int w, int h);
  // The pixels to draw on, zeroed when new; null when the surface is empty.
  // The first call may come from the desktop's thread (a paint request) as
  // well as from the window's: the memory is taken once.
  uint32_t* Pixels();
  // One pixel for readers: zero while nothing was drawn.
  uint32_t At(int x, int y) const {
    const uint32_t* px = px_.load(std::memory_order_acquire);
    return px ? px[static_cast<size_t>(y) * width + x] : 0u;
  }
  bool HasMemory() const { return px_.load(std::memory_order_acquire) != nullptr; }
  // A frame was handed to the desktop (presented, or read by its paint).
  std::atomic<bool> presented{false};

 private:
  std::atomic<uint32_t*> px_{nullptr};
  // Pixels px_ holds: set before px_ is published, the same by whichever
  // thread takes the first memory.
  std::atomic<size_t> capacity_{0};
};

enum class GdiKind { Region, Brush, DC, Pen, Font, Bitmap };
struct GdiObject {
  GdiKind kind;
  bool stock = false;  // stock objects ignore DeleteObject
  explicit GdiObject(GdiKind k) : kind(k) {}
  virtual ~GdiObject() = default;
};
struct RegionObject : GdiObject {
  RegionObject() : GdiObject(GdiKind::Region) {}
  Region rgn;
};
struct BrushObject : GdiObject {
  BrushObject() : GdiObject(GdiKind::Brush) {}
  COLORREF color = 0;
  bool null = false;              // BS_NULL: paints nothing
  std::vector<uint32_t> pattern;  // 8x8 pattern brush (64 pixels, 0x00RRGGBB), empty for solid
  bool monoPattern = false;       // pattern of a 1-bit bitmap: 0 bits take the text colour, 1 bits the background
};
struct PenObject : GdiObject {
  PenObject() : GdiObject(GdiKind::Pen) {}
  int style = 0;  // PS_SOLID, PS_NULL...
  int width = 0;
  COLORREF color = 0;
};
struct FontObject : GdiObject {
  FontObject() : GdiObject(GdiKind::Font) {}
  LOGFONTW lf;
  std::shared_ptr<void> engine;  // the text engine's font, made on first use
};
// A bitmap: 32-bit pixels (0xAARRGGBB, rows top-down) whatever its format;
// a 1-bit bitmap holds only black (0) and white (0x00FFFFFF).
struct FreePixels {
  size_t count = 0;  // the pixels AllocatePixels was asked for
  void operator()(uint32_t* p) const { ReleasePixels(p, count); }
};
struct BitmapObject : GdiObject {
  BitmapObject() : GdiObject(GdiKind::Bitmap) {}
  ~BitmapObject() override;  // a large buffer goes back to the pixel pool
  int width = 0, height = 0, bitsPixel = 32;
  bool dibSection = false;
  // Zeroed pixels, `ownCapacity` of them (at least width * height): from the
  // pool of buffers of bitmaps deleted lately, or newly allocated.
  std::unique_ptr<uint32_t[], FreePixels> own;
  size_t ownCapacity = 0;
  uint32_t* bits = nullptr;
  int selected = 0;  // memory DCs holding it
};
struct DCState {
  POINT org;        // window origin (logical point shown at the device origin)
  POINT devOrigin;  // device offset of the DC inside its pixels (client origin of a window DC)
  bool hasClip = false;
  Region clip;        // application clip region in device-relative coordinates (before devOrigin)
  POINT vpOrg;        // viewport origin: device point where the window origin is shown
  // Selected objects and drawing attributes (win_gdi_objects.cpp).
  HGDIOBJ pen = nullptr, brush = nullptr, font = nullptr;
  COLORREF textColor = 0, bkColor = 0xFFFFFF;
  int bkMode = 2;  // OPAQUE
  UINT textAlign = 0;
  int stretchMode = 1;  // BLACKONWHITE
  int rop2 = 13;        // R2_COPYPEN
  POINT pos;            // current position of MoveToEx/LineTo
  POINT brushOrg;       // where patterns start, in device units from devOrigin
};
struct DCObject : GdiObject {
  DCObject() : GdiObject(GdiKind::DC) {}
  HWND hwnd = nullptr;
  uint32_t* pixels = nullptr;  // null for a window DC (pixels of the top-level surface)
  int width = 0, height = 0;
  Region system;  // the visible area in pixel coordinates: nothing outside is touched
  DCState st;
  std::vector<DCState> saved;
  bool fromBeginPaint = false;
  HGDIOBJ bitmap = nullptr;  // the bitmap selected into a memory DC
  bool bitmapTarget = false; // drawing into a bitmap: GDI's alpha rules (colours written with alpha 0)
  bool monoTarget = false;   // the selected bitmap has 1 bit per pixel
};

struct WindowClass {
  String name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0, wndExtra = 0;
  HINSTANCE inst = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::vector<uint8_t> extra;
};

struct ScrollBar {
  int min = 0, max = 100, page = 0, pos = 0, trackPos = 0;
  bool tracking = false;
};

struct ThreadQueue;

struct Window : std::enable_shared_from_this<Window> {
  HWND handle = nullptr;
  std::shared_ptr<ThreadQueue> queue;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0, exStyle = 0;
  LONG_PTR userData = 0, id = 0;
  HINSTANCE inst = nullptr;
  String text;
  Window* parent = nullptr;  // null: top-level (or message-only)
  Window* owner = nullptr;
  bool messageOnly = false;
  UINT dpi = 0;  // a top-level window's density as last laid out (0 until known)
  std::vector<Window*> children;  // z-order, topmost first
  RECT rect;                      // window rectangle in the parent's client coordinates (screen for top-level)
  RECT client;                    // client rectangle relative to the window's top-left corner
  std::vector<uint8_t> extra;
  Region update;  // client coordinates
  bool erase = false, ncPaint = false, internalPaint = false;
  std::unique_ptr<Surface> surface;  // top-level windows only
  RECT dirty{};                      // surface area changed since last presented
  bool destroying = false, destroyed = false, created = false;
  ScrollBar bars[2];
  BYTE alpha = 255;
  bool hasShape = false;
  Region shape;  // window coordinates
  bool trackLeave = false;
  WORD uiState = 0;  // UISF_ flags
  // Top-level windows: the bounds in the normal state (current while the
  // window is neither minimised nor maximised), and whether a minimised
  // window goes back to maximised.
  RECT normalRect{};
  bool restoreMaximized = false;
  HICON bigIcon = nullptr, smallIcon = nullptr;  // WM_SETICON, not owned
  // Window-menu entries (SC_ commands) disabled with EnableMenuItem.
  std::vector<UINT> disabledSysCommands;
};

// A wait the user may give up (TGiveUpWhileBlocked): the window whose close
// request, and the button (by its place on the screen, which cannot change
// while the owner waits) whose click, gives it up.
struct GiveUpState {
  HWND window = nullptr;
  bool hasButton = false;
  RECT buttonRect{};
  std::function<void()> run;
  std::atomic<int> how{0};  // a TGiveUp
  // ShowAfter: what shows the wait, and how long the owner waited inside
  // calls of its own before the current one (owner's).
  std::function<void()> show;
  std::chrono::steady_clock::duration showAfter{};
  std::chrono::steady_clock::duration waited{};
  bool shown = false;
};

struct InputMsg {
  uint64_t serial = 0;
  UINT message = 0;   // WM_MOUSEMOVE..., WM_KEYDOWN/WM_KEYUP, WM_CHAR (text)
  WPARAM wParam = 0;  // key: vk; char: the unit; mouse: delta for the wheel
  LPARAM lParam = 0;  // key: scan code and extended bit packed as Win32's lParam bits 16..24
  POINT pt;           // screen position
  DWORD time = 0;
  // A release given while the thread waited in a call: it is carried out
  // only when its key or button is down for the thread by then (its press
  // was taken, or queued before the call), and dropped with its press.
  bool heldOnly = false;
};

struct SentMsg {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  bool done = false;
  bool notify = false;  // SendNotifyMessage: nobody waits
  ThreadQueue* sender = nullptr;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  uint64_t due = 0;
};

struct Hook {
  HHOOK handle = nullptr;
  int kind = 0;
  HOOKPROC proc = nullptr;
};

// Posted messages in arrival order, in a ring that doubles when full: once
// it has grown to the load, posting and taking allocate nothing.
class PostedRing {
 public:
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  MSG& operator[](size_t i) { return buf_[(head_ + i) & (cap_ - 1)]; }
  MSG& front() { return buf_[head_]; }
  bool full() const { return count_ == cap_; }
  size_t capacity() const { return cap_; }
  // The capacity the next growth asks for.
  size_t NextCapacity() const { return std::max<size_t>(16, cap_ * 2); }
  // Moves the messages into `bigger` (at least NextCapacity() long, made by
  // the caller outside any lock) and hands the old buffer back in it, to be
  // freed outside the lock as well.
  void GrowInto(std::vector<MSG>& bigger) {
    for (size_t i = 0; i < count_; ++i) bigger[i] = (*this)[i];
    buf_.swap(bigger);
    cap_ = buf_.size();
    head_ = 0;
  }
  void push_back(const MSG& m) { Append() = m; }
  // A new last message, to be filled in place.
  MSG& Append() {
    if (count_ == cap_) Grow();
    return AppendInRoom();
  }
  // Grows a full ring, so that the next AppendInRoom finds room.
  void GrowIfFull() {
    if (count_ == cap_) Grow();
  }
  // The same when the ring is known not to be full.
  MSG& AppendInRoom() { return buf_[(head_ + count_++) & (cap_ - 1)]; }
  void pop_front() {
    head_ = (head_ + 1) & (cap_ - 1);
    --count_;
  }
  // Removes the i-th message; those after it move up one place.
  void erase(size_t i) {
    if (i == 0) return pop_front();
    for (size_t j = i; j + 1 < count_; ++j) (*this)[j] = (*this)[j + 1];
    --count_;
  }
  // Removes every message `drop` holds true for, keeping the others' order.
  template <class Pred>
  void remove_if(Pred drop) {
    size_t kept = 0;
    for (size_t i = 0; i < count_; ++i) {
      if (drop((*this)[i])) continue;
      if (kept != i) (*this)[kept] = (*this)[i];
      ++kept;
    }
    count_ = kept;
  }

 private:
  // Out of the way of the posts that find room.
  [[gnu::noinline, gnu::cold]] void Grow() {
    std::vector<MSG> bigger(std::max<size_t>(16, buf_.size() * 2));
    for (size_t i = 0; i < count_; ++i) bigger[i] = (*this)[i];
    buf_ = std::move(bigger);
    cap_ = buf_.size();
    head_ = 0;
  }
  std::vector<MSG> buf_;  // size 0 or a power of two
  // buf_.size(), kept: the size of a vector of 48-byte elements costs a
  // multiplication on every use.
  size_t cap_ = 0;
  size_t head_ = 0, count_ = 0;
};

struct ThreadQueue {
  std::thread::id tid;
  bool alive = true;
  DWORD id = 0;
  PostedRing posted;
  uint64_t postCount = 0;  // messages ever posted here through `posted` (under the lock)
  // Whether `posted` holds messages, kept with it under the lock: the owner
  // posting to itself goes straight to `taken` only while it holds none, so
  // that `taken` stays older than `posted`.
  std::atomic<bool> hasPosted{false};
  void SyncPosted() { hasPosted.store(!posted.empty(), std::memory_order_release); }
  // Messages the owner posted straight into `taken` (owner only).
  uint64_t selfPosts = 0;
  // The owner is blocked, or about to block, waiting for its queue to change
  // (under the lock): only then does a post from another thread wake it.
  bool waiting = false;
  // Posted messages the owner moved out of `posted` in one step when it took
  // the first of them; all are older than those in `posted`. Only the
  // owner's thread touches them, so it takes them one by one without the
  // lock. They are checked against the handle table as of `takenRemoved`:
  // once another window has left the table, those of windows that are gone
  // are dropped (under the lock) before the next is taken.
  PostedRing taken;
  uint64_t takenRemoved = 0;
  // The owner's quick ways, owner only. Handles are even, so the odd
  // NoWindow() never matches one, nor a null handle.
  static HWND NoWindow() { return reinterpret_cast<HWND>(uintptr_t{1}); }
  // The window the owner last posted to while it was its own, checked
  // against the handle table as of `selfRemoved`.
  HWND selfHwnd = NoWindow();
  uint64_t selfRemoved = 0;
  // The window the owner last dispatched to, found as of `dispatchRemoved`:
  // while no window has left the table since, it is still there and still
  // the owner's (only the owner destroys a window).
  HWND dispatchHwnd = NoWindow();
  Window* dispatchWindow = nullptr;
  uint64_t dispatchRemoved = 0;
  std::deque<InputMsg> input;
  std::deque<std::shared_ptr<SentMsg>> sent;
  std::condition_variable cv;
  // Bumped (under the lock) whenever something arrives; read without it by
  // the owner before it looks, so a wait that follows misses nothing.
  std::atomic<uint64_t> changes{0};
  // The bump: written under the lock, or by the owner alone when it posts
  // to itself, so no read-modify-write. Two bumps at once may count as one,
  // but the value still moves away from what the owner saw before it looked.
  void Bump() { changes.store(changes.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
  // Whether `sent` holds messages, kept with it under the lock, so that the
  // owner's every look at its queue need not take the lock to find none.
  std::atomic<bool> hasSent{false};
  bool quit = false;
  int quitCode = 0;
  std::vector<Hook> hooks;  // newest first
  int getMessageHooks = 0;  // how many of them are WH_GETMESSAGE hooks
  std::vector<Timer> timers;
  BYTE keyState[256] = {};
  DWORD lastTime = 0;
  POINT lastPos;
  int inSend = 0;
  // Double clicks.
  UINT lastDownMsg = 0;
  HWND lastDownHwnd = nullptr;
  DWORD lastDownTime = 0;
  POINT lastDownPt;
  bool lastWasDouble = false;
  // Alt pressed and released alone opens the menu.
  bool altAlone = false;
  // A key went elsewhere while Alt or F10 was down (dropped during a wait,
  // taken by the window system): the next release of either taken is the
  // end of a chord and opens no menu. Under the lock.
  bool chordUnseen = false;
  // Escape went down while a dead key or compose sequence waited: it
  // cancelled the sequence and goes no further, its release neither.
  bool escapeTakenByCompose = false;
  bool lastInputKeyboard = false;  // for UIS_INITIALIZE
  bool f10Down = false;
  // While the owner waits inside a call of its own on the network (changed
  // by the owner under the lock): input for its windows and the window
  // system's requests to close them are dropped, and the window system's
  // other news (activation, moves, states) waits in `deferred` (owner only)
  // until the owner looks at its queue again.
  int blockedCalls = 0;
  std::vector<std::function<void()>> deferred;
  // While the owner opens what the keys were given for (TKeepKeysWhileBusy,
  // nested): keys given while it is busy wait in `keptKeys` instead of
  // being dropped, until the outermost keeper ends or a modal loop gives
  // them up (`keepGivenUp`). Changed under the lock.
  int keepKeys = 0;
  bool keepGivenUp = false;
  // While a window that takes no answers is up (TKeysWaitBehind): keys
  // given meanwhile are kept too, and its modal loop gives none up.
  int keysBehind = 0;
  std::vector<InputMsg> keptKeys;
  // What gives the owner's wait up instead of being dropped (owner's,
  // changed under the lock).
  std::shared_ptr<GiveUpState> giveUp;
  // When the outermost call of the owner's began to wait (owner only).
  std::chrono::steady_clock::time_point blockedSince{};
  // The cursor to show again after the wait, when the wait showed the
  // hourglass itself (owner only).
  bool busyCursorShown = false;
  HCURSOR busyCursorBefore = nullptr;
};

// The window handle table. A handle names a slot and the slot's generation;
// a freed slot is used again only after many others, with the next
// generation, so an old handle finds nothing rather than a newer window.
// Handles are even and fit in 32 bits; the first is 0x10000.
class HandleTable {
 public:
  Window* Find(HWND h) const {
    const Slot* s = SlotOf(h);
    return s ? s->w.get() : nullptr;
  }
  std::shared_ptr<Window> Ref(HWND h) const {
    const Slot* s = SlotOf(h);
    return s ? s->w : nullptr;
  }
  // Enters the window and gives its new handle (null when the table is full).
  HWND Add(std::shared_ptr<Window> w);
  // Takes the window out; the caller gets the table's reference.
  std::shared_ptr<Window> Remove(HWND h);

 private:
  static constexpr unsigned kIndexBits = 20;
  static constexpr uintptr_t kIndexMask = (uintptr_t{1} << kIndexBits) - 1;
  static constexpr uintptr_t kFirstIndex = 0x8000;  // the first handle is 0x10000
  static constexpr uintptr_t kGenerationMask = 0x7FF;  // the rest of 32 bits
  static constexpr size_t kReuseAfter = 256;            // free slots kept back before one is used again
  struct Slot {
    std::shared_ptr<Window> w;
    uintptr_t generation = 0;
  };
  const Slot* SlotOf(HWND h) const {
    const uintptr_t v = reinterpret_cast<uintptr_t>(h);
    const uintptr_t index = (v >> 1) & kIndexMask;
    if ((v & 1) || index < kFirstIndex || index - kFirstIndex >= slotCount_) return nullptr;
    const Slot& s = slots_[index - kFirstIndex];
    if (!s.w || s.generation != (v >> (kIndexBits + 1))) return nullptr;
    return &s;
  }
  std::vector<Slot> slots_;
  size_t slotCount_ = 0;  // slots_.size(), kept: computing it divides on every lookup
  std::deque<uint32_t> free_;  // oldest freed first
};

struct State {
  std::mutex m;  // guards the handle table, every queue and the timers
  HandleTable windows;
  // Bumped (under the lock) whenever a window leaves the table: a window
  // looked up before and no removal since is still there.
  std::atomic<uint64_t> windowsRemoved{0};
  std::vector<Window*> topLevels;                          // z-order, front first
  std::map<String, std::shared_ptr<WindowClass>> classes;  // key: lower-case name
  std::map<std::thread::id, std::shared_ptr<ThreadQueue>> queues;
  std::unique_ptr<IWindowBackend> backend;
  HWND capture = nullptr, focus = nullptr, active = nullptr;
  bool appActive = false;
  BYTE asyncKeys[256] = {};
  POINT cursor;  // under the lock; set through SetCursorPoint
  // The cursor packed in one word, for posts that take no lock.
  std::atomic<uint64_t> cursorWord{0};
  void SetCursorPoint(POINT p) {
    cursor = p;
    cursorWord.store((static_cast<uint64_t>(static_cast<uint32_t>(p.y)) << 32) | static_cast<uint32_t>(p.x),
                     std::memory_order_relaxed);
  }
  POINT CursorNow() const {
    const uint64_t v = cursorWord.load(std::memory_order_relaxed);
    return POINT{static_cast<LONG>(static_cast<int32_t>(static_cast<uint32_t>(v))),
                 static_cast<LONG>(static_cast<int32_t>(static_cast<uint32_t>(v >> 32)))};
  }
  HCURSOR currentCursor = nullptr;
  uint64_t inputSerial = 0;
  int wheelRest[2] = {0, 0};
  uint64_t wheelTime[2] = {0, 0};
  std::unordered_map<uintptr_t, std::unique_ptr<GdiObject>> gdi;
  uintptr_t nextGdi = 0x40000;
  uintptr_t nextHook = 0x1000;
  UINT_PTR nextThreadTimer = 0x7FFF;
  DWORD nextThreadId = 1;
  bool foregroundLocked = false;
  HWND trackedLeave = nullptr;
  std::shared_ptr<Window> desktop;
};

// The window manager's state, made on first use; read on every message, so
// the made state is reached through a plain pointer.
extern std::atomic<State*> gState;
State& MakeState();
inline State& S() {
  State* s = gState.load(std::memory_order_acquire);
  return s ? *s : MakeState();
}
// The interface font's character height (given at 96 DPI) at a density.
inline int InterfaceFontHeightAt(int heightAt96, UINT dpi) {
  return std::max(1, static_cast<int>((static_cast<int64_t>(heightAt96) * dpi + 48) / 96));
}
extern std::atomic<IWindowBackend*> gBackend;  // the installed backend, read without a lock
IWindowBackend& MakeBackend();                  // the headless one unless another was installed
inline IWindowBackend& Backend() {
  IWindowBackend* b = gBackend.load(std::memory_order_acquire);
  return b ? *b : MakeBackend();
}
inline uint64_t NowMs() { return Backend().Now(); }
// The calling thread's queue, made on first use. Asked for several times per
// message: the made queue is read through a plain thread-local pointer.
// constinit: other files read it directly, without a thread-local wrapper call.
// initial-exec: the layer is linked into programs, never loaded later, so
// its thread-locals sit at a fixed offset from the thread pointer. Without
// it the compiler, which builds position-independent code here for Qt's
// sake, reaches each one through a call to the run-time library; the linker
// takes the call out again, but too late: every quick path that reads the
// queue has already saved and restored registers around it.
extern thread_local constinit ThreadQueue* tCurrentQueue [[gnu::tls_model("initial-exec")]];
ThreadQueue& MakeCurrentQueue();
inline ThreadQueue& CurrentQueue() { return tCurrentQueue ? *tCurrentQueue : MakeCurrentQueue(); }
std::shared_ptr<ThreadQueue> CurrentQueuePtr();
LRESULT CallHooks(int kind, int code, WPARAM wp, LPARAM lp);
Window* HitTestPoint(POINT screen, int* hit, bool sendHitTest);
// Makes the window active (null: none), sending the activation messages.
void Activate(Window* w, WPARAM how, bool fromSystem);
// The window a modal window disabled `w` for (its enabled owned window in
// front, else the thread's frontmost enabled one); null when `w` is enabled.
Window* ModalWindowOf(Window* w);
// Brings that window forward and makes it active, also in the window system.
void ActivateModalWindowOf(Window* w);
void WakeQueue(ThreadQueue& q);  // lock held
std::shared_ptr<ThreadQueue> QueueOfThreadId(DWORD id);

// Handle lookups: null for an invalid handle.
Window* W(HWND hwnd);
std::shared_ptr<Window> Ref(HWND hwnd);

// Geometry.
POINT ClientOrigin(const Window* w);  // screen position of the client area's top-left
POINT WindowOrigin(const Window* w);  // screen position of the window's top-left
Window* TopLevelOf(Window* w);
bool IsVisibleChain(const Window* w);
bool IsDescendant(const Window* ancestor, const Window* w);
// Visible area of the window in its top-level surface's coordinates.
Region VisibleRegion(Window* w, bool client, bool clipChildren);
// Point in the top-level surface of the window's client origin.
POINT ClientOriginInSurface(const Window* w);
RECT ClientRectOf(const Window* w);  // (0,0,w,h)

// Whether the window menu's entry for an SC_ command is disabled (win_sysmenu.cpp).
bool IsSysCommandDisabled(const Window* w, UINT command);

// Calling window procedures. While a procedure of a thread runs, windows
// that thread destroys stay allocated until its outermost procedure
// returns, so every frame below may hold a plain pointer to its window.
// Inline: every dispatched message comes through here.
extern thread_local constinit int tProcDepth [[gnu::tls_model("initial-exec")]];
extern thread_local constinit bool tHasRetired [[gnu::tls_model("initial-exec")]];
void FreeRetired();  // the retired windows of this thread
struct ProcFrame {
  ProcFrame() { ++tProcDepth; }
  ~ProcFrame() {
    if (--tProcDepth == 0 && tHasRetired) FreeRetired();
  }
  ProcFrame(const ProcFrame&) = delete;
  ProcFrame& operator=(const ProcFrame&) = delete;
};
inline LRESULT CallProc(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
  if (!w || w->destroyed || !w->proc) return 0;
  ProcFrame frame;
  return w->proc(w->handle, msg, wp, lp);
}
// A window that left the handle table: freed at once outside any procedure,
// else when the outermost one returns.
void RetireWindow(std::shared_ptr<Window> w);
LRESULT Send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Waiting calls (win_busy.cpp). The calling thread's windows are watched
// through its blocked calls from its first top-level window on.
void WatchBlockedCalls();
// Whether the owner of `q` waits in a blocked call (lock held).
inline bool InBlockedCall(const ThreadQueue& q) { return q.blockedCalls > 0; }
// Whether keys the owner is given while busy are kept for later.
inline bool KeepsKeys(const ThreadQueue& q) { return q.keepKeys > 0 && !q.keepGivenUp; }
inline bool IsKeyInput(const InputMsg& in) {
  return in.message == WM_KEYDOWN || in.message == WM_KEYUP || in.message == WM_CHAR;
}
// True when the calling thread waits in a blocked call: `news` is then kept
// for the thread's next look at its queue instead of running now.
bool DeferWhileBlocked(std::function<void()> news);
// Runs the window system's news kept during a blocked call (owner only).
void RunDeferred(ThreadQueue& q);

// Input and the key state (win_msg.cpp). A key going down or up in a key
// state (its left or right kind also sets the generic key); a key or button
// release; the key an input event presses or releases (VK_LBUTTON... for a
// button), 0 for none.
void SetKeyDown(BYTE* keyState, int vk, bool down);
bool IsRelease(const InputMsg& in);
int InputKey(const InputMsg& in);
// Whether the key is down in the key state, VK_LSHIFT and the like counted
// as their key.
bool KeyHeld(const BYTE* keyState, int vk);
// Makes the thread's key state agree with the devices for every key that
// no queued input of the thread changes any more (owner only, lock held):
// what its queued presses and releases leave is theirs to set.
void SyncUnqueuedKeys(ThreadQueue& q);
// A key the thread never sees went while Alt or F10 may be down: their next
// release is a chord's. Under the lock.
void NoteUnseenChord(ThreadQueue& q);

// Painting internals (win_paint.cpp).
void InvalidateInternal(Window* w, const Region& rgn, UINT flags);
void FlushPresents();
void MarkDirty(Window* top, const RECT& surfaceRect);
Window* FindPaintWindow(ThreadQueue& q, HWND filter);
void ExposeAfterMove(Window* w, const RECT& oldScreenRect);
void SendNcPaintIfNeeded(Window* w);
HDC MakeWindowDC(Window* w, bool client, const Region* updateClip);

// GDI handles.
HGDIOBJ AddGdi(std::unique_ptr<GdiObject> obj);
GdiObject* Gdi(HGDIOBJ h);
RegionObject* Rgn(HRGN h);
DCObject* DC(HDC h);
COLORREF BrushColor(HBRUSH b);
// Pixel access of a DC (buffer and its size) and the area it may draw on,
// in pixel coordinates; marking a drawn area for presentation.
uint32_t* DCPixels(DCObject* dc, int* width, int* height);
Region DCClip(DCObject* dc);
void DCDirty(DCObject* dc, const RECT& pixelRect);
RECT LogicalToDevice(DCObject* dc, RECT r);

// Default behaviours (win_defproc.cpp).
void DefNcCalcSize(Window* w, RECT* r);
int DefHitTest(Window* w, POINT screen);
void DefNcPaint(Window* w);
void ScrollBarRects(Window* w, int bar, RECT* area);  // in window coordinates
bool HasNativeFrame(const Window* w);
uint32_t ColorRefToArgb(COLORREF c);

// Keyboard layout (win_keyboard.cpp): the characters of a key with the
// given key state; empty when the key gives none. dead is set for dead keys.
// The characters of a key with the key state; KeepState leaves a dead key
// waiting as it was (the key is only looked at, not typed).
platform::rtl::String KeyToChars(UINT vk, const BYTE* keyState, bool* dead, bool KeepState = false);
// A dead key or compose sequence waits for its next key: it is given up,
// and true returned. False when none waits.
bool CancelPendingCompose();

}  // namespace platform::win::detail
