// Filling and stroking paths with our rasterizer and stroker against Qt's
// QPainter (raster engine, anti-aliased) in the same run, at 256 x 256 and
// 1024 x 1024, then the ratio of our time to Qt's for each case.
//
// Both draw a translucent colour onto an opaque canvas (blending every
// covered pixel); ours in the linear-table colour space, which blends the
// stored values as Qt does.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "libs/g32/g32_pixmaps.h"
#include "libs/g32/g32_rasterizer.h"
#include "libs/g32/g32_stroker.h"

namespace {

using g32::TFloatPoint;

// One path in neutral form, scaled to the canvas when drawn.
struct TSeg {
  bool Move = false, Curve = false, Close = false;
  TFloatPoint C1, C2, P;
};

std::vector<TSeg> RandomPolygon() {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> u(0.02f, 0.98f);
  std::vector<TSeg> s;
  for (int i = 0; i < 40; ++i) s.push_back({i == 0, false, false, {}, {}, {u(rng), u(rng)}});
  s.push_back({false, false, true, {}, {}, {}});
  return s;
}

std::vector<TSeg> Star() {
  std::vector<TSeg> s;
  const int points = 24;
  for (int i = 0; i < 2 * points; ++i) {
    const float r = i % 2 ? 0.18f : 0.48f;
    const float a = float(i) * 3.14159265f / points;
    s.push_back({i == 0, false, false, {}, {}, {0.5f + r * std::cos(a), 0.5f + r * std::sin(a)}});
  }
  s.push_back({false, false, true, {}, {}, {}});
  return s;
}

std::vector<TSeg> Curves() {
  // A flower: petals of cubic curves round the centre, then a curvy ring.
  std::vector<TSeg> s;
  const int petals = 16;
  for (int i = 0; i < petals; ++i) {
    const float a0 = float(i) * 6.2831853f / petals, a1 = float(i + 1) * 6.2831853f / petals;
    auto at = [](float a, float r) { return TFloatPoint(0.5f + r * std::cos(a), 0.5f + r * std::sin(a)); };
    if (i == 0) s.push_back({true, false, false, {}, {}, at(a0, 0.2f)});
    s.push_back({false, true, false, at(a0, 0.55f), at(a1, 0.55f), at(a1, 0.2f)});
  }
  s.push_back({false, false, true, {}, {}, {}});
  for (int i = 0; i < 12; ++i) {
    const float x = 0.1f + 0.8f * float(i) / 12, x2 = 0.1f + 0.8f * float(i + 1) / 12;
    if (i == 0) s.push_back({true, false, false, {}, {}, {x, 0.9f}});
    s.push_back({false, true, false, {x + 0.02f, 0.75f}, {x2 - 0.02f, 1.0f}, {x2, 0.9f}});
  }
  return s;
}

g32::TPath OurPath(const std::vector<TSeg>& Segs, float Size) {
  g32::TPath p;
  for (const TSeg& s : Segs) {
    if (s.Close)
      p.Close();
    else if (s.Move)
      p.MoveTo(s.P * Size);
    else if (s.Curve)
      p.CurveTo(s.C1 * Size, s.C2 * Size, s.P * Size);
    else
      p.LineTo(s.P * Size);
  }
  return p;
}

QPainterPath QtPath(const std::vector<TSeg>& Segs, float Size) {
  QPainterPath p;
  p.setFillRule(Qt::WindingFill);
  auto q = [&](TFloatPoint v) { return QPointF(v.X * Size, v.Y * Size); };
  for (const TSeg& s : Segs) {
    if (s.Close)
      p.closeSubpath();
    else if (s.Move)
      p.moveTo(q(s.P));
    else if (s.Curve)
      p.cubicTo(q(s.C1), q(s.C2), q(s.P));
    else
      p.lineTo(q(s.P));
  }
  return p;
}

const std::vector<TSeg>& Shape(int Index) {
  static const std::vector<TSeg> shapes[3] = {RandomPolygon(), Star(), Curves()};
  return shapes[Index];
}
const char* const kShapeNames[3] = {"polygon", "star", "curves"};
constexpr uint32_t kColor = 0xC02060A0;

void G32(benchmark::State& State, int ShapeIndex, bool Stroke) {
  const int size = int(State.range(0));
  g32::TG32Pixmap pm(size, size);
  pm.ClearARGB(0xFFFFFFFF);
  const g32::TPath path = OurPath(Shape(ShapeIndex), float(size));
  const float width = float(size) / 64;
  for (auto _ : State) {
    if (Stroke) {
      g32::StrokePath(pm.RC, path, kColor, width, g32::lcRound, g32::lcRound, g32::ljRound, 4);
    } else {
      g32::FillPath(pm.RC, path, kColor, g32::frNonZero);
    }
    benchmark::ClobberMemory();
  }
}

void QtPainter(benchmark::State& State, int ShapeIndex, bool Stroke) {
  const int size = int(State.range(0));
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  const QPainterPath path = QtPath(Shape(ShapeIndex), float(size));
  const QColor color = QColor::fromRgba(kColor);
  QPen pen(color, double(size) / 64, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  for (auto _ : State) {
    if (Stroke) {
      p.strokePath(path, pen);
    } else {
      p.fillPath(path, color);
    }
    benchmark::ClobberMemory();
  }
  p.end();
}

// Keeps each run's time per iteration so that the ratios can follow.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> Times;
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& r : Runs) Times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(Runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Qt as a program would run it, without needing a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  for (int shape = 0; shape < 3; ++shape) {
    for (bool stroke : {false, true}) {
      const std::string op = stroke ? "stroke" : "fill";
      const std::string base = op + "/" + kShapeNames[shape];
      benchmark::RegisterBenchmark(("g32/" + base).c_str(), G32, shape, stroke)->Arg(256)->Arg(1024);
      benchmark::RegisterBenchmark(("qt/" + base).c_str(), QtPainter, shape, stroke)->Arg(256)->Arg(1024);
    }
  }
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nTime of ours / time of QPainter (below 1: ours is faster)\n");
  for (const auto& [name, t] : reporter.Times) {
    if (name.rfind("g32/", 0) != 0) continue;
    const auto qt = reporter.Times.find("qt/" + name.substr(4));
    if (qt != reporter.Times.end() && qt->second > 0)
      std::printf("  %-24s %6.2f\n", name.substr(4).c_str(), t / qt->second);
  }
  return 0;
}
