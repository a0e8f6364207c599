#include "libs/g32/g32_stretch_bands.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace g32 {

namespace {

// About a tenth of a millisecond of stretching on one core: below it the
// helpers, which take tens of microseconds to wake, find the work done.
std::atomic<int64_t> gRowBandMinWork{int64_t{1} << 19};

// Set in a forked child (its copy of the pool has no threads) and when the
// helpers end at exit: from then on every call runs on its caller's thread.
std::atomic<bool> gRowBandPoolGone{false};

// The helpers of this process, once started; never freed, so that a caller
// still inside a call while the process exits holds a valid pool.
std::atomic<class TRowBandPool*> gRowBandPool{nullptr};

// One call's bands, on the caller's stack while the call runs.
struct TRowBandJob {
  TRowBandProc Proc;
  void* Context;
  int32_t Count;
  int32_t BandRows;
  int32_t Bands;
  std::atomic<int32_t> Next{0};
  std::mutex ErrorLock;
  std::exception_ptr Error;

  // Takes the next band until none is left. After an exception the bands
  // not yet taken are dropped: the call fails anyway.
  void Work() {
    for (;;) {
      const int32_t band = Next.fetch_add(1, std::memory_order_relaxed);
      if (band >= Bands) return;
      const int64_t first = int64_t{band} * BandRows;
      const int64_t last = std::min<int64_t>(first + BandRows, Count);
      try {
        Proc(Context, static_cast<int32_t>(first), static_cast<int32_t>(last));
      } catch (...) {
        std::lock_guard<std::mutex> lock(ErrorLock);
        if (!Error) Error = std::current_exception();
        Next.store(Bands, std::memory_order_relaxed);
      }
    }
  }
};

class TRowBandPool {
 public:
  explicit TRowBandPool(int32_t Helpers) {
    for (int32_t i = 0; i < Helpers; ++i) {
      try {
        FHelpers.emplace_back([this] { Serve(); });
      } catch (const std::system_error&) {
        break;  // fewer helpers: the process is out of threads
      }
    }
    // Ready once every helper waits for work: a helper still starting is
    // inside the C runtime, and a fork() then could leave the child its
    // locks held.
    std::unique_lock<std::mutex> lock(FLock);
    FIdle.wait(lock, [this] { return FWaiting == static_cast<int32_t>(FHelpers.size()); });
  }

  int32_t Threads() const { return static_cast<int32_t>(FHelpers.size()) + 1; }

  // Runs Job with the helpers; false (nothing run) when they are busy with
  // another caller's job or have ended.
  bool Run(TRowBandJob& Job) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      if (FEnding || FJob != nullptr) return false;
      FJob = &Job;
      ++FGeneration;
    }
    FWake.notify_all();
    Job.Work();
    // Every band is taken; a helper that took one may still be on it.
    std::unique_lock<std::mutex> lock(FLock);
    FJob = nullptr;
    FIdle.wait(lock, [this] { return FAttached == 0; });
    return true;
  }

  // Lets the helpers finish what they took and joins them.
  void End() {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FEnding = true;
    }
    FWake.notify_all();
    for (std::thread& t : FHelpers) t.join();
  }

 private:
  void Serve() {
    pthread_setname_np(pthread_self(), "g32 bands");
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(FLock);
    ++FWaiting;
    FIdle.notify_all();
    for (;;) {
      FWake.wait(lock, [&] { return FEnding || (FJob != nullptr && FGeneration != seen); });
      if (FEnding) return;
      seen = FGeneration;
      TRowBandJob* job = FJob;
      ++FAttached;
      lock.unlock();
      job->Work();
      lock.lock();
      if (--FAttached == 0) FIdle.notify_all();
    }
  }

  std::mutex FLock;
  std::condition_variable FWake;  // a job was published, or the end
  std::condition_variable FIdle;  // the last helper left a job
  TRowBandJob* FJob = nullptr;
  uint64_t FGeneration = 0;
  int32_t FAttached = 0;
  int32_t FWaiting = 0;  // helpers that have reached their loop
  bool FEnding = false;
  std::vector<std::thread> FHelpers;
};

void RowBandsForked() { gRowBandPoolGone.store(true); }

// The cores this process may run on (taskset, cgroup cpusets), at most eight:
// beyond that the memory, not the arithmetic, limits a stretch.
int32_t RowBandCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int32_t cores = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  if (cores <= 0) cores = static_cast<int32_t>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, 8);
}

TRowBandPool* StartRowBandPool() {
  const int32_t helpers = RowBandCores() - 1;
  if (helpers <= 0) return nullptr;
  pthread_atfork(nullptr, nullptr, RowBandsForked);
  auto* pool = new TRowBandPool(helpers);
  gRowBandPool.store(pool);
  return pool;
}

TRowBandPool* RowBandPool() {
  if (gRowBandPoolGone.load(std::memory_order_acquire)) return nullptr;
  static TRowBandPool* const pool = StartRowBandPool();
  return pool;
}

// Ends the helpers when the process exits, after everything constructed
// later (function statics of other units) is gone. In a forked child there
// are no helpers to end.
struct TRowBandPoolEnder {
  ~TRowBandPoolEnder() {
    if (gRowBandPoolGone.exchange(true)) return;
    if (TRowBandPool* pool = gRowBandPool.load()) pool->End();
  }
} gRowBandPoolEnder;

}  // namespace

void RunRowBands(int32_t Count, int32_t BandRows, TRowBandProc Proc, void* Context) {
  if (Count <= 0) return;
  BandRows = std::clamp(BandRows, 1, Count);
  const int32_t bands = static_cast<int32_t>((int64_t{Count} + BandRows - 1) / BandRows);
  if (bands > 1) {
    if (TRowBandPool* pool = RowBandPool()) {
      TRowBandJob job{Proc, Context, Count, BandRows, bands};
      if (pool->Run(job)) {
        if (job.Error) std::rethrow_exception(job.Error);
        return;
      }
    }
  }
  for (int64_t first = 0; first < Count; first += BandRows)
    Proc(Context, static_cast<int32_t>(first), static_cast<int32_t>(std::min<int64_t>(first + BandRows, Count)));
}

int32_t RowBandThreads() {
  const TRowBandPool* pool = RowBandPool();
  return pool ? pool->Threads() : 1;
}

int64_t RowBandMinWork() { return gRowBandMinWork.load(std::memory_order_relaxed); }

void SetRowBandMinWork(int64_t Pixels) { gRowBandMinWork.store(std::max<int64_t>(Pixels, 0)); }

int32_t RowBandSize(int32_t Count, int64_t WorkPerRow) {
  if (Count <= 1) return std::max(Count, 1);
  const int64_t minWork = RowBandMinWork();
  WorkPerRow = std::max<int64_t>(WorkPerRow, 1);
  if (int64_t{Count} * WorkPerRow < minWork) return Count;
  const int32_t threads = RowBandThreads();
  if (threads <= 1) return Count;
  const int64_t perThread = (int64_t{Count} + 4 * threads - 1) / (4 * threads);
  // A few microseconds at the usual least work, far above what taking a
  // band costs.
  const int64_t least = (minWork / 16 + WorkPerRow - 1) / WorkPerRow;
  return static_cast<int32_t>(std::clamp<int64_t>(std::max(perThread, least), 1, Count));
}

}  // namespace g32
