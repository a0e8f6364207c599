// A thread that waits for long inside a call of its own (a network exchange)
// tells its watcher, when it has one: the window thread then shows that it
// is busy and keeps its windows painted while it waits, and takes no input.
// The waiting code calls Enter once, Waiting now and then (about every
// kBlockedCallLookMs) while it waits, and Leave when the wait is over; the
// watcher runs on the waiting thread itself.
#pragma once

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

namespace platform::rtl {

class IBlockedCallWatcher {
 public:
  virtual void Enter() = 0;
  virtual void Waiting() = 0;
  virtual void Leave() = 0;

 protected:
  ~IBlockedCallWatcher() = default;
};

// How long a waiting call may go without looking in on its watcher: short
// enough that a window uncovered meanwhile is drawn again at once.
constexpr int kBlockedCallLookMs = 15;

namespace detail {
inline thread_local IBlockedCallWatcher* tBlockedCallWatcher = nullptr;
}

// The calling thread's watcher; null (the default) for none.
inline void SetBlockedCallWatcher(IBlockedCallWatcher* watcher) { detail::tBlockedCallWatcher = watcher; }
inline IBlockedCallWatcher* BlockedCallWatcher() { return detail::tBlockedCallWatcher; }

// One wait of the calling thread: Enter on construction, Leave on
// destruction, with the watcher the thread had at the start.
class TBlockedCall {
 public:
  TBlockedCall() : FWatcher(BlockedCallWatcher()) {
    if (FWatcher) FWatcher->Enter();
  }
  ~TBlockedCall() {
    if (FWatcher) FWatcher->Leave();
  }
  TBlockedCall(const TBlockedCall&) = delete;
  TBlockedCall& operator=(const TBlockedCall&) = delete;

  bool Watched() const { return FWatcher != nullptr; }
  void Waiting() {
    if (FWatcher) FWatcher->Waiting();
  }

 private:
  IBlockedCallWatcher* FWatcher;
};

// Long work of the calling thread (reading and preparing a large picture)
// done as a call that waits: on a thread of its own while the caller waits
// and looks in on its watcher, so the window thread shows that it is busy,
// keeps its windows painted and takes no input meanwhile. A thread without
// a watcher does the work itself. The work's result, or its exception, is
// the caller's; the work must not touch the caller's windows.
template <class Work>
auto RunAsBlockedCall(Work&& work) -> decltype(work()) {
  TBlockedCall call;
  if (!call.Watched()) return work();
  auto done = std::async(std::launch::async, std::forward<Work>(work));
  while (done.wait_for(std::chrono::milliseconds(kBlockedCallLookMs)) != std::future_status::ready) call.Waiting();
  return done.get();
}

// A pause of the calling thread (between two tries of a call) that keeps
// its watcher informed like any other wait.
inline void BlockedSleep(int ms) {
  TBlockedCall call;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(kBlockedCallLookMs)));
    call.Waiting();
  }
}

}  // namespace platform::rtl
