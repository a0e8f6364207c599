// Message throughput and cross-thread delivery delay of our queues, beside a
// plain standard-library queue (mutex, condition variable, deque) that a
// program without a message loop would use. Prints, at the end, the ratio of
// the plain queue's time per message to ours (1: as fast; medians when run
// with repetitions). Our side does more per message than the plain queue:
// it also translates the message and calls the window's procedure.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win/win_headless.h"
#include "platform/win/win_user.h"

namespace {

using namespace platform::win;
using Clock = std::chrono::steady_clock;

int64_t gDispatched = 0;  // dispatched on the benchmark's thread only
std::atomic<int64_t> gStamp{0};  // steady-clock nanoseconds of the last post

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_APP) {
    gDispatched++;
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

HWND BenchWindow() {
  static HWND w = [] {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"BenchWindow";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, u"BenchWindow", u"", WS_POPUP, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }();
  return w;
}

constexpr int kBatch = 1000;

void BM_PostGetDispatch(benchmark::State& state) {
  HWND w = BenchWindow();
  MSG m;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) PostMessageW(w, WM_APP, i, 0);
    for (int i = 0; i < kBatch; ++i) {
      GetMessageW(&m, nullptr, 0, 0);
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  benchmark::DoNotOptimize(gDispatched);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PostGetDispatch);

struct StdQueue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::pair<int, int64_t>> q;
  void Post(int v, int64_t stamp = 0) {
    {
      std::lock_guard<std::mutex> g(m);
      q.emplace_back(v, stamp);
    }
    cv.notify_one();
  }
  std::pair<int, int64_t> Get() {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return !q.empty(); });
    auto v = q.front();
    q.pop_front();
    return v;
  }
};

void BM_Reference_StdQueue_PostGet(benchmark::State& state) {
  StdQueue q;
  int64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) q.Post(i);
    for (int i = 0; i < kBatch; ++i) sum += q.Get().first;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Reference_StdQueue_PostGet);

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// A worker posts one message at a time while the loop waits in GetMessage;
// the time is from the post to the dispatch.
void BM_WorkerPostDelay(benchmark::State& state) {
  HWND w = BenchWindow();
  std::atomic<bool> stop{false};
  std::atomic<int> acked{0};
  std::atomic<int> posted{0};
  std::thread worker([&] {
    int n = 0;
    while (!stop) {
      if (acked.load() != n) continue;
      gStamp = NowNs();
      ++n;
      posted = n;
      PostMessageW(w, WM_APP + 1, 0, 0);
    }
  });
  MSG m;
  for (auto _ : state) {
    GetMessageW(&m, nullptr, 0, 0);
    int64_t delay = NowNs() - gStamp.load();
    state.SetIterationTime(static_cast<double>(delay) / 1e9);
    acked = posted.load();
  }
  stop = true;
  worker.join();
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}
BENCHMARK(BM_WorkerPostDelay)->UseManualTime();

void BM_Reference_StdQueue_WorkerDelay(benchmark::State& state) {
  StdQueue q;
  std::atomic<bool> stop{false};
  std::atomic<int> acked{0};
  std::thread worker([&] {
    int n = 0;
    while (!stop) {
      if (acked.load() != n) continue;
      ++n;
      q.Post(n, NowNs());
    }
  });
  for (auto _ : state) {
    auto [v, stamp] = q.Get();
    state.SetIterationTime(static_cast<double>(NowNs() - stamp) / 1e9);
    acked = v;
  }
  stop = true;
  worker.join();
}
BENCHMARK(BM_Reference_StdQueue_WorkerDelay)->UseManualTime();

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  // Time per iteration: CPU time, or the measured delay of manual-time runs;
  // medians win over single runs.
  std::map<std::string, double> Times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string name = r.benchmark_name();
      const double time = name.find("manual_time") != std::string::npos ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
      const std::string median = "_median";
      if (name.size() > median.size() && name.compare(name.size() - median.size(), median.size(), median) == 0)
        Times[name.substr(0, name.size() - median.size())] = time;
      else if (r.run_type == Run::RT_Iteration && !Times.count(name))
        Times[name] = time;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.Times;
  const std::pair<const char*, const char*> pairs[] = {
      {"BM_PostGetDispatch", "BM_Reference_StdQueue_PostGet"},
      {"BM_WorkerPostDelay/manual_time", "BM_Reference_StdQueue_WorkerDelay/manual_time"},
  };
  std::printf("\n%-32s %12s %12s %12s\n", "benchmark", "ours", "plain queue", "plain/ours");
  for (auto [ours, peer] : pairs) {
    if (!t.count(ours) || !t.count(peer) || t[ours] <= 0) continue;
    std::printf("%-32s %12.1f %12.1f %12.2f\n", ours, t[ours], t[peer], t[peer] / t[ours]);
  }
  benchmark::Shutdown();
  return 0;
}
