#include "libs/g32/g32_stretch_bands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using namespace g32;

namespace {

// Counts how often every row was run.
struct TBandRowTally {
  std::vector<std::atomic<int>> Runs;
  explicit TBandRowTally(int32_t Count) : Runs(static_cast<size_t>(Count)) {}
  void operator()(int32_t First, int32_t Last) {
    for (int32_t r = First; r < Last; ++r) Runs[static_cast<size_t>(r)].fetch_add(1);
  }
  bool EachOnce() const {
    for (const auto& r : Runs)
      if (r.load() != 1) return false;
    return true;
  }
};

}  // namespace

TEST(G32RowBands, EveryRowRunsOnce) {
  const struct {
    int32_t Count, BandRows;
  } cases[] = {{1, 1}, {1, 5}, {7, 1}, {7, 3}, {7, 7}, {7, 100}, {1001, 16}, {1000, 0}, {3, -2}};
  for (const auto& c : cases) {
    TBandRowTally tally(c.Count);
    RunRowBands(c.Count, c.BandRows, tally);
    EXPECT_TRUE(tally.EachOnce()) << c.Count << " rows in bands of " << c.BandRows;
  }
  TBandRowTally none(0);
  RunRowBands(0, 4, none);  // nothing to do, nothing called
  RunRowBands(-3, 4, none);
}

// With helpers, a band that waits for another thread to take a band is
// met by one: the work is shared, not only split.
TEST(G32RowBands, HelpersTakeBands) {
  if (RowBandThreads() < 2) GTEST_SKIP() << "one core: no helpers";
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> helped{false};
  auto proc = [&](int32_t, int32_t) {
    if (std::this_thread::get_id() != caller) {
      helped = true;
      return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!helped && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  };
  RunRowBands(64, 1, proc);
  EXPECT_TRUE(helped);
}

// Two threads running bands at once: one has the helpers, the other runs
// its bands itself; neither loses or repeats a row.
TEST(G32RowBands, TwoCallersAtOnce) {
  std::atomic<int> bad{0};
  auto caller = [&](int32_t count) {
    for (int round = 0; round < 200; ++round) {
      TBandRowTally tally(count + round % 7);
      RunRowBands(count + round % 7, 3, tally);
      if (!tally.EachOnce()) ++bad;
    }
  };
  std::thread other(caller, 301);
  caller(257);
  other.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(G32RowBands, BandExceptionReachesTheCaller) {
  std::atomic<int> ran{0};
  auto failing = [&](int32_t first, int32_t) {
    ++ran;
    if (first == 40) throw std::runtime_error("band 40");
  };
  EXPECT_THROW(RunRowBands(100, 4, failing), std::runtime_error);
  EXPECT_LE(ran.load(), 25);
  // The helpers are free again afterwards.
  TBandRowTally tally(500);
  RunRowBands(500, 2, tally);
  EXPECT_TRUE(tally.EachOnce());
}

TEST(G32RowBands, BandSizes) {
  struct TMinWorkRestore {
    int64_t Saved = RowBandMinWork();
    ~TMinWorkRestore() { SetRowBandMinWork(Saved); }
  } restore;
  SetRowBandMinWork(int64_t{1} << 40);
  EXPECT_EQ(RowBandSize(1000, 4000), 1000);  // below the least work: one band
  EXPECT_EQ(RowBandSize(0, 10), 1);
  SetRowBandMinWork(0);
  const int32_t threads = RowBandThreads();
  if (threads < 2) {
    EXPECT_EQ(RowBandSize(1000, 4000), 1000);
    return;
  }
  EXPECT_EQ(RowBandSize(1, 4000), 1);
  const int32_t band = RowBandSize(1000, 4000);
  EXPECT_GE((1000 + band - 1) / band, 4 * threads - 3);  // several bands a thread
  // No band below a sixteenth of the least work, and no more bands than
  // several a thread.
  SetRowBandMinWork(1 << 20);
  for (const auto& [count, work] : {std::pair{1000, 4000}, {100000, 16}, {5000, 300}, {70, 15000}}) {
    const int32_t rows = RowBandSize(count, work);
    EXPECT_GE(int64_t{rows} * work, (1 << 20) / 16) << count;
    EXPECT_LE((count + rows - 1) / rows, 4 * threads) << count;
  }
  EXPECT_EQ(RowBandSize(1000, 1048), 1000);  // just below the least work
}

// A forked child has no helpers: it runs the bands itself, and at exit does
// not wait for helpers it never had.
TEST(G32RowBandsDeathTest, ForkedChildRunsBandsItself) {
  RowBandThreads();  // the parent's helpers exist before the fork
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        alarm(20);  // a hang fails the test instead of stalling it
        TBandRowTally tally(333);
        RunRowBands(333, 2, tally);
        std::exit(tally.EachOnce() && RowBandThreads() == 1 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

// A fresh process that started helpers ends them at exit and leaves.
TEST(G32RowBandsDeathTest, HelpersEndAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(20);
        TBandRowTally tally(333);
        RunRowBands(333, 2, tally);
        std::exit(tally.EachOnce() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}
