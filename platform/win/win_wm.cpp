// The window manager core: window classes, the window tree and its
// geometry, creation and destruction with their messages.
#include <algorithm>
#include <cstring>

#include "platform/win/win_headless.h"
#include "platform/win/win_internal.h"
#include "platform/win/win_user.h"

namespace platform::win {

using namespace detail;

namespace detail {

// MakeState stores the pointer with release order, so that a thread that reads it with acquire
// order also sees a fully built State behind it.
std::atomic<State*> gState{nullptr};

// The local static is built once even when several threads arrive together. A later call finds the
// same object and merely stores the same pointer again.
State& MakeState() {
  static State* state = new State();  // never destroyed: windows may outlive static destructors
  gState.store(state, std::memory_order_release);
  return *state;
}

// A plain copy of the pointer that State::backend owns, so that finding the backend takes no lock
// once it is set. It owns nothing itself.
std::atomic<IWindowBackend*> gBackend{nullptr};

// Settles which backend is used. One already placed in State::backend is kept; otherwise the
// headless one is made here. The lock is a mutex of this function's own, not s.m, and a thread
// that loses the race finds the backend set and publishes the same pointer again.
IWindowBackend& MakeBackend() {
  if (IWindowBackend* b = gBackend.load(std::memory_order_acquire)) return *b;
  State& s = S();
  static std::mutex once;
  std::lock_guard<std::mutex> g(once);
  if (!s.backend) s.backend = std::make_unique<THeadlessBackend>();
  gBackend.store(s.backend.get(), std::memory_order_release);
  return *s.backend;
}

// The raw pointer of the queue that tQueue owns, null until MakeCurrentQueue has run on the thread
// and null again once the holder is destroyed. With constant initialisation and this TLS model,
// reading it needs no initialisation check.
thread_local constinit ThreadQueue* tCurrentQueue [[gnu::tls_model("initial-exec")]] = nullptr;

namespace {

// Holds the calling thread's queue; on thread exit the queue stops taking
// messages and senders waiting on it are released.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> q;
  ~QueueHolder() {
    // Cleared first, before the queue can go away with the holder, so that nothing running later
    // in the thread's exit finds a dangling pointer.
    tCurrentQueue = nullptr;
    if (!q) return;
    State& s = S();
    std::vector<std::shared_ptr<SentMsg>> pending;
    {
      // Closing the queue is one step under the state lock: it is marked dead, leaves the map, and
      // the messages still waiting in it are ended. Someone who takes the same lock sees the queue
      // either fully open or fully closed.
      std::lock_guard<std::mutex> g(s.m);
      q->alive = false;
      s.queues.erase(q->tid);
      for (auto& m : q->sent) {
        // The message counts as done although no procedure answered it. The flag is set before the
        // sender is notified, so a sender that wakes finds its wait over instead of sleeping on
        // for a thread that has ended.
        m->done = true;
        if (m->sender) {
          m->sender->Bump();
          m->sender->cv.notify_all();
        }
      }
      q->sent.clear();
      q->hasSent = false;
    }
    // Called after the lock is released, so that the backend is free to take it.
    Backend().Wake();
  }
};
thread_local QueueHolder tQueue;

}  // namespace

// Makes the calling thread's queue on first use and enters it in the state's map under a number of
// the layer's own, which serves as its Win32 thread id. The map and the thread's holder share
// ownership, so a queue found through the map can outlast its thread. Later calls just set the
// quick pointer again.
ThreadQueue& MakeCurrentQueue() {
  if (!tQueue.q) {
    auto q = std::make_shared<ThreadQueue>();
    q->tid = std::this_thread::get_id();
    State& s = S();
    std::lock_guard<std::mutex> g(s.m);
    q->id = s.nextThreadId++;
    s.queues[q->tid] = q;
    tQueue.q = q;
  }
  tCurrentQueue = tQueue.q.get();
  return *tQueue.q;
}

std::shared_ptr<ThreadQueue> CurrentQueuePtr() {
  // Called for its effect: the holder must have its queue before the shared pointer is copied out.
  CurrentQueue();
  return tQueue.q;
}

// The map is keyed by the C++ thread id, so a search by the layer's number walks through it. No
// lock is taken here although the map changes under s.m, so the caller must hold that lock.
std::shared_ptr<ThreadQueue> QueueOfThreadId(DWORD id) {
  State& s = S();
  for (auto& [tid, q] : s.queues)
    if (q->id == id) return q;
  return nullptr;
}

// Gives the window a slot and builds its handle from the slot's generation and index. Answers null
// when the index no longer fits its bits, which CreateWindowExW turns into a failed creation. The
// table does no locking of its own; callers hold s.m.
HWND HandleTable::Add(std::shared_ptr<Window> w) {
  size_t index;
  // A freed slot is used again only when more than kReuseAfter of them wait, and the one freed
  // longest ago comes first. This puts off the moment at which an index comes back under a new
  // handle.
  if (free_.size() > kReuseAfter) {
    index = free_.front();
    free_.pop_front();
  } else {
    index = slots_.size();
    if (kFirstIndex + index > kIndexMask) return nullptr;
    slots_.emplace_back();
    slotCount_ = slots_.size();
  }
  Slot& slot = slots_[index];
  slot.w = std::move(w);
  // The index sits one bit up, so handles are even numbers, and the generation lies above it. The
  // fourth slot in its generation 0 gives (kFirstIndex + 3) * 2; after one removal the same slot
  // gives that number plus 1 << (kIndexBits + 1).
  return reinterpret_cast<HWND>((slot.generation << (kIndexBits + 1)) | ((kFirstIndex + index) << 1));
}

// Takes the window out of its slot and hands the table's reference to the caller, who thus decides
// when the window may be freed. FreeWindow lets it go after leaving the lock.
std::shared_ptr<Window> HandleTable::Remove(HWND h) {
  const Slot* found = SlotOf(h);
  if (!found) return nullptr;
  const size_t index = static_cast<size_t>(found - slots_.data());
  Slot& slot = slots_[index];
  std::shared_ptr<Window> w = std::move(slot.w);
  slot.w.reset();
  // The next handle made from this slot must differ from the one just ended. The mask makes the
  // generation wrap around to 0.
  slot.generation = (slot.generation + 1) & kGenerationMask;
  free_.push_back(static_cast<uint32_t>(index));
  return w;
}

// The lock covers the lookup and not the use of the result, and the pointer owns nothing. Code
// that sends a message afterwards has to ask IsWindow again before going on, or hold the window
// with Ref. As s.m is not recursive, this must not be called with it held.
Window* W(HWND hwnd) {
  if (!hwnd) return nullptr;
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  return s.windows.Find(hwnd);
}

// Like W, but the caller shares ownership: the object stays readable even if a message handler
// destroys the window meanwhile. Its handle may still be dead by then, so IsWindow remains the
// test for that.
std::shared_ptr<Window> Ref(HWND hwnd) {
  if (!hwnd) return nullptr;
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  return s.windows.Ref(hwnd);
}

// A window's rectangle is relative to its parent's client area, and its client area is relative to
// its own corner, so this and ClientOrigin call each other up to the top. With a parent at x 100
// whose client area begins at 4, a child at 10 lies at screen x 114.
POINT WindowOrigin(const Window* w) {
  if (!w) return {};
  POINT p{w->rect.left, w->rect.top};
  if (w->parent) {
    POINT o = ClientOrigin(w->parent);
    p.x += o.x;
    p.y += o.y;
  }
  return p;
}

POINT ClientOrigin(const Window* w) {
  if (!w) return {};
  POINT p = WindowOrigin(w);
  return {p.x + w->client.left, p.y + w->client.top};
}

// Follows parents and not owners: an owned popup is its own top-level window. A window without a
// parent is returned as it is, null stays null.
Window* TopLevelOf(Window* w) {
  while (w && w->parent) w = w->parent;
  return w;
}

// A window shows only if it and all its parents carry WS_VISIBLE, so a child of a hidden window
// can have the bit and still not be seen. Null counts as visible.
bool IsVisibleChain(const Window* w) {
  for (; w; w = w->parent)
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

// The search starts at the parent, so a window is not its own descendant. Callers that mean the
// whole subtree compare for equality as well.
bool IsDescendant(const Window* ancestor, const Window* w) {
  if (!ancestor || !w) return false;
  for (w = w->parent; w; w = w->parent)
    if (w == ancestor) return true;
  return false;
}

// Surfaces belong to top-level windows and begin at the corner of the window, not of its client
// area, so the top-level window's own client offset is part of the result.
POINT ClientOriginInSurface(const Window* w) {
  POINT c = ClientOrigin(w);
  POINT t = WindowOrigin(TopLevelOf(const_cast<Window*>(w)));
  return {c.x - t.x, c.y - t.y};
}

RECT ClientRectOf(const Window* w) {
  return {0, 0, std::max<LONG>(0, w->client.right - w->client.left),
          std::max<LONG>(0, w->client.bottom - w->client.top)};
}

// RetireWindow takes zero to mean that no window procedure is running on this thread, and then
// keeps nothing back.
thread_local constinit int tProcDepth [[gnu::tls_model("initial-exec")]] = 0;
// Tells whether tRetired holds something, so that the question can be answered without touching
// the vector, which needs construction in each thread.
thread_local constinit bool tHasRetired [[gnu::tls_model("initial-exec")]] = false;

namespace {

// The windows this thread destroyed while one of its procedures ran.
thread_local std::vector<std::shared_ptr<Window>> tRetired;

}  // namespace

void FreeRetired() {
  // Freed outside the list: a window's destruction must not meet a list in change.
  std::vector<std::shared_ptr<Window>> gone;
  // The old list dies with the local variable at the end of the function, after the flag is
  // cleared. A window retired during that destruction goes into the new, empty list and sets the
  // flag again.
  gone.swap(tRetired);
  tHasRetired = false;
}

// While a procedure of this thread runs, callers further up the stack may still hold raw pointers
// to the window, so its last reference is parked until FreeRetired. With no procedure running, the
// reference simply ends with the parameter.
void RetireWindow(std::shared_ptr<Window> w) {
  if (!w || tProcDepth == 0) return;
  tRetired.push_back(std::move(w));
  tHasRetired = true;
}

}  // namespace detail

namespace {

// The key of the class map, which makes class names case-insensitive. Only A to Z are folded, so
// other letters must match exactly; null gives the empty key.
String LowerName(const WCHAR* name) {
  String n = name ? String(name) : String();
  for (auto& c : n)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return n;
}

// The list that holds the window in stacking order, front first: its parent's children, or the
// top-level windows. Message-only windows belong to no order and get a shared list that stays
// empty. The choice depends on parent and messageOnly, so both must still describe the old place
// when a window is to be taken out.
std::vector<Window*>& SiblingList(Window* w) {
  static std::vector<Window*> none;
  if (w->parent) return w->parent->children;
  if (w->messageOnly) return none;
  return S().topLevels;
}

void Unlink(Window* w) {
  auto& l = SiblingList(w);
  l.erase(std::remove(l.begin(), l.end(), w), l.end());
}

// Puts the window into its sibling list at the place insertAfter names.
void LinkAt(Window* w, HWND insertAfter) {
  auto& l = SiblingList(w);
  if (w->messageOnly) return;
  // Taken out before the new place is looked up: the window then stands in the list once, and the
  // positions found below are not shifted by its removal.
  l.erase(std::remove(l.begin(), l.end(), w), l.end());
  bool topLevel = !w->parent;
  // Topmost windows form a block at the front of the top-level list, and this finds its end. In a
  // list of two topmost windows and one normal one, a normal window brought to the top lands at
  // index 2. Children know no such block and get the very front.
  auto firstNonTopmost = [&]() {
    auto it = l.begin();
    if (topLevel)
      while (it != l.end() && ((*it)->exStyle & WS_EX_TOPMOST)) ++it;
    return it;
  };
  if (insertAfter == HWND_TOPMOST) {
    if (topLevel) w->exStyle |= WS_EX_TOPMOST;
    l.insert(l.begin(), w);
  } else if (insertAfter == HWND_NOTOPMOST) {
    if (topLevel) w->exStyle &= ~WS_EX_TOPMOST;
    l.insert(firstNonTopmost(), w);
  } else if (insertAfter == HWND_TOP) {
    l.insert((topLevel && (w->exStyle & WS_EX_TOPMOST)) ? l.begin() : firstNonTopmost(), w);
  } else if (insertAfter == HWND_BOTTOM) {
    l.push_back(w);
  } else {
    // An unknown window, or one from another list, is not found here; the window then goes to the
    // front of the normal ones.
    Window* after = W(insertAfter);
    auto it = std::find(l.begin(), l.end(), after);
    if (it == l.end())
      l.insert(firstNonTopmost(), w);
    else
      l.insert(it + 1, w);
  }
}

// Asks the window, through WM_NCCALCSIZE, which part of its rectangle is client area, and stores
// the answer relative to the window's corner. w->rect must already hold the new bounds. For a
// window at x 100 an answer that begins at 104 is stored as 4.
void CalcClient(Window* w, bool sizing, const RECT& oldRect) {
  RECT r = w->rect;
  if (sizing) {
    NCCALCSIZE_PARAMS p;
    p.rgrc[0] = r;
    p.rgrc[1] = oldRect;
    p.rgrc[2] = w->client;
    // The message wants the old client area in the same coordinates as the window rectangles,
    // while it is stored relative to the window. A stored left of 4 with the old window at 100
    // becomes 104.
    OffsetRect(&p.rgrc[2], oldRect.left, oldRect.top);
    Send(w->handle, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
    r = p.rgrc[0];
  } else {
    Send(w->handle, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&r));
  }
  // An answer turned inside out, as for a window smaller than its frame, becomes an empty client
  // area, so that widths derived from it are not negative.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  w->client = {r.left - w->rect.left, r.top - w->rect.top, r.right - w->rect.left, r.bottom - w->rect.top};
}

RECT ScreenRect(Window* w) {
  POINT o = WindowOrigin(w);
  return {o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
}

// Tells the windows the backend knows and that own a surface: those with no parent that are
// neither message-only nor the desktop.
bool IsRealTopLevel(Window* w) { return w && !w->parent && !w->messageOnly && w != S().desktop.get(); }

void ActivateOther(Window* leaving);

}  // namespace

// ---------------------------------------------------------------- classes

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
  State& s = S();
  String key = LowerName(wc->lpszClassName);
  std::lock_guard<std::mutex> g(s.m);
  // A name already registered is refused and the first class stays as it is.
  if (s.classes.count(key)) return 0;
  auto c = std::make_shared<WindowClass>();
  c->name = wc->lpszClassName;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->clsExtra = std::max(0, wc->cbClsExtra);
  c->wndExtra = std::max(0, wc->cbWndExtra);
  c->inst = wc->hInstance;
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  c->extra.assign(c->clsExtra, 0);
  s.classes[key] = c;
  // The number follows from the count of classes, so the first one gives 0xC001. It is not stored
  // with the class; windows are created by class name.
  return static_cast<ATOM>(0xC000 + (s.classes.size() & 0x3FFF));
}

BOOL UnregisterClassW(const WCHAR* className, HINSTANCE) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  // Existing windows share ownership of their class and go on using it; just new ones can no
  // longer be made from it. The instance plays no part.
  return s.classes.erase(LowerName(className)) ? TRUE : FALSE;
}

BOOL GetClassInfoExW(HINSTANCE, const WCHAR* className, WNDCLASSEXW* out) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  auto it = s.classes.find(LowerName(className));
  if (it == s.classes.end()) return FALSE;
  // A null out is allowed and makes the call a plain test for the class.
  if (out) {
    const WindowClass& c = *it->second;
    out->style = c.style;
    out->lpfnWndProc = c.proc;
    out->cbClsExtra = c.clsExtra;
    out->cbWndExtra = c.wndExtra;
    out->hInstance = c.inst;
    out->hCursor = c.cursor;
    out->hbrBackground = c.background;
    // The caller's own string is handed back, not the stored name, so it lives as long as the
    // caller keeps it.
    out->lpszClassName = className;
  }
  return TRUE;
}

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
  Window* w = W(hwnd);
  if (!w) return 0;
  WindowClass& c = *w->cls;
  switch (index) {
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(c.background);
    case GCL_STYLE: return c.style;
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(c.proc);
    default:
      // Offsets from 0 up address the class's extra bytes, and a whole ULONG_PTR must fit. With 16
      // extra bytes, offset 8 is the last one taken and 9 answers 0. The copy by memcpy allows
      // unaligned offsets.
      if (index >= 0 && index + static_cast<int>(sizeof(ULONG_PTR)) <= c.clsExtra) {
        ULONG_PTR v;
        memcpy(&v, c.extra.data() + index, sizeof v);
        return v;
      }
      return 0;
  }
}

ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  Window* w = W(hwnd);
  if (!w) return 0;
  WindowClass& c = *w->cls;
  ULONG_PTR old = GetClassLongPtrW(hwnd, index);
  switch (index) {
    case GCLP_HCURSOR: c.cursor = reinterpret_cast<HCURSOR>(value); break;
    case GCLP_HBRBACKGROUND: c.background = reinterpret_cast<HBRUSH>(value); break;
    case GCL_STYLE: c.style = static_cast<UINT>(value); break;
    // Affects windows created from now on: each window copied the procedure at its creation and
    // calls its own copy.
    case GCLP_WNDPROC: c.proc = reinterpret_cast<WNDPROC>(value); break;
    default:
      if (index >= 0 && index + static_cast<int>(sizeof(ULONG_PTR)) <= c.clsExtra)
        memcpy(c.extra.data() + index, &value, sizeof value);
      else
        return 0;
  }
  return old;
}

int GetClassNameW(HWND hwnd, WCHAR* buffer, int maxCount) {
  Window* w = W(hwnd);
  if (!w || !buffer || maxCount <= 0) return 0;
  // One place is kept for the terminator. "Button" read into a buffer of 4 gives "But" and the
  // answer 3.
  int n = std::min<int>(static_cast<int>(w->cls->name.size()), maxCount - 1);
  std::copy_n(w->cls->name.data(), n, buffer);
  buffer[n] = 0;
  return n;
}

// ---------------------------------------------------------------- windows

HWND GetDesktopWindow() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  // The desktop is made on first request. It has a handle but stays out of the top-level list and
  // has no queue, which is why functions that walk lists or touch queues treat it apart.
  if (!s.desktop) {
    auto d = std::make_shared<Window>();
    d->handle = s.windows.Add(d);
    d->style = WS_VISIBLE | WS_CLIPCHILDREN;
    d->cls = std::make_shared<WindowClass>();
    d->cls->name = u"#32769";
    s.desktop = d;
  }
  return s.desktop->handle;
}

HWND CreateWindowExW(DWORD exStyle, const WCHAR* className, const WCHAR* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parentHwnd, void* menu, HINSTANCE instance, void* param) {
  // The window exists, linked and invisible, before its procedure hears of it. Then come
  // WM_NCCREATE, the client area, the backend's window, WM_CREATE, the first WM_SIZE and WM_MOVE,
  // the notice to the parents and at last the showing. A handler may destroy the window at each of
  // these steps, hence the repeated IsWindow tests.
  State& s = S();
  std::shared_ptr<WindowClass> cls;
  {
    std::lock_guard<std::mutex> g(s.m);
    auto it = s.classes.find(LowerName(className));
    if (it == s.classes.end()) return nullptr;
    // The class is shared from here on, so a handler that unregisters it does not take it away
    // from under the creation. The lock ends before GetDesktopWindow, which takes it too.
    cls = it->second;
  }
  HWND desktop = GetDesktopWindow();
  Window* parent = nullptr;
  Window* owner = nullptr;
  bool messageOnly = parentHwnd == HWND_MESSAGE;
  if (!messageOnly && parentHwnd && parentHwnd != desktop) {
    Window* p = W(parentHwnd);
    if (!p) return nullptr;
    // The same argument means two things: a parent for a child window, an owner for the others. An
    // owner is raised to its top-level window, so owner links join top-level windows only.
    if (style & WS_CHILD)
      parent = p;
    else
      owner = TopLevelOf(p);
  } else if (style & WS_CHILD && !messageOnly) {
    return nullptr;  // a child needs a parent
  }
  if (!parent) {
    // The default in x decides for both coordinates, whatever y holds; the width does the same for
    // the height below.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
      width = 640;
      height = 480;
    }
  } else {
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
  }

  auto w = std::make_shared<Window>();
  // The window belongs to the thread that creates it: its messages and timers live in this queue,
  // and DestroyWindow refuses calls from other threads.
  w->queue = CurrentQueuePtr();
  w->cls = cls;
  w->proc = cls->proc;
  // A new window starts in the normal state; a minimised or maximised one
  // reaches its state when it is shown.
  w->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  w->exStyle = exStyle;
  if (!parent && !messageOnly && !(style & WS_POPUP)) w->style |= WS_CLIPSIBLINGS;  // overlapped windows always are
  w->inst = instance;
  w->text = windowName ? String(windowName) : String();
  w->parent = parent;
  w->owner = owner;
  w->messageOnly = messageOnly;
  // For a child the menu argument carries its control id.
  w->id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
  w->rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
  // Provisional: the whole window counts as client area until CalcClient has asked the procedure.
  w->client = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  w->extra.assign(cls->wndExtra, 0);
  {
    std::lock_guard<std::mutex> g(s.m);
    w->handle = s.windows.Add(w);
  }
  if (!w->handle) return nullptr;
  HWND hwnd = w->handle;
  LinkAt(w.get(), HWND_TOP);
  if (IsRealTopLevel(w.get())) {
    w->dpi = GetDpiForMonitor(MonitorFromRect(&w->rect, MONITOR_DEFAULTTOPRIMARY));
    w->surface = std::make_unique<Surface>();
    w->surface->Resize(width, height);
  }

  CREATESTRUCTW cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parentHwnd;
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  if (!Send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // The local shared pointer keeps the object readable even when the handler has destroyed the
  // window, so the handle is what must be asked, not w.
  if (!IsWindow(hwnd)) return nullptr;
  CalcClient(w.get(), false, w->rect);
  if (w->surface) {
    WatchBlockedCalls();
    // The backend's window is made once the client area is known and before WM_CREATE, so that a
    // handler of that message can already work with it.
    Backend().WindowCreated(hwnd, ScreenRect(w.get()), w->style, w->exStyle);
    // The title given at creation is the desktop's too, not only one set later.
    if (!w->text.empty()) Backend().WindowTextChanged(hwnd, w->text);
    if (w->owner) Backend().WindowOwnerChanged(hwnd, w->owner->handle);
  }
  if (Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;
  w->created = true;
  RECT c = ClientRectOf(w.get());
  // The first size and position are announced whether or not they ever change, so that a procedure
  // can lay out its contents in one place. The position is that of the client area's corner, in
  // the parent's coordinates.
  Send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
  Send(hwnd, WM_MOVE, 0, MAKELPARAM(w->rect.left + w->client.left, w->rect.top + w->client.top));
  if (parent && !(exStyle & WS_EX_NOPARENTNOTIFY)) {
    // The notice climbs from parent to parent. The first one that is no child, or that wants no
    // such notices, still receives it and ends the climb.
    for (Window* p = parent; p && IsWindow(hwnd); p = p->parent) {
      Send(p->handle, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<int>(w->id)), reinterpret_cast<LPARAM>(hwnd));
      if (!(p->style & WS_CHILD) || (p->exStyle & WS_EX_NOPARENTNOTIFY)) break;
    }
  }
  // WS_VISIBLE was left out of the style above, so that ShowWindow sees a real change from hidden
  // to shown and does the painting and activation that belong to it.
  if (IsWindow(hwnd) && (style & WS_VISIBLE))
    ShowWindow(hwnd, parent                  ? SW_SHOW
                     : (style & WS_MINIMIZE) ? SW_SHOWMINNOACTIVE
                     : (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                             : SW_SHOW);
  return IsWindow(hwnd) ? hwnd : nullptr;
}

namespace {

// WM_DESTROY goes to a window before its children, which are all still there when it arrives. The
// list is copied since handlers may change it, and each child is marked first, so that a
// DestroyWindow on it from a handler returns at once.
void SendDestroy(Window* w) {
  Send(w->handle, WM_DESTROY, 0, 0);
  std::vector<Window*> kids = w->children;
  for (Window* c : kids) {
    c->destroying = true;
    SendDestroy(c);
  }
}

// The opposite order to SendDestroy: children are freed first, so WM_NCDESTROY is the last message
// a window gets after those of its children. The child list is copied because each child unlinks
// itself from it.
void FreeWindow(Window* w) {
  State& s = S();
  // The table's reference is given up below and may be the last other one, while w is still used
  // to the end of the function.
  auto keep = w->shared_from_this();
  std::vector<Window*> kids = w->children;
  for (Window* c : kids) FreeWindow(c);
  Send(w->handle, WM_NCDESTROY, 0, 0);
  // The shared state must stop naming the handle before the window leaves the table.
  if (s.trackedLeave == w->handle) s.trackedLeave = nullptr;
  if (s.capture == w->handle) s.capture = nullptr;
  if (s.focus == w->handle) s.focus = nullptr;
  if (s.active == w->handle) s.active = nullptr;
  // Must come before the parent is cleared, since the parent tells which list the window is in.
  Unlink(w);
  for (Window* t : s.topLevels)
    if (t->owner == w) t->owner = nullptr;
  bool top = IsRealTopLevel(w);
  std::shared_ptr<Window> gone;
  {
    // Other threads can reach the queue and the table, so marking the window, dropping its timers
    // and posted messages and removing its handle are one step under the lock. Nothing queued for
    // it can then be delivered to a dead handle.
    std::lock_guard<std::mutex> g(s.m);
    w->destroyed = true;
    auto& q = *w->queue;
    q.timers.erase(
        std::remove_if(q.timers.begin(), q.timers.end(), [&](const Timer& t) { return t.hwnd == w->handle; }),
        q.timers.end());
    q.posted.remove_if([&](const MSG& m) { return m.hwnd == w->handle; });
    q.SyncPosted();
    gone = s.windows.Remove(w->handle);
    s.windowsRemoved++;
  }
  RetireWindow(std::move(gone));
  if (top) Backend().WindowDestroyed(w->handle);
  w->children.clear();
  w->parent = nullptr;
}

}  // namespace

BOOL DestroyWindow(HWND hwnd) {
  State& s = S();
  auto w = Ref(hwnd);
  // The destroying mark also guards against re-entry: a handler that calls DestroyWindow on a
  // window already going down gets FALSE, and the first call carries on.
  if (!w || w->destroying || w.get() == s.desktop.get()) return FALSE;
  if (w->queue.get() != &CurrentQueue()) return FALSE;
  // A hook can forbid the destruction by a nonzero answer. It can also destroy the window itself,
  // so the tests are made again afterwards.
  if (CallHooks(WH_CBT, HCBT_DESTROYWND, reinterpret_cast<WPARAM>(hwnd), 0)) return FALSE;
  if (w->destroying || !IsWindow(hwnd)) return FALSE;
  w->destroying = true;
  if (w->style & WS_VISIBLE) {
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (s.active == hwnd) ActivateOther(w.get());
  }
  // Owned windows go first.
  std::vector<HWND> owned;
  // Handles are gathered, not pointers: destroying one owned window may take others with it, and a
  // dead handle merely makes the call answer FALSE.
  for (Window* t : s.topLevels)
    if (t->owner == w.get()) owned.push_back(t->handle);
  for (HWND o : owned) DestroyWindow(o);
  // Capture, focus and activation leave the window and its descendants before WM_DESTROY, while
  // the handles are alive and the messages about the change can still be delivered.
  Window* cap = W(s.capture);
  if (cap && (cap == w.get() || IsDescendant(w.get(), cap))) ReleaseCapture();
  Window* foc = W(s.focus);
  if (foc && (foc == w.get() || IsDescendant(w.get(), foc))) SetFocus(w->parent ? w->parent->handle : nullptr);
  // Asked a second time because destroying the owned windows may have activated this one again.
  if (s.active == hwnd) ActivateOther(w.get());
  if (!IsWindow(hwnd)) return TRUE;
  SendDestroy(w.get());
  if (!IsWindow(hwnd)) return TRUE;
  FreeWindow(w.get());
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return W(hwnd) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND hwnd) {
  Window* w = W(hwnd);
  return w && IsVisibleChain(w) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Window* w = W(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = W(hwnd);
  if (!w) return FALSE;
  // The answer is whether the window was disabled before, not whether the call succeeded.
  bool wasDisabled = w->style & WS_DISABLED;
  if (enable && wasDisabled) {
    w->style &= ~WS_DISABLED;
    Send(hwnd, WM_ENABLE, TRUE, 0);
  } else if (!enable && !wasDisabled) {
    Send(hwnd, WM_CANCELMODE, 0, 0);
    if (!IsWindow(hwnd)) return FALSE;
    // A disabled window (a modal window is being shown) cannot keep the mouse.
    Window* cap = W(S().capture);
    if (cap && cap != w && IsDescendant(w, cap)) {
      HWND c = cap->handle;
      Send(c, WM_CANCELMODE, 0, 0);
      // The child was asked to end its mouse operation; if it still holds the capture, it is taken
      // away.
      if (S().capture == c) ReleaseCapture();
    }
    w->style |= WS_DISABLED;
    Window* foc = W(S().focus);
    if (foc && (foc == w || IsDescendant(w, foc))) SetFocus(nullptr);
    Send(hwnd, WM_ENABLE, FALSE, 0);
  }
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND hwnd) {
  Window* p = W(parent);
  Window* w = W(hwnd);
  return p && w && IsDescendant(p, w) ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
  Window* w = W(hwnd);
  if (!w) return nullptr;
  // A child answers its parent and a popup its owner. An overlapped window with an owner answers
  // null here, while GWLP_HWNDPARENT does give that owner.
  if ((w->style & WS_CHILD) && w->parent) return w->parent->handle;
  if ((w->style & WS_POPUP) && w->owner) return w->owner->handle;
  return nullptr;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  Window* w = W(hwnd);
  if (!w || w == S().desktop.get()) return nullptr;
  switch (flags) {
    case GA_PARENT:
      if (w->parent) return w->parent->handle;
      return w->messageOnly ? nullptr : GetDesktopWindow();
    case GA_ROOT: return TopLevelOf(w)->handle;
    // From the top-level window the owners are followed to the last one, so a dialog owned by a
    // dialog leads to the main window. GA_ROOT stops at the top-level window itself.
    case GA_ROOTOWNER: {
      Window* r = TopLevelOf(w);
      while (r->owner) r = r->owner;
      return r->handle;
    }
  }
  return nullptr;
}

HWND SetParent(HWND hwnd, HWND newParent) {
  State& s = S();
  Window* w = W(hwnd);
  if (!w || w == s.desktop.get()) return nullptr;
  HWND desktop = GetDesktopWindow();
  Window* np = (newParent && newParent != desktop && newParent != HWND_MESSAGE) ? W(newParent) : nullptr;
  if (newParent && newParent != desktop && newParent != HWND_MESSAGE && !np) return nullptr;
  // Refuses the window itself and its descendants as parent: the tree would become a ring, and the
  // loops that climb it would not end.
  if (np && (np == w || IsDescendant(w, np))) return nullptr;
  HWND old = w->parent ? w->parent->handle : desktop;
  bool wasVisible = w->style & WS_VISIBLE;
  // Hidden at the old place and shown again at the new one, so that SetWindowPos uncovers what lay
  // beneath and paints the window under its new parent.
  if (wasVisible)
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  bool wasTop = IsRealTopLevel(w);
  // The order matters: the old parent still names the list to leave, and the new one must be set
  // before LinkAt chooses the list to join.
  Unlink(w);
  w->parent = np;
  w->messageOnly = newParent == HWND_MESSAGE;
  if (np) w->owner = nullptr;
  LinkAt(w, HWND_TOP);
  bool isTop = IsRealTopLevel(w);
  // The backend's window and the surface come and go with being top-level. Between two child
  // positions neither is touched.
  if (wasTop && !isTop) {
    Backend().WindowDestroyed(hwnd);
    w->surface.reset();
  } else if (!wasTop && isTop) {
    w->surface = std::make_unique<Surface>();
    w->surface->Resize(w->rect.right - w->rect.left, w->rect.bottom - w->rect.top);
    Backend().WindowCreated(hwnd, ScreenRect(w), w->style, w->exStyle);
    if (!w->text.empty()) Backend().WindowTextChanged(hwnd, w->text);
  }
  if (wasVisible)
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return old;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  Window* w = W(hwnd);
  if (!w) return nullptr;
  if (cmd == GW_CHILD) {
    // The desktop keeps no children of its own; the top-level list stands in for them.
    auto& kids = w == S().desktop.get() ? S().topLevels : w->children;
    return kids.empty() ? nullptr : kids.front()->handle;
  }
  if (cmd == GW_OWNER) return w->owner ? w->owner->handle : nullptr;
  auto& l = SiblingList(w);
  auto it = std::find(l.begin(), l.end(), w);
  // Reached by the desktop and by message-only windows, which stand in no list and so have no
  // neighbours.
  if (it == l.end()) return nullptr;
  switch (cmd) {
    case GW_HWNDFIRST: return l.front()->handle;
    case GW_HWNDLAST: return l.back()->handle;
    case GW_HWNDNEXT: return it + 1 == l.end() ? nullptr : (*(it + 1))->handle;
    case GW_HWNDPREV: return it == l.begin() ? nullptr : (*(it - 1))->handle;
  }
  return nullptr;
}

HWND GetTopWindow(HWND hwnd) { return GetWindow(hwnd ? hwnd : GetDesktopWindow(), GW_CHILD); }

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  Window* w = W(hwnd);
  if (processId) *processId = 1;
  return w && w->queue ? w->queue->id : 0;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  Window* w = W(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->inst);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->parent ? w->parent->handle : (w->owner ? w->owner->handle : nullptr));
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default:
      // Eight bytes are read where they fit, otherwise four, widened with their sign. With 12
      // extra bytes, offset 0 gives a full LONG_PTR and offset 8 the last four bytes.
      if (index >= 0 && index + static_cast<int>(sizeof(LONG_PTR)) <= static_cast<int>(w->extra.size())) {
        LONG_PTR v;
        memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
      }
      if (index >= 0 && index + 4 <= static_cast<int>(w->extra.size())) {
        LONG v;
        memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
      }
      return 0;
  }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  Window* w = W(hwnd);
  if (!w) return 0;
  LONG_PTR old = GetWindowLongPtrW(hwnd, index);
  switch (index) {
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
    case GWLP_HINSTANCE: w->inst = reinterpret_cast<HINSTANCE>(value); break;
    case GWLP_HWNDPARENT:
      // Sets the owner of a window without a parent. For a child the value is ignored and
      // SetParent is the way to move it.
      if (!w->parent) {
        Window* o = W(reinterpret_cast<HWND>(value));
        if (o == S().desktop.get()) o = nullptr;
        o = o ? TopLevelOf(o) : nullptr;
        // A window never owns itself, nor one of its owners.
        for (Window* up = o; up; up = up->owner)
          if (up == w) return old;
        if (o != w->owner) {
          w->owner = o;
          if (w->surface) Backend().WindowOwnerChanged(hwnd, o ? o->handle : nullptr);
        }
      }
      break;
    case GWLP_ID: w->id = value; break;
    case GWL_STYLE:
    case GWL_EXSTYLE: {
      struct {
        DWORD oldStyle, newStyle;
      } ss{static_cast<DWORD>(old), static_cast<DWORD>(value)};
      // The handler receives the address of the pair and may change the new style, so the value is
      // read from ss afterwards and not from the argument.
      Send(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
      if (!IsWindow(hwnd)) return 0;
      if (index == GWL_STYLE) {
        // Visibility changes only through ShowWindow and SetWindowPos.
        w->style = (ss.newStyle & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
      } else {
        w->exStyle = ss.newStyle;
        // Opacity belongs to layered windows. Once the style goes, the window is made opaque
        // again, or the backend would go on showing it with the old alpha.
        if (!(w->exStyle & WS_EX_LAYERED) && w->alpha != 255) {
          w->alpha = 255;
          if (w->surface) Backend().WindowOpacity(hwnd, 255);
        }
      }
      Send(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
      break;
    }
    case GWLP_USERDATA: w->userData = value; break;
    default:
      if (index >= 0 && index + static_cast<int>(sizeof(LONG_PTR)) <= static_cast<int>(w->extra.size()))
        memcpy(w->extra.data() + index, &value, sizeof value);
      else if (index >= 0 && index + 4 <= static_cast<int>(w->extra.size())) {
        LONG v = static_cast<LONG>(value);
        memcpy(w->extra.data() + index, &v, sizeof v);
      } else
        return 0;
  }
  return old;
}

LONG GetWindowLongW(HWND hwnd, int index) {
  // Extra bytes are read here directly as four, since GetWindowLongPtrW would take eight at the
  // same offset where they fit and mix in the neighbouring value.
  if (index >= 0) {
    Window* w = W(hwnd);
    if (!w || index + 4 > static_cast<int>(w->extra.size())) return 0;
    LONG v;
    memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
  }
  return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  if (index >= 0) {
    Window* w = W(hwnd);
    if (!w || index + 4 > static_cast<int>(w->extra.size())) return 0;
    LONG old;
    memcpy(&old, w->extra.data() + index, sizeof old);
    memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
  }
  // Styles are bit sets and are widened without the sign: 0x80000000 stays 0x80000000. Other
  // values are numbers and keep their sign.
  LONG_PTR v = (index == GWL_STYLE || index == GWL_EXSTYLE) ? static_cast<LONG_PTR>(static_cast<DWORD>(value))
                                                            : static_cast<LONG_PTR>(value);
  return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, v));
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!proc) return 0;
  // Holds the window while the procedure runs, even if that procedure destroys it.
  auto keep = Ref(hwnd);
  return proc(hwnd, msg, wParam, lParam);
}

BOOL SetWindowTextW(HWND hwnd, const WCHAR* text) {
  return Send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, WCHAR* buffer, int maxCount) {
  return static_cast<int>(Send(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) { return static_cast<int>(Send(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL IsWindowUnicode(HWND hwnd) { return IsWindow(hwnd); }

int GetDlgCtrlID(HWND hwnd) { return static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_ID)); }

BOOL IsIconic(HWND hwnd) {
  Window* w = W(hwnd);
  return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}
BOOL IsZoomed(HWND hwnd) {
  Window* w = W(hwnd);
  return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

// ---------------------------------------------------------------- window states

namespace {

// A minimised window lies far outside every screen, as small as an icon
// title, so that nothing finds it under a point; its client area is empty.
constexpr int kMinimizedPos = -32000, kMinimizedWidth = 160, kMinimizedHeight = 28;

enum class TState { Normal, Minimized, Maximized };

// With both bits set, minimised wins.
TState StateOf(const Window* w) {
  return (w->style & WS_MINIMIZE) ? TState::Minimized : (w->style & WS_MAXIMIZE) ? TState::Maximized : TState::Normal;
}

RECT WorkAreaNear(const RECT& r) {
  MONITORINFO mi;
  GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &mi);
  return mi.rcWork;
}

// Offset of workspace coordinates: the primary monitor's work area origin.
POINT WorkspaceOffset() {
  MONITORINFO mi;
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
  // With a bar 40 high along the top of the primary monitor this is {0, 40}: screen y 100 is
  // workspace y 60. GetWindowPlacement subtracts the offset and SetWindowPlacement adds it.
  return {mi.rcWork.left - mi.rcMonitor.left, mi.rcWork.top - mi.rcMonitor.top};
}

bool UsesWorkspace(const Window* w) { return !w->parent && !(w->exStyle & WS_EX_TOOLWINDOW); }

// The window whose state change, made by the window system, is being taken
// over: it is not announced back to the window system.
thread_local HWND tStateFromSystem = nullptr;

// Moves a top-level window into another state: the style bits, the bounds
// (a maximised window covers its monitor's work area; the normal bounds are
// kept for the way back) and WM_SIZE with the state's SIZE_ code.
void ChangeState(Window* w, TState to, bool show, bool activate) {
  HWND hwnd = w->handle;
  TState from = StateOf(w);
  // The normal bounds are saved only on leaving the normal state. Going from maximised to
  // minimised keeps the older ones, so neither the work area nor the far-off minimised place is
  // taken for them.
  if (from == TState::Normal) w->normalRect = w->rect;
  RECT r = w->normalRect;
  w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
  int showCmd = SW_SHOWNORMAL;
  if (to == TState::Minimized) {
    // Remembered so that SW_RESTORE leads back to maximised; reaching another state forgets it.
    w->restoreMaximized = from == TState::Maximized;
    w->style |= WS_MINIMIZE;
    r = {kMinimizedPos, kMinimizedPos, kMinimizedPos + kMinimizedWidth, kMinimizedPos + kMinimizedHeight};
    showCmd = SW_SHOWMINIMIZED;
  } else if (to == TState::Maximized) {
    w->style |= WS_MAXIMIZE;
    // The monitor is chosen by the normal bounds, as the present ones may be the minimised place
    // outside the screens.
    r = WorkAreaNear(w->normalRect);
    showCmd = SW_SHOWMAXIMIZED;
  }
  if (to != TState::Minimized) w->restoreMaximized = false;
  if (w->surface && hwnd != tStateFromSystem) Backend().WindowStateChanged(hwnd, showCmd);
  // The frame flag makes SetWindowPos ask for the client area and repaint even where the two
  // states happen to have equal sizes.
  UINT flags = SWP_STATECHANGED | SWP_FRAMECHANGED | SWP_NOCOPYBITS;
  if (show) flags |= SWP_SHOWWINDOW;
  if (!activate) flags |= SWP_NOACTIVATE | SWP_NOZORDER;
  SetWindowPos(hwnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
}

}  // namespace

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* wp) {
  Window* w = W(hwnd);
  if (!w || !wp || w == S().desktop.get()) return FALSE;
  TState st = StateOf(w);
  wp->flags = (st == TState::Minimized && w->restoreMaximized) ? WPF_RESTORETOMAXIMIZED : 0;
  wp->showCmd = st == TState::Minimized ? SW_SHOWMINIMIZED : st == TState::Maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  // Outside the normal state the present rectangle is the work area or the minimised place, so the
  // saved bounds are given.
  wp->rcNormalPosition = (st == TState::Normal || w->parent) ? w->rect : w->normalRect;
  wp->ptMinPosition = st == TState::Minimized ? POINT{w->rect.left, w->rect.top} : POINT{-1, -1};
  wp->ptMaxPosition = {-1, -1};
  if (UsesWorkspace(w)) {
    POINT o = WorkspaceOffset();
    OffsetRect(&wp->rcNormalPosition, -o.x, -o.y);
  }
  return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* wp) {
  Window* w = W(hwnd);
  if (!w || !wp || w == S().desktop.get()) return FALSE;
  RECT normal = wp->rcNormalPosition;
  if (UsesWorkspace(w)) {
    POINT o = WorkspaceOffset();
    OffsetRect(&normal, o.x, o.y);
  }
  // A window in the normal state moves at once. For a minimised or maximised one the bounds are
  // just stored, and ChangeState uses them when the window returns to normal.
  if (StateOf(w) == TState::Normal || w->parent)
    SetWindowPos(hwnd, nullptr, normal.left, normal.top, normal.right - normal.left, normal.bottom - normal.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  else
    w->normalRect = normal;
  if (!IsWindow(hwnd)) return FALSE;
  ShowWindow(hwnd, static_cast<int>(wp->showCmd));
  if (IsWindow(hwnd) && StateOf(w) == TState::Minimized && (wp->flags & WPF_RESTORETOMAXIMIZED))
    w->restoreMaximized = true;
  return IsWindow(hwnd);
}

void NotifyWindowState(HWND hwnd, int showCmd) {
  // While the thread is blocked in a call of its own the news is put off, and the same function
  // runs again later with the same arguments.
  if (DeferWhileBlocked([hwnd, showCmd] { NotifyWindowState(hwnd, showCmd); })) return;
  Window* w = W(hwnd);
  if (!w || w->parent || w->queue.get() != &CurrentQueue()) return;
  TState to = showCmd == SW_SHOWMINIMIZED   ? TState::Minimized
              : showCmd == SW_SHOWMAXIMIZED ? TState::Maximized
                                            : TState::Normal;
  // Also ends the echo of a change the window already made itself.
  if (to == StateOf(w)) return;
  // The previous value is put back afterwards, because the messages sent by ShowWindow can lead
  // into another such notice.
  HWND outer = tStateFromSystem;
  tStateFromSystem = hwnd;
  ShowWindow(hwnd, to == TState::Minimized ? SW_MINIMIZE : to == TState::Maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  tStateFromSystem = outer;
}

// ---------------------------------------------------------------- position

BOOL ShowWindow(HWND hwnd, int cmd) {
  Window* w = W(hwnd);
  if (!w) return FALSE;
  bool wasVisible = w->style & WS_VISIBLE;
  bool show = cmd != SW_HIDE;
  if (!w->parent && w != S().desktop.get() && !w->messageOnly) {
    // The state commands of top-level windows.
    TState from = StateOf(w), to = from;
    switch (cmd) {
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
      case SW_SHOWMINNOACTIVE:
      case SW_FORCEMINIMIZE: to = TState::Minimized; break;
      case SW_SHOWMAXIMIZED: to = TState::Maximized; break;
      case SW_RESTORE:
        if (from == TState::Minimized && w->restoreMaximized)
          to = TState::Maximized;
        else
          to = TState::Normal;
        break;
      case SW_SHOWNORMAL:
      case SW_SHOWNOACTIVATE: to = TState::Normal; break;
    }
    if (to != from) {
      // The commands that activate. SW_MINIMIZE and the no-activate forms are missing on purpose
      // of the list's use below: without activation ChangeState also leaves the stacking order
      // alone.
      bool activate =
          (cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMAXIMIZED || cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) &&
          !(w->exStyle & WS_EX_NOACTIVATE);
      if (!wasVisible) {
        Send(hwnd, WM_SHOWWINDOW, TRUE, 0);
        if (!IsWindow(hwnd)) return FALSE;
      }
      auto keep = Ref(hwnd);
      ChangeState(w, to, !wasVisible, activate);
      // Minimising hands the activation to another window.
      if (IsWindow(hwnd) && to == TState::Minimized && cmd != SW_SHOWMINIMIZED && S().active == hwnd) ActivateOther(w);
      return wasVisible ? TRUE : FALSE;
    }
  }
  // Visibility does not change, so there is nothing to announce or move; showing a visible
  // top-level window can still activate it.
  if (show == wasVisible) {
    if (show && (cmd == SW_SHOW || cmd == SW_SHOWNORMAL || cmd == SW_RESTORE) && !w->parent &&
        !(w->exStyle & WS_EX_NOACTIVATE))
      SetActiveWindow(hwnd);
    return wasVisible ? TRUE : FALSE;
  }
  Send(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  if (!IsWindow(hwnd)) return FALSE;
  UINT flags = SWP_NOSIZE | SWP_NOMOVE;
  if (!show) {
    flags |= SWP_HIDEWINDOW | SWP_NOZORDER;
    if (S().active != hwnd) flags |= SWP_NOACTIVATE;
  } else {
    flags |= SWP_SHOWWINDOW;
    if (w->parent || cmd == SW_SHOWNA || cmd == SW_SHOWNOACTIVATE || cmd == SW_SHOWMINNOACTIVE || cmd == SW_MINIMIZE ||
        cmd == SW_FORCEMINIMIZE)
      flags |= SWP_NOACTIVATE | SWP_NOZORDER;
  }
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, flags);
  return wasVisible ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  State& s = S();
  auto keep = Ref(hwnd);
  Window* w = keep.get();
  if (!w || w == s.desktop.get()) return FALSE;
  WINDOWPOS wp{hwnd, insertAfter, x, y, cx, cy, flags};
  // With the no-move and no-size flags the arguments are meaningless, so the real values are
  // filled in before a handler sees the structure.
  if (flags & SWP_NOMOVE) {
    wp.x = w->rect.left;
    wp.y = w->rect.top;
  }
  if (flags & SWP_NOSIZE) {
    wp.cx = w->rect.right - w->rect.left;
    wp.cy = w->rect.bottom - w->rect.top;
  }
  if (!(flags & SWP_NOSENDCHANGING)) {
    Send(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    if (!IsWindow(hwnd)) return FALSE;
  }
  // The handler of WM_WINDOWPOSCHANGING may have changed the flags, place and size; from here on
  // wp counts and not the arguments.
  flags = wp.flags;
  RECT oldRect = w->rect;
  RECT oldScreen = ScreenRect(w);
  bool wasVisible = IsVisibleChain(w);
  RECT nr{wp.x, wp.y, wp.x + std::max(0, wp.cx), wp.y + std::max(0, wp.cy)};
  bool moved = nr.left != oldRect.left || nr.top != oldRect.top;
  bool sized =
      (nr.right - nr.left) != (oldRect.right - oldRect.left) || (nr.bottom - nr.top) != (oldRect.bottom - oldRect.top);
  // The flags are corrected to what really happened, so that WM_WINDOWPOSCHANGED does not report a
  // move or a new size that equals the old one.
  if (!moved) flags |= SWP_NOMOVE;
  if (!sized) flags |= SWP_NOSIZE;
  // Set before CalcClient, which reads it; the old rectangle goes along as an argument.
  w->rect = nr;
  if (sized || (flags & SWP_FRAMECHANGED)) CalcClient(w, true, oldRect);
  if (!IsWindow(hwnd)) return FALSE;
  if (!(flags & SWP_NOZORDER)) LinkAt(w, wp.hwndInsertAfter);
  if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
  if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
  bool nowVisible = IsVisibleChain(w);
  bool top = IsRealTopLevel(w);
  if (top && w->surface && sized) {
    w->surface->Resize(nr.right - nr.left, nr.bottom - nr.top);
  }
  // Repaint what the change uncovered and the window itself.
  if (!(flags & SWP_NOREDRAW)) {
    if (wasVisible && (!nowVisible || moved || sized)) ExposeAfterMove(w, oldScreen);
    // A top-level window that merely moved is not repainted, since its surface moves with it. A
    // child that moved is, because it is drawn into its top-level window's surface at another
    // place.
    bool redrawAll = (nowVisible && !wasVisible) || (nowVisible && !top && (moved || sized)) || (nowVisible && sized) ||
                     (flags & SWP_FRAMECHANGED);
    if (redrawAll) InvalidateInternal(w, Region(), RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  } else if (nowVisible && !wasVisible) {
    // A window that has just appeared has no valid contents, so it is painted even when the caller
    // asked for no redraw.
    InvalidateInternal(w, Region(), RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  }
  if (top) {
    // The place is told before the showing, so that the window appears where it belongs instead of
    // jumping there.
    if (moved || sized) Backend().WindowMoved(hwnd, ScreenRect(w));
    bool activate = !(flags & SWP_NOACTIVATE) && !(w->exStyle & WS_EX_NOACTIVATE);
    if (flags & SWP_SHOWWINDOW) Backend().WindowShown(hwnd, true, activate);
    if (flags & SWP_HIDEWINDOW) Backend().WindowShown(hwnd, false, false);
  }
  if ((flags & SWP_HIDEWINDOW) && wasVisible) {
    Window* foc = W(s.focus);
    // Focus in a hidden child goes to its parent. For a top-level window the change of activation
    // below deals with it.
    if (foc && (foc == w || IsDescendant(w, foc)) && !top) SetFocus(w->parent ? w->parent->handle : nullptr);
    if (s.active == hwnd) ActivateOther(w);
  } else if (top && nowVisible && !(flags & SWP_NOACTIVATE) && !(w->exStyle & WS_EX_NOACTIVATE)) {
    SetActiveWindow(hwnd);
  }
  if (!IsWindow(hwnd)) return FALSE;
  wp.flags = flags;
  // Read from the window again, since activation handlers may have moved it in the meantime.
  wp.x = w->rect.left;
  wp.y = w->rect.top;
  wp.cx = w->rect.right - w->rect.left;
  wp.cy = w->rect.bottom - w->rect.top;
  Send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  Window* w = W(hwnd);
  if (!w || !rect) return FALSE;
  if (w == S().desktop.get()) {
    rect->left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    rect->top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    rect->right = rect->left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    rect->bottom = rect->top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    return TRUE;
  }
  *rect = ScreenRect(w);
  return TRUE;
}

BOOL GetWindowFrameRect(HWND hwnd, RECT* rect) {
  if (!GetWindowRect(hwnd, rect)) return FALSE;
  Window* w = W(hwnd);
  RECT m{};
  // Children and windows whose frame is not known succeed with the plain rectangle.
  if (w->parent || !w->surface || !Backend().FrameMargins(hwnd, m)) return TRUE;
  rect->left -= m.left;
  rect->top -= m.top;
  rect->right += m.right;
  rect->bottom += m.bottom;
  return TRUE;
}

BOOL SetWindowFramePos(HWND hwnd, int x, int y) {
  Window* w = W(hwnd);
  if (!w || w->parent || !w->surface) return FALSE;
  RECT m{};
  const bool known = Backend().FrameMargins(hwnd, m);
  // With margins of 8 at the left and 30 at the top, a frame wanted at (100, 100) puts the window
  // at (108, 130). Unknown margins are zero here, and the backend is then given the wanted corner
  // for later.
  if (!SetWindowPos(hwnd, nullptr, x + m.left, y + m.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
    return FALSE;
  if (!known && IsWindow(hwnd)) Backend().PlaceFrame(hwnd, POINT{x, y});
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  Window* w = W(hwnd);
  if (!w || !rect) return FALSE;
  if (w == S().desktop.get()) {
    GetWindowRect(hwnd, rect);
    OffsetRect(rect, -rect->left, -rect->top);
    return TRUE;
  }
  *rect = ClientRectOf(w);
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
  Window* w = W(hwnd);
  if (!w || !pt) return FALSE;
  POINT o = ClientOrigin(w);
  pt->x += o.x;
  pt->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
  Window* w = W(hwnd);
  if (!w || !pt) return FALSE;
  POINT o = ClientOrigin(w);
  pt->x -= o.x;
  pt->y -= o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  POINT a{}, b{};
  if (from) {
    Window* w = W(from);
    if (!w) return 0;
    a = ClientOrigin(w);
  }
  if (to) {
    Window* w = W(to);
    if (!w) return 0;
    b = ClientOrigin(w);
  }
  // Null stands for the screen, with origin 0. From an origin of (100, 50) to one of (30, 20) each
  // point gains (70, 30), and this offset is also the answer.
  int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return static_cast<int>(MAKELPARAM(dx, dy));
}

namespace detail {

// The window under a screen point and its hit-test code, asking each
// candidate with WM_NCHITTEST; HTTRANSPARENT passes the point on to the
// windows below and then to the parent.
static bool InWindow(Window* w, POINT screen) {
  RECT r = ScreenRect(w);
  if (!PtInRect(&r, screen)) return false;
  if (w->hasShape && !w->shape.Contains(screen.x - r.left, screen.y - r.top)) return false;
  return true;
}

static bool HitSearch(const std::vector<Window*>& list, POINT pt, bool sendHitTest, Window** out, int* hit) {
  // A copy, since the WM_NCHITTEST handlers called in the loop may restack or destroy windows.
  std::vector<Window*> l = list;
  for (Window* w : l) {
    if (w->destroyed || !(w->style & WS_VISIBLE) || !InWindow(w, pt)) continue;
    if ((w->style & WS_DISABLED) && w->parent) continue;  // a disabled child leaves the point to its parent
    if (!(w->style & WS_DISABLED)) {
      POINT co = ClientOrigin(w);
      RECT cr = ClientRectOf(w);
      OffsetRect(&cr, co.x, co.y);
      // Children lie above their parent, so they are asked first, and only where the point is in
      // the client area that clips them.
      if (PtInRect(&cr, pt) && HitSearch(w->children, pt, sendHitTest, out, hit)) return true;
    }
    int ht = HTCLIENT;
    if (w->style & WS_DISABLED)
      ht = HTERROR;
    else if (sendHitTest) {
      // A window of another thread is not sent the message, which would mean waiting for that
      // thread; the default hit test is worked out here instead.
      if (w->queue.get() == &CurrentQueue())
        ht = static_cast<int>(Send(w->handle, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y)));
      else
        ht = DefHitTest(w, pt);
      if (w->destroyed) continue;
    }
    if (ht == HTTRANSPARENT) continue;
    *out = w;
    *hit = ht;
    return true;
  }
  return false;
}

Window* HitTestPoint(POINT pt, int* hit, bool sendHitTest) {
  Window* w = nullptr;
  int h = HTNOWHERE;
  // Without a window under the point, hit keeps the value the caller gave it.
  if (!HitSearch(S().topLevels, pt, sendHitTest, &w, &h)) return nullptr;
  if (hit) *hit = h;
  return w;
}

}  // namespace detail

HWND WindowFromPoint(POINT pt) {
  Window* w = HitTestPoint(pt, nullptr, true);
  return w ? w->handle : nullptr;
}

HWND ChildWindowFromPoint(HWND parent, POINT pt) {
  Window* p = W(parent);
  if (!p) return nullptr;
  RECT cr = ClientRectOf(p);
  if (!PtInRect(&cr, pt)) return nullptr;
  // The point is in the parent's client coordinates, like the children's rectangles. Only direct
  // children are looked at, front first, and hidden or disabled ones count too.
  for (Window* c : p->children)
    if (PtInRect(&c->rect, pt)) return c->handle;
  return parent;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD exStyle) {
  if (!rect) return FALSE;
  Window probe;
  probe.style = style;
  probe.exStyle = exStyle;
  probe.parent = (style & WS_CHILD) ? &probe : nullptr;  // only tells a child from a top-level window
  // The frame is measured on a trial window of 1000 by 1000. If its client area comes out as {4,
  // 23, 996, 996}, the rectangle grows by 4 at the left, right and bottom and by 23 at the top.
  RECT r{0, 0, 1000, 1000};
  RECT c = r;
  DefNcCalcSize(&probe, &c);
  rect->left -= c.left;
  rect->top -= c.top;
  rect->right += r.right - c.right;
  rect->bottom += r.bottom - c.bottom;
  return TRUE;
}

namespace {

// Activation passes to the next visible top-level window of the thread, or
// to none.
void ActivateOther(Window* leaving) {
  State& s = S();
  Window* next = nullptr;
  // The owner comes first, so that closing a dialog returns to the window it belongs to, unless
  // that one is hidden, minimised or going away itself. Otherwise the frontmost suitable window of
  // the same thread is taken.
  if (leaving->owner && IsVisibleChain(leaving->owner) && !leaving->owner->destroying &&
      !(leaving->owner->style & WS_MINIMIZE))
    next = leaving->owner;
  for (Window* t : s.topLevels) {
    if (next) break;
    if (t != leaving && !t->destroying && (t->style & WS_VISIBLE) && !(t->style & WS_MINIMIZE) &&
        !(t->exStyle & WS_EX_NOACTIVATE) && !(t->exStyle & WS_EX_TOOLWINDOW) && t->queue == leaving->queue)
      next = t;
  }
  SetActiveWindow(next ? next->handle : nullptr);
}

}  // namespace

// ---------------------------------------------------------------- rectangles

BOOL SetRect(RECT* r, int left, int top, int right, int bottom) {
  if (!r) return FALSE;
  *r = {left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(RECT* r) { return SetRect(r, 0, 0, 0, 0); }
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
BOOL PtInRect(const RECT* r, POINT pt) {
  // The right and bottom edges are outside: from 0 to 10, point 9 is in and 10 is not. Rectangles
  // that touch thus share no point.
  return r && pt.x >= r->left && pt.x < r->right && pt.y >= r->top && pt.y < r->bottom;
}
BOOL OffsetRect(RECT* r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}
BOOL InflateRect(RECT* r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  // Worked out in a local first, so out may be one of the two sources. Rectangles that merely
  // touch have no common area and give an empty result and FALSE.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (r.right <= r.left || r.bottom <= r.top) {
    *out = {};
    return FALSE;
  }
  *out = r;
  return TRUE;
}
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
  // An empty rectangle adds nothing, wherever it lies: one without size at (500, 500) does not
  // stretch the union to that point.
  if (IsRectEmpty(a)) {
    *out = IsRectEmpty(b) ? RECT{} : *b;
  } else if (IsRectEmpty(b)) {
    *out = *a;
  } else {
    *out = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
            std::max(a->bottom, b->bottom)};
  }
  return !IsRectEmpty(out);
}
BOOL EqualRect(const RECT* a, const RECT* b) { return a && b && *a == *b; }

}  // namespace platform::win
