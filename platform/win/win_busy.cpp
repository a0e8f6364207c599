// The window thread while it waits inside a call of its own on the network
// (the calls to the data server run on it, one at a time): the user sees
// the hourglass, windows uncovered meanwhile are drawn again and the window
// system hears that the program is alive, but nothing the user does in the
// meantime is carried out later (only the release of a key or button held
// before still comes), and no window procedure runs except to paint.
#include <algorithm>
#include <exception>
#include <set>

#include "platform/rtl/rtl_blocked_call.h"
#include "platform/win/win_internal.h"
#include "platform/win/win_user.h"

namespace platform::win {

using namespace detail;

namespace {

void ChangeBlockedCalls(ThreadQueue& q, int delta) {
  std::lock_guard<std::mutex> g(S().m);
  q.blockedCalls += delta;
}

bool OwnsVisibleTopLevel(ThreadQueue& q) {
  for (Window* t : S().topLevels)
    if (t->queue.get() == &q && (t->style & WS_VISIBLE) && !t->messageOnly) return true;
  return false;
}

// The window system's events (input is dropped on its way into the queue),
// then what they uncovered goes back to the screen.
void TakeInWhileBlocked() {
  FlushPresents();
  if (Backend().Polls()) Backend().Poll();
  FlushPresents();
}

// Paints each window of the thread that waits for it, once per look: a
// procedure that leaves its window invalid is not called again in a loop.
void PaintWhileBlocked(ThreadQueue& q) {
  std::set<Window*> painted;
  while (Window* w = FindPaintWindow(q, nullptr)) {
    if (!painted.insert(w).second) break;
    auto keep = Ref(w->handle);
    w->internalPaint = false;
    CallProc(w, WM_PAINT, 0, 0);
  }
}

// A wait the user may give up is shown once it has lasted long enough to
// be worth a word (TGiveUpWhileBlocked::ShowAfter); shorter ones would only
// flash.
void ShowLongWait(ThreadQueue& q) {
  GiveUpState* g = q.giveUp.get();  // the owner's own: no lock to read it
  if (!g || !g->show || g->shown || !q.blockedCalls) return;
  if (g->waited + (std::chrono::steady_clock::now() - q.blockedSince) < g->showAfter) return;
  g->shown = true;
  // Kept alive by the copy: the show may end the give-up's life.
  const std::shared_ptr<GiveUpState> keep = q.giveUp;
  keep->show();
}

class TWindowThreadWatcher final : public platform::rtl::IBlockedCallWatcher {
 public:
  void Enter() override {
    ThreadQueue& q = CurrentQueue();
    ChangeBlockedCalls(q, +1);
    if (q.blockedCalls != 1) return;
    q.blockedSince = std::chrono::steady_clock::now();
    // Every call from the user interface shows the hourglass, also where
    // the caller did not put it up itself.
    const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    if (GetCursor() != wait && OwnsVisibleTopLevel(q)) {
      q.busyCursorBefore = SetCursor(wait);
      q.busyCursorShown = true;
    }
    TakeInWhileBlocked();
  }

  void Waiting() override {
    // Told to end while the call waits: the program ends from here, in
    // order, rather than after a wait that may outlast the grace time.
    EndIfSignalled();
    ThreadQueue& q = CurrentQueue();
    ShowLongWait(q);
    TakeInWhileBlocked();
    PaintWhileBlocked(q);
    FlushPresents();
  }

  // Never raises: it runs as the call's wait ends, also when the call failed.
  void Leave() override {
    ThreadQueue& q = CurrentQueue();
    if (q.blockedCalls == 1) {
      try {
        // What arrived since the last look was given while the call waited.
        TakeInWhileBlocked();
      } catch (...) {
      }
      {
        // Presses dropped meanwhile must not leave the thread's view of the
        // keys behind the devices; keys still queued set their state when
        // taken.
        std::lock_guard<std::mutex> g(S().m);
        SyncUnqueuedKeys(q);
      }
      if (q.giveUp) q.giveUp->waited += std::chrono::steady_clock::now() - q.blockedSince;
      if (q.busyCursorShown) {
        q.busyCursorShown = false;
        if (GetCursor() == LoadCursorW(nullptr, IDC_WAIT)) SetCursor(q.busyCursorBefore);
      }
    }
    ChangeBlockedCalls(q, -1);
  }
};

TWindowThreadWatcher gBlockedCallWatcher;

}  // namespace

namespace detail {

void WatchBlockedCalls() {
  if (!platform::rtl::BlockedCallWatcher()) platform::rtl::SetBlockedCallWatcher(&gBlockedCallWatcher);
}

bool DeferWhileBlocked(std::function<void()> news) {
  ThreadQueue& q = CurrentQueue();
  if (!q.blockedCalls) return false;
  q.deferred.push_back(std::move(news));
  return true;
}

void RunDeferred(ThreadQueue& q) {
  if (q.blockedCalls) return;
  std::vector<std::function<void()>> news;
  news.swap(q.deferred);
  for (auto& n : news) n();
}

}  // namespace detail

TGiveUpWhileBlocked::TGiveUpWhileBlocked(HWND window, HWND button, std::function<void()> giveUp)
    : FState(std::make_shared<GiveUpState>()) {
  FState->window = window;
  FState->run = std::move(giveUp);
  // The button's place, taken now: moves wait while the thread waits.
  if (button && IsWindowVisible(button) && IsWindowEnabled(button))
    FState->hasButton = GetWindowRect(button, &FState->buttonRect) != FALSE;
  ThreadQueue& q = CurrentQueue();
  std::lock_guard<std::mutex> g(S().m);
  q.giveUp = FState;
}

TGiveUpWhileBlocked::~TGiveUpWhileBlocked() {
  ThreadQueue& q = CurrentQueue();
  std::lock_guard<std::mutex> g(S().m);
  if (q.giveUp == FState) q.giveUp.reset();
}

TGiveUp TGiveUpWhileBlocked::GivenUp() const { return static_cast<TGiveUp>(FState->how.load()); }

void TGiveUpWhileBlocked::ShowAfter(std::chrono::milliseconds delay, std::function<void()> show) {
  FState->showAfter = delay;
  FState->waited = {};
  FState->shown = false;
  FState->show = std::move(show);
}

namespace {

// The keys kept for later are given up: a release among them still comes
// when its key is down for the thread by then, nothing else of them does.
// Under the lock.
void GiveUpKeptKeys(ThreadQueue& q) {
  if (q.keepKeys > 0) q.keepGivenUp = true;
  if (q.keptKeys.empty()) return;
  std::vector<InputMsg> kept;
  kept.swap(q.keptKeys);
  for (InputMsg& in : kept)
    if (IsRelease(in)) {
      in.heldOnly = true;
      q.input.push_back(in);
    }
  std::stable_sort(q.input.begin(), q.input.end(),
                   [](const InputMsg& a, const InputMsg& b) { return a.serial < b.serial; });
  SyncUnqueuedKeys(q);
  WakeQueue(q);
}

}  // namespace

TKeepKeysWhileBusy::TKeepKeysWhileBusy() : FExceptions(std::uncaught_exceptions()) {
  ThreadQueue& q = CurrentQueue();
  std::lock_guard<std::mutex> g(S().m);
  ++q.keepKeys;
}

TKeepKeysWhileBusy::~TKeepKeysWhileBusy() {
  ThreadQueue& q = CurrentQueue();
  std::lock_guard<std::mutex> g(S().m);
  // Ended by an error, whose message comes next: the keys are not for it.
  if (std::uncaught_exceptions() > FExceptions) GiveUpKeptKeys(q);
  if (--q.keepKeys > 0) return;
  q.keepGivenUp = false;
  if (q.keptKeys.empty()) return;
  // Back among the input in the order they were given, ahead of what came
  // after them.
  for (InputMsg& in : q.keptKeys) q.input.push_back(in);
  q.keptKeys.clear();
  std::stable_sort(q.input.begin(), q.input.end(),
                   [](const InputMsg& a, const InputMsg& b) { return a.serial < b.serial; });
  WakeQueue(q);
}

void DropKeptKeys() {
  ThreadQueue& q = CurrentQueue();
  std::lock_guard<std::mutex> g(S().m);
  if (q.keysBehind == 0) GiveUpKeptKeys(q);
}

namespace {

// Keys in the queue wait for the keeper's end. Under the lock.
void KeepQueuedKeys(ThreadQueue& q) {
  for (const InputMsg& in : q.input)
    if (IsKeyInput(in)) q.keptKeys.push_back(in);
  q.input.erase(std::remove_if(q.input.begin(), q.input.end(), IsKeyInput), q.input.end());
}

}  // namespace

void DropKeysTypedAhead() {
  ThreadQueue& q = CurrentQueue();
  std::lock_guard<std::mutex> g(S().m);
  KeepQueuedKeys(q);
  // Dropped while Alt is held (Alt+E, Alt alone), the keys take Alt's
  // release along: it no longer counts as Alt alone, which would open the
  // menu bar.
  if (KeyHeld(q.keyState, VK_MENU) || KeyHeld(q.keyState, VK_F10)) q.chordUnseen = true;
  // Characters of keys already taken go with them.
  q.taken.remove_if([](const MSG& m) { return m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST; });
  q.posted.remove_if([](const MSG& m) { return m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST; });
  q.SyncPosted();
  GiveUpKeptKeys(q);
}

TKeysWaitBehind::TKeysWaitBehind() {
  ThreadQueue& q = CurrentQueue();
  std::lock_guard<std::mutex> g(S().m);
  FActive = KeepsKeys(q);
  if (!FActive) return;
  ++q.keysBehind;
  KeepQueuedKeys(q);
}

TKeysWaitBehind::~TKeysWaitBehind() {
  if (!FActive) return;
  ThreadQueue& q = CurrentQueue();
  std::lock_guard<std::mutex> g(S().m);
  --q.keysBehind;
}

void DropInput() {
  DropArrivedInput();
  ThreadQueue& q = CurrentQueue();
  std::lock_guard<std::mutex> g(S().m);
  // Typed ahead while the thread opens what they were given for: they wait
  // for its end instead.
  if (KeepsKeys(q)) KeepQueuedKeys(q);
  // Characters made of keys already taken, and anything posted as input.
  const auto isInput = [](const MSG& m) {
    return (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) ||
           (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST);
  };
  q.taken.remove_if(isInput);
  q.posted.remove_if(isInput);
  q.SyncPosted();
  // What the thread holds down stays held until its release comes: that
  // release stays queued, every other event goes.
  BYTE view[256];
  std::copy_n(q.keyState, 256, view);
  q.input.erase(std::remove_if(q.input.begin(), q.input.end(),
                               [&](const InputMsg& in) {
                                 const int vk = InputKey(in);
                                 if (!IsRelease(in) || !KeyHeld(view, vk)) return true;
                                 SetKeyDown(view, vk, false);
                                 return false;
                               }),
                q.input.end());
  SyncUnqueuedKeys(q);
}

void DropArrivedInput() {
  ThreadQueue& q = CurrentQueue();
  ChangeBlockedCalls(q, +1);
  try {
    TakeInWhileBlocked();
  } catch (...) {
    ChangeBlockedCalls(q, -1);
    throw;
  }
  ChangeBlockedCalls(q, -1);
}

}  // namespace platform::win
