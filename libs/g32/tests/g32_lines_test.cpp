/*
 * Checks line drawing, anti-aliased rectangles, wide lines and a segment-against-rectangle test on
 * small in-memory pixmaps. The drawing tests compare the resulting pixels with a plain model: a
 * hand-written pixel set, the integer walk in ReferenceWalk, a second pixmap drawn another way, or
 * exact areas read from a table. Written gathers the changed pixels for the set comparisons. Where
 * coverage is measured, the shape is drawn in over mode on transparent black, so that the alpha
 * byte of a pixel is its coverage times the shape's own alpha. The last test reruns the script
 * that makes the table and compares its output byte for byte.
 */
#include "libs/g32/g32_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "libs/g32/g32_base.h"
#include "libs/g32/g32_pixmaps.h"

using namespace g32;

namespace {

// Reads the whole pixmap, outside the clip too, so a write that escapes the clip shows up. It
// counts from (0, 0) and so needs the origin at zero, and a pixel drawn in the background colour
// passes for untouched.
std::set<std::pair<int, int>> Written(const TG32Pixmap& pm, TARGBColor background) {
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < pm.Height(); ++y)
    for (int x = 0; x < pm.Width(); ++x)
      if (*pm.PixelPtr(x, y) != background) out.insert({x, y});
  return out;
}

// The unclipped walk, plainly: pixel k of a line whose major extent is n
// lies at minor offset (n div 2 + k * m) div n.
std::set<std::pair<int, int>> ReferenceWalk(int x1, int y1, int x2, int y2, const TRect& clip) {
  std::set<std::pair<int, int>> out;
  // Equal extents count as not steep, so an exact diagonal walks along x.
  const bool steep = std::abs(y2 - y1) > std::abs(x2 - x1);
  const int64_t du = steep ? y2 - y1 : x2 - x1, dv = steep ? x2 - x1 : y2 - y1;
  // Working with magnitudes and putting the signs back afterwards makes the rounding mirror for
  // lines that go left or up. When both points coincide n is 0, the loop does not run and nothing
  // is divided by zero.
  const int64_t n = std::llabs(du), m = std::llabs(dv);
  for (int64_t k = 0; k < n; ++k) {
    const int64_t u = (steep ? y1 : x1) + (du > 0 ? k : -k);
    // For (0, 0) to (10, 3), n is 10 and m is 3: k = 1 gives 8 div 10 = 0, k = 2 gives 11 div 10 =
    // 1 and k = 5 gives 20 div 10 = 2. As k stops at n - 1, the end point is left out.
    const int64_t q = (n / 2 + k * m) / n;
    const int64_t v = (steep ? x1 : y1) + (dv > 0 ? q : -q);
    const int64_t x = steep ? v : u, y = steep ? u : v;
    // The clip is applied to finished pixels, not to the end points, so it cannot influence the
    // rounding.
    if (x >= clip.Left && x < clip.Right && y >= clip.Top && y < clip.Bottom) out.insert({int(x), int(y)});
  }
  return out;
}

}  // namespace

TEST(G32Lines, EndPixelIsNotDrawn) {
  TG32Pixmap pm(8, 4);
  pm.ClearARGB(0);
  pm.SetLine(0, 0, 5, 0, 0xFFFFFFFF);
  EXPECT_EQ(Written(pm, 0), (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}));
  pm.ClearARGB(0);
  // Swapping the ends changes the set: the start at x = 5 is now drawn and the end at x = 0 is
  // not.
  pm.SetLine(5, 0, 0, 0, 0xFFFFFFFF);
  EXPECT_EQ(Written(pm, 0), (std::set<std::pair<int, int>>{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}));
  pm.ClearARGB(0);
  pm.SetLine(2, 3, 2, 0, 0xFFFFFFFF);
  EXPECT_EQ(Written(pm, 0), (std::set<std::pair<int, int>>{{2, 1}, {2, 2}, {2, 3}}));
  pm.ClearARGB(0);
  // A line whose start is its end has only the undrawn end pixel.
  pm.SetLine(3, 3, 3, 3, 0xFFFFFFFF);
  EXPECT_TRUE(Written(pm, 0).empty());
}

TEST(G32Lines, BresenhamStepsWhereTheErrorTermOverflows) {
  TG32Pixmap pm(12, 5);
  pm.ClearARGB(0);
  pm.SetLine(0, 0, 10, 3, 0xFFFFFFFF);
  const std::set<std::pair<int, int>> expected{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1},
                                               {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 3}};
  EXPECT_EQ(Written(pm, 0), expected);
}

// Clipping must not move a single pixel: the clipped walk plots exactly the
// pixels of the unclipped walk that lie in the clip rectangle.
TEST(G32Lines, ClippedWalkMatchesTheUnclippedWalk) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> far(-300, 340), near(-5, 45);
  TG32Pixmap pm(40, 40);
  for (int i = 0; i < 3000; ++i) {
    // IntersectClipRect only narrows the clip, so without this reset the clips of successive
    // rounds would shrink into each other.
    pm.ResetClipRect();
    pm.ClearARGB(0);
    // The left and top edges fall in 1 to 17 and the right and bottom edges in 24 to 36, so the
    // clip is never empty and lies within the 40 x 40 pixmap.
    const TRect clip{near(rng) / 3 + 2, near(rng) / 3 + 2, 25 + near(rng) / 4, 25 + near(rng) / 4};
    pm.IntersectClipRect(clip);
    // Mixes end points near the pixmap with far ones: y1 may lie far outside in each round, x1 in
    // odd rounds, and y2 in rounds not divisible by 3.
    const int x1 = i % 2 ? far(rng) : near(rng), y1 = far(rng), x2 = near(rng), y2 = i % 3 ? far(rng) : near(rng);
    pm.SetLine(x1, y1, x2, y2, 0xFFFFFFFF);
    // Horizontal, vertical and single-point lines are not compared here; EndPixelIsNotDrawn has
    // examples of them.
    if (x1 == x2 || y1 == y2) continue;
    ASSERT_EQ(Written(pm, 0), ReferenceWalk(x1, y1, x2, y2, pm.ClipRect()))
        << x1 << "," << y1 << " - " << x2 << "," << y2 << " clip " << clip.Left << "," << clip.Top << "," << clip.Right
        << "," << clip.Bottom;
  }
}

TEST(G32Lines, DrawLineBlendsTheSamePixels) {
  TG32Pixmap a(30, 30), b(30, 30);
  a.ClearARGB(0xFF000000);
  b.ClearARGB(0xFF000000);
  a.SetLine(2, 3, 27, 19, 0xFFFFFFFF);
  b.DrawLine(2, 3, 27, 19, 0x80FFFFFF);
  EXPECT_EQ(Written(a, 0xFF000000), Written(b, 0xFF000000));
  TARGBColor c = 0;
  ASSERT_TRUE(b.GetPixel(2, 3, c));
  EXPECT_EQ(c, 0xFF808080u);             // linear light: half of white over black
  // (28, 1) is the second pixel of this diagonal and lies off the first line, so a blend with
  // alpha 0 that changed anything would show there.
  b.DrawLine(29, 0, 0, 29, 0x00FFFFFF);  // transparent: nothing
  ASSERT_TRUE(b.GetPixel(28, 1, c));
  EXPECT_EQ(c, 0xFF000000u);
}

TEST(G32Lines, FillRectAAExamples) {
  TG32Pixmap pm(4, 4);
  pm.SetBlendMode(bmOVER_ARGB);
  pm.ClearARGB(0);
  // Coordinates count 1/256 of a pixel, so 0 to 256 is exactly one pixel. An edge on a pixel
  // boundary must not touch the next pixel.
  RenderContextFillRectAA(pm.RC, 0xFF102030, 0, 0, 256, 256);
  EXPECT_EQ(*pm.PixelPtr(0, 0), 0xFF102030u);
  EXPECT_EQ(Written(pm, 0).size(), 1u);

  pm.ClearARGB(0);
  // 128 to 640 is 0.5 to 2.5 pixels. The middle pixel is full, the sides are half covered (127.5,
  // cut to 127) and the corners a quarter (63.75, cut to 63).
  RenderContextFillRectAA(pm.RC, 0xFFFFFFFF, 128, 128, 640, 640);
  EXPECT_EQ(*pm.PixelPtr(1, 1) >> 24, 255u);
  for (auto [x, y] : {std::pair{1, 0}, {0, 1}, {2, 1}, {1, 2}}) EXPECT_EQ(*pm.PixelPtr(x, y) >> 24, 127u);
  for (auto [x, y] : {std::pair{0, 0}, {2, 0}, {0, 2}, {2, 2}}) EXPECT_EQ(*pm.PixelPtr(x, y) >> 24, 63u);
  EXPECT_EQ(*pm.PixelPtr(3, 3), 0u);
}

TEST(G32Lines, SegmentIntersectsRect) {
  // The rectangle is 0 to 10 with its border included, hence the hit at (10, 10). The two corner
  // cases both have bounding boxes that overlap it: x + y = 3 crosses the corner, x + y = -2
  // misses it, so comparing boxes is not enough.
  struct Case {
    float x1, y1, x2, y2;
    bool hit;
  } cases[] = {
      {1, 1, 2, 2, true},       // inside
      {-5, 5, 15, 5, true},     // straight through
      {-5, -5, -1, 20, false},  // left of it
      {-5, 8, 8, -5, true},     // crosses a corner region
      {-5, 3, 3, -5, false},    // passes outside the corner
      {10, 10, 20, 20, true},   // touches the corner
      {0, -3, 0, -1, false},    // above
  };
  for (const Case& c : cases)
    EXPECT_EQ(SegmentIntersectsRect(0, 0, 10, 10, c.x1, c.y1, c.x2, c.y2), c.hit) << c.x1 << "," << c.y1;
}

// Coverage of anti-aliased rectangles and wide lines against the exact areas
// that Shapely computes (tests/data/make_coverage_table.py).
TEST(G32Lines, CoverageMatchesExactAreas) {
  std::ifstream in(std::string(VELMORA_TEST_DATA) + "/coverage_table.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    // Keeps its own copy of the case's first line, because the pixel loop below overwrites line
    // before the failure message needs it.
    std::istringstream header(line);
    std::string kind;
    header >> kind;
    TG32Pixmap pm(48, 48);
    pm.SetBlendMode(bmOVER_ARGB);
    pm.ClearARGB(0);
    double alpha = 255, tolerance;
    if (kind == "rect") {
      float l, t, r, b;
      header >> l >> t >> r >> b;
      RenderContextFillRectAAF(pm.RC, 0xFF336699, l, t, r, b);
      tolerance = 2;  // the 24.8 edge weights round each edge to 1/256
    } else {
      ASSERT_EQ(kind, "line") << line;
      float x1, y1, x2, y2, w;
      // The alpha comes from the table because a thin line is drawn fainter instead of narrower,
      // as ThinWideLineIsHalfAlphaAtWidth0_4 shows.
      header >> x1 >> y1 >> x2 >> y2 >> w >> alpha;
      RenderContextDrawWideLine(pm.RC, 0xFF336699, x1, y1, x2, y2, w);
      tolerance = (x1 == x2 || y1 == y2) ? 2 : 0.5 + 1e-6;  // axis-aligned lines are rectangles
    }
    // Pixels the table does not list have area 0, so stray coverage outside the shape fails as
    // well.
    std::vector<double> expected(48 * 48, 0.0);
    while (std::getline(in, line) && line != "end") {
      std::istringstream px(line);
      std::string tag;
      int x, y;
      double area;
      px >> tag >> x >> y >> area;
      expected[y * 48 + x] = area;
    }
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) {
        // An area of 0.25 at alpha 255 wants 63.75: a sloped line must then give 64, while a
        // rectangle may give 62 to 65.
        const double want = alpha * expected[y * 48 + x];
        const double got = *pm.PixelPtr(x, y) >> 24;
        ASSERT_NEAR(got, want, tolerance) << header.str() << " at " << x << "," << y;
      }
    ++cases;
  }
  // An empty or cut-off table would otherwise pass without testing anything.
  EXPECT_GE(cases, 40);
}

TEST(G32Lines, ThinWideLineIsHalfAlphaAtWidth0_4) {
  TG32Pixmap a(40, 40), b(40, 40);
  for (TG32Pixmap* pm : {&a, &b}) {
    pm->SetBlendMode(bmOVER_ARGB);
    pm->ClearARGB(0);
  }
  // Width 0.4 is half of 0.8, so the line is drawn like one of width 0.8 with its alpha halved:
  // 127.5, rounded up to 0x80.
  RenderContextDrawWideLine(a.RC, 0xFFFFFFFF, 3, 5, 35, 22, 0.4f);
  RenderContextDrawWideLine(b.RC, 0x80FFFFFF, 3, 5, 35, 22, 0.8f);
  for (int i = 0; i < 40 * 40; ++i) ASSERT_EQ(a.RC.DataBits[i], b.RC.DataBits[i]) << i;
}

TEST(G32Lines, ShortWideLineDrawsTheTurnedRectangle) {
  TG32Pixmap a(40, 40), b(40, 40);
  for (TG32Pixmap* pm : {&a, &b}) {
    pm->SetBlendMode(bmOVER_ARGB);
    pm->ClearARGB(0);
  }
  // Length 5 (3-4-5), width 8: the same rectangle as length 8, width 5 turned.
  RenderContextDrawWideLine(a.RC, 0xFFFFFFFF, 10, 10, 13, 14, 8);
  // The first line has its middle at (11.5, 12) and runs along (0.6, 0.8). Half its width, 4,
  // along the perpendicular (0.8, -0.6) is (3.2, -2.4), which gives the ends of the turned line.
  RenderContextDrawWideLine(b.RC, 0xFFFFFFFF, 11.5f + 3.2f, 12 - 2.4f, 11.5f - 3.2f, 12 + 2.4f, 5);
  for (int i = 0; i < 40 * 40; ++i) ASSERT_NEAR(a.RC.DataBits[i] >> 24, b.RC.DataBits[i] >> 24, 1) << i;
}

TEST(G32Lines, WideLineStaysInsideTheClip) {
  TG32Pixmap pm(40, 40);
  pm.ClearARGB(0);
  pm.IntersectClipRect({10, 10, 20, 20});
  RenderContextDrawWideLine(pm.RC, 0xFFFFFFFF, -100, -90, 100, 110, 9);
  // Almost vertical, with ends a billion pixels away: the line has to be cut to the clip before
  // its rows are walked or its coordinates turned into integers.
  RenderContextDrawWideLine(pm.RC, 0xFFFFFFFF, 15, -1e9f, 15.5f, 1e9f, 3);
  for (auto [x, y] : Written(pm, 0)) {
    EXPECT_TRUE(x >= 10 && x < 20 && y >= 10 && y < 20) << x << "," << y;
  }
  // Guards the loop above, which would pass if nothing had been drawn.
  EXPECT_FALSE(Written(pm, 0).empty());
  // Degenerate input draws nothing.
  pm.ResetClipRect();
  pm.ClearARGB(0);
  RenderContextDrawWideLine(pm.RC, 0xFFFFFFFF, 5, 5, 5, 5, 3);
  RenderContextDrawWideLine(pm.RC, 0xFFFFFFFF, 5, 5, 20, 20, 0.001f);
  RenderContextDrawWideLine(pm.RC, 0xFFFFFFFF, 5, 5, 20, 20, std::nanf(""));
  RenderContextDrawWideLine(pm.RC, 0x00FFFFFF, 5, 5, 20, 20, 3);
  EXPECT_TRUE(Written(pm, 0).empty());
}

// The committed table is what the script makes; rerun it where Shapely is installed.
TEST(G32Lines, CoverageTableIsUpToDate) {
  const std::string dir = VELMORA_TEST_DATA;
  FILE* pipe = ::popen(("cd '" + dir + "' && /usr/bin/python3 make_coverage_table.py 2>/dev/null").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string made;
  char buf[4096];
  // Reads to the end of the output before pclose, so the script is not cut off by a closed pipe
  // and its exit status belongs to a complete run.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) made.append(buf, n);
  if (::pclose(pipe) != 0) GTEST_SKIP() << "python3-shapely is not installed";
  std::ifstream in(dir + "/coverage_table.txt", std::ios::binary);
  const std::string committed{std::istreambuf_iterator<char>(in), {}};
  EXPECT_TRUE(made == committed) << "run tests/data/make_coverage_table.py > coverage_table.txt";
}
