// The program's end when its display goes away or a signal tells it to end
// (SIGTERM, SIGHUP): the handler runs on the window thread, the process ends
// with its status, and a watchdog ends it when the handler hangs, even while
// another thread holds the standard error stream's lock for ever.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

#include "platform/rtl/rtl_blocked_call.h"
#include "platform/win/tests/win_test_util.h"

namespace wintest {
namespace {

void Say(const char* text) {
  if (write(STDERR_FILENO, text, std::strlen(text)) < 0) _exit(3);
}

// A thread that takes the standard error stream's lock and never gives it
// back, as one stopped in the middle of a write would; returns once it
// holds it.
void HoldStderrForEver() {
  std::promise<void> held;
  std::future<void> taken = held.get_future();
  std::thread([&held] {
    flockfile(stderr);
    held.set_value();
    for (;;) pause();
  }).detach();
  taken.wait();
}

// Runs the window thread's loop until the process ends; a hang is a failure
// (the alarm ends the child by a signal).
[[noreturn]] void LoopUntilTheEnd() {
  alarm(20);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
  _exit(1);
}

class EndTest : public WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(EndTest, ASignalEndsTheProgramThroughItsHandlerOnTheWindowThread) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT(
        {
          InstallEndSignals([](int s) {
            Say(s == SIGTERM ? "ended in order: TERM\n" : "ended in order: HUP\n");
          });
          // From another thread, as a logout's signal may land anywhere.
          std::thread([sig] { kill(getpid(), sig); }).join();
          LoopUntilTheEnd();
        },
        ::testing::ExitedWithCode(128 + sig), sig == SIGTERM ? "ended in order: TERM" : "ended in order: HUP");
  }
}

// The signal arrives while the window thread waits inside a call: the call
// ends there and the program with it, in order, long before the watchdog.
TEST_F(EndTest, ASignalDuringACallsWaitEndsTheProgramInOrder) {
  EXPECT_EXIT(
      {
        alarm(20);
        SetEndGraceMs(10000);
        Top();  // the window thread's calls are watched from its first window on
        InstallEndSignals([](int) { Say("ended in order\n"); });
        platform::rtl::TBlockedCall call;
        if (!call.Watched()) _exit(2);
        std::thread([] { kill(getpid(), SIGTERM); }).join();
        // A call whose answer never comes.
        for (;;) {
          call.Waiting();
          usleep(1000);
        }
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "ended in order");
}

TEST_F(EndTest, AHangingEndIsCutShortWithoutTouchingTheStreams) {
  // The display goes away.
  EXPECT_EXIT(
      {
        alarm(20);
        SetEndGraceMs(300);
        HoldStderrForEver();
        SetDisplayLostHandler([] {
          for (;;) pause();
        });
        NotifyDisplayLost();
      },
      ::testing::ExitedWithCode(kExitDisplayLost), "did not end in time");
  // A signal arrives.
  EXPECT_EXIT(
      {
        SetEndGraceMs(300);
        HoldStderrForEver();
        InstallEndSignals([](int) {
          for (;;) pause();
        });
        kill(getpid(), SIGTERM);
        LoopUntilTheEnd();
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "did not end in time");
}

}  // namespace
}  // namespace wintest
