// The program's start: what it sets for the whole process before any
// thread starts.
#include "velmora/shell/app_startup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtl/tests/address_space_limit.h"

namespace velmora {
namespace {

// The address space, in MB, that six threads which each allocate a little
// add to a fresh process (a child, whose allocator is its own), with the
// program's start's setting made first or not.
int GrowthOfSixThreads(bool ProgramStart) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (ProgramStart) ReserveLessAddressSpace();
    const int64_t before = rtltest::AddressSpaceInUse();
    std::mutex m;
    std::condition_variable cv;
    int started = 0;
    bool measured = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
      threads.emplace_back([&] {
        // Kept where the compiler must allocate it.
        void* volatile p = std::malloc(100);
        std::unique_lock<std::mutex> lock(m);
        ++started;
        cv.notify_all();
        cv.wait(lock, [&] { return measured; });
        std::free(p);
      });
    int64_t after = 0;
    {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return started == 6; });
      after = rtltest::AddressSpaceInUse();
      measured = true;
      cv.notify_all();
    }
    for (auto& t : threads) t.join();
    _exit(static_cast<int>(std::min<int64_t>(250, ((after - before) >> 20) / 4)));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) * 4 : -1;
}

// Threads of the program share the allocator's arenas instead of each
// reserving 64 MB of address space that a limit on it (ulimit -v) counts.
TEST(ProgramStartTest, ThreadsShareTheAllocatorsReservesOfAddressSpace) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator is not the one the program runs with";
#else
  const int shared = GrowthOfSixThreads(true), own = GrowthOfSixThreads(false);
  ASSERT_GE(shared, 0);
  ASSERT_GE(own, 0);
  // Their stacks either way; 64 MB each for the arenas of their own (the
  // main arena and one more shared).
  EXPECT_GE(own - shared, 4 * 60) << "six threads took " << shared << " MB with the program's setting, " << own
                                  << " MB without";
#endif
}

}  // namespace
}  // namespace velmora
