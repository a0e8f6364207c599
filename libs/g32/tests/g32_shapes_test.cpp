#include "libs/g32/g32_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "libs/g32/g32_base.h"
#include "libs/g32/g32_pixmaps.h"

using namespace g32;

namespace {

// An OVER pixmap cleared to transparent, so that alpha shows coverage.
struct Canvas {
  Canvas(int w, int h) : pm(w, h) {
    pm.ClearARGB(0);
    pm.SetBlendMode(bmOVER_ARGB);
  }
  uint32_t At(int x, int y) const { return *pm.PixelPtr(x, y); }
  uint32_t Alpha(int x, int y) const { return At(x, y) >> 24; }
  TG32Pixmap pm;
};

double ExactArea(double r, int i, int j) {
  // Midpoint sampling, fine enough for a 1/256 comparison.
  const int n = 200;
  int inside = 0;
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) {
      const double x = i + (a + 0.5) / n, y = j + (b + 0.5) / n;
      inside += x * x + y * y <= r * r;
    }
  return double(inside) / (n * n);
}

}  // namespace

TEST(G32Shapes, CoverageTable) {
  const uint8_t* t = CornerCoverageTable();
  // Radius 1: 204; radius 2: (236, 80), (solid, 236); radius 3 as listed.
  EXPECT_EQ(t[0], 101 | 0x80);
  const uint8_t r2[3] = {117, 39 | 0x80, 117 | 0x80};
  const uint8_t r3[5] = {120, 73, 2 | 0x80, 73 | 0x80, 120 | 0x80};
  EXPECT_EQ(0, std::memcmp(t + 1, r2, 3));
  EXPECT_EQ(0, std::memcmp(t + 4, r3, 5));
  for (int r = 1; r <= 100; ++r) {
    SCOPED_TRACE(r);
    const uint8_t* p = t + (r - 1) * (r - 1);
    int bytes = 0, prevTotal = 0;
    for (int k = 0; k < r; ++k) {
      const int solid = k == 0 ? 0 : prevTotal - 1;
      int n = 0;
      do {
        const int cov = ((p[bytes + n] & 0x7F) + 1) * 2;
        if (r >= 4 && (r % 9 == 4 || r == 100)) {
          EXPECT_NEAR(cov, ExactArea(r, solid + n, r - 1 - k) * 256, 2.5) << "row " << k << " col " << solid + n;
        }
      } while (!(p[bytes + n++] & 0x80));
      bytes += n;
      prevTotal = solid + n;
    }
    EXPECT_EQ(bytes, 2 * r - 1);
    EXPECT_EQ(prevTotal, r);  // the centre row reaches the radius
  }
}

// The table is built on first use: threads asking for it at once all get the
// one table, and its bytes stay those the start-up built table had.
TEST(G32Shapes, CoverageTableBuiltOnceOnFirstUse) {
  const auto shapesTableHash = [](const uint8_t* t) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a over every byte of every radius
    for (int i = 0; i < MaxCornerRadius * MaxCornerRadius; ++i) h = (h ^ t[i]) * 1099511628211ull;
    return h;
  };
  std::vector<const uint8_t*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = CornerCoverageTable(); });
  for (auto& t : threads) t.join();
  for (const uint8_t* t : seen) EXPECT_EQ(t, seen[0]);
  EXPECT_EQ(shapesTableHash(seen[0]), 8857495326975437236ull) << std::hex << shapesTableHash(seen[0]);
}

TEST(G32Shapes, FitRadii) {
  int tl = 8, tr = 8, br = 8, bl = 8;
  FitRadii({0, 0, 10, 10}, tl, tr, br, bl);
  EXPECT_EQ(tl, 5);
  EXPECT_EQ(tr, 5);
  EXPECT_EQ(br, 5);
  EXPECT_EQ(bl, 5);
  tl = -3, tr = 2, br = 30, bl = 10;
  FitRadii({0, 0, 100, 20}, tl, tr, br, bl);
  EXPECT_EQ(tl, 0);
  EXPECT_EQ(tr, 2 * 20 / 32);
  EXPECT_EQ(br, 30 * 20 / 32);
  EXPECT_EQ(bl, 10);
}

TEST(G32Shapes, FillRoundRect) {
  {
    Canvas c(12, 9);
    FillRoundRect(c.pm.RC, {2, 1, 10, 7}, 0, 0xFF336699, 0, 0, 0);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 12; ++x)
        EXPECT_EQ(c.At(x, y), (x >= 2 && x < 10 && y >= 1 && y < 7) ? 0xFF336699u : 0u) << x << "," << y;
  }
  {
    // Radius 1 leaves the corner pixel at 204/256 of the alpha.
    Canvas c(6, 6);
    FillRoundRect(c.pm.RC, {0, 0, 6, 6}, 1, 0xFFFFFFFF, 1, 1, 1);
    for (auto [x, y] : {std::pair{0, 0}, {5, 0}, {0, 5}, {5, 5}}) EXPECT_EQ(c.Alpha(x, y), (255u * 204 + 128) >> 8);
    EXPECT_EQ(c.Alpha(1, 0), 255u);
    EXPECT_EQ(c.Alpha(1, 1), 255u);
  }
  {
    // Equal radii give a shape symmetric in both axes, solid inside.
    Canvas c(40, 30);
    FillRoundRect(c.pm.RC, {0, 0, 40, 30}, 11, 0xFF000000, 11, 11, 11);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        ASSERT_EQ(c.At(x, y), c.At(39 - x, y)) << x << "," << y;
        ASSERT_EQ(c.At(x, y), c.At(x, 29 - y)) << x << "," << y;
      }
    EXPECT_EQ(c.Alpha(0, 0), 0u);
    EXPECT_EQ(c.Alpha(20, 0), 255u);
    EXPECT_EQ(c.Alpha(0, 15), 255u);
    EXPECT_EQ(c.Alpha(5, 5), 255u);
    // The total coverage of a corner is close to the area of its quarter disc.
    double sum = 0;
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 11; ++x) sum += c.Alpha(x, y) / 255.0;
    EXPECT_NEAR(sum, 121 - (1 - M_PI / 4) * 121, 1.0);
  }
  {
    // Radii above the table's 100 still paint their corner.
    Canvas c(300, 300);
    FillRoundRect(c.pm.RC, {0, 0, 300, 300}, 150, 0xFF000000, 150, 150, 150);
    EXPECT_EQ(c.Alpha(0, 0), 0u);
    EXPECT_EQ(c.Alpha(50, 50), 255u);
    EXPECT_EQ(c.Alpha(99, 99), 255u);
    EXPECT_EQ(c.Alpha(150, 150), 255u);
  }
  {
    // Nothing for a transparent colour, an empty rectangle or an empty clip.
    Canvas c(5, 5);
    FillRoundRect(c.pm.RC, {0, 0, 5, 5}, 2, 0x00FFFFFF, 2, 2, 2);
    FillRoundRect(c.pm.RC, {3, 3, 3, 5}, 2, 0xFFFFFFFF, 2, 2, 2);
    c.pm.IntersectClipRect({10, 10, 20, 20});
    FillRoundRect(c.pm.RC, {0, 0, 5, 5}, 2, 0xFFFFFFFF, 2, 2, 2);
    c.pm.ResetClipRect();
    for (int i = 0; i < 25; ++i) EXPECT_EQ(c.pm.RC.DataBits[i], 0u);
  }
}

TEST(G32Shapes, FrameRoundRect) {
  {
    Canvas c(10, 3);
    FrameRoundRect(c.pm.RC, {1, 1, 9, 2}, 3, 0xFF00FF00, 3, 3, 3);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(c.At(x, 1), (x >= 1 && x < 9) ? 0xFF00FF00u : 0u);
    EXPECT_EQ(c.At(4, 0), 0u);
  }
  {
    // Square corners: exactly the outline of the rectangle.
    Canvas c(8, 6);
    FrameRoundRect(c.pm.RC, {1, 1, 7, 5}, 0, 0xFF0000FF, 0, 0, 0);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool in = x >= 1 && x < 7 && y >= 1 && y < 5, border = x == 1 || x == 6 || y == 1 || y == 4;
        EXPECT_EQ(c.At(x, y), in && border ? 0xFF0000FFu : 0u) << x << "," << y;
      }
  }
  {
    // Round corners: symmetric, nothing inside, every edge pixel present.
    Canvas c(30, 24);
    FrameRoundRect(c.pm.RC, {0, 0, 30, 24}, 7, 0xFFFF0000, 7, 7, 7);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 30; ++x) {
        ASSERT_EQ(c.At(x, y), c.At(29 - x, y));
        ASSERT_EQ(c.At(x, y), c.At(x, 23 - y));
      }
    EXPECT_EQ(c.Alpha(15, 0), 255u);
    EXPECT_EQ(c.Alpha(0, 12), 255u);
    EXPECT_EQ(c.Alpha(15, 12), 0u);
    EXPECT_EQ(c.Alpha(3, 3), 0u);  // inside the corner's ring
    EXPECT_EQ(c.Alpha(0, 0), 0u);  // outside it
    EXPECT_GT(c.Alpha(2, 2), 0u);  // on it
  }
}

TEST(G32Shapes, FillFrameRoundRect) {
  Canvas c(20, 16);
  FillFrameRoundRect(c.pm.RC, {0, 0, 20, 16}, 4, 0xFF000000, 0xFFFFFFFF, 4, 4, 4);
  EXPECT_EQ(c.At(10, 0), 0xFF000000u);
  EXPECT_EQ(c.At(0, 8), 0xFF000000u);
  EXPECT_EQ(c.At(19, 8), 0xFF000000u);
  EXPECT_EQ(c.At(10, 15), 0xFF000000u);
  EXPECT_EQ(c.At(10, 8), 0xFFFFFFFFu);
  EXPECT_EQ(c.At(3, 3), 0xFFFFFFFFu);
  EXPECT_EQ(c.Alpha(0, 0), 0u);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(c.At(x, y), c.At(19 - x, 15 - y));
  // A corner pixel on the ring is between the two colours.
  const uint32_t mid = c.At(1, 1);
  EXPECT_GT(mid & 0xFF, 0u);
  EXPECT_LT(mid & 0xFF, 255u);

  Canvas sq(6, 5);
  FillFrameRoundRect(sq.pm.RC, {0, 0, 6, 5}, 0, 0xFF000000, 0xFFFFFFFF, 0, 0, 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(sq.At(x, y), (x == 0 || x == 5 || y == 0 || y == 4) ? 0xFF000000u : 0xFFFFFFFFu) << x << "," << y;
}

TEST(G32Shapes, CheckerAndDottedLines) {
  const uint32_t A = 0xFF102030, B = 0xFF405060;
  Canvas c(20, 20);
  FillRectChecker(c.pm.RC, {3, 4, 9, 8}, A, true, B);
  EXPECT_EQ(c.At(3, 4), A);
  EXPECT_EQ(c.At(4, 4), B);
  EXPECT_EQ(c.At(3, 5), B);
  EXPECT_EQ(c.At(8, 7), A);
  EXPECT_EQ(c.At(9, 7), 0u);
  FillRectChecker(c.pm.RC, {10, 10, 14, 14}, A, false, B);
  EXPECT_EQ(c.At(10, 10), A);
  EXPECT_EQ(c.At(10, 11), B);
  FillRectChecker(c.pm.RC, {11, 0, 15, 2}, A, false, B);
  EXPECT_EQ(c.At(11, 0), B);  // 11 + 0 is odd
  // A transparent colour leaves its squares alone.
  Canvas t(4, 1);
  t.pm.ClearARGB(0xFF777777);
  FillRectChecker(t.pm.RC, {0, 0, 4, 1}, 0x00FFFFFF, false, A);
  EXPECT_EQ(t.At(0, 0), 0xFF777777u);
  EXPECT_EQ(t.At(1, 0), A);

  Canvas d(12, 12);
  DrawDottedLineHorz(d.pm.RC, 1, 1, true, B, A, 6);
  for (int x = 1; x < 7; ++x) EXPECT_EQ(d.At(x, 1), (x - 1) % 2 == 0 ? A : B);
  EXPECT_EQ(d.At(7, 1), 0u);
  DrawDottedLineVert(d.pm.RC, 2, 3, false, B, A, 4);
  for (int y = 3; y < 7; ++y) EXPECT_EQ(d.At(2, y), (2 + y) % 2 == 0 ? A : B);
  DrawDottedLineHorz(d.pm.RC, 0, 10, false, A, A, 5);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(d.At(x, 10), A);
}
