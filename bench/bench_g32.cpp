// Blending a 1920 x 1080 pixmap over another (and a 480 x 270 one in the
// cache) and stretching 4000 x 3000 to
// 1400 x 1000 (linear and box), our graphics library against Qt's QPainter
// doing the same in the same run. Prints output megapixels per second and,
// at the end, the ratio of ours to Qt's for each pair, in wall time and,
// for the stretches (on several threads), in CPU time. The same blends and
// stretches on sRGB pixmaps (tables that are not the identity) are measured
// against the per-pixel code (the scalar dispatch level) and against Qt.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_in_turn.h"
#include "libs/g32/g32_blend.h"
#include "libs/g32/g32_blt.h"
#include "libs/g32/g32_pixmaps.h"
#include "platform/rtl/rtl_cpu.h"

using namespace g32;

namespace {

// A photo-like picture: smooth colour ramps with noise, and an alpha that
// varies over the picture (a quarter opaque, a little fully transparent).
void Paint(uint32_t* bits, int w, int h, bool withAlpha) {
  std::mt19937 rng(5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t n = rng() & 15;
      const uint32_t r = (x * 255 / w + n) & 0xFF, g = (y * 255 / h + n) & 0xFF, b = ((x + y) * 255 / (w + h)) & 0xFF;
      uint32_t a = 255;
      if (withAlpha) {
        const int band = (x / 64 + y / 64) % 8;
        a = band < 2 ? 255 : band == 7 ? 0 : static_cast<uint32_t>((x + 3 * y) % 255);
      }
      bits[y * w + x] = a << 24 | r << 16 | g << 8 | b;
    }
}

struct BlendInputs {
  int w, h;
  TG32Pixmap src, dst;
  QImage qsrc, qdst;
  BlendInputs(int W, int H)
      : w(W),
        h(H),
        src(W, H),
        dst(W, H),
        qsrc(W, H, QImage::Format_ARGB32),
        qdst(W, H, QImage::Format_ARGB32_Premultiplied) {
    Paint(src.RC.DataBits, w, h, true);
    Paint(dst.RC.DataBits, w, h, false);
    std::memcpy(qsrc.bits(), src.RC.DataBits, static_cast<size_t>(w) * h * 4);
    // Qt blends fastest from premultiplied pixels; give it those.
    qsrc.convertTo(QImage::Format_ARGB32_Premultiplied);
    std::memcpy(qdst.bits(), dst.RC.DataBits, static_cast<size_t>(w) * h * 4);
  }
};

struct StretchInputs {
  TG32Pixmap src{4000, 3000}, dst{1400, 1000};
  QImage qsrc{4000, 3000, QImage::Format_ARGB32}, qdst{1400, 1000, QImage::Format_ARGB32_Premultiplied};
  StretchInputs() {
    Paint(src.RC.DataBits, 4000, 3000, false);
    std::memcpy(qsrc.bits(), src.RC.DataBits, 4000 * 3000 * 4);
    qsrc.convertTo(QImage::Format_ARGB32_Premultiplied);
  }
};

// 1920 x 1080, and 480 x 270 that stays in the cache (the arithmetic alone,
// without the memory traffic).
BlendInputs& Blend(bool cached = false) {
  static BlendInputs full(1920, 1080);
  if (!cached) return full;
  static BlendInputs small(480, 270);
  return small;
}
StretchInputs& Stretch() {
  static StretchInputs inputs;
  return inputs;
}

void Rate(benchmark::State& state, double pixels) {
  state.counters["MP/s"] =
      benchmark::Counter(pixels * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void G32Blend(benchmark::State& state, BlendInputs& in) {
  in.dst.SetBlendMode(static_cast<TBlendMode>(state.range(0)));
  for (auto _ : state) {
    G32AlphaBlt(in.dst.RC, 0, 0, 255, {0, 0, in.w, in.h}, in.src.RC);
    benchmark::ClobberMemory();
  }
  Rate(state, double(in.w) * in.h);
}

void QtBlend(benchmark::State& state, BlendInputs& in) {
  for (auto _ : state) {
    QPainter p(&in.qdst);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(0, 0, in.qsrc);
    p.end();
    benchmark::ClobberMemory();
  }
  Rate(state, double(in.w) * in.h);
}

void BM_G32_BlendOver(benchmark::State& state) { G32Blend(state, Blend()); }
BENCHMARK(BM_G32_BlendOver)->Arg(bmOVER_ARGB)->Arg(bmATOP_XRGB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Qt_BlendOver(benchmark::State& state) { QtBlend(state, Blend()); }
BENCHMARK(BM_Qt_BlendOver)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times `blendOurs` and Qt's plain blend of the same pictures in turn (see
// bench_in_turn.h).
template <class FBlend>
void BlendInTurnWithQt(benchmark::State& state, BlendInputs& in, FBlend blendOurs) {
  bench::TimeInTurn(state, "Qt", blendOurs, [&] {
    QPainter p(&in.qdst);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(0, 0, in.qsrc);
  });
}

// Ours and Qt's in turn, each timed on its own, in one loop: the machine is
// shared, and its speed drifts between benchmarks run one after the other by
// more than the difference measured, so the two must see the same moments.
// Each starts with the other's pictures having just passed through the
// caches, the same for both.
void BM_BlendOverInTurn(benchmark::State& state) {
  BlendInputs& in = Blend();
  in.dst.SetBlendMode(static_cast<TBlendMode>(state.range(0)));
  BlendInTurnWithQt(state, in, [&] { G32AlphaBlt(in.dst.RC, 0, 0, 255, {0, 0, in.w, in.h}, in.src.RC); });
}
BENCHMARK(BM_BlendOverInTurn)->Arg(bmOVER_ARGB)->Arg(bmATOP_XRGB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_G32_BlendOverCached(benchmark::State& state) { G32Blend(state, Blend(true)); }
BENCHMARK(BM_G32_BlendOverCached)->Arg(bmOVER_ARGB)->Arg(bmATOP_XRGB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Qt_BlendOverCached(benchmark::State& state) { QtBlend(state, Blend(true)); }
BENCHMARK(BM_Qt_BlendOverCached)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_G32_StretchLinear(benchmark::State& state) {
  auto& in = Stretch();
  for (auto _ : state) {
    // Threshold 0: never box; flag bit 1: linear when shrinking.
    G32StretchBltEx(in.dst.RC, {0, 0, 1400, 1000}, in.src.RC, 0, 0, sfLinearShrink, sfLinearShrink, 257,
                    {0, 0, 4000, 3000});
    benchmark::ClobberMemory();
  }
  Rate(state, 1400.0 * 1000);
}
BENCHMARK(BM_G32_StretchLinear)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_G32_StretchBox(benchmark::State& state) {
  auto& in = Stretch();
  for (auto _ : state) {
    G32StretchBlt(in.dst.RC, {0, 0, 1400, 1000}, in.src.RC, sfLinearShrink, {0, 0, 4000, 3000});
    benchmark::ClobberMemory();
  }
  Rate(state, 1400.0 * 1000);
}
BENCHMARK(BM_G32_StretchBox)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_Qt_StretchSmooth(benchmark::State& state) {
  auto& in = Stretch();
  for (auto _ : state) {
    QPainter p(&in.qdst);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRect(0, 0, 1400, 1000), in.qsrc);
    p.end();
    benchmark::ClobberMemory();
  }
  Rate(state, 1400.0 * 1000);
}
BENCHMARK(BM_Qt_StretchSmooth)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Qt's area-averaging downscale, the counterpart of the box filter.
void BM_Qt_ScaledSmooth(benchmark::State& state) {
  auto& in = Stretch();
  for (auto _ : state) {
    QImage out = in.qsrc.scaled(1400, 1000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(out.constBits());
  }
  Rate(state, 1400.0 * 1000);
}
BENCHMARK(BM_Qt_ScaledSmooth)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The dispatch levels the sRGB kernels are measured at: the per-pixel code
// and every vector level the processor has.
std::vector<int64_t> BenchLevelsG32() {
  std::vector<int64_t> levels;
  for (int l = platform::rtl::simdScalar; l <= platform::rtl::SimdLevelSupported(); ++l) levels.push_back(l);
  return levels;
}

// The same work on pixmaps in sRGB, whose tables are not the identity.
// Argument 1 is the dispatch level: scalar is the per-pixel code (the figure
// before the vector kernels), the processor's best is what drawing uses.
void G32BlendSRGB(benchmark::State& state, BlendInputs& in) {
  in.src.SetColorSpace(csSRGB);
  in.dst.SetColorSpace(csSRGB);
  const auto mode = static_cast<TBlendMode>(state.range(0));
  const auto level = static_cast<platform::rtl::TSimdLevel>(state.range(1));
  const TGammaInfo& g = *GammaOf(csSRGB);
  for (auto _ : state) {
    for (int y = 0; y < in.h; ++y)
      BlendRowAt(level, in.src.PixelPtr(0, y), in.dst.PixelPtr(0, y), in.w, mode, g, g);
    benchmark::ClobberMemory();
  }
  in.src.SetColorSpace(csLinear);
  in.dst.SetColorSpace(csLinear);
  Rate(state, double(in.w) * in.h);
}
void BM_G32_BlendSRGB(benchmark::State& state) { G32BlendSRGB(state, Blend()); }
BENCHMARK(BM_G32_BlendSRGB)
    ->ArgsProduct({{bmOVER_ARGB, bmATOP_XRGB}, BenchLevelsG32()})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The sRGB blend and Qt's plain blend in turn, each timed on its own, in one
// loop (see BM_BlendOverInTurn): arguments the mode and the dispatch level.
void BM_BlendSRGBInTurn(benchmark::State& state) {
  BlendInputs& in = Blend();
  const auto mode = static_cast<TBlendMode>(state.range(0));
  const auto level = static_cast<platform::rtl::TSimdLevel>(state.range(1));
  const TGammaInfo& g = *GammaOf(csSRGB);
  BlendInTurnWithQt(state, in, [&] {
    for (int y = 0; y < in.h; ++y) BlendRowAt(level, in.src.PixelPtr(0, y), in.dst.PixelPtr(0, y), in.w, mode, g, g);
  });
}
BENCHMARK(BM_BlendSRGBInTurn)
    ->ArgsProduct({{bmOVER_ARGB, bmATOP_XRGB}, BenchLevelsG32()})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same in the cache: the arithmetic alone.
void BM_G32_BlendSRGBCached(benchmark::State& state) { G32BlendSRGB(state, Blend(true)); }
BENCHMARK(BM_G32_BlendSRGBCached)
    ->ArgsProduct({{bmOVER_ARGB, bmATOP_XRGB}, BenchLevelsG32()})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// OVER onto a clear destination, as cached icons are drawn onto new pixmaps:
// each source row onto a row of clear pixels (copied in from the cache
// before every row, which the time includes). Argument: the dispatch level.
void BM_G32_BlendSRGBOntoClear(benchmark::State& state) {
  auto& in = Blend();
  const auto level = static_cast<platform::rtl::TSimdLevel>(state.range(0));
  const TGammaInfo& g = *GammaOf(csSRGB);
  std::vector<uint32_t> clear(1920), row(1920);
  for (size_t i = 0; i < clear.size(); ++i) clear[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  for (auto _ : state) {
    for (int y = 0; y < 1080; ++y) {
      std::memcpy(row.data(), clear.data(), row.size() * 4);
      BlendRowAt(level, in.src.PixelPtr(0, y), row.data(), 1920, bmOVER_ARGB, g, g);
      benchmark::DoNotOptimize(row.data());
    }
    benchmark::ClobberMemory();
  }
  Rate(state, 1920.0 * 1080);
}
BENCHMARK(BM_G32_BlendSRGBOntoClear)
    ->Arg(platform::rtl::simdScalar)
    ->Arg(platform::rtl::SimdLevelSupported())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Argument 0: linear (threshold 0) or box; argument 1 the dispatch level.
void BM_G32_StretchSRGB(benchmark::State& state) {
  auto& in = Stretch();
  in.src.SetColorSpace(csSRGB);
  in.dst.SetColorSpace(csSRGB);
  const float threshold = state.range(0) == 0 ? 0.0f : 0.5f;
  const auto level = static_cast<platform::rtl::TSimdLevel>(state.range(1));
  for (auto _ : state) {
    G32StretchBltExAt(level, in.dst.RC, {0, 0, 1400, 1000}, in.src.RC, threshold, threshold, sfLinearShrink,
                      sfLinearShrink, 257, {0, 0, 4000, 3000});
    benchmark::ClobberMemory();
  }
  in.src.SetColorSpace(csLinear);
  in.dst.SetColorSpace(csLinear);
  Rate(state, 1400.0 * 1000);
}
BENCHMARK(BM_G32_StretchSRGB)
    ->ArgsProduct({{0, 1}, {platform::rtl::simdScalar, platform::rtl::SimdLevelSupported()}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Peer's CPU time over ours, or blank where either is not measured.
std::string CpuRatioG32(const std::map<std::string, double>& cpu, const std::string& ours, const std::string& peer) {
  auto a = cpu.find(ours), b = cpu.find(peer);
  if (a == cpu.end() || b == cpu.end() || a->second <= 0) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", b->second / a->second);
  return text;
}

// Keeps each run's rate so that the ratios can be printed after the table.
class TRateReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> Rates;
  // CPU time of the whole process, of the benchmarks that measure it (the
  // stretches, which may run on several threads).
  std::map<std::string, double> CpuTimes;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("MP/s");
      // With repetitions, the median stands for the benchmark.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (it != run.counters.end() && (run.run_type == Run::RT_Iteration || median)) {
        const std::string name =
            run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
        Rates[name] = static_cast<double>(it->second.value);
        if (run.run_name.time_type.find("process_time") != std::string::npos) CpuTimes[name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::pair<const char*, const char*> pairs[] = {
      {"BM_G32_BlendOver/1", "BM_Qt_BlendOver"},
      {"BM_G32_BlendOver/0", "BM_Qt_BlendOver"},
      {"BM_G32_BlendOverCached/1", "BM_Qt_BlendOverCached"},
      {"BM_G32_BlendOverCached/0", "BM_Qt_BlendOverCached"},
      {"BM_G32_StretchLinear", "BM_Qt_StretchSmooth"}, {"BM_G32_StretchBox", "BM_Qt_StretchSmooth"},
      {"BM_G32_StretchBox", "BM_Qt_ScaledSmooth"},
  };
  // sRGB: the vector kernels against the per-pixel code, and against Qt.
  const std::string best = std::to_string(platform::rtl::SimdLevelSupported());
  const std::pair<std::string, std::string> srgb[] = {
      {"BM_G32_BlendSRGB/1/" + best, "BM_G32_BlendSRGB/1/0"},     {"BM_G32_BlendSRGB/1/" + best, "BM_Qt_BlendOver"},
      {"BM_G32_BlendSRGB/0/" + best, "BM_G32_BlendSRGB/0/0"},     {"BM_G32_BlendSRGB/0/" + best, "BM_Qt_BlendOver"},
      {"BM_G32_BlendSRGBOntoClear/" + best, "BM_G32_BlendSRGBOntoClear/0"},
      {"BM_G32_BlendSRGBOntoClear/" + best, "BM_Qt_BlendOver"},
      {"BM_G32_StretchSRGB/0/" + best, "BM_G32_StretchSRGB/0/0"}, {"BM_G32_StretchSRGB/0/" + best, "BM_Qt_StretchSmooth"},
      {"BM_G32_StretchSRGB/1/" + best, "BM_G32_StretchSRGB/1/0"}, {"BM_G32_StretchSRGB/1/" + best, "BM_Qt_ScaledSmooth"},
  };
  // ratio: wall time; CPU ratio: CPU time, all threads of the stretches
  // (ours and Qt's share the work between cores).
  std::printf("\n%-24s %-22s %12s %12s %8s %10s\n", "ours", "Qt", "ours MP/s", "Qt MP/s", "ratio", "CPU ratio");
  for (auto [ours, qt] : pairs) {
    auto a = reporter.Rates.find(ours), b = reporter.Rates.find(qt);
    if (a == reporter.Rates.end() || b == reporter.Rates.end()) continue;
    std::printf("%-24s %-22s %12.1f %12.1f %8.2f %10s\n", ours, qt, a->second, b->second, a->second / b->second,
                CpuRatioG32(reporter.CpuTimes, ours, qt).c_str());
  }
  std::printf("\n%-24s %-22s %12s %12s %8s %10s\n", "sRGB", "before / Qt", "ours MP/s", "other MP/s", "ratio",
              "CPU ratio");
  for (const auto& [ours, other] : srgb) {
    auto a = reporter.Rates.find(ours), b = reporter.Rates.find(other);
    if (a == reporter.Rates.end() || b == reporter.Rates.end()) continue;
    std::printf("%-24s %-22s %12.1f %12.1f %8.2f %10s\n", ours.c_str(), other.c_str(), a->second, b->second,
                a->second / b->second, CpuRatioG32(reporter.CpuTimes, ours, other).c_str());
  }
  benchmark::Shutdown();
  return 0;
}
