#include "libs/g32/g32_rasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <immintrin.h>
#include <cstring>
#include <random>
#include <vector>

#include "libs/g32/g32_base.h"
#include "libs/g32/g32_blend.h"
#include "libs/g32/g32_path.h"
#include "libs/g32/g32_pixmaps.h"
#include "libs/g32/tests/g32_rasterizer_reference.h"
#include "libs/g32/tests/g32_shapely.h"

using namespace g32;
using g32test::Coverage;

namespace {

// A shape for both sides: the path we rasterize and the rings shapely gets
// (curves flattened finely).
struct TShape {
  TPath Path;
  std::vector<std::vector<TFloatPoint>> Rings;

  void Move(float x, float y) {
    Path.MoveTo(x, y);
    Rings.push_back({{x, y}});
  }
  void Line(float x, float y) {
    Path.LineTo(x, y);
    Rings.back().push_back({x, y});
  }
  void Curve(TFloatPoint c1, TFloatPoint c2, TFloatPoint p) {
    const TFloatPoint p0 = Rings.back().back();
    Path.CurveTo(c1, c2, p);
    for (int i = 1; i <= 120; ++i) Rings.back().push_back(BezierPoint(p0, c1, c2, p, i / 120.0f));
  }
  void Close() { Path.Close(); }
  void Polygon(std::initializer_list<TFloatPoint> pts) {
    bool first = true;
    for (const auto& p : pts) {
      if (first)
        Move(p.X, p.Y);
      else
        Line(p.X, p.Y);
      first = false;
    }
    Close();
  }
  void Circle(float cx, float cy, float r, bool clockwise) {
    const float k = 0.5522847f * r, s = clockwise ? 1.0f : -1.0f;
    Move(cx + r, cy);
    Curve({cx + r, cy + s * k}, {cx + k, cy + s * r}, {cx, cy + s * r});
    Curve({cx - k, cy + s * r}, {cx - r, cy + s * k}, {cx - r, cy});
    Curve({cx - r, cy - s * k}, {cx - k, cy - s * r}, {cx, cy - s * r});
    Curve({cx + k, cy - s * r}, {cx + r, cy - s * k}, {cx + r, cy});
    Close();
  }

  nlohmann::json Request(uint32_t Flags, const TRect& Clip) const {
    nlohmann::json rings = nlohmann::json::array();
    for (const auto& r : Rings) {
      nlohmann::json ring = nlohmann::json::array();
      for (const auto& p : r) ring.push_back({p.X, p.Y});
      rings.push_back(ring);
    }
    return {{"mode", "fill"}, {"rings", rings}, {"rule", Flags ? "evenodd" : "nonzero"}, {"grid", g32test::Grid(Clip)}};
  }
};

std::vector<double> Rasterize(const TPath& P, const TRect& Clip, uint32_t Flags) {
  TPathRasterizer r(Clip);
  P.Write(r);
  return Coverage(r, Flags);
}

}  // namespace

// Coverage against exact areas on a table of shapes under both fill rules.
// The rasterizer spreads each edge piece evenly over the cells its box
// overlaps, so single pixels on slanted edges may be off by a few percent
// while every row's total stays exact.
TEST(PathRasterizer, CoverageMatchesExactAreas) {
  struct TCase {
    const char* Name;
    void (*Build)(TShape&);
  };
  const TCase cases[] = {
      {"triangle",
       [](TShape& s) {
         s.Polygon({{10.3f, 5.2f}, {50.7f, 12.1f}, {25.5f, 55.9f}});
       }},
      {"sliver",
       [](TShape& s) {
         s.Polygon({{2.2f, 3.1f}, {61.4f, 7.9f}, {3.0f, 4.4f}});
       }},
      {"open triangle",
       [](TShape& s) {
         s.Move(40, 5);
         s.Line(60, 60);
         s.Line(3.5f, 30.25f);
       }},
      {"pentagram",
       [](TShape& s) {
         std::vector<TFloatPoint> p;
         for (int i = 0; i < 5; ++i) {
           const double a = -M_PI / 2 + i * 4 * M_PI / 5;
           p.push_back({float(32 + 28 * std::cos(a)), float(32 + 28 * std::sin(a))});
         }
         s.Polygon({p[0], p[1], p[2], p[3], p[4]});
       }},
      {"bow tie",
       [](TShape& s) {
         s.Polygon({{5, 5}, {58, 40.5f}, {58, 5}, {5, 40.5f}});
       }},
      {"overlapping squares",
       [](TShape& s) {
         s.Polygon({{4, 4}, {40, 4}, {40, 40}, {4, 40}});
         s.Polygon({{20.5f, 20.5f}, {60, 20.5f}, {60, 60}, {20.5f, 60}});
       }},
      {"triple winding",
       [](TShape& s) {
         for (int i = 0; i < 3; ++i) s.Polygon({{8.f + i, 8}, {50.f + i, 10}, {30, 55.f - i}});
       }},
      {"circle", [](TShape& s) { s.Circle(31.3f, 30.8f, 25.6f, true); }},
      {"ring with hole",
       [](TShape& s) {
         s.Circle(32, 32, 28, true);
         s.Circle(30, 34, 12.5f, false);
       }},
      {"curved blob",
       [](TShape& s) {
         s.Move(6, 50);
         s.Curve({-10, 0}, {70, -20}, {58, 30});
         s.Curve({50, 70}, {30, 20}, {6, 50});
         s.Close();
       }},
      {"partly outside",
       [](TShape& s) {
         s.Polygon({{-30, 10}, {40, -12}, {75, 70}, {-5, 50}});
       }},
  };
  const TRect clip{0, 0, 64, 64};
  for (const auto& c : cases) {
    TShape s;
    c.Build(s);
    for (uint32_t flags : {frNonZero, frEvenOdd}) {
      const auto ref = g32test::RunShapely(s.Request(flags, clip));
      g32test::ExpectMatches(Rasterize(s.Path, clip, flags), ref, flags, 0.16,
                             std::string(c.Name) + (flags ? " even-odd" : " nonzero"));
    }
  }
}

TEST(PathRasterizer, SquareOnPixelCentres) {
  TPath p;
  p.MoveTo(0, 0);
  p.LineTo(10, 0);
  p.LineTo(10, 10);
  p.LineTo(0, 10);
  p.Close();
  const auto cov = Rasterize(p, {0, 0, 12, 12}, frNonZero);
  auto at = [&](int x, int y) { return cov[y * 12 + x] * 256; };
  EXPECT_EQ(at(0, 0), 64);
  EXPECT_EQ(at(10, 10), 64);
  EXPECT_EQ(at(5, 0), 128);
  EXPECT_EQ(at(0, 5), 128);
  EXPECT_EQ(at(10, 5), 128);
  EXPECT_EQ(at(5, 5), 256);
  EXPECT_EQ(at(11, 5), 0);
}

TEST(PathRasterizer, WindingFolds) {
  // The same square three times: nonzero clamps to 256, even-odd folds
  // winding 2 to 0 and 3 to full.
  for (int copies : {1, 2, 3}) {
    TPath p;
    for (int i = 0; i < copies; ++i) {
      p.MoveTo(1, 1);
      p.LineTo(6, 1);
      p.LineTo(6, 6);
      p.LineTo(1, 6);
      p.Close();
    }
    EXPECT_EQ(Rasterize(p, {0, 0, 8, 8}, frNonZero)[3 * 8 + 3], 1.0);
    EXPECT_EQ(Rasterize(p, {0, 0, 8, 8}, frEvenOdd)[3 * 8 + 3], copies == 2 ? 0.0 : 1.0);
  }
}

TEST(PathRasterizer, NothingToReport) {
  int calls = 0;
  auto count = [](void* AppData, int32_t, int32_t, PRLEScanLine, int32_t) { ++*static_cast<int*>(AppData); };
  {
    TPathRasterizer r({0, 0, 10, 10});
    r.MoveTo({1, 1});
    r.MoveTo({5, 5});
    r.Run(&calls, count, 0);
  }
  {
    // Wholly left of the clip: both edges fold into the first cell and cancel.
    TPathRasterizer r({0, 0, 10, 10});
    TPath p;
    p.MoveTo(-20, 2);
    p.LineTo(-5, 2);
    p.LineTo(-8, 8);
    p.Close();
    p.Write(r);
    for (double v : Coverage(r, 0)) EXPECT_EQ(v, 0.0);
  }
  {
    // A curve wholly above the clip adds no edges at all.
    TPathRasterizer r({0, 0, 10, 10});
    r.MoveTo({2, -30});
    r.CurveTo({20, -50}, {-10, -40}, {8, -20});
    r.Run(&calls, count, 0);
  }
  EXPECT_EQ(calls, 0);
}

TEST(PathRasterizer, RunRepeatsTheSameRows) {
  TPath p;
  p.MoveTo(2, 2);
  p.CurveTo({30, 0}, {30, 30}, {2, 28});
  TPathRasterizer r({0, 0, 32, 32});
  p.Write(r);
  const auto a = Coverage(r, 0);
  EXPECT_EQ(a, Coverage(r, 0));
}

TEST(PathRasterizer, HugeAndInvalidCoordinatesStaySafe) {
  TPath p;
  p.MoveTo(-1e30f, 5);
  p.LineTo(1e30f, 6);
  p.LineTo(NAN, 1e20f);
  p.CurveTo({INFINITY, -INFINITY}, {3, 4}, {5e9f, -5e9f});
  p.Close();
  TPathRasterizer r({0, 0, 16, 16});
  p.Write(r);
  for (double v : Coverage(r, frEvenOdd)) EXPECT_LE(v, 1.0);
}

TEST(Path, RecordsAndReplays) {
  TPath p;
  p.LineTo(5, 5);  // no subpath yet: ignored
  p.Close();
  EXPECT_EQ(p.Count(), 0);
  EXPECT_EQ(p.BoundingBox(), (TFloatRect{0, 0, -1, -1}));
  p.MoveTo(1, 2);
  p.CurveTo({-3, 9}, {4, 4}, {6, 1});
  p.Close();
  p.LineTo(7, 7);  // after a close: ignored
  EXPECT_EQ(p.Count(), 5);
  EXPECT_EQ(p.BoundingBox(), (TFloatRect{-3, 1, 6, 9}));
  EXPECT_EQ(p.LastPoint, TFloatPoint(1, 2));

  struct TLog : TPathCommandAcceptor {
    std::string S;
    void MoveTo(const TFloatPoint&) override { S += "M"; }
    void LineTo(const TFloatPoint&) override { S += "L"; }
    void CurveTo(const TFloatPoint&, const TFloatPoint&, const TFloatPoint& P) override {
      S += "C" + std::to_string(int(P.X));
    }
    void Close() override { S += "Z"; }
    void Done() override { S += "D"; }
  } log;
  p.Write(log);
  EXPECT_EQ(log.S, "MC6Z");
  p.MoveTo(0, 0);
  p.LineTo(1, 0);
  log.S.clear();
  p.Write(log);
  EXPECT_EQ(log.S, "MC6ZMLD");
  log.S.clear();
  TPath().Write(log);
  EXPECT_EQ(log.S, "");
}

TEST(Path, GrowthSteps) {
  TPath p;
  p.MoveTo(0, 0);
  std::vector<int> caps;
  for (int i = 1; i < 2600; ++i) {
    p.LineTo(float(i), 0);
    if (caps.empty() || caps.back() != p.Capacity()) caps.push_back(p.Capacity());
  }
  EXPECT_EQ(caps, (std::vector<int>{16, 32, 64, 128, 256, 512, 1536, 2560, 3584}));
  p.Clear();
  EXPECT_EQ(p.Capacity(), 3584);
  p.Clear(true);
  EXPECT_EQ(p.Capacity(), 0);
}

TEST(Path, TruncatedCurveIsAnAssertion) {
  TPath p;
  p.MoveTo(0, 0);
  p.CurveTo({1, 1}, {2, 2}, {3, 3});
  p.Remove(1);
  TPath sink;
  EXPECT_ANY_THROW(p.Write(sink));
}

TEST(FillPath, BlendsUnderCoverage) {
  for (TBlendMode mode : {bmATOP_XRGB, bmOVER_ARGB}) {
    TG32Pixmap pm(8, 8);
    pm.SetBlendMode(mode);
    pm.SetColorSpace(csSRGB);
    pm.ClearARGB(0xFFFFFFFF);
    TPath p;
    p.MoveTo(2, 2);
    p.LineTo(6, 2);
    p.LineTo(6, 6);
    p.LineTo(2, 6);
    p.Close();
    FillPath(pm.RC, p, 0x00FF0000, frNonZero);  // transparent: nothing
    EXPECT_EQ(*pm.PixelPtr(4, 4), 0xFFFFFFFFu);
    FillPath(pm.RC, p, 0xFF0000FF, frNonZero);
    EXPECT_EQ(*pm.PixelPtr(4, 4), 0xFF0000FFu);
    EXPECT_EQ(*pm.PixelPtr(0, 0), 0xFFFFFFFFu);
    const TARGBColor edge = *pm.PixelPtr(4, 2);  // half covered
    EXPECT_GT(edge & 0xFF, 0x80u);
    EXPECT_LT((edge >> 16) & 0xFF, 0xFFu);
    EXPECT_GT((edge >> 16) & 0xFF, 0x40u);
  }
}

// The solid fill as it was, pixel by pixel through the blender of the
// mode: the reference of the fill's runs.
struct TReferenceFill {
  TRenderContext* RC;
  TARGBColor Color;
  TBlendCache Cache;
};

void ReferenceScanLine(void* AppData, int32_t X, int32_t Y, PRLEScanLine Item, int32_t Count) {
  TReferenceFill& f = *static_cast<TReferenceFill*>(AppData);
  const TGammaInfo& g = *RenderContextGamma(*f.RC);
  PARGBColor p = RenderContextPixelPtr(*f.RC, X, Y);
  const bool over = f.RC->BlendMode == bmOVER_ARGB;
  for (int32_t i = 0; i < Count; ++i) {
    const uint32_t cov = Item[i].Opacity;
    const uint32_t a = ((f.Color >> 24) * cov) >> 8;
    const TARGBColor straight = cov < 256 ? (f.Color & 0x00FFFFFFu) | a << 24 : f.Color;
    for (uint32_t k = 0; k < Item[i].Length; ++k, ++p) {
      if (cov == 0) continue;
      if (over)
        BlendOver(straight, *p, f.Cache);
      else
        BlendSpan(p, 1, 1, bmATOP_XRGB, f.Cache, ColorToPremultLinear(straight, g));
    }
  }
}

// Random polygons in random colours, opaque and not, over random pixels of
// every alpha in both colour spaces and blend modes: every pixel as the
// reference gives it, with runs long and short. Some backgrounds are clear
// or of a few colours only, as an icon's are, so that edge pixels repeat.
TEST(FillPath, SolidFillMatchesThePixelByPixelReference) {
  std::mt19937 rng(4545);
  auto coord = [&](int range) { return static_cast<float>(static_cast<int>(rng() % (range * 16)) - 16) / 16.0f; };
  for (int round = 0; round < 48; ++round) {
    const int w = 40 + static_cast<int>(rng() % 200), h = 10 + static_cast<int>(rng() % 40);
    TG32Pixmap a(w, h), b(w, h);
    const uint32_t few[3] = {0, static_cast<uint32_t>(rng()) | 0xFF000000u, static_cast<uint32_t>(rng())};
    for (int i = 0; i < w * h; ++i) {
      uint32_t c = rng();
      if (round % 2 == 0 || rng() % 3 == 0) c |= 0xFF000000u;
      if (round >= 24) c = round % 3 == 0 ? 0 : few[(i / 7 + i / w) % 3];
      a.RC.DataBits[i] = b.RC.DataBits[i] = c;
    }
    for (TG32Pixmap* pm : {&a, &b}) {
      pm->SetColorSpace(TColorSpace(round / 2 % 2));
      pm->SetBlendMode(round / 4 % 2 ? bmATOP_XRGB : bmOVER_ARGB);
    }
    TPath path;
    path.MoveTo(coord(w), coord(h));
    for (int k = static_cast<int>(rng() % 6); k >= 0; --k) path.LineTo(coord(w), coord(h));
    path.Close();
    const TARGBColor color = rng() % 3 == 0 ? rng() | 0xFF000000u : rng();
    TPathRasterizer fast(RasterClipRect(a.RC));
    path.Write(fast);
    FillRasterizer(a.RC, fast, color, round % 3 == 0 ? frEvenOdd : frNonZero);
    TPathRasterizer slow(RasterClipRect(b.RC));
    path.Write(slow);
    TReferenceFill f{&b.RC, color, {}};
    BlendCacheInitSingle(f.Cache, RenderContextGamma(b.RC));
    if (color >> 24) slow.Run(&f, ReferenceScanLine, round % 3 == 0 ? frEvenOdd : frNonZero);
    for (int i = 0; i < w * h; ++i)
      ASSERT_EQ(a.RC.DataBits[i], b.RC.DataBits[i]) << "round " << round << " pixel " << i;
  }
}

// An opaque colour over its own space paints each row straight from its
// sums, four pixels at a time where it can: overlapping circles (windings
// up to four, so the even-odd rule folds), wide and narrow, across the
// clip's sides and inside it, over clear, opaque and random pixels, give
// every pixel the pixel-by-pixel reference gives.
TEST(FillPath, OpaqueFillOfOverlappingShapesMatchesTheReference) {
  std::mt19937 rng(4546);
  auto real = [&](float lo, float hi) { return lo + (hi - lo) * static_cast<float>(rng() % 10000) / 10000.0f; };
  for (int round = 0; round < 120; ++round) {
    const int w = 5 + static_cast<int>(rng() % 130), h = 3 + static_cast<int>(rng() % 60);
    TG32Pixmap a(w, h), b(w, h);
    for (int i = 0; i < w * h; ++i) {
      const uint32_t c = round % 3 == 0 ? 0 : round % 3 == 1 ? 0xFF102030u : static_cast<uint32_t>(rng());
      a.RC.DataBits[i] = b.RC.DataBits[i] = c;
    }
    for (TG32Pixmap* pm : {&a, &b}) {
      pm->SetColorSpace(TColorSpace(round / 2 % 2));
      pm->SetBlendMode(bmOVER_ARGB);
    }
    TShape shape;
    for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k)
      shape.Circle(real(-5, static_cast<float>(w) + 5), real(-5, static_cast<float>(h) + 5),
                   real(0.3f, static_cast<float>(std::max(w, h))), rng() % 2 == 0);
    const uint32_t flags = round % 2 ? frEvenOdd : frNonZero;
    const TARGBColor color = static_cast<uint32_t>(rng()) | 0xFF000000u;
    TPathRasterizer fast(RasterClipRect(a.RC));
    shape.Path.Write(fast);
    FillRasterizer(a.RC, fast, color, flags);
    TPathRasterizer slow(RasterClipRect(b.RC));
    shape.Path.Write(slow);
    TReferenceFill f{&b.RC, color, {}};
    BlendCacheInitSingle(f.Cache, RenderContextGamma(b.RC));
    slow.Run(&f, ReferenceScanLine, flags);
    for (int i = 0; i < w * h; ++i)
      ASSERT_EQ(a.RC.DataBits[i], b.RC.DataBits[i]) << "round " << round << " pixel " << i;
  }
}

TEST(FillPath, GradientAsksEveryPixel) {
  TG32Pixmap pm(20, 4);
  pm.SetBlendMode(bmATOP_XRGB);
  pm.ClearARGB(0xFF000000);
  TLinearGradientDescriptor g(pm.GetColorSpace(), 0, 0, 19, 0);
  g.AddStop(0, 0xFF000000);
  g.AddStop(1, 0xFFFFFFFF);
  TPath p;
  p.MoveTo(-1, -1);
  p.LineTo(30, -1);
  p.LineTo(30, 5);
  p.LineTo(-1, 5);
  FillPathGradient(pm.RC, p, g, frNonZero);
  for (int x = 1; x < 20; ++x) EXPECT_GE(*pm.PixelPtr(x, 1) & 0xFF, *pm.PixelPtr(x - 1, 1) & 0xFF) << x;
  EXPECT_EQ(*pm.PixelPtr(0, 1), 0xFF000000u);
  // The last column of the clip gets 255/256: edges right of the clip fold
  // into its last sixteenth of a pixel.
  EXPECT_EQ(*pm.PixelPtr(19, 1), 0xFFFEFEFEu);
}

namespace {

// Every pixel's coverage (0..256) as a rasterizer reports it; a pixel
// reported twice or outside the clip fails.
template <class TRasterizer>
std::vector<uint32_t> RasterCoverageTable(TRasterizer& R, uint32_t Flags) {
  struct TCtx {
    TRect Clip;
    std::vector<uint32_t> Out;
    std::vector<uint8_t> Seen;
  } ctx{R.ClipRect(), {}, {}};
  const size_t n = static_cast<size_t>(ctx.Clip.Width()) * static_cast<size_t>(ctx.Clip.Height());
  ctx.Out.assign(n, 0);
  ctx.Seen.assign(n, 0);
  R.Run(
      &ctx,
      [](void* AppData, int32_t X, int32_t Y, PRLEScanLine Item, int32_t Count) {
        TCtx& c = *static_cast<TCtx*>(AppData);
        int32_t x = X;
        for (int32_t i = 0; i < Count; ++i)
          for (uint32_t k = 0; k < Item[i].Length; ++k, ++x) {
            ASSERT_TRUE(x >= c.Clip.Left && x < c.Clip.Right && Y >= c.Clip.Top && Y < c.Clip.Bottom) << x << "," << Y;
            const size_t at = static_cast<size_t>(Y - c.Clip.Top) * c.Clip.Width() + (x - c.Clip.Left);
            ASSERT_EQ(c.Seen[at]++, 0) << x << "," << Y;
            c.Out[at] = Item[i].Opacity;
          }
      },
      Flags);
  return ctx.Out;
}

}  // namespace

// Random paths of lines and curves, open and closed, reaching past every
// side of random clips (narrow ones keep a row of cells per pixel row, wide
// ones record their cells), some with far-off points: under both fill rules
// every pixel's coverage is the one the row-array rasterizer gave.
TEST(PathRasterizer, MatchesTheRowArrayReferenceOnRandomPaths) {
  std::mt19937 rng(2111);
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)); };
  for (int round = 0; round < 600; ++round) {
    const int widths[][2] = {{1, 8}, {9, 140}, {400, 512}, {513, 900}};
    const auto& wr = widths[round % 4];
    const int left = pick(-60, 60), top = pick(-60, 60);
    const TRect clip{left, top, left + pick(wr[0], wr[1]), top + pick(1, round % 7 == 0 ? 300 : 70)};
    auto coord = [&](int lo, int extent) {
      if (rng() % 40 == 0) return static_cast<float>(pick(-1, 1)) * 1e6f;
      return static_cast<float>(lo) + static_cast<float>(pick(-extent * 8, extent * 24)) / 16.0f;
    };
    TPath path;
    const int subpaths = pick(1, 4);
    for (int sp = 0; sp < subpaths; ++sp) {
      path.MoveTo(coord(clip.Left, clip.Width()), coord(clip.Top, clip.Height()));
      for (int k = pick(1, 8); k > 0; --k) {
        const TFloatPoint p{coord(clip.Left, clip.Width()), coord(clip.Top, clip.Height())};
        if (rng() % 3 == 0)
          path.CurveTo({coord(clip.Left, clip.Width()), coord(clip.Top, clip.Height())},
                       {coord(clip.Left, clip.Width()), coord(clip.Top, clip.Height())}, p);
        else
          path.LineTo(p.X, p.Y);
      }
      if (rng() % 2) path.Close();
    }
    TPathRasterizer ours(clip);
    g32test::TReferenceRasterizer reference(clip);
    path.Write(ours);
    path.Write(reference);
    for (uint32_t flags : {frNonZero, frEvenOdd}) {
      const std::vector<uint32_t> expected = RasterCoverageTable(reference, flags);
      const std::vector<uint32_t> got = RasterCoverageTable(ours, flags);
      ASSERT_EQ(got.size(), expected.size());
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "round " << round << " flags " << flags << " pixel "
                                       << clip.Left + static_cast<int>(i % clip.Width()) << ","
                                       << clip.Top + static_cast<int>(i / clip.Width()) << " of clip " << clip.Width()
                                       << "x" << clip.Height();
    }
    // Run again: the same rows; and a second rasterizer alive beside the
    // first has cells of its own.
    EXPECT_EQ(RasterCoverageTable(ours, frNonZero), RasterCoverageTable(reference, frNonZero)) << round;
    if (round % 5 == 0) {
      TPathRasterizer twin(clip);
      path.Write(twin);
      EXPECT_EQ(RasterCoverageTable(twin, frEvenOdd), RasterCoverageTable(ours, frEvenOdd)) << round;
    }
  }
}

// Curves through a small clip whose control points reach out to just inside
// and just past the range the flattening works in 32-bit lanes for (2^26 G
// from the origin, either sign, either coordinate), and as far as points
// go (2^29 G, where 32-bit sums would overflow): every pixel as the
// row-array rasterizer, which flattens in 64 bits, gives it.
TEST(PathRasterizer, CurvesAtTheEdgeOfTheNarrowFlatteningMatchTheReference) {
  std::mt19937 rng(2645);
  auto near = [&](int sign) {
    // 262143.5 px is 2^26 G exactly; 3e6 px is past the clamp.
    if (rng() % 4 == 0) return static_cast<float>(sign) * (rng() % 2 ? 1e6f : 3e6f);
    return static_cast<float>(sign) * (262143.5f + static_cast<float>(static_cast<int>(rng() % 9) - 4) / 256.0f);
  };
  auto inside = [&] { return static_cast<float>(rng() % 640) / 10.0f; };
  for (int round = 0; round < 200; ++round) {
    const TRect clip{0, 0, 64, 64};
    TFloatPoint c1{inside(), inside()}, c2{inside(), inside()};
    float* far[4] = {&c1.X, &c1.Y, &c2.X, &c2.Y};
    *far[rng() % 4] = near(rng() % 2 ? 1 : -1);
    if (round % 3 == 0) *far[rng() % 4] = near(rng() % 2 ? 1 : -1);
    TPath path;
    path.MoveTo(inside(), inside());
    path.CurveTo(c1, c2, {inside(), inside()});
    path.Close();
    TPathRasterizer ours(clip);
    g32test::TReferenceRasterizer reference(clip);
    path.Write(ours);
    path.Write(reference);
    ASSERT_EQ(RasterCoverageTable(ours, frNonZero), RasterCoverageTable(reference, frNonZero)) << "round " << round;
  }
}

// An edge's end found through its slope, as the rasterizer computes each row
// border it crosses, is the end itself while the edge is less than 2^20 G
// wide: the rasterizer takes the ends of edges inside one row without the
// slope. Random edges of every width and height, and the extremes.
TEST(PathRasterizer, SlopeComesBackToTheEdgesEnd) {
  std::mt19937 rng(20);
  auto end = [](int32_t dx, int32_t dy) {
    const float s = static_cast<float>(dx) / static_cast<float>(dy);
    return static_cast<int32_t>(std::floor(static_cast<float>(dy) * s + 0.5f));
  };
  const int32_t limit = (1 << 20) - 1;
  for (int32_t dx : {0, 1, -1, 255, -255, limit, -limit, limit - 1, -(limit - 1)})
    for (int32_t dy : {1, 2, 3, 7, 255, 256, 1000, 65535, (1 << 24) - 1, (1 << 29)})
      ASSERT_EQ(end(dx, dy), dx) << dx << " / " << dy;
  for (int i = 0; i < 2000000; ++i) {
    const int32_t dx = static_cast<int32_t>(rng() % (2u * limit + 1)) - limit;
    const int32_t dy = 1 + static_cast<int32_t>(rng() >> (i % 2 ? 24 : 2));
    ASSERT_EQ(end(dx, dy), dx) << dx << " / " << dy;
  }
}

// A cell's share by the reciprocal is the division for every box width W
// below 2048 G and every N below 2^18: the quotient only grows with N, so
// being right at every multiple of W and at the number below it is being
// right everywhere between.
TEST(PathRasterizer, CellQuotientByTheReciprocalIsTheDivision) {
  for (uint32_t w = 1; w < kRasterReciprocalEnd; ++w) {
    for (uint32_t n = 0; n < kRasterQuotientLimit; n += w) {
      ASSERT_EQ(RasterCellQuotient(n, w), n / w) << n << " / " << w;
      if (n > 0) {
        ASSERT_EQ(RasterCellQuotient(n - 1, w), (n - 1) / w) << n - 1 << " / " << w;
      }
    }
    ASSERT_EQ(RasterCellQuotient(kRasterQuotientLimit - 1, w), (kRasterQuotientLimit - 1) / w) << w;
  }
}

// The vector passes divide by a width W (256 G up to 2047) with the
// processor's estimate of 1/W, mended by one step, which holds while the
// estimate's relative error is within 1.5 x 2^-12 (as the processors
// promise): this one keeps it for every such width.
TEST(PathRasterizer, ReciprocalEstimateIsWithinTheBoundTheCellsNeed) {
  for (int32_t w = 256; w < static_cast<int32_t>(kRasterReciprocalEnd); ++w) {
    const float estimate = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(static_cast<float>(w))));
    ASSERT_LE(std::fabs(static_cast<double>(estimate) * w - 1.0), 1.5 / 4096.0) << w;
  }
}

namespace {

// A piece of a curve well inside the clip as the rasterizer added it one by
// one before it took eight at a time: the reference of RasterAddShortPieces.
// Each step's share comes from the division itself.
void ShortPieceReferenceCells(const TRasterRowCells& C, int32_t Row, int32_t XL, int32_t XR, int32_t D, int32_t H) {
  const size_t y = static_cast<size_t>(Row - C.Top);
  uint32_t* cells = C.Grid + y * static_cast<size_t>(C.Width);
  const int32_t first = (XL >> 8) - C.Left, end = (XR >> 8) + 1 - C.Left;
  C.RowFirst[y] = std::min(C.RowFirst[y], first);
  C.RowLast[y] = std::max(C.RowLast[y], end);
  const uint32_t w = static_cast<uint32_t>(XR - XL) + 256, step = 256 * static_cast<uint32_t>(H);
  uint32_t r = w / 2 - static_cast<uint32_t>(XL & 255) * static_cast<uint32_t>(H), given = 0;
  for (int32_t j = first; j < end; ++j) {
    r += step;
    const uint32_t q = r / w;
    r -= q * w;
    given += q;
    cells[j] += static_cast<uint32_t>(D) * q;
  }
  cells[end] += static_cast<uint32_t>(D) * (static_cast<uint32_t>(H) - given);
}

// The piece itself: inside one row, or across one border with the row
// cut's slope and crossings; false for any other (the general cut's).
bool ShortPieceReference(const TRasterRowCells& C, TPoint From, TPoint To) {
  if (To.Y == From.Y) return true;
  const bool down = To.Y > From.Y;
  const int32_t yt = down ? From.Y : To.Y, yb = down ? To.Y : From.Y;
  const int32_t xt = down ? From.X : To.X, xb = down ? To.X : From.X;
  const int32_t row = yt >> 8, d = down ? 1 : -1;
  const int32_t end = static_cast<int32_t>(kRasterReciprocalEnd);
  if (row == yb >> 8) {
    const int32_t xl = std::min(xt, xb), xr = std::max(xt, xb);
    if (xr - xl + 256 >= end) return false;
    ShortPieceReferenceCells(C, row, xl, xr, d, yb - yt);
    return true;
  }
  if (row + 1 != yb >> 8 || std::abs(xb - xt) >= end) return false;
  const float s = static_cast<float>(xb - xt) / static_cast<float>(yb - yt);
  const int32_t border = (row + 1) * 256;
  const int32_t xc = xt + static_cast<int32_t>(std::floor(static_cast<float>(border - yt) * s + 0.5f));
  const int32_t xe = xt + static_cast<int32_t>(std::floor(static_cast<float>(yb - yt) * s + 0.5f));
  const int32_t l1 = std::min(xt, xc), r1 = std::max(xt, xc), l2 = std::min(xc, xe), r2 = std::max(xc, xe);
  if (r1 - l1 + 256 >= end || r2 - l2 + 256 >= end) return false;
  ShortPieceReferenceCells(C, row, l1, r1, d, border - yt);
  if (yb != border) ShortPieceReferenceCells(C, row + 1, l2, r2, d, yb - border);
  return true;
}

}  // namespace

// Groups of eight pieces at a time give the cells and reaches that the
// pieces give one by one: every piece from a pixel (its corners, centre and
// a grid of points) to its own and the pixels around it, two columns and
// one row either way (their borders and a finer grid), at each vector
// level; pieces the passes leave go through the reference, as the
// flattening sends them on.
TEST(PathRasterizer, ShortPiecesEightAtATimeAreThePiecesOneByOne) {
  constexpr int32_t kLeft = 10, kTop = 20, kWidth = 8, kRows = 3;
  auto axis = [](int32_t Cells, int32_t Stride) {
    std::vector<int32_t> v;
    for (int32_t c = 0; c < Cells; ++c) {
      for (int32_t o : {0, 1, 2, 127, 128, 129, 253, 254, 255}) v.push_back(c * 256 + o);
      for (int32_t o = 5; o < 250; o += Stride) v.push_back(c * 256 + o);
    }
    return v;
  };
  const std::vector<int32_t> from = axis(1, 29), toX = axis(5, 11), toY = axis(3, 11);
  for (int level = platform::rtl::simdSSE2; level <= platform::rtl::SimdLevelSupported(); ++level) {
    if (level > platform::rtl::simdAVX2) break;
    std::vector<uint32_t> gridA(kWidth * kRows + 2), gridB(kWidth * kRows + 2);
    std::vector<int32_t> firstA(kRows, INT32_MAX), lastA(kRows, -1), firstB(kRows, INT32_MAX), lastB(kRows, -1);
    const TRasterRowCells a{gridA.data(), firstA.data(), lastA.data(), kWidth, kLeft, kTop, 0, kRows};
    const TRasterRowCells b{gridB.data(), firstB.data(), lastB.data(), kWidth, kLeft, kTop, 0, kRows};
    constexpr int kPieces = 8 * kRasterShortGroups;
    int32_t fx[kPieces], fy[kPieces], tx[kPieces], ty[kPieces], n = 0;
    int64_t pieces = 0, left = 0;
    auto run = [&] {
      uint32_t leftBits = RasterAddShortPieces(static_cast<platform::rtl::TSimdLevel>(level), a, fx, fy, tx, ty,
                                               kRasterShortGroups);
      for (int i = 0; i < kPieces; ++i) {
        if (leftBits >> i & 1) {
          ++left;
          ASSERT_TRUE(ShortPieceReference(a, {fx[i], fy[i]}, {tx[i], ty[i]}));
        }
        ASSERT_TRUE(ShortPieceReference(b, {fx[i], fy[i]}, {tx[i], ty[i]}));
      }
      pieces += kPieces;
      ASSERT_EQ(gridA, gridB) << "level " << level << " piece " << pieces;
      ASSERT_EQ(firstA, firstB) << "level " << level << " piece " << pieces;
      ASSERT_EQ(lastA, lastB) << "level " << level << " piece " << pieces;
      n = 0;
    };
    // The middle pixel is clip column 13, row 21.
    const int32_t x0 = (kLeft + 2) * 256, y0 = kTop * 256;
    for (int32_t px : from)
      for (int32_t py : from)
        for (int32_t qy : toY)
          for (int32_t qx : toX) {
            fx[n] = x0 + 256 + px;
            fy[n] = y0 + 256 + py;
            tx[n] = x0 - 256 + qx;
            ty[n] = y0 + qy;
            if (++n == kPieces) run();
            if (::testing::Test::HasFatalFailure()) return;
          }
    // Most pieces this short are the passes' own.
    EXPECT_LT(left * 4, pieces) << left << " of " << pieces;
  }
}

// Edges inside one pixel row (and across two) whose boxes are just narrow
// enough for the reciprocal or just too wide (2047 and 2048 G), starting in
// the clip's first column or left of it and ending in its last column or
// right of it, every way up: every pixel as the row-array rasterizer gives
// it.
// Both coordinates of a point convert at once; each must come out as the
// one-at-a-time conversion gives it: every kind of float (random bit
// patterns take in NaNs, infinities and subnormals), values next to the
// pixel grid's steps, and those at and past the end of the range.
TEST(PathRasterizer, PointConversionIsTheCoordinateByCoordinateOne) {
  std::vector<float> values = {0.0f, -0.0f, NAN, -NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 2097152.0f, -2097152.0f,
                               2097151.5f, -2097152.5f, 2097153.0f, -2097153.0f, 0.5f, -0.5f, 1e-40f, -1e-40f};
  for (int k = -4096; k <= 4096; ++k) {
    const float v = static_cast<float>(k) / 512.0f;
    values.push_back(v);
    values.push_back(std::nextafter(v, INFINITY));
    values.push_back(std::nextafter(v, -INFINITY));
  }
  std::mt19937 rng(4511);
  for (int i = 0; i < 200000; ++i) {
    const uint32_t bits = static_cast<uint32_t>(rng());
    float v;
    std::memcpy(&v, &bits, sizeof v);
    values.push_back(v);
    values.push_back(static_cast<float>(static_cast<int32_t>(bits)) / 65536.0f);
  }
  for (size_t i = 0; i < values.size(); ++i) {
    const TFloatPoint p{values[i], values[values.size() - 1 - i]};
    const TPoint got = RasterPointToG(p), expected = g32test::ToG(p);
    ASSERT_EQ(got.X, expected.X) << values[i];
    ASSERT_EQ(got.Y, expected.Y) << values[values.size() - 1 - i];
  }
}

TEST(PathRasterizer, NarrowPiecesAtTheClipsSidesMatchTheReference) {
  const TRect clip{0, 0, 12, 4};
  auto px = [](int32_t g) { return (static_cast<float>(g) - 128.0f) / 256.0f; };
  const int32_t starts[] = {-257, -1, 0, 1, 255, 256, 300, 767};
  const int32_t widths[] = {0, 1, 255, 256, 1790, 1791, 1792, 1793};
  const int32_t rightEnds[] = {2815, 2816, 3071, 3072};  // last column's ends, the next column's start
  std::vector<std::pair<int32_t, int32_t>> spans;
  for (int32_t s : starts)
    for (int32_t w : widths) spans.push_back({s, s + w});
  for (int32_t e : rightEnds)
    for (int32_t w : widths) spans.push_back({e - w, e});
  const int32_t heights[][2] = {{300, 500}, {256, 512}, {257, 258}, {400, 700}};
  for (const auto& [xl, xr] : spans)
    for (const auto& h : heights)
      for (int way = 0; way < 4; ++way) {
        const bool rising = way & 1, mirrored = way & 2;
        const TFloatPoint a{px(mirrored ? xr : xl), px(h[0])}, b{px(mirrored ? xl : xr), px(h[1])};
        TPath path;
        path.MoveTo(a.X, a.Y);
        if (rising) {
          path.LineTo(30.0f, 1.0f);
          path.LineTo(b.X, b.Y);
        } else {
          path.LineTo(b.X, b.Y);
          path.LineTo(30.0f, 1.0f);
        }
        path.Close();
        TPathRasterizer ours(clip);
        g32test::TReferenceRasterizer reference(clip);
        path.Write(ours);
        path.Write(reference);
        ASSERT_EQ(RasterCoverageTable(ours, frNonZero), RasterCoverageTable(reference, frNonZero))
            << xl << ".." << xr << " rows " << h[0] << ".." << h[1] << " way " << way;
      }
}

// Curves that stay inside a narrow clip take a walk of their own, without
// the clip's checks, when their control points keep a margin from its sides
// (a pixel more on the right): random curves with points anywhere from
// deep inside to a few G from the sides, wide and narrow, gentle and
// looping (deep flattening), closed by lines through and past the clip,
// give every pixel the row-array rasterizer gives.
TEST(PathRasterizer, CurvesInsideTheClipMatchTheReference) {
  std::mt19937 rng(2114);
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)); };
  for (int round = 0; round < 1500; ++round) {
    const int w = pick(3, round % 5 == 0 ? 300 : 40), h = pick(1, 40);
    const int left = pick(-20, 20), top = pick(-20, 20);
    const TRect c{left, top, left + w, top + h};
    // G values near the sides, and anywhere between; as pixels.
    auto gx = [&] {
      const int32_t lo = c.Left * 256, hi = c.Right * 256 - 256;
      switch (pick(0, 4)) {
        case 0: return lo + pick(-4, 80);
        case 1: return hi - pick(-4, 80);
        default: return pick(lo, hi);
      }
    };
    auto gy = [&] {
      const int32_t lo = c.Top * 256, hi = c.Bottom * 256;
      switch (pick(0, 4)) {
        case 0: return lo + pick(-4, 80);
        case 1: return hi - pick(-4, 80);
        default: return pick(lo, hi);
      }
    };
    auto pt = [&] { return TFloatPoint((static_cast<float>(gx()) - 128.0f + 0.25f) / 256.0f,
                                       (static_cast<float>(gy()) - 128.0f + 0.25f) / 256.0f); };
    TPath path;
    path.MoveTo(pt());
    for (int k = pick(1, 4); k > 0; --k) {
      const TFloatPoint a = pt(), b = pt(), e = pt();
      if (pick(0, 3) == 0) {
        // A loop: the controls swapped past each other.
        path.CurveTo(b, a, e);
      } else {
        path.CurveTo(a, b, e);
      }
    }
    if (pick(0, 1)) path.LineTo(static_cast<float>(c.Right + 3), static_cast<float>(c.Top - 2));
    path.Close();
    TPathRasterizer ours(c);
    g32test::TReferenceRasterizer reference(c);
    path.Write(ours);
    path.Write(reference);
    for (uint32_t flags : {frNonZero, frEvenOdd})
      ASSERT_EQ(RasterCoverageTable(ours, flags), RasterCoverageTable(reference, flags))
          << "round " << round << " clip " << w << "x" << h << " flags " << flags;
  }
}

// The flattening draws both halves of a curve without halving them when
// RasterHalvesSurelyFlat says so: over millions of curves near that bound
// (controls a few dozen G apart, anywhere from far negative to far positive
// coordinates, where halving's truncation rounds the other way), each half
// that the halving itself makes has a flatness of at most 32.
TEST(PathRasterizer, HalvesCalledSurelyFlatAreFlat) {
  std::mt19937 rng(148);
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)); };
  int64_t taken = 0, worst = 0;
  for (int round = 0; round < 3000000; ++round) {
    const int spread = round % 3 == 0 ? 12 : 40;
    const int32_t ox = pick(-1, 1) * pick(0, 1 << 25), oy = pick(-1, 1) * pick(0, 1 << 25);
    TPoint q[4];
    for (TPoint& p : q) p = {ox + pick(-spread, spread), oy + pick(-spread, spread)};
    const int64_t a[2] = {3LL * q[1].X - 2LL * q[0].X - q[3].X, 3LL * q[1].Y - 2LL * q[0].Y - q[3].Y};
    const int64_t b[2] = {3LL * q[2].X - 2LL * q[3].X - q[0].X, 3LL * q[2].Y - 2LL * q[3].Y - q[0].Y};
    if (!RasterHalvesSurelyFlat(a, b)) continue;
    ++taken;
    TPoint stack[7] = {q[3], q[2], q[1], q[0]};  // reversed, as the flattening keeps it
    g32test::HalveReversed(stack, 0);
    const int64_t nearFlatness = g32test::FlatnessReversed(stack, 3), farFlatness = g32test::FlatnessReversed(stack, 0);
    worst = std::max({worst, nearFlatness, farFlatness});
    ASSERT_LE(nearFlatness, 32) << "round " << round;
    ASSERT_LE(farFlatness, 32) << "round " << round;
  }
  // The bound was met often, and by halves close to the limit.
  EXPECT_GT(taken, 50000);
  EXPECT_GE(worst, 24) << worst;
}

// A curve flatter than the flattening's bound is drawn as one line: curves
// whose flatness is just below, at and just above it, inside a clip and
// across its sides, in the lanes' range and beyond it, give every pixel the
// row-array rasterizer gives.
TEST(PathRasterizer, CurvesAtTheFlatnessBoundMatchTheReference) {
  std::mt19937 rng(32);
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)); };
  auto px = [](int32_t g) { return (static_cast<float>(g) - 128.0f) / 256.0f; };
  int tried = 0;
  for (int round = 0; round < 200000 && tried < 3000; ++round) {
    const TRect clip{0, 0, pick(4, 40), pick(2, 30)};
    const int32_t far = round % 5 == 0 ? (1 << 26) - pick(0, 3000) : 0;
    const TPoint p0{pick(-600, clip.Right * 256 + 600) + (round % 10 == 0 ? far : 0), pick(-300, clip.Bottom * 256 + 300)};
    const TPoint d{3 * pick(-300, 300), 3 * pick(-300, 300)};
    const TPoint c1{p0.X + d.X / 3 + pick(-12, 12), p0.Y + d.Y / 3 + pick(-12, 12)};
    const TPoint c2{p0.X + 2 * d.X / 3 + pick(-12, 12), p0.Y + 2 * d.Y / 3 + pick(-12, 12)};
    const TPoint p3{p0.X + d.X, p0.Y + d.Y};
    const TPoint q[4] = {p0, c1, c2, p3};
    const int64_t flatness = g32test::Flatness(q);
    if (flatness < 28 || flatness > 40) continue;
    ++tried;
    TPath path;
    path.MoveTo(px(p0.X), px(p0.Y));
    path.CurveTo({px(c1.X), px(c1.Y)}, {px(c2.X), px(c2.Y)}, {px(p3.X), px(p3.Y)});
    path.LineTo(px(p0.X) + 0.3f, px(p3.Y) - 5.0f);
    path.Close();
    TPathRasterizer ours(clip);
    g32test::TReferenceRasterizer reference(clip);
    path.Write(ours);
    path.Write(reference);
    ASSERT_EQ(RasterCoverageTable(ours, frNonZero), RasterCoverageTable(reference, frNonZero))
        << "round " << round << " flatness " << flatness;
  }
  EXPECT_GE(tried, 3000);
}
