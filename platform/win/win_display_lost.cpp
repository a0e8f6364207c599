// The end of the program when its display goes away: the backend has
// stopped using the display, the program's handler ends it in order, and a
// watchdog keeps the end from hanging.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "platform/win/win_backend.h"

namespace platform::win {

namespace {

std::atomic<bool> gDisplayLost{false};
std::atomic<bool> gDisplayLostEnding{false};

std::function<void()>& DisplayLostHandler() {
  static std::function<void()> handler;
  return handler;
}

[[noreturn]] void EndAfterDisplayLost() {
  std::fflush(nullptr);
  _exit(kExitDisplayLost);
}

}  // namespace

void SetDisplayLostHandler(std::function<void()> handler) { DisplayLostHandler() = std::move(handler); }

bool DisplayLost() { return gDisplayLost.load(std::memory_order_acquire); }

void NotifyDisplayLost() {
  gDisplayLost.store(true, std::memory_order_release);
  if (gDisplayLostEnding.exchange(true)) {
    for (;;) ::pause();
  }
  std::fputs("The connection to the display was lost: the program ends.\n", stderr);
  try {
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(kDisplayLostGraceMs));
      std::fputs("The program did not end in time after the display was lost.\n", stderr);
      EndAfterDisplayLost();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the end goes on without a watchdog.
  }
  if (const std::function<void()> handler = DisplayLostHandler()) {
    try {
      handler();
    } catch (...) {
      // The process ends all the same.
    }
  }
  EndAfterDisplayLost();
}

}  // namespace platform::win
