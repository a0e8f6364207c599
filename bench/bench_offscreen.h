// What the benchmarks that set our controls against Qt's share: one run
// under Qt's offscreen platform, a screen in memory with the tests' font,
// and painting a view at evenly spaced scroll positions.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench/bench_dib.h"
#include "bench/bench_time_reporter.h"
#include "platform/win/win_gdi.h"

namespace bench {

// Runs the registered benchmarks with an application of type App (Qt's
// QGuiApplication or QApplication) on Qt's offscreen platform, unless the
// environment names another; Setup runs once the application exists (to
// register benchmarks that need it), Report once the run is over.
template <class App>
int RunOffscreen(int argc, char** argv, const std::function<void(const TTimeReporter&)>& Report,
                 const std::function<void()>& Setup = {}) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  App app(argc, argv);
  if (Setup) Setup();
  benchmark::Initialize(&argc, argv);
  TTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  Report(reporter);
  benchmark::Shutdown();
  return 0;
}

// The common case: ours against Qt phase by phase (PrintOursAgainstQt).
template <class App>
int RunOursAgainstQt(int argc, char** argv, std::initializer_list<const char*> Phases, const char* Title = "phase") {
  return RunOffscreen<App>(argc, argv, [&](const TTimeReporter& r) { PrintOursAgainstQt(r, Phases, Title); });
}

// A white 32-bit picture of Width x Height with a memory DC on it, the
// tests' DejaVu Sans at 13 pixels selected and transparent text background.
struct TMemoryScreen {
  std::vector<uint32_t> Pixels;
  platform::win::HDC DC = nullptr;
  platform::win::HFONT Font = nullptr;

  TMemoryScreen(int Width, int Height) : Pixels(size_t(Width) * size_t(Height), 0xFFFFFFFFu) {
    using namespace platform::win;
    DC = CreateMemoryDC(Pixels.data(), Width, Height);
    LOGFONTW lf{};
    lf.lfHeight = -13;
    const std::u16string face = u"DejaVu Sans";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    Font = CreateFontIndirectW(&lf);
    SelectObject(DC, Font);
    SetBkMode(DC, TRANSPARENT);
  }
  ~TMemoryScreen() {
    platform::win::DeleteDC(DC);
    platform::win::DeleteObject(Font);
  }
  TMemoryScreen(const TMemoryScreen&) = delete;
  TMemoryScreen& operator=(const TMemoryScreen&) = delete;
  void Clear() { std::fill(Pixels.begin(), Pixels.end(), 0xFFFFFFFFu); }
};

// Scrolls a view to Positions evenly spaced places from 0 towards Range
// (Scroll) and paints it into Dib's DC at each (Paint).
template <class TScroll, class TPaint>
void PaintAtScrollPositions(int Positions, int64_t Range, TBenchDib& Dib, TScroll&& Scroll, TPaint&& Paint) {
  for (int k = 0; k < Positions; ++k) {
    Scroll(static_cast<int>(Range * k / Positions));
    Paint(Dib.DC());
    benchmark::DoNotOptimize(Dib.Middle());
  }
}

}  // namespace bench
