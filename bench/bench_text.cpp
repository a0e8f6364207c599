// Sorting 100,000 file-name-like texts: our natural order against plain
// code-unit order and against ICU collation of the whole texts, all in the
// US English locale.
#include <benchmark/benchmark.h>
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "libs/typs/natural_compare.h"
#include "platform/rtl/rtl_string.h"

namespace {

using platform::rtl::String;

const std::vector<String>& Names() {
  static const std::vector<String> names = [] {
    const char16_t* stems[] = {u"Scan",   u"scan",       u"Weld",     u"bond_line", u"Part",    u"IMG",
                               u"report", u"Inspection", u"spot-map", u"Überblick", u"plate A", u"part"};
    const char16_t* exts[] = {u".png", u".jpg", u".xml", u".gz", u""};
    std::mt19937 rng(20240506);
    std::vector<String> out;
    out.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
      String s = stems[rng() % std::size(stems)];
      s += rng() % 2 ? u" " : u"_";
      s += platform::rtl::IntToStr(rng() % 5000);
      if (rng() % 3 == 0) {
        s += u"-";
        s += platform::rtl::IntToStr(rng() % 120);
      }
      if (rng() % 4 == 0) s += u" (copy)";
      s += exts[rng() % std::size(exts)];
      out.push_back(std::move(s));
    }
    return out;
  }();
  return names;
}

template <typename Less>
void SortAll(benchmark::State& state, Less less) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<String> v = Names();
    state.ResumeTiming();
    std::sort(v.begin(), v.end(), less);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Names().size()));
}

void BM_SortNaturalCompare(benchmark::State& state) {
  typs::SetCollationLocale("en_US");
  SortAll(state, [](const String& a, const String& b) { return typs::NaturalCompare(a, b) < 0; });
}

// The way the program sorts lists: keys prepared once per name.
void BM_SortNaturalKeys(benchmark::State& state) {
  typs::SetCollationLocale("en_US");
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<String> v = Names();
    state.ResumeTiming();
    typs::NaturalSort(v);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Names().size()));
}

void BM_SortStringOrder(benchmark::State& state) {
  SortAll(state, [](const String& a, const String& b) { return a < b; });
}

void BM_SortIcuCollation(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("en_US"), status));
  if (U_FAILURE(status)) {
    state.SkipWithError("no ICU collator");
    return;
  }
  SortAll(state, [&](const String& a, const String& b) {
    UErrorCode s = U_ZERO_ERROR;
    return collator->compare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()), s) ==
           UCOL_LESS;
  });
}

}  // namespace

BENCHMARK(BM_SortNaturalCompare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortNaturalKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortStringOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortIcuCollation)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
