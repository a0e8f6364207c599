// Message queues, sending and posting, timers, hooks and the input state
// (capture, focus, activation, keys, cursor).
//
// Retrieval order per thread, as Win32 documents it: incoming sent messages
// are handled at once; then posted messages, then WM_QUIT, then input (mouse
// and keyboard, targeted when they are taken: mouse messages go to the
// capture window or the window under the point), then WM_PAINT, then
// WM_TIMER. WM_PAINT and WM_TIMER are made only when asked for, so at most
// one of each is ever pending.
#include <algorithm>
#include <cstring>

#include "platform/win/win_internal.h"
#include "platform/win/win_user.h"

namespace platform::win {

using namespace detail;

namespace detail {

void WakeQueue(ThreadQueue& q) {
  q.Bump();
  q.cv.notify_all();
}

}  // namespace detail

namespace {

constexpr UINT kDoubleClickTime = 500;
constexpr UINT kTimerMinimum = 10;
constexpr int kSpinBeforeWait = 64;  // looks at the queue before a wait blocks

bool RangeMatch(UINT m, UINT lo, UINT hi) {
  if (lo == 0 && hi == 0) return true;
  return m >= lo && m <= hi;
}

bool WindowMatch(HWND msgHwnd, HWND filter) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return msgHwnd == nullptr;
  return msgHwnd == filter || IsChild(filter, msgHwnd);
}

void WakeOther(const std::shared_ptr<ThreadQueue>& q) {
  if (q.get() != &CurrentQueue()) Backend().Wake();
}

// Calls the hook chain of the current thread for one kind.
LRESULT RunHooks(ThreadQueue& q, int kind, int code, WPARAM wp, LPARAM lp, size_t startAfter) {
  for (size_t i = startAfter; i < q.hooks.size(); ++i) {
    if (q.hooks[i].kind != kind) continue;
    HOOKPROC p = q.hooks[i].proc;
    return p(code, wp, lp);
  }
  return 0;
}

LRESULT SendLocal(Window* w, UINT msg, WPARAM wp, LPARAM lp, bool fromOtherThread) {
  ThreadQueue& q = CurrentQueue();
  ProcFrame frame;  // a hook may destroy the window
  if (!q.hooks.empty()) {
    CWPSTRUCT cwp{lp, wp, msg, w->handle};
    CallHooks(WH_CALLWNDPROC, HC_ACTION, fromOtherThread ? 0 : 1, reinterpret_cast<LPARAM>(&cwp));
  }
  return CallProc(w, msg, wp, lp);
}

// Handles the messages other threads have sent to this one.
void ProcessSent(ThreadQueue& q) {
  if (!q.hasSent.load(std::memory_order_acquire)) return;
  State& s = S();
  for (;;) {
    if (!q.hasSent.load(std::memory_order_acquire)) return;
    std::shared_ptr<SentMsg> m;
    {
      std::lock_guard<std::mutex> g(s.m);
      if (q.sent.empty()) return;
      m = q.sent.front();
      q.sent.pop_front();
      q.hasSent = !q.sent.empty();
    }
    LRESULT r = 0;
    if (auto w = Ref(m->hwnd)) {
      q.inSend++;
      r = SendLocal(w.get(), m->msg, m->wParam, m->lParam, true);
      q.inSend--;
    }
    std::lock_guard<std::mutex> g(s.m);
    m->result = r;
    m->done = true;
    if (m->sender) WakeQueue(*m->sender);
  }
  Backend().Wake();
}

// A mouse or keyboard message as its target will see it.
struct Cooked {
  MSG msg;
  Window* target = nullptr;
  int hit = HTCLIENT;
  bool isDouble = false;
  UINT raw = 0;
};

WPARAM MouseKeys(const BYTE* ks) {
  WPARAM mk = 0;
  if (ks[VK_LBUTTON] & 0x80) mk |= MK_LBUTTON;
  if (ks[VK_RBUTTON] & 0x80) mk |= MK_RBUTTON;
  if (ks[VK_MBUTTON] & 0x80) mk |= MK_MBUTTON;
  if (ks[VK_SHIFT] & 0x80) mk |= MK_SHIFT;
  if (ks[VK_CONTROL] & 0x80) mk |= MK_CONTROL;
  return mk;
}

int ButtonVk(UINT m) {
  switch (m) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: return VK_LBUTTON;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: return VK_RBUTTON;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: return VK_MBUTTON;
  }
  return 0;
}

bool IsButtonDown(UINT m) { return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN; }

Window* KeyboardTarget(ThreadQueue& q, bool* sys) {
  State& s = S();
  Window* f = W(s.focus);
  if (f && f->queue.get() == &q) {
    *sys = false;
    return f;
  }
  Window* a = W(s.active);
  if (a && a->queue.get() == &q) {
    *sys = true;
    return a;
  }
  return nullptr;
}

}  // namespace

namespace detail {

void SetKeyDown(BYTE* ks, int vk, bool down) {
  auto set = [&](int k) {
    if (down) {
      if (!(ks[k] & 0x80)) ks[k] ^= 0x01;  // toggle on each press
      ks[k] |= 0x80;
    } else {
      ks[k] &= ~0x80;
    }
  };
  set(vk);
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT: set(VK_SHIFT); break;
    case VK_LCONTROL:
    case VK_RCONTROL: set(VK_CONTROL); break;
    case VK_LMENU:
    case VK_RMENU: set(VK_MENU); break;
  }
}

namespace {

// The key a left or right modifier counts as.
int GenericKey(int vk) {
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
  }
  return vk;
}

}  // namespace

bool IsRelease(const InputMsg& in) {
  return in.message == WM_KEYUP || in.message == WM_LBUTTONUP || in.message == WM_RBUTTONUP ||
         in.message == WM_MBUTTONUP;
}

int InputKey(const InputMsg& in) {
  if (in.message == WM_KEYDOWN || in.message == WM_KEYUP) return static_cast<int>(in.wParam & 0xFF);
  return ButtonVk(in.message);
}

bool KeyHeld(const BYTE* keyState, int vk) { return ((keyState[vk] | keyState[GenericKey(vk)]) & 0x80) != 0; }

void SyncUnqueuedKeys(ThreadQueue& q) {
  bool queued[256] = {};
  // Keys kept for later set the state when taken, as queued ones do.
  const auto mark = [&](const InputMsg& in) {
    const int vk = InputKey(in);
    if (!vk) return;
    const int generic = GenericKey(vk);
    queued[vk] = queued[generic] = true;
    // A modifier's queued event changes the left, right and generic key.
    for (int k : {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU})
      if (GenericKey(k) == generic) queued[k] = true;
  };
  for (const InputMsg& in : q.input) mark(in);
  for (const InputMsg& in : q.keptKeys) mark(in);
  const State& s = S();
  for (int vk = 0; vk < 256; ++vk)
    if (!queued[vk]) q.keyState[vk] = static_cast<BYTE>((q.keyState[vk] & ~0x80) | (s.asyncKeys[vk] & 0x80));
}

void NoteUnseenChord(ThreadQueue& q) {
  const State& s = S();
  if (KeyHeld(s.asyncKeys, VK_MENU) || KeyHeld(s.asyncKeys, VK_F10)) q.chordUnseen = true;
}

}  // namespace detail

namespace {

// Turns a queued input event into the message its target receives; false
// when nobody takes it (it is then dropped).
bool Cook(ThreadQueue& q, const InputMsg& in, Cooked* c) {
  State& s = S();
  c->raw = in.message;
  c->msg = MSG{nullptr, in.message, 0, 0, in.time, in.pt};
  if (in.message >= WM_KEYFIRST && in.message <= WM_KEYLAST) {
    bool sys = false;
    Window* t = KeyboardTarget(q, &sys);
    if (!t) return false;
    c->target = t;
    c->msg.hwnd = t->handle;
    if (in.message == WM_CHAR) {
      c->msg.wParam = in.wParam;
      c->msg.lParam = 1;
      return true;
    }
    int vk = static_cast<int>(in.wParam);
    bool down = in.message == WM_KEYDOWN;
    BYTE ks[256];
    memcpy(ks, q.keyState, sizeof ks);
    bool wasDown = ks[vk] & 0x80;
    SetKeyDown(ks, vk, down);
    bool alt = ks[VK_MENU] & 0x80;
    bool ctrl = ks[VK_CONTROL] & 0x80;
    // Alt's own press and release are system keys as any key with Alt, but
    // not with Ctrl held: Ctrl+Alt is AltGr, whose release must not open
    // the menu bar or end an editing as Alt alone does.
    const bool altKey = vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU;
    if (vk == VK_F10 || ((alt || altKey) && !ctrl)) sys = true;
    c->msg.message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    if (vk == VK_LMENU || vk == VK_RMENU) vk = VK_MENU;
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) vk = VK_SHIFT;
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) vk = VK_CONTROL;
    c->msg.wParam = static_cast<WPARAM>(vk);
    LPARAM lp = 1 | in.lParam;
    if (alt && !ctrl) lp |= KF_ALTDOWN_BIT;
    if (!down || wasDown) lp |= KF_REPEAT_BIT;
    if (!down) lp |= static_cast<LPARAM>(static_cast<int32_t>(0x80000000u));
    c->msg.lParam = lp;
    return true;
  }
  // Mouse.
  if (in.message == WM_MOUSEWHEEL || in.message == WM_MOUSEHWHEEL) {
    bool sys = false;
    Window* t = KeyboardTarget(q, &sys);
    if (!t) return false;
    c->target = t;
    c->msg.hwnd = t->handle;
    c->msg.wParam = MAKEWPARAM(static_cast<int>(MouseKeys(q.keyState)), static_cast<int>(in.wParam));
    c->msg.lParam = MAKELPARAM(in.pt.x, in.pt.y);
    return true;
  }
  BYTE ks[256];
  memcpy(ks, q.keyState, sizeof ks);
  if (int vk = ButtonVk(in.message)) SetKeyDown(ks, vk, IsButtonDown(in.message));
  Window* cap = W(s.capture);
  Window* t = nullptr;
  int hit = HTCLIENT;
  if (cap && cap->queue.get() == &q) {
    t = cap;
  } else {
    t = HitTestPoint(in.pt, &hit, true);
    if (t && t->queue.get() == &q && hit == HTERROR) {
      // Nobody takes a click on a disabled window; who was clicked still
      // matters (its modal window comes forward).
      c->target = t;
      c->hit = hit;
      return false;
    }
    if (!t || t->queue.get() != &q) return false;
  }
  c->target = t;
  c->hit = hit;
  c->msg.hwnd = t->handle;
  UINT m = in.message;
  if (IsButtonDown(m) && (hit != HTCLIENT || (t->cls->style & CS_DBLCLKS))) {
    if (!q.lastWasDouble && q.lastDownMsg == m && q.lastDownHwnd == t->handle &&
        in.time - q.lastDownTime <= kDoubleClickTime &&
        std::abs(in.pt.x - q.lastDownPt.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
        std::abs(in.pt.y - q.lastDownPt.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2) {
      m += 2;  // WM_xBUTTONDBLCLK follows WM_xBUTTONDOWN by two
      c->isDouble = true;
    }
  }
  if (hit == HTCLIENT) {
    POINT p = in.pt;
    POINT o = ClientOrigin(t);
    c->msg.message = m;
    c->msg.wParam = MouseKeys(ks);
    c->msg.lParam = MAKELPARAM(p.x - o.x, p.y - o.y);
  } else {
    c->msg.message = m - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
    c->msg.wParam = static_cast<WPARAM>(hit);
    c->msg.lParam = MAKELPARAM(in.pt.x, in.pt.y);
  }
  return true;
}

// Bookkeeping when an input message is taken off the queue. False when the
// message is eaten (a click that only activates).
bool Commit(ThreadQueue& q, const InputMsg& in, Cooked& c) {
  State& s = S();
  q.lastInputKeyboard = in.message >= WM_KEYFIRST && in.message <= WM_KEYLAST;
  if (in.message == WM_KEYDOWN || in.message == WM_KEYUP) {
    SetKeyDown(q.keyState, static_cast<int>(in.wParam), in.message == WM_KEYDOWN);
    const int vk = static_cast<int>(in.wParam);
    if (in.message == WM_KEYUP && (GenericKey(vk) == VK_MENU || vk == VK_F10)) {
      std::lock_guard<std::mutex> g(s.m);
      if (q.chordUnseen) {
        q.chordUnseen = false;
        q.altAlone = false;
        q.f10Down = false;
      }
    }
    return true;
  }
  if (in.message == WM_CHAR || in.message == WM_MOUSEWHEEL || in.message == WM_MOUSEHWHEEL) return true;
  if (int vk = ButtonVk(in.message)) SetKeyDown(q.keyState, vk, IsButtonDown(in.message));
  HWND target = c.target->handle;
  if (IsButtonDown(in.message)) {
    if (c.isDouble) {
      q.lastWasDouble = true;
    } else {
      q.lastWasDouble = false;
      q.lastDownMsg = in.message;
      q.lastDownHwnd = target;
      q.lastDownTime = in.time;
      q.lastDownPt = in.pt;
    }
  }
  // Leaving a tracked window.
  if (s.trackedLeave && (s.trackedLeave != target || c.hit != HTCLIENT)) {
    HWND left = s.trackedLeave;
    s.trackedLeave = nullptr;
    if (Window* lw = W(left)) lw->trackLeave = false;
    PostMessageW(left, WM_MOUSELEAVE, 0, 0);
  }
  bool captured = s.capture == target;
  if (!captured && c.target->queue.get() == &q) {
    if (IsButtonDown(in.message)) {
      Window* top = TopLevelOf(c.target);
      if (s.active != top->handle) {
        LRESULT r = Send(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top->handle),
                         MAKELPARAM(c.hit, static_cast<int>(in.message)));
        if ((r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT || r == 0) && !(top->exStyle & WS_EX_NOACTIVATE) &&
            IsWindow(top->handle))
          Activate(top, WA_CLICKACTIVE, false);
        if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT) return false;
      }
    }
    if (IsWindow(target))
      Send(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(c.hit, static_cast<int>(in.message)));
  }
  return IsWindow(target);
}

struct PeekFilter {
  HWND hwnd;
  UINT lo, hi;
};

bool PostedMatch(State& s, const MSG& pm, const PeekFilter& f) {
  if (!RangeMatch(pm.message, f.lo, f.hi)) return false;
  if (!f.hwnd) return true;
  if (f.hwnd == reinterpret_cast<HWND>(-1)) return pm.hwnd == nullptr;
  if (pm.hwnd == f.hwnd) return true;
  // A child of the filter window also matches.
  return pm.hwnd && IsDescendant(s.windows.Find(f.hwnd), s.windows.Find(pm.hwnd));
}

// Drops the owner's taken messages whose windows have gone since they were
// taken (lock held).
void SettleTaken(State& s, ThreadQueue& q) {
  const uint64_t removed = s.windowsRemoved.load(std::memory_order_relaxed);
  if (q.takenRemoved == removed) return;
  q.taken.remove_if([&](const MSG& m) { return m.hwnd && !s.windows.Find(m.hwnd); });
  q.takenRemoved = removed;
}

// Hands a queued message out field by field, each as wide as the field:
// translating and dispatching read the fields straight back, and a read
// that finds its bytes in a wider copy, or in two still on their way to the
// cache (as a whole-struct copy leaving out the end's padding makes them
// over lParam), waits for them.
inline void CopyPosted(MSG& to, const MSG& from) {
  to.hwnd = from.hwnd;
  to.message = from.message;
  to.wParam = from.wParam;
  to.lParam = from.lParam;
  to.time = from.time;
  to.pt = from.pt;
}

// Takes the first message of `ring` that matches, or looks at it.
bool TakeMatch(State& s, PostedRing& ring, MSG* out, const PeekFilter& f, bool remove) {
  for (size_t i = 0, n = ring.size(); i < n; ++i) {
    const MSG& pm = ring[i];
    if (!PostedMatch(s, pm, f)) continue;
    CopyPosted(*out, pm);
    if (remove) ring.erase(i);
    return true;
  }
  return false;
}

// Whether the key a queued release lets go is down for the thread when the
// release at `index` is taken: as the key state says, or as the last of the
// queued presses and releases before it leaves it.
bool HeldWhenTaken(ThreadQueue& q, size_t index) {
  std::lock_guard<std::mutex> g(S().m);
  if (index >= q.input.size()) return false;
  const int vk = InputKey(q.input[index]);
  for (size_t i = index; i-- > 0;) {
    const InputMsg& earlier = q.input[i];
    if (const int k = InputKey(earlier); k && GenericKey(k) == GenericKey(vk)) return !IsRelease(earlier);
  }
  return KeyHeld(q.keyState, vk);
}

// One pass over the queue. `found` is filled and the message removed when
// asked. Returns true when a message was found.
bool PeekOnce(ThreadQueue& q, MSG* out, PeekFilter f, UINT flags) {
  EndIfSignalled();
  State& s = S();
  bool remove = flags & PM_REMOVE;
  const bool unfiltered = !f.hwnd && !(f.lo | f.hi);
  uint64_t postsBefore;
  bool hasInput;
  // The window system's events are taken in once before a due timer is
  // handed out; they come before it, as input and painting do.
  bool polled = false;
again : {
  std::unique_lock<std::mutex> g(s.m);
  // Messages another thread sent before it posted must be answered before
  // its posted message is taken, also when both arrived just now.
  if (!q.sent.empty()) {
    g.unlock();
    ProcessSent(q);
    goto again;
  }
  if (!q.taken.empty()) {
    SettleTaken(s, q);
    if (TakeMatch(s, q.taken, out, f, remove)) return true;
  }
  if (unfiltered && remove && q.taken.empty() && !q.posted.empty()) {
    // Take them all at once; the rest are handed out without the lock.
    std::swap(q.taken, q.posted);
    q.SyncPosted();
    q.takenRemoved = s.windowsRemoved.load(std::memory_order_relaxed);
    CopyPosted(*out, q.taken.front());
    q.taken.pop_front();
    return true;
  }
  if (TakeMatch(s, q.posted, out, f, remove)) {
    if (remove) q.SyncPosted();
    return true;
  }
  if (q.quit && RangeMatch(WM_QUIT, f.lo, f.hi)) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, static_cast<DWORD>(NowMs()), s.cursor};
    if (remove) q.quit = false;
    return true;
  }
  postsBefore = q.postCount + q.selfPosts;
  hasInput = !q.input.empty();
}
  // Input: targets are found outside the lock, since hit-testing sends messages.
  // Input that arrives after the look above is seen by the next one: it
  // changes the queue, which wakes the waiting caller.
  size_t index = 0;
  for (; hasInput;) {
    InputMsg in;
    {
      std::lock_guard<std::mutex> g(s.m);
      if (index >= q.input.size()) break;
      in = q.input[index];
    }
    auto drop = [&]() {
      std::lock_guard<std::mutex> g(s.m);
      auto it = std::find_if(q.input.begin(), q.input.end(), [&](const InputMsg& m) { return m.serial == in.serial; });
      if (it != q.input.end()) q.input.erase(it);
    };
    // Escape after a dead key or the compose key gives up the sequence
    // only, as input methods do: an editor keeps its text.
    if (in.message == WM_KEYDOWN && in.wParam == VK_ESCAPE && !KeyHeld(q.keyState, VK_CONTROL) &&
        !KeyHeld(q.keyState, VK_MENU) && CancelPendingCompose()) {
      q.escapeTakenByCompose = true;
      drop();
      continue;
    }
    if (in.message == WM_KEYUP && in.wParam == VK_ESCAPE && q.escapeTakenByCompose) {
      q.escapeTakenByCompose = false;
      drop();
      continue;
    }
    if (in.heldOnly && !HeldWhenTaken(q, index)) {
      // Alt or F10 pressed and let go within the wait: nothing of the
      // chord is left for a later release.
      if (const int vk = InputKey(in); GenericKey(vk) == VK_MENU || vk == VK_F10) {
        std::lock_guard<std::mutex> g(s.m);
        q.chordUnseen = false;
      }
      drop();
      continue;
    }
    Cooked c;
    bool ok = Cook(q, in, &c);
    if (!ok) {
      // Nobody takes it; leave the state as a dropped event would.
      if (in.message == WM_KEYDOWN || in.message == WM_KEYUP)
        SetKeyDown(q.keyState, static_cast<int>(in.wParam), in.message == WM_KEYDOWN);
      else if (int vk = ButtonVk(in.message))
        SetKeyDown(q.keyState, vk, IsButtonDown(in.message));
      // A press on a window that a modal window disabled brings that window
      // forward, active: it is what the user has to answer first.
      if (c.hit == HTERROR && c.target && IsButtonDown(in.message)) ActivateModalWindowOf(c.target);
      if (in.message == WM_MOUSEMOVE && s.trackedLeave && !W(s.capture)) {
        HWND left = s.trackedLeave;
        s.trackedLeave = nullptr;
        if (Window* lw = W(left)) lw->trackLeave = false;
        PostMessageW(left, WM_MOUSELEAVE, 0, 0);
      }
      drop();
      continue;
    }
    if (!RangeMatch(c.msg.message, f.lo, f.hi) || !WindowMatch(c.msg.hwnd, f.hwnd)) {
      ++index;
      continue;
    }
    if (remove) {
      drop();
      if (!Commit(q, in, c)) continue;
    }
    *out = c.msg;
    return true;
  }
  if (hasInput) {
    // Taking input may have posted messages (a mouse leave); they come first.
    std::lock_guard<std::mutex> g(s.m);
    if (q.postCount + q.selfPosts != postsBefore) goto again;
  }
  if (RangeMatch(WM_PAINT, f.lo, f.hi)) {
    if (Window* w = FindPaintWindow(q, f.hwnd == reinterpret_cast<HWND>(-1) ? nullptr : f.hwnd)) {
      if (f.hwnd != reinterpret_cast<HWND>(-1)) {
        *out = MSG{w->handle, WM_PAINT, 0, 0, static_cast<DWORD>(NowMs()), s.cursor};
        if (remove) w->internalPaint = false;
        return true;
      }
    }
  }
  if (RangeMatch(WM_TIMER, f.lo, f.hi)) {
    uint64_t now = NowMs();
    std::unique_lock<std::mutex> g(s.m);
    Timer* best = nullptr;
    for (auto& t : q.timers) {
      if (t.due > now) continue;
      if (f.hwnd) {
        if (f.hwnd == reinterpret_cast<HWND>(-1) ? t.hwnd != nullptr : t.hwnd != f.hwnd) {
          if (!IsDescendant(s.windows.Find(f.hwnd), s.windows.Find(t.hwnd))) continue;
        }
      }
      if (!best || t.due < best->due) best = &t;
    }
    if (best && !polled && Backend().Polls()) {
      // What was painted reaches the window system first, then its events
      // are taken; the queue is looked at again, since they may have added
      // input, painting or posted messages.
      polled = true;
      g.unlock();
      FlushPresents();
      Backend().Poll();
      goto again;
    }
    if (best) {
      *out =
          MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), static_cast<DWORD>(now), s.cursor};
      if (remove) best->due = now + best->elapse;
      return true;
    }
  }
  return false;
}

// The earliest time a timer matching the filter comes due. Called with the
// lock held, so windows are looked up in the table directly.
uint64_t NextTimerDue(ThreadQueue& q, const PeekFilter& f) {
  uint64_t due = kNoDeadline;
  if (!RangeMatch(WM_TIMER, f.lo, f.hi)) return due;
  State& s = S();
  auto find = [&](HWND h) { return s.windows.Find(h); };
  for (auto& t : q.timers) {
    bool match = !f.hwnd || t.hwnd == f.hwnd;
    if (!match && f.hwnd == reinterpret_cast<HWND>(-1)) match = !t.hwnd;
    if (!match && f.hwnd != reinterpret_cast<HWND>(-1) && t.hwnd) match = IsDescendant(find(f.hwnd), find(t.hwnd));
    if (match) due = std::min(due, t.due);
  }
  return due;
}

// The owner's usual look, for an unfiltered caller: the oldest of the
// messages it took before, without the lock, while nothing was sent, no
// window has gone and no hook watches messages being taken (the toolkit's
// hooks on sent messages and window life do not count). False when the full
// look is needed.
inline bool TakeQuick(ThreadQueue& q, MSG* out, bool remove, UINT* message) {
  const State* s = gState.load(std::memory_order_acquire);
  if (!s || q.taken.empty() || q.getMessageHooks || !q.deferred.empty() || q.hasSent.load(std::memory_order_acquire) ||
      s->windowsRemoved.load(std::memory_order_acquire) != q.takenRemoved)
    return false;
  // Read from the ring, not back from the caller's copy just written.
  const MSG& m = q.taken.front();
  *message = m.message;
  q.lastTime = m.time;
  q.lastPos = m.pt;
  if (out) CopyPosted(*out, m);
  if (remove) q.taken.pop_front();
  return true;
}

bool PeekInternal(ThreadQueue& q, MSG* out, PeekFilter f, UINT flags, bool runHooks) {
  if (!q.deferred.empty()) RunDeferred(q);
  ProcessSent(q);
  // Straight into the caller's MSG: copying a just-written MSG again stalls
  // on reading back its fields.
  MSG local;
  MSG& m = out ? *out : local;
  if (!PeekOnce(q, &m, f, flags)) return false;
  q.lastTime = m.time;
  q.lastPos = m.pt;
  if (runHooks && !q.hooks.empty())
    CallHooks(WH_GETMESSAGE, HC_ACTION, flags & PM_REMOVE, reinterpret_cast<LPARAM>(&m));
  return true;
}

// Blocks until the queue changes or `deadline` passes; presents painted
// surfaces first.
void WaitForChange(ThreadQueue& q, uint64_t seen, uint64_t deadline) {
  // A worker reporting progress posts again within microseconds: looking a
  // little longer first saves falling asleep and being woken for it, which
  // costs both threads a trip through the kernel. A few microseconds at most.
  for (int i = 0; i < kSpinBeforeWait; ++i) {
    if (q.changes.load(std::memory_order_acquire) != seen || q.hasSent.load(std::memory_order_acquire)) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  FlushPresents();
  State& s = S();
  std::unique_lock<std::mutex> lk(s.m);
  if (q.changes != seen || !q.sent.empty()) return;
  q.waiting = true;
  Backend().Wait(
      lk, q.cv, [&] { return q.changes != seen || !q.sent.empty(); }, deadline);
  q.waiting = false;
  lk.unlock();
  EndIfSignalled();
}

}  // namespace

namespace detail {

LRESULT CallHooks(int kind, int code, WPARAM wp, LPARAM lp) {
  ThreadQueue& q = CurrentQueue();
  if (q.hooks.empty()) return 0;
  try {
    return RunHooks(q, kind, code, wp, lp, 0);
  } catch (...) {
    return 0;  // a hook must not break the caller's message flow
  }
}

LRESULT Send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return SendMessageW(hwnd, msg, wp, lp); }

}  // namespace detail

// ---------------------------------------------------------------- messages

namespace {

void FillPosted(MSG& m, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, uint64_t now, POINT pt) {
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = static_cast<DWORD>(now);
  m.pt = pt;
}

// Makes room in a queue's `posted` under the lock, which `g` holds: a full
// ring grows into a buffer made with the lock let go. False when the lock
// was let go: the caller takes it again and looks the queue up again.
bool MakeRoom(std::unique_lock<std::mutex>& g, ThreadQueue& q, std::vector<MSG>& spare) {
  if (!q.posted.full()) return true;
  const size_t need = q.posted.NextCapacity();
  if (spare.size() >= need) {
    q.posted.GrowInto(spare);
    return true;
  }
  g.unlock();
  spare.assign(need, MSG{});
  return false;
}

// Wakes a waiting owner once the lock is let go: woken inside it, the owner
// would only block again on the lock. Only the owner ever waits on its
// queue, so one is woken.
void WakeWaiting(ThreadQueue& q) {
  q.cv.notify_one();
  Backend().Wake();
}

BOOL PostLocked(State& s, ThreadQueue& self, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, uint64_t now);

}  // namespace

namespace {

// The owner posting to its own window while nothing from other threads
// waits: straight into the ring only the owner touches, no lock. Messages
// already there are checked against the table as of their own time; a first
// one as of now (`removed`). Filled in place: a whole MSG built on the stack
// and copied costs more than the rest of the post.
inline void PostToSelf(const State& s, ThreadQueue& self, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                       uint64_t removed) {
  if (self.taken.empty()) self.takenRemoved = removed;
  MSG& m = self.taken.AppendInRoom();
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.pt = s.CursorNow();
  self.selfPosts++;
  self.Bump();
  // The clock last: across its call only the slot is kept.
  m.time = static_cast<DWORD>(NowMs());
}

// Every post the quick way in PostMessageW does not take.
[[gnu::noinline]] BOOL PostMessageSlow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return PostThreadMessageW(GetCurrentThreadId(), msg, wParam, lParam);
  State& s = S();
  // Before the lock: a thread's first look at its queue makes the queue.
  ThreadQueue& self = CurrentQueue();
  const uint64_t removed = s.windowsRemoved.load(std::memory_order_acquire);
  if (self.selfHwnd == hwnd && self.selfRemoved == removed && !self.hasPosted.load(std::memory_order_acquire)) {
    self.taken.GrowIfFull();
    PostToSelf(s, self, hwnd, msg, wParam, lParam, removed);
    return TRUE;
  }
  return PostLocked(s, self, hwnd, msg, wParam, lParam, NowMs());
}

}  // namespace

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The usual post, a thread's own to its own window, in a few loads and
  // stores: decided without a lock, a look-up or a call.
  ThreadQueue* self = tCurrentQueue;
  const State* s = gState.load(std::memory_order_acquire);
  if (self && s && self->selfHwnd == hwnd && self->selfRemoved == s->windowsRemoved.load(std::memory_order_acquire) &&
      !self->hasPosted.load(std::memory_order_acquire) && !self->taken.full()) {
    PostToSelf(*s, *self, hwnd, msg, wParam, lParam, self->selfRemoved);
    return TRUE;
  }
  return PostMessageSlow(hwnd, msg, wParam, lParam);
}

namespace {

// A post under the lock: to another thread's window, or the first to one of
// this thread's. Kept apart so that the quick way above stays small.
[[gnu::noinline]] BOOL PostLocked(State& s, ThreadQueue& self, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                  uint64_t now) {
  std::shared_ptr<ThreadQueue> other;
  std::vector<MSG> spare;  // freed after the lock is let go
  {
    std::unique_lock<std::mutex> g(s.m);
    for (;;) {
      Window* w = s.windows.Find(hwnd);
      ThreadQueue* q = w ? w->queue.get() : nullptr;
      if (!q || !q->alive) return FALSE;
      if (!MakeRoom(g, *q, spare)) {
        g.lock();
        continue;
      }
      FillPosted(q->posted.Append(), hwnd, msg, wParam, lParam, now, s.cursor);
      q->postCount++;
      q->SyncPosted();
      q->Bump();
      // The owner posting to itself is not waiting: it only needs to see the change.
      if (q == &self) {
        self.selfHwnd = hwnd;
        self.selfRemoved = s.windowsRemoved.load(std::memory_order_relaxed);
        return TRUE;
      }
      if (!q->waiting) return TRUE;
      other = w->queue;
      break;
    }
  }
  WakeWaiting(*other);
  return TRUE;
}

}  // namespace

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  State& s = S();
  std::shared_ptr<ThreadQueue> q;
  std::vector<MSG> spare;  // freed after the lock is let go
  {
    uint64_t now = NowMs();
    std::unique_lock<std::mutex> g(s.m);
    for (;;) {
      q = QueueOfThreadId(threadId);
      if (!q || !q->alive) return FALSE;
      if (MakeRoom(g, *q, spare)) break;
      g.lock();
    }
    FillPosted(q->posted.Append(), nullptr, msg, wParam, lParam, now, s.cursor);
    q->postCount++;
    q->SyncPosted();
    q->Bump();
    if (!q->waiting || q.get() == tCurrentQueue) return TRUE;
  }
  WakeWaiting(*q);  // after the lock, as above
  return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto w = Ref(hwnd);
  if (!w || !w->proc) return 0;
  ThreadQueue& cur = CurrentQueue();
  if (w->queue.get() == &cur) return SendLocal(w.get(), msg, wParam, lParam, false);
  // Another thread's window: queue it there and wait, answering messages
  // sent to this thread meanwhile so that two threads cannot deadlock.
  State& s = S();
  auto m = std::make_shared<SentMsg>();
  m->hwnd = hwnd;
  m->msg = msg;
  m->wParam = wParam;
  m->lParam = lParam;
  m->sender = &cur;
  {
    std::lock_guard<std::mutex> g(s.m);
    if (!w->queue->alive) return 0;
    w->queue->sent.push_back(m);
    w->queue->hasSent = true;
    WakeQueue(*w->queue);
  }
  Backend().Wake();
  for (;;) {
    ProcessSent(cur);
    std::unique_lock<std::mutex> lk(s.m);
    if (m->done) return m->result;
    if (!cur.sent.empty()) continue;
    uint64_t seen = cur.changes;
    cur.waiting = true;
    Backend().Wait(
        lk, cur.cv, [&] { return m->done || cur.changes != seen; }, kNoDeadline);
    cur.waiting = false;
    if (m->done) return m->result;
  }
}

BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto w = Ref(hwnd);
  if (!w) return FALSE;
  if (w->queue.get() == &CurrentQueue()) {
    SendLocal(w.get(), msg, wParam, lParam, false);
    return TRUE;
  }
  State& s = S();
  auto m = std::make_shared<SentMsg>();
  m->hwnd = hwnd;
  m->msg = msg;
  m->wParam = wParam;
  m->lParam = lParam;
  m->notify = true;
  {
    std::lock_guard<std::mutex> g(s.m);
    if (!w->queue->alive) return FALSE;
    w->queue->sent.push_back(m);
    w->queue->hasSent = true;
    WakeQueue(*w->queue);
  }
  Backend().Wake();
  return TRUE;
}

BOOL InSendMessage() { return CurrentQueue().inSend > 0 ? TRUE : FALSE; }

namespace {

// What the quick ways in PeekMessageW and GetMessageW do not take: a filter,
// the first look, messages sent or hooks to run, windows gone, waiting.
[[gnu::noinline]] BOOL PeekMessageSlow(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  return PeekInternal(CurrentQueue(), msg, {hwnd, filterMin, filterMax}, removeMsg, true) ? TRUE : FALSE;
}

[[gnu::noinline]] BOOL GetMessageSlow(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  ThreadQueue& q = CurrentQueue();
  UINT message;
  if (!hwnd && !(filterMin | filterMax) && TakeQuick(q, msg, true, &message)) return message == WM_QUIT ? FALSE : TRUE;
  if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !IsWindow(hwnd)) return -1;
  PeekFilter f{hwnd, filterMin, filterMax};
  for (;;) {
    const uint64_t seen = q.changes.load();
    MSG local;
    MSG& m = msg ? *msg : local;
    if (PeekInternal(q, &m, f, PM_REMOVE, true)) return m.message == WM_QUIT ? FALSE : TRUE;
    if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !IsWindow(hwnd)) return -1;
    uint64_t due;
    {
      std::lock_guard<std::mutex> g(S().m);
      due = NextTimerDue(q, f);
    }
    WaitForChange(q, seen, due);
  }
}

}  // namespace

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  UINT message;
  if (ThreadQueue* q = tCurrentQueue;
      q && !hwnd && !(filterMin | filterMax) && TakeQuick(*q, msg, removeMsg & PM_REMOVE, &message))
    return TRUE;
  return PeekMessageSlow(msg, hwnd, filterMin, filterMax, removeMsg);
}

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  UINT message;
  if (ThreadQueue* q = tCurrentQueue; q && !hwnd && !(filterMin | filterMax) && TakeQuick(*q, msg, true, &message))
    return message == WM_QUIT ? FALSE : TRUE;
  return GetMessageSlow(msg, hwnd, filterMin, filterMax);
}

BOOL WaitMessage() {
  ThreadQueue& q = CurrentQueue();
  PeekFilter f{nullptr, 0, 0};
  for (;;) {
    const uint64_t seen = q.changes.load();
    if (PeekInternal(q, nullptr, f, PM_NOREMOVE, false)) return TRUE;
    uint64_t due;
    {
      std::lock_guard<std::mutex> g(S().m);
      due = NextTimerDue(q, f);
    }
    WaitForChange(q, seen, due);
  }
}

bool NothingQueuedNorTimed() {
  ThreadQueue& q = CurrentQueue();
  PeekFilter f{nullptr, 0, 0};
  if (PeekInternal(q, nullptr, f, PM_NOREMOVE, false)) return false;
  std::lock_guard<std::mutex> g(S().m);
  return NextTimerDue(q, f) == kNoDeadline;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE*, BOOL, DWORD milliseconds, DWORD) {
  if (count != 0) return WAIT_FAILED;  // only the message queue can be waited on here
  ThreadQueue& q = CurrentQueue();
  PeekFilter f{nullptr, 0, 0};
  uint64_t end = milliseconds == INFINITE ? kNoDeadline : NowMs() + milliseconds;
  for (;;) {
    const uint64_t seen = q.changes.load();
    if (PeekInternal(q, nullptr, f, PM_NOREMOVE, false)) return WAIT_OBJECT_0 + count;
    if (NowMs() >= end) return WAIT_TIMEOUT;
    uint64_t due;
    {
      std::lock_guard<std::mutex> g(S().m);
      due = std::min(end, NextTimerDue(q, f));
    }
    WaitForChange(q, seen, due);
  }
}

void Sleep(DWORD milliseconds) {
  // Waits on the layer's clock, so that the headless backend moves its clock
  // on instead of the thread sleeping. Sent messages are not served.
  const uint64_t end = NowMs() + milliseconds;
  ThreadQueue& q = CurrentQueue();
  State& s = S();
  while (NowMs() < end) {
    FlushPresents();
    std::unique_lock<std::mutex> lk(s.m);
    Backend().Wait(lk, q.cv, [] { return false; }, end);
  }
}

DWORD GetQueueStatus(UINT flags) {
  ThreadQueue& q = CurrentQueue();
  std::lock_guard<std::mutex> g(S().m);
  DWORD st = 0;
  SettleTaken(S(), q);
  if (!q.posted.empty() || !q.taken.empty()) st |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  if (!q.sent.empty()) st |= QS_SENDMESSAGE;
  for (auto& in : q.input) {
    if (in.message >= WM_KEYFIRST && in.message <= WM_KEYLAST)
      st |= QS_KEY;
    else if (in.message == WM_MOUSEMOVE)
      st |= QS_MOUSEMOVE;
    else
      st |= QS_MOUSEBUTTON;
  }
  uint64_t now = NowMs();
  for (auto& t : q.timers)
    if (t.due <= now) st |= QS_TIMER;
  return st & flags;
}

namespace {

// Key downs: the characters they make are posted.
[[gnu::noinline]] BOOL TranslateKeyDown(const MSG* msg, UINT m) {
  ThreadQueue& q = CurrentQueue();
  UINT vk = static_cast<UINT>(msg->wParam);
  if (vk == VK_F1 && m == WM_KEYDOWN) {
    PostMessageW(msg->hwnd, WM_KEYF1, 0, 0);
    return TRUE;
  }
  bool dead = false;
  String chars = KeyToChars(vk, q.keyState, &dead);
  bool sys = m == WM_SYSKEYDOWN;
  for (char16_t ch : chars) {
    UINT cm = dead ? (sys ? WM_SYSDEADCHAR : WM_DEADCHAR) : (sys ? WM_SYSCHAR : WM_CHAR);
    PostMessageW(msg->hwnd, cm, ch, msg->lParam);
  }
  return TRUE;
}

}  // namespace

// Called for every message: what is not a key costs a test and no more.
BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  const UINT m = msg->message;
  if (m - WM_KEYDOWN > WM_SYSKEYUP - WM_KEYDOWN) return FALSE;  // no key message at all
  if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
  if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN) return FALSE;
  return TranslateKeyDown(msg, m);
}

namespace {

// The dispatches the quick way in DispatchMessageW does not take.
[[gnu::noinline]] LRESULT DispatchMessageSlow(const MSG* msg) {
  if (!msg || !msg->hwnd) {
    if (msg && msg->message == WM_TIMER && msg->lParam)
      reinterpret_cast<TIMERPROC>(msg->lParam)(nullptr, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  ThreadQueue& q = CurrentQueue();
  State& s = S();
  const uint64_t removed = s.windowsRemoved.load(std::memory_order_acquire);
  Window* w = nullptr;
  if (q.dispatchHwnd == msg->hwnd && q.dispatchRemoved == removed) {
    w = q.dispatchWindow;
  } else {
    {
      std::lock_guard<std::mutex> g(s.m);
      w = s.windows.Find(msg->hwnd);
    }
    // Only the owner destroys a window, so the owner's plain pointer holds.
    if (!w || w->queue.get() != &q) return 0;
    q.dispatchHwnd = msg->hwnd;
    q.dispatchWindow = w;
    q.dispatchRemoved = removed;
  }
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  return CallProc(w, msg->message, msg->wParam, msg->lParam);
}

}  // namespace

LRESULT DispatchMessageW(const MSG* msg) {
  // Most messages go to the window the one before went to, and are no
  // timer's: that window is called straight away.
  const ThreadQueue* q = tCurrentQueue;
  const State* s = gState.load(std::memory_order_acquire);
  if (msg && q && s && msg->hwnd == q->dispatchHwnd &&
      q->dispatchRemoved == s->windowsRemoved.load(std::memory_order_acquire) && msg->message != WM_TIMER)
    return CallProc(q->dispatchWindow, msg->message, msg->wParam, msg->lParam);
  return DispatchMessageSlow(msg);
}

void PostQuitMessage(int exitCode) {
  ThreadQueue& q = CurrentQueue();
  std::lock_guard<std::mutex> g(S().m);
  q.quit = true;
  q.quitCode = exitCode;
  WakeQueue(q);
}

DWORD GetMessagePos() {
  ThreadQueue& q = CurrentQueue();
  return static_cast<DWORD>(MAKELPARAM(q.lastPos.x, q.lastPos.y));
}

LONG GetMessageTime() { return static_cast<LONG>(CurrentQueue().lastTime); }

DWORD GetTickCount() { return static_cast<DWORD>(NowMs()); }
uint64_t GetTickCount64() { return NowMs(); }
DWORD GetCurrentThreadId() { return CurrentQueue().id; }

UINT RegisterWindowMessageW(const WCHAR* name) {
  static std::mutex m;
  static std::map<String, UINT> names;
  std::lock_guard<std::mutex> g(m);
  String key = name ? String(name) : String();
  auto it = names.find(key);
  if (it != names.end()) return it->second;
  UINT id = 0xC000 + static_cast<UINT>(names.size());
  names[key] = id;
  return id;
}

// ---------------------------------------------------------------- timers

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  State& s = S();
  std::shared_ptr<ThreadQueue> q;
  if (hwnd) {
    auto w = Ref(hwnd);
    if (!w || w->queue.get() != &CurrentQueue()) return 0;
    q = w->queue;
  } else {
    q = CurrentQueuePtr();
  }
  elapse = std::max(elapse, kTimerMinimum);
  uint64_t now = NowMs();
  std::lock_guard<std::mutex> g(s.m);
  if (!hwnd) {
    bool exists =
        std::any_of(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return !t.hwnd && t.id == id; });
    if (!exists) id = ++s.nextThreadTimer;
  }
  for (auto& t : q->timers) {
    if (t.hwnd == hwnd && t.id == id) {
      t.elapse = elapse;
      t.proc = proc;
      t.due = now + elapse;
      WakeQueue(*q);
      return hwnd ? (id ? id : 1) : id;
    }
  }
  q->timers.push_back(Timer{hwnd, id, elapse, proc, now + elapse});
  WakeQueue(*q);
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  ThreadQueue& q = CurrentQueue();
  std::lock_guard<std::mutex> g(S().m);
  auto it =
      std::find_if(q.timers.begin(), q.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == q.timers.end()) return FALSE;
  q.timers.erase(it);
  return TRUE;
}

// ---------------------------------------------------------------- hooks

HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  if (!proc || (idHook != WH_GETMESSAGE && idHook != WH_CALLWNDPROC && idHook != WH_CBT)) return nullptr;
  ThreadQueue& q = CurrentQueue();
  if (threadId && threadId != q.id) return nullptr;  // hooks serve the calling thread only
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  HHOOK h = reinterpret_cast<HHOOK>(s.nextHook);
  s.nextHook += 4;
  q.hooks.insert(q.hooks.begin(), Hook{h, idHook, proc});
  if (idHook == WH_GETMESSAGE) q.getMessageHooks++;
  return h;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  ThreadQueue& q = CurrentQueue();
  std::lock_guard<std::mutex> g(S().m);
  auto it = std::find_if(q.hooks.begin(), q.hooks.end(), [&](const Hook& h) { return h.handle == hook; });
  if (it == q.hooks.end()) return FALSE;
  if (it->kind == WH_GETMESSAGE) q.getMessageHooks--;
  q.hooks.erase(it);
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  ThreadQueue& q = CurrentQueue();
  auto it = std::find_if(q.hooks.begin(), q.hooks.end(), [&](const Hook& h) { return h.handle == hook; });
  if (it == q.hooks.end()) return 0;
  return RunHooks(q, it->kind, code, wParam, lParam, static_cast<size_t>(it - q.hooks.begin()) + 1);
}

// ---------------------------------------------------------------- capture, focus, activation

HWND SetCapture(HWND hwnd) {
  State& s = S();
  Window* w = W(hwnd);
  if (!w) return nullptr;
  HWND old = s.capture;
  if (old == hwnd) return old;
  s.capture = hwnd;
  Backend().CaptureChanged(hwnd);
  if (old && IsWindow(old)) Send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  State& s = S();
  HWND old = s.capture;
  if (!old) return TRUE;
  s.capture = nullptr;
  Backend().CaptureChanged(nullptr);
  if (IsWindow(old)) Send(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  State& s = S();
  Window* w = W(s.capture);
  return w && w->queue.get() == &CurrentQueue() ? s.capture : nullptr;
}

HWND SetFocus(HWND hwnd) {
  State& s = S();
  HWND old = s.focus;
  if (hwnd) {
    Window* w = W(hwnd);
    if (!w || w->queue.get() != &CurrentQueue() || w->messageOnly) return nullptr;
    if (CallHooks(WH_CBT, HCBT_SETFOCUS, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(old))) return nullptr;
    Window* top = TopLevelOf(w);
    if (s.active != top->handle) {
      Activate(top, WA_ACTIVE, false);
      if (!IsWindow(hwnd)) return nullptr;
      old = s.focus;
    }
    if (s.focus == hwnd) return old;
  } else if (!old) {
    return nullptr;
  }
  s.focus = hwnd;
  if (old && IsWindow(old)) Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd && s.focus == hwnd && IsWindow(hwnd)) Send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  State& s = S();
  Window* w = W(s.focus);
  return w && w->queue.get() == &CurrentQueue() ? s.focus : nullptr;
}

namespace detail {

void Activate(Window* nw, WPARAM how, bool fromSystem) {
  State& s = S();
  HWND newH = nw ? nw->handle : nullptr;
  HWND old = s.active;
  if (old == newH && (s.appActive || !nw)) return;
  if (nw && CallHooks(WH_CBT, HCBT_ACTIVATE, reinterpret_cast<WPARAM>(newH), 0)) return;
  s.active = newH;
  if (old && old != newH && IsWindow(old)) {
    Send(old, WM_NCACTIVATE, FALSE, 0);
    Send(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(newH));
  }
  std::vector<HWND> tops;
  for (Window* t : s.topLevels)
    if (t->queue.get() == &CurrentQueue()) tops.push_back(t->handle);
  if (nw && !s.appActive) {
    s.appActive = true;
    for (HWND t : tops) Send(t, WM_ACTIVATEAPP, TRUE, 0);
  } else if (!nw && s.appActive) {
    s.appActive = false;
    // Leaving the application ends any mouse capture.
    if (HWND cap = s.capture) {
      Send(cap, WM_CANCELMODE, 0, 0);
      if (s.capture == cap) ReleaseCapture();
    }
    for (HWND t : tops) Send(t, WM_ACTIVATEAPP, FALSE, 0);
    if (s.focus) SetFocus(nullptr);
  }
  if (nw && s.active == newH && IsWindow(newH)) {
    Send(newH, WM_NCACTIVATE, TRUE, 0);
    Send(newH, WM_ACTIVATE, how, reinterpret_cast<LPARAM>(old && IsWindow(old) ? old : nullptr));
    if (!fromSystem && IsWindow(newH)) Backend().ActivateWindow(newH);
  }
}

Window* ModalWindowOf(Window* w) {
  State& s = S();
  w = w ? TopLevelOf(w) : nullptr;
  if (!w || !(w->style & WS_DISABLED)) return nullptr;
  auto takes = [&](Window* t) {
    return !t->destroying && !t->destroyed && (t->style & WS_VISIBLE) && !(t->style & WS_MINIMIZE) &&
           !(t->exStyle & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW)) && t->queue == w->queue && !t->messageOnly;
  };
  // Down the chain of owned windows in front, to the first enabled one.
  for (Window* at = w; at && (at->style & WS_DISABLED);) {
    Window* next = nullptr;
    for (Window* t : s.topLevels)
      if (t->owner == at && takes(t)) {
        next = t;
        break;
      }
    if (!next) break;
    if (!(next->style & WS_DISABLED)) return next;
    at = next;
  }
  // A window disabled by a modal window it does not own: the frontmost
  // window of the thread that still takes input.
  for (Window* t : s.topLevels)
    if (t != w && takes(t) && !(t->style & WS_DISABLED)) return t;
  return nullptr;
}

void ActivateModalWindowOf(Window* w) {
  Window* m = ModalWindowOf(w);
  if (!m || m->queue.get() != &CurrentQueue()) return;
  HWND h = m->handle;
  BringWindowToTop(h);
  if (IsWindow(h)) {
    // Asked again of the window system even when it is active here: the
    // window system moved the activation to the disabled window.
    if (S().active == h) {
      Backend().ActivateWindow(h);
    } else {
      Activate(m, WA_ACTIVE, false);
    }
  }
}

}  // namespace detail

HWND SetActiveWindow(HWND hwnd) {
  State& s = S();
  HWND old = s.active;
  if (!hwnd) {
    Activate(nullptr, WA_INACTIVE, false);
    return old;
  }
  Window* w = W(hwnd);
  if (!w || w->queue.get() != &CurrentQueue()) return nullptr;
  Activate(TopLevelOf(w), WA_ACTIVE, false);
  return old;
}

HWND GetActiveWindow() {
  State& s = S();
  Window* w = W(s.active);
  return w && w->queue.get() == &CurrentQueue() ? s.active : nullptr;
}

HWND GetForegroundWindow() { return S().appActive ? S().active : nullptr; }
BOOL SetForegroundWindow(HWND hwnd) { return SetActiveWindow(hwnd) || S().active == hwnd ? TRUE : FALSE; }
BOOL LockSetForegroundWindow(UINT lockCode) {
  S().foregroundLocked = lockCode == LSFW_LOCK;
  return TRUE;
}

SHORT GetKeyState(int vk) {
  BYTE b = CurrentQueue().keyState[vk & 0xFF];
  return static_cast<SHORT>(((b & 0x80) ? 0x8000 : 0) | (b & 0x01));
}

SHORT GetAsyncKeyState(int vk) {
  std::lock_guard<std::mutex> g(S().m);
  return (S().asyncKeys[vk & 0xFF] & 0x80) ? static_cast<SHORT>(0x8000) : 0;
}

BOOL GetKeyboardState(BYTE* state) {
  if (!state) return FALSE;
  memcpy(state, CurrentQueue().keyState, 256);
  return TRUE;
}

BOOL GetCursorPos(POINT* pt) {
  if (!pt) return FALSE;
  std::lock_guard<std::mutex> g(S().m);
  *pt = S().cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  InjectMouseMove({x, y});
  return TRUE;
}

HCURSOR LoadCursorW(HINSTANCE, int id) {
  if (id < IDC_ARROW || id > IDC_HELP) return nullptr;
  return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(id));
}

int CursorId(HCURSOR cursor) { return static_cast<int>(reinterpret_cast<uintptr_t>(cursor)); }

HCURSOR SetCursor(HCURSOR cursor) {
  State& s = S();
  HCURSOR old = s.currentCursor;
  if (old != cursor) {
    s.currentCursor = cursor;
    Backend().CursorChanged(CursorId(cursor));
  }
  return old;
}

HCURSOR GetCursor() { return S().currentCursor; }

BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
  if (!tme) return FALSE;
  State& s = S();
  if (tme->dwFlags & TME_QUERY) {
    tme->dwFlags = s.trackedLeave ? TME_LEAVE : 0;
    tme->hwndTrack = s.trackedLeave;
    return TRUE;
  }
  if (!(tme->dwFlags & TME_LEAVE)) return IsWindow(tme->hwndTrack);
  Window* w = W(tme->hwndTrack);
  if (!w) return FALSE;
  if (tme->dwFlags & TME_CANCEL) {
    if (s.trackedLeave == tme->hwndTrack) s.trackedLeave = nullptr;
    w->trackLeave = false;
    return TRUE;
  }
  if (Window* prev = W(s.trackedLeave)) prev->trackLeave = false;
  POINT pt;
  GetCursorPos(&pt);
  int hit = HTNOWHERE;
  Window* under = HitTestPoint(pt, &hit, true);
  if (under != w || hit != HTCLIENT) {
    s.trackedLeave = nullptr;
    PostMessageW(tme->hwndTrack, WM_MOUSELEAVE, 0, 0);
    return TRUE;
  }
  s.trackedLeave = tme->hwndTrack;
  w->trackLeave = true;
  return TRUE;
}

UINT GetDoubleClickTime() { return kDoubleClickTime; }

BOOL MessageBeep(UINT) { return TRUE; }

// ---------------------------------------------------------------- input from the backend

namespace {

// The wait of `q` that `in` gives up (Escape, a click on its button), or
// none; a wait is given up once. Under the lock.
std::shared_ptr<GiveUpState> GivesUp(ThreadQueue& q, const InputMsg& in) {
  const std::shared_ptr<GiveUpState>& g = q.giveUp;
  if (!g || g->how != static_cast<int>(TGiveUp::None)) return nullptr;
  TGiveUp how = TGiveUp::None;
  if (in.message == WM_KEYDOWN && in.wParam == VK_ESCAPE)
    how = TGiveUp::Escape;
  else if (in.message == WM_LBUTTONDOWN && g->hasButton && PtInRect(&g->buttonRect, in.pt))
    how = TGiveUp::Button;
  if (how == TGiveUp::None) return nullptr;
  g->how = static_cast<int>(how);
  return g;
}

std::shared_ptr<ThreadQueue> InputQueueFor(Window* w) {
  if (w && w->queue && w->queue->alive) return w->queue;
  return nullptr;
}

void Enqueue(const std::shared_ptr<ThreadQueue>& q, InputMsg in) {
  if (!q) return;
  State& s = S();
  std::shared_ptr<GiveUpState> givenUp;
  {
    std::lock_guard<std::mutex> g(s.m);
    // Given while the thread waits on a call: never carried out later,
    // unless it gives the wait up. A release is kept for a press the thread
    // has taken or still holds queued: dropped, it would leave its key or
    // button down.
    if (InBlockedCall(*q)) givenUp = GivesUp(*q, in);
    if (!givenUp && KeepsKeys(*q) && IsKeyInput(in) && (InBlockedCall(*q) || q->keysBehind > 0)) {
      // Typed ahead while the thread opens what they were given for: they
      // wait for its end.
      in.serial = ++s.inputSerial;
      q->keptKeys.push_back(in);
      return;
    }
    if (InBlockedCall(*q)) {
      if (!givenUp) {
        if (!IsRelease(in)) {
          // Alt+F4 given during the wait: Alt's release is no Alt alone.
          if (in.message == WM_KEYDOWN) NoteUnseenChord(*q);
          return;
        }
        in.heldOnly = true;
      }
    }
    if (givenUp) {
      // Taken by the wait it gives up.
    } else if (in.message == WM_MOUSEMOVE && !q->input.empty() && q->input.back().message == WM_MOUSEMOVE) {
      // Pointer moves not yet taken merge into the newest one.
      q->input.back().pt = in.pt;
      q->input.back().time = in.time;
      WakeQueue(*q);
      return;
    } else {
      in.serial = ++s.inputSerial;
      q->input.push_back(in);
      WakeQueue(*q);
    }
  }
  if (givenUp) {
    givenUp->run();
    return;
  }
  WakeOther(q);
}

Window* KeyOwner() {
  State& s = S();
  if (Window* f = W(s.focus)) return f;
  if (Window* a = W(s.active)) return a;
  return s.topLevels.empty() ? nullptr : s.topLevels.front();
}

// The window a pointer event concerns, without asking any window (the event
// may come from another thread): the capture window, else the top-level
// window under the point.
Window* PointerOwner(POINT pt) {
  State& s = S();
  if (Window* c = W(s.capture)) return c;
  for (Window* t : s.topLevels) {
    if (!(t->style & WS_VISIBLE)) continue;
    POINT o{t->rect.left, t->rect.top};
    RECT r = t->rect;
    if (PtInRect(&r, pt) && (!t->hasShape || t->shape.Contains(pt.x - o.x, pt.y - o.y))) return t;
  }
  // Over no window of ours: the thread that holds the keyboard gets it.
  return KeyOwner();
}

}  // namespace

void InjectMouseMove(POINT screen) {
  State& s = S();
  {
    std::lock_guard<std::mutex> g(s.m);
    s.SetCursorPoint(screen);
  }
  Enqueue(InputQueueFor(PointerOwner(screen)), InputMsg{0, WM_MOUSEMOVE, 0, 0, screen, static_cast<DWORD>(NowMs())});
}

void InjectMouseButton(int button, bool down, POINT screen) {
  static const UINT downs[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static const int vks[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
  if (button < 0 || button > 2) return;
  State& s = S();
  {
    std::lock_guard<std::mutex> g(s.m);
    s.SetCursorPoint(screen);
    if (down)
      s.asyncKeys[vks[button]] |= 0x80;
    else
      s.asyncKeys[vks[button]] &= ~0x80;
  }
  UINT m = downs[button] + (down ? 0 : 1);
  Enqueue(InputQueueFor(PointerOwner(screen)), InputMsg{0, m, 0, 0, screen, static_cast<DWORD>(NowMs())});
}

void InjectMouseWheel(int delta, POINT screen, bool horizontal) {
  State& s = S();
  int notches;
  {
    std::lock_guard<std::mutex> g(s.m);
    s.SetCursorPoint(screen);
    int& rest = s.wheelRest[horizontal ? 1 : 0];
    // A turn the other way, or after a pause, starts a new notch.
    uint64_t now = NowMs();
    if ((rest < 0) != (delta < 0) || now - s.wheelTime[horizontal ? 1 : 0] >= 1000) rest = 0;
    s.wheelTime[horizontal ? 1 : 0] = now;
    rest += delta;
    notches = rest / WHEEL_DELTA;
    rest -= notches * WHEEL_DELTA;
  }
  if (!notches) return;
  Enqueue(InputQueueFor(KeyOwner()),
          InputMsg{0, horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, static_cast<WPARAM>(notches * WHEEL_DELTA), 0,
                   screen, static_cast<DWORD>(NowMs())});
}

void InjectKey(int vk, bool down, UINT scanCode, bool extended) {
  State& s = S();
  {
    std::lock_guard<std::mutex> g(s.m);
    SetKeyDown(s.asyncKeys, vk & 0xFF, down);
  }
  if (!scanCode) scanCode = MapVirtualKeyW(static_cast<UINT>(vk), 0);
  LPARAM lp = static_cast<LPARAM>((scanCode & 0xFF) << 16) | (extended ? KF_EXTENDED_BIT : 0);
  Enqueue(InputQueueFor(KeyOwner()), InputMsg{0, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(vk & 0xFF), lp,
                                              S().cursor, static_cast<DWORD>(NowMs())});
}

void NotifyModifierKeys(bool shift, bool ctrl, bool alt) {
  struct Modifier {
    bool Held;
    int Generic, Left, Right;
  };
  const Modifier mods[] = {{shift, VK_SHIFT, VK_LSHIFT, VK_RSHIFT},
                           {ctrl, VK_CONTROL, VK_LCONTROL, VK_RCONTROL},
                           {alt, VK_MENU, VK_LMENU, VK_RMENU}};
  // Only the state is corrected; no key message is made up.
  auto fix = [&](BYTE* ks) {
    for (const Modifier& m : mods) {
      if (m.Held) {
        if (!(ks[m.Generic] & 0x80)) {
          ks[m.Generic] |= 0x80;
          ks[m.Left] |= 0x80;
        }
      } else {
        ks[m.Generic] &= ~0x80;
        ks[m.Left] &= ~0x80;
        ks[m.Right] &= ~0x80;
      }
    }
  };
  {
    std::lock_guard<std::mutex> g(S().m);
    fix(S().asyncKeys);
    // With Alt up no release of it is to come that could be a chord's.
    if (!alt) CurrentQueue().chordUnseen = false;
  }
  fix(CurrentQueue().keyState);
}

void InjectText(const String& text) {
  auto q = InputQueueFor(KeyOwner());
  for (char16_t c : text) Enqueue(q, InputMsg{0, WM_CHAR, c, 0, S().cursor, static_cast<DWORD>(NowMs())});
}

}  // namespace platform::win
