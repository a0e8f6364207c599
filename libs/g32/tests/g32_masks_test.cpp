/*
 * Checks the one-dimensional mask filters (box blur, erode, dilate) and the effects that work on a
 * pixmap's alpha: extracting a mask, drawing it in a colour, shadow, inner glow and filtering
 * alpha in place. The filters are compared first with small worked rows and then, on random rows,
 * with ReferenceFilter, which recomputes every window from scratch. The effects are checked pixel
 * by pixel on tiny pictures with one or two marked pixels.
 */
#include "libs/g32/g32_masks.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "libs/g32/g32_base.h"
#include "libs/g32/g32_pixmaps.h"

using namespace g32;

namespace {

// Runs in place: the row is both source and destination, with a scratch buffer of the same length
// beside it. The default strength of 256 leaves a blur unscaled.
std::vector<uint8_t> Filter(uint8_t mode, std::vector<uint8_t> line, int radius, int strength = 256) {
  std::vector<uint8_t> scratch(line.size());
  FilterLine(mode, line.data(), 1, strength, radius, static_cast<int32_t>(line.size()), scratch.data(), line.data());
  return line;
}

// The window of each position, plainly.
std::vector<uint8_t> ReferenceFilter(uint8_t mode, const std::vector<uint8_t>& v, int r) {
  const int n = static_cast<int>(v.size());
  std::vector<uint8_t> out(n);
  for (int j = 0; j < n; ++j) {
    int sum = 0, lo = 255, hi = 0;
    // The window is cut at the ends of the row, so erode and dilate see only samples that exist.
    for (int i = std::max(0, j - r); i <= std::min(n - 1, j + r); ++i) {
      sum += v[i];
      lo = std::min<int>(lo, v[i]);
      hi = std::max<int>(hi, v[i]);
    }
    // The blur still divides by the full width 2r + 1, as if the missing samples were 0, so rows
    // darken towards their ends. {10, 20, 30} with radius 5 gives 60 / 11 = 5 everywhere.
    out[j] = static_cast<uint8_t>(mode == mfBoxBlur ? sum / (2 * r + 1) : mode == mfErode ? lo : hi);
  }
  return out;
}

}  // namespace

TEST(G32Masks, FilterLineCases) {
  using V = std::vector<uint8_t>;
  EXPECT_EQ(Filter(mfBoxBlur, {0, 255, 0}, 1), (V{85, 85, 85}));
  // Strength divides: 128 is half of 256 and doubles the mean of 85 to 170.
  EXPECT_EQ(Filter(mfBoxBlur, {0, 255, 0}, 1, 128)[1], 170);
  EXPECT_EQ(Filter(mfBoxBlur, {10, 20, 30}, 5), (V{60 / 11, 60 / 11, 60 / 11}));
  // The first sample stays 255, which shows that the missing left neighbour is not taken as 0.
  EXPECT_EQ(Filter(mfErode, {255, 255, 0, 255}, 1), (V{255, 0, 0, 0}));
  EXPECT_EQ(Filter(mfDilate, {0, 0, 255, 0}, 1), (V{0, 255, 255, 255}));
  EXPECT_EQ(Filter(mfBoxBlur, {1, 2, 3}, 0), (V{1, 2, 3}));
  // An unknown mode leaves the row as it was.
  EXPECT_EQ(Filter(7, {1, 2, 3}, 2), (V{1, 2, 3}));
}

TEST(G32Masks, RunningFiltersMatchTheWindowDefinition) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 200; ++trial) {
    // Lengths from 1 to 40 with radii from 1 to 8 include windows wider than the whole row.
    std::vector<uint8_t> v(1 + rng() % 40);
    for (auto& b : v) b = static_cast<uint8_t>(rng() % 4 == 0 ? 255 : rng() % 256);
    const int r = 1 + static_cast<int>(rng() % 8);
    for (uint8_t mode : {mfBoxBlur, mfErode, mfDilate}) ASSERT_EQ(Filter(mode, v, r), ReferenceFilter(mode, v, r));
  }
}

TEST(G32Masks, MaskFromAlphaAndDraw) {
  TG32Pixmap src(4, 3);
  src.ClearARGB(0);
  *src.PixelPtr(1, 1) = 0x80FFFFFF;
  *src.PixelPtr(2, 1) = 0xFF000000;
  // A negative margin gives no mask, and neither does a rectangle wholly outside the pixmap.
  EXPECT_EQ(MaskFromAlpha(src.RC, {0, 0, 4, 3}, -1, 0, 0, 0), nullptr);
  EXPECT_EQ(MaskFromAlpha(src.RC, {10, 10, 12, 12}, 0, 0, 0, 0), nullptr);
  // The 2 x 1 rectangle gains 2 columns on the left, 3 rows above and 1 below, which makes 4 x 5.
  // Source pixel (1, 1) therefore lands at (2, 3).
  auto mask = MaskFromAlpha(src.RC, {1, 1, 3, 2}, 2, 1, 0, 3);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->Width(), 4);
  EXPECT_EQ(mask->Height(), 5);
  EXPECT_EQ(*mask->GetPixelPtr(2, 3), 0x80);
  EXPECT_EQ(*mask->GetPixelPtr(3, 3), 0xFF);
  int nonzero = 0;
  for (int i = 0; i < 20; ++i) nonzero += mask->DataBits()[i] != 0;
  EXPECT_EQ(nonzero, 2);

  TG32Pixmap dst(4, 5);
  dst.ClearARGB(0xFF102030);
  TG32Mask zero(4, 5);
  // Drawing an empty mask succeeds and changes nothing; only a null context or mask returns false.
  EXPECT_TRUE(RenderContextDrawMask(&dst.RC, &zero, 0xFFFFFFFF));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(dst.RC.DataBits[i], 0xFF102030u);
  EXPECT_FALSE(RenderContextDrawMask(nullptr, &zero, 0xFFFFFFFF));
  EXPECT_FALSE(RenderContextDrawMask(&dst.RC, nullptr, 0xFFFFFFFF));
  // A full byte with an opaque colour writes the colour itself.
  RenderContextDrawMask(&dst.RC, mask.get(), 0xFFFFFFFF);
  EXPECT_EQ(*dst.PixelPtr(3, 3), 0xFFFFFFFFu);
  EXPECT_NE(*dst.PixelPtr(2, 3), 0xFF102030u);
  EXPECT_NE(*dst.PixelPtr(2, 3), 0xFFFFFFFFu);
  EXPECT_EQ(*dst.PixelPtr(0, 0), 0xFF102030u);
}

TEST(G32Masks, AlphaShadowLandsAtTheGivenPoint) {
  TG32Pixmap src(3, 3);
  src.ClearARGB(0);
  *src.PixelPtr(1, 1) = 0xFF00FF00;
  TG32Pixmap dst(20, 20);
  dst.ClearARGB(0xFFFFFFFF);
  dst.SetOrigin({5, 5});
  // The target point counts from the origin (5, 5), so (10, 12) is column 5, row 7 in memory. The
  // origin must read the same afterwards.
  DrawAlphaShadow(dst.RC, 10, 12, 0xFF000000, 1, 0, {1, 1, 2, 2}, src.RC);
  EXPECT_EQ(dst.GetOrigin(), (TPoint{5, 5}));
  int dark = 0;
  for (int y = 5; y < 25; ++y)
    for (int x = 5; x < 25; ++x)
      if (*dst.PixelPtr(x, y) == 0xFF000000) {
        ++dark;
        EXPECT_LE(std::abs(x - 10), 1);
        EXPECT_LE(std::abs(y - 12), 1);
      }
  EXPECT_EQ(dark, 9);  // the pixel dilated by one in both directions
}

TEST(G32Masks, InnerGlowKeepsAlphaAndDeepInside) {
  TG32Pixmap pm(16, 16);
  pm.ClearARGB(0);
  pm.SetRect({2, 2, 14, 14}, 0xFF0000FF);
  *pm.PixelPtr(7, 7) = 0x800000FF;
  DrawInnerGlow(pm.RC, {0, 0, 16, 16}, 0xFFFFFFFF, 2);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Outside the square nothing may appear. Inside it only alpha is compared, since the glow
      // may change colour there, and the half-transparent pixel must keep its 0x80.
      const uint32_t p = *pm.PixelPtr(x, y);
      const bool inside = x >= 2 && x < 14 && y >= 2 && y < 14;
      if (!inside) {
        EXPECT_EQ(p, 0u);
      } else {
        EXPECT_EQ(p >> 24, x == 7 && y == 7 ? 0x80u : 0xFFu);
      }
    }
  EXPECT_NE(*pm.PixelPtr(2, 2), 0xFF0000FFu);  // the edge glows
}

TEST(G32Masks, FilterAlphaTouchesOnlyAlpha) {
  TG32Pixmap pm(3, 1);
  pm.SetPixel(0, 0, 0x00112233);
  pm.SetPixel(1, 0, 0xFF445566);
  pm.SetPixel(2, 0, 0x00778899);
  // Alphas 0, 255, 0 blur to 255 / 3 = 85 = 0x55 in all three pixels. Their colours differ, so
  // blurring those as well would show.
  RenderContextFilterAlpha(pm.RC, {0, 0, 3, 1}, mfBoxBlur, 256, 256, 0, 1);
  EXPECT_EQ(*pm.PixelPtr(0, 0), 0x55112233u);
  EXPECT_EQ(*pm.PixelPtr(1, 0), 0x55445566u);
  EXPECT_EQ(*pm.PixelPtr(2, 0), 0x55778899u);
}
