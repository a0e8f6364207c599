// Times our operation and the peer library's in turn, each on its own, in
// one benchmark loop: the machine is shared, and its speed drifts between
// benchmarks run one after the other by more than the differences measured,
// so the two must see the same moments. Reports both medians, in ms, as
// "ours ms" and "<peer> ms", and the peer's time over ours as "<peer>/ours"
// (above 1 ours is faster). Medians: a turn disturbed by another program
// counts once, not by how long.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace bench {

template <class FOurs, class FPeer>
void TimeInTurn(benchmark::State& state, const std::string& peer, FOurs ours, FPeer theirs) {
  std::vector<double> oursMs, peerMs;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    ours();
    benchmark::ClobberMemory();
    const auto t1 = std::chrono::steady_clock::now();
    theirs();
    benchmark::ClobberMemory();
    const auto t2 = std::chrono::steady_clock::now();
    oursMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    peerMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  const auto median = [](std::vector<double>& v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double o = median(oursMs), p = median(peerMs);
  state.counters["ours ms"] = o;
  state.counters[peer + " ms"] = p;
  state.counters[peer + "/ours"] = o > 0 ? p / o : 0.0;
}

}  // namespace bench
