#include "libs/uni/src/uni_roundshapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/rtl/rtl_exception.h"

namespace uni {
namespace {

TEST(RoundShapesTest, ConversionTables) {
  EXPECT_EQ(ToLinear[255][255], 255);
  EXPECT_EQ(ToLinear[255][128], 55);
  EXPECT_EQ(FromLinear[255][55], 128);
  for (int v = 0; v < 256; v += 17) {
    EXPECT_EQ(ToLinear[0][v], 0);
    EXPECT_EQ(FromLinear[0][v], 128);
  }
}

// The tables evaluate each transfer curve once per value; the reference
// evaluates it for every entry, as the first version of the tables did.
TEST(RoundShapesTest, ConversionTablesMatchTheCurveEvaluatedPerEntry) {
  int toDiffs = 0, fromDiffs = 0;
  for (int a = 0; a < 256; ++a) {
    const float fa = static_cast<float>(a) / 255.0f;
    for (int v = 0; v < 256; ++v) {
      const float x = static_cast<float>(v) / 255.0f;
      const float lin = x < 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
      toDiffs += ToLinear[a][v] != static_cast<uint8_t>(std::nearbyint(255.0f * lin * fa));
      uint8_t from = 128;
      if (a != 0) {
        const float s = x <= 0.00304f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
        const float r = std::nearbyint(255.0f * s / fa);
        from = static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, r)));
      }
      fromDiffs += FromLinear[a][v] != from;
    }
  }
  EXPECT_EQ(toDiffs, 0);
  EXPECT_EQ(fromDiffs, 0);
}

// Exact share of a pixel inside a quarter circle, by supersampling.
double SampledArea(int r, int col, int rowFromEdge) {
  const int n = 64;
  int in = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double x = col + (i + 0.5) / n, y = r - rowFromEdge - 1 + (j + 0.5) / n;
      if (x * x + y * y <= double(r) * r) ++in;
    }
  return double(in) / (n * n);
}

TEST(RoundShapesTest, CoverageRuns) {
  const std::vector<std::vector<int>> fixed = {
      {101 | 128}, {117, 39 | 128, 117 | 128}, {120, 73, 2 | 128, 73 | 128, 120 | 128},
      {122, 89, 20 | 128, 119, 20 | 128, 89 | 128, 122 | 128}};
  for (int r = 1; r <= 4; ++r)
    for (size_t i = 0; i < fixed[r - 1].size(); ++i) EXPECT_EQ(CornerCoverage(r)[i], fixed[r - 1][i]) << r;
  EXPECT_EQ(CornerCoverage(0), nullptr);
  EXPECT_EQ(CornerCoverage(101), nullptr);
  // Every block has r rows, 2r - 1 bytes, ends in column r - 1 and agrees
  // with the pixel areas; solid pixels skipped by the runs are fully inside.
  for (int r = 5; r <= MaxShapeRadius; r += (r < 20 ? 1 : 7)) {
    const uint8_t* p = CornerCoverage(r);
    int col = 0, bytes = 0;
    for (int k = 0; k < r; ++k) {
      for (;;) {
        const uint8_t b = p[bytes++];
        EXPECT_NEAR(((b & 127) + 1) / 128.0, SampledArea(r, col, k), 4.0 / 128) << r << " " << k << " " << col;
        if (b & 128) break;
        ++col;
      }
      if (k + 1 < r && col > 0) {
        EXPECT_GT(SampledArea(r, col - 1, k + 1), 0.99) << r;
      }
    }
    EXPECT_EQ(bytes, 2 * r - 1) << r;
    EXPECT_EQ(col, r - 1) << r;
  }
}

TEST(RoundShapesTest, BlendWhiteOverWhite) {
  TShapeBuffer b;
  b.SetSize(4, 4);
  b.Fill(0xFFFFFFFF);
  b.FillRoundRect({0, 0, 4, 4}, 0, 0, 0, 0, 0x80FFFFFF);
  EXPECT_EQ(b.Bits[5], 0xFFFFFFFFu);
  EXPECT_THROW(b.SetSize(0, 3), platform::rtl::EAssertionFailed);
}

uint32_t At(const TShapeBuffer& b, int x, int y) { return b.Bits[y * b.Width + x]; }

TEST(RoundShapesTest, RadiiLimitedBySides) {
  // Radius 8 in a 10 x 10 square is drawn as radius 5 in every corner.
  TShapeBuffer a, b;
  for (TShapeBuffer* s : {&a, &b}) {
    s->SetSize(12, 12);
    s->Fill(0xFF000000);
  }
  a.FillRoundRect({1, 1, 11, 11}, 8, 8, 8, 8, 0xFFFF0000);
  b.FillRoundRect({1, 1, 11, 11}, 5, 5, 5, 5, 0xFFFF0000);
  for (int i = 0; i < 144; ++i) ASSERT_EQ(a.Bits[i], b.Bits[i]) << i;
  EXPECT_EQ(At(a, 1, 1), 0xFF000000u);   // corner cut away
  EXPECT_EQ(At(a, 6, 6), 0xFFFF0000u);   // face
}

TEST(RoundShapesTest, HugeRadiusDrawsAsLargestArc) {
  TShapeBuffer a, b;
  for (TShapeBuffer* s : {&a, &b}) {
    s->SetSize(300, 300);
    s->Fill(0xFFFFFFFF);
  }
  a.FillRoundRect({0, 0, 300, 300}, 120, 0, 0, 0, 0xFF0000FF);
  b.FillRoundRect({0, 0, 300, 300}, 100, 0, 0, 0, 0xFF0000FF);
  EXPECT_EQ(At(a, 50, 50), 0xFF0000FFu);  // no hole inside the corner's square
  EXPECT_EQ(At(a, 5, 5), 0xFFFFFFFFu);
  for (int i = 0; i < 300 * 300; ++i) ASSERT_EQ(a.Bits[i], b.Bits[i]) << i;
}

TEST(RoundShapesTest, GradientOfOneColourIsFlat) {
  TShapeBuffer a, b;
  for (TShapeBuffer* s : {&a, &b}) {
    s->SetSize(40, 30);
    s->Fill(ColorToOpaqueARGB(0x00C0C0C0));
  }
  a.FillRoundRectGradient({2, 3, 38, 28}, 6, 3, 4, 9, 0xC0336699, 0xC0336699);
  b.FillRoundRect({2, 3, 38, 28}, 6, 3, 4, 9, 0xC0336699);
  for (int i = 0; i < 40 * 30; ++i) ASSERT_EQ(a.Bits[i], b.Bits[i]) << i;
  // A real gradient runs from the top colour on the first row to the bottom one on the last.
  a.Fill(0xFF000000);
  a.FillRoundRectGradient({0, 0, 40, 30}, 0, 0, 0, 0, 0xFFFF0000, 0xFF0000FF);
  EXPECT_EQ(At(a, 20, 0), 0xFFFF0000u);
  EXPECT_EQ(At(a, 20, 29), 0xFF0000FFu);
  EXPECT_EQ(ColorToOpaqueARGB(0x00332211), 0xFF112233u);
}

TEST(RoundShapesTest, GradientRamp) {
  TGradient g;
  EXPECT_EQ(g.GetARGB(5), 0u);  // empty
  g.AddNode(10, 0xFF000000);
  g.AddNode(14, 0xFFFFFFFF);
  EXPECT_EQ(g.GetARGB(0), 0xFF000000u);  // clamped to the ramp
  EXPECT_EQ(g.GetARGB(14), 0xFFFFFFFFu);
  EXPECT_EQ(g.GetARGB(99), 0xFFFFFFFFu);
  // Half-way in linear light is lighter than half-way in sRGB.
  EXPECT_GT(g.GetARGB(12) & 0xFF, 0x80u);
  g.SetSolid(0x12345678);
  EXPECT_EQ(g.GetARGB(-7), 0x12345678u);
}

}  // namespace
}  // namespace uni
