// A spot list filled one spot at a time, as the ".rid" conversion and the
// inspection readers do: in sequence order (a unit's file) and in reverse,
// against one std::stable_sort of the same pointers at the end, the least
// any list kept in order could cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "shared/types/inspection_model.h"

using namespace types;

namespace {

void AddSpots(TSpotList& list, int64_t count, bool reverse) {
  for (int64_t i = 0; i < count; ++i) {
    const auto seq = static_cast<int32_t>(reverse ? count - i : i + 1);
    new TSpot(&list, u"spot", signal_processing::MeasurementTypeFromString(u"qelt-steel"), platform::rtl::GUID_NULL,
              seq, platform::rtl::GUID_NULL, u"", typs::opt_length{}, typs::opt_length{}, typs::opt_length{}, 1, 1, 1,
              1, 1, 1, 1, platform::rtl::GUID_NULL, 0, sdUnknown, u"", u"", u"");
  }
}

void BM_AddSpotsInOrder(benchmark::State& state) {
  for (auto _ : state) {
    TSpotList list;
    AddSpots(list, state.range(0), false);
    benchmark::DoNotOptimize(list.SpotCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddSpotsInOrder)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_AddSpotsReversed(benchmark::State& state) {
  for (auto _ : state) {
    TSpotList list;
    AddSpots(list, state.range(0), true);
    benchmark::DoNotOptimize(list.SpotCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddSpotsReversed)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_StableSortOnce(benchmark::State& state) {
  std::vector<std::pair<int64_t, int>> items;
  for (int64_t i = 0; i < state.range(0); ++i) items.push_back({state.range(0) - i, static_cast<int>(i)});
  for (auto _ : state) {
    auto copy = items;
    std::stable_sort(copy.begin(), copy.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StableSortOnce)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
