// The end of the program when its display goes away, or when it is told to
// end (SIGTERM at a logout, SIGHUP when its terminal closes): the program's
// handler ends it in order on the user-interface thread, and a watchdog,
// started before anything else, keeps the end from hanging.
//
// Nothing here uses stdio once an end has begun: another thread may hold a
// stream's lock for ever (it was stopped inside a write), and fflush or fputs
// would wait for it. Messages go out with write(2), the process with _exit.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/win/win_backend.h"
#include "platform/win/win_user.h"

namespace platform::win {

namespace {

std::atomic<bool> gDisplayLost{false};
std::atomic<bool> gEnding{false};
std::atomic<unsigned> gGraceMs{kDisplayLostGraceMs};

// The signal that asked the program to end (0: none), set by the handler.
std::atomic<int> gEndSignal{0};
// The user-interface thread's queue id, and the pipe the handler wakes the
// watcher through.
std::atomic<DWORD> gUiThread{0};
int gSignalPipe[2] = {-1, -1};

std::function<void()>& DisplayLostHandler() {
  static std::function<void()> handler;
  return handler;
}

std::function<void(int)>& SignalEndHandler() {
  static std::function<void(int)> handler;
  return handler;
}

void Say(const char* text) {
  const size_t n = std::strlen(text);
  // Nothing to do about a message that cannot be written.
  if (write(STDERR_FILENO, text, n) < 0) return;
}

// Ends the process with `status` after the grace time, should the orderly
// end not finish first. False when no thread could be started.
bool StartWatchdog(int status, const char* late) {
  try {
    std::thread([status, late] {
      std::this_thread::sleep_for(std::chrono::milliseconds(gGraceMs.load()));
      Say(late);
      _exit(status);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Runs the orderly end on the calling (user-interface) thread, then ends
// the process with `status`. A second end, from anywhere, waits for the
// first to end the process.
[[noreturn]] void EndInOrder(int status, const char* said, const char* late, const std::function<void()>& handler) {
  if (gEnding.exchange(true)) {
    for (;;) ::pause();
  }
  StartWatchdog(status, late);
  Say(said);
  if (handler) {
    try {
      handler();
    } catch (...) {
      // The process ends all the same.
    }
  }
  _exit(status);
}

extern "C" void OnEndSignal(int sig) {
  const int saved = errno;
  int expected = 0;
  if (gEndSignal.compare_exchange_strong(expected, sig)) {
    const char b = static_cast<char>(sig);
    if (write(gSignalPipe[1], &b, 1) < 0) {
      // The watcher cannot be told: the program goes on.
    }
  }
  errno = saved;
}

// Waits for the signal handler's byte, then makes sure the end happens: the
// watchdog first, then the user-interface thread is woken to run it.
void WatchSignals() {
  char b;
  for (;;) {
    const ssize_t n = read(gSignalPipe[0], &b, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    return;
  }
  const int sig = gEndSignal.load();
  // Whoever runs the end, and whether it started already: it is cut short
  // after the grace time.
  StartWatchdog(128 + sig, "The program did not end in time after it was told to end.\n");
  if (DWORD ui = gUiThread.load()) PostThreadMessageW(ui, WM_NULL, 0, 0);
  GetWindowBackend().Wake();
}

}  // namespace

void SetDisplayLostHandler(std::function<void()> handler) { DisplayLostHandler() = std::move(handler); }

bool DisplayLost() { return gDisplayLost.load(std::memory_order_acquire); }

void SetEndGraceMs(unsigned ms) { gGraceMs = ms; }

void NotifyDisplayLost() {
  gDisplayLost.store(true, std::memory_order_release);
  EndInOrder(kExitDisplayLost, "The connection to the display was lost: the program ends.\n",
             "The program did not end in time after the display was lost.\n", DisplayLostHandler());
}

bool InstallEndSignals(std::function<void(int)> handler) {
  SignalEndHandler() = std::move(handler);
  gUiThread = GetCurrentThreadId();
  if (gSignalPipe[0] < 0) {
    if (pipe2(gSignalPipe, O_CLOEXEC) != 0) return false;
    try {
      std::thread(WatchSignals).detach();
    } catch (const std::system_error&) {
      return false;
    }
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return sigaction(SIGTERM, &sa, nullptr) == 0 && sigaction(SIGHUP, &sa, nullptr) == 0;
}

int EndSignal() { return gEndSignal.load(std::memory_order_relaxed); }

void EndIfSignalled() {
  const int sig = gEndSignal.load(std::memory_order_relaxed);
  if (!sig || gEnding.load(std::memory_order_relaxed) || GetCurrentThreadId() != gUiThread.load()) return;
  // Without a handler the program is ending already: it finishes, or the
  // watchdog ends it.
  const std::function<void(int)> handler = SignalEndHandler();
  if (!handler) return;
  // The watcher starts a watchdog too, but this thread may be first.
  EndInOrder(128 + sig,
             sig == SIGHUP ? "The terminal went away (SIGHUP): the program ends.\n"
                           : "The program was told to end (SIGTERM): it ends.\n",
             "The program did not end in time after it was told to end.\n", [handler, sig] { handler(sig); });
}

}  // namespace platform::win
