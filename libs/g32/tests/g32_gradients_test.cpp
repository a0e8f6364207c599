#include "libs/g32/g32_gradients.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "libs/g32/g32_base.h"
#include "libs/g32/g32_blend.h"
#include "libs/g32/g32_pixmaps.h"

using namespace g32;

namespace {

int Channel(TARGBColor C, int Shift) { return int((C >> Shift) & 0xFF); }

// Through 8-bit premultiplied linear and back, sRGB colours may move a little.
void ExpectNearColor(TARGBColor A, TARGBColor B) {
  for (int shift : {0, 8, 16, 24}) EXPECT_LE(std::abs(Channel(A, shift) - Channel(B, shift)), 2) << std::hex << A;
}

}  // namespace

TEST(SimpleGradient, CacheEntries) {
  const PGammaInfo gi = GammaOf(csLinear);
  EXPECT_EQ(TSimpleGradientDescriptor(gi, 0xFF102030, 0xFF102030, 10).Cache().size(), 1u);
  EXPECT_EQ(TSimpleGradientDescriptor(gi, 0xFF000000, 0xFFFFFFFF, -1).Cache().size(), 1u);
  EXPECT_EQ(TSimpleGradientDescriptor(nullptr, 0xFF000000, 0xFFFFFFFF, 1).Cache(),
            (std::vector<TARGBColor>{0xFF000000, 0xFFFFFFFF}));
  TSimpleGradientDescriptor d(gi, 0x00000000, 0xFFFF0000, 4);
  // (a × (4 - k) + b × k + 2) div 4 per channel; csLinear keeps the bytes.
  EXPECT_EQ(d.Cache(), (std::vector<TARGBColor>{0x00000000, 0x40400000, 0x80800000, 0xBFBF0000, 0xFFFF0000}));
  EXPECT_EQ(d.GetPremultARGB(-5), 0x00000000u);
  EXPECT_EQ(d.GetPremultARGB(99), 0xFFFF0000u);
  EXPECT_EQ(d.GetARGB(2), 0x80FF0000u);
}

TEST(MultiStopGradient, StopsAndCacheLayout) {
  TLinearGradientDescriptor g(csSRGB, 0, 0, 50.5f, 0);  // 101 entries
  ASSERT_EQ(g.GetCacheLength(), 101);
  g.AddStop(0.75f, 0xFF2060E0);
  g.AddStop(0.25f, 0xFF00FF00);
  g.AddStop(0.25f, 0xFFE08020);  // replaces the colour at an offset already present
  ASSERT_EQ(g.GetStops().size(), 2u);
  EXPECT_EQ(g.GetStops()[0].Offset, 0.25f);
  const auto& c = g.GetCache();
  ASSERT_EQ(c.size(), 101u);
  for (int i = 1; i <= 24; ++i) EXPECT_EQ(c[i], c[0]);
  for (int i = 76; i <= 100; ++i) EXPECT_EQ(c[i], c[75]);
  EXPECT_NE(c[74], c[75]);                    // entry 74 has t = 49/51, short of the second colour
  EXPECT_EQ(g.GetPremultARGB(-40, 3), c[0]);  // pad spread
  EXPECT_EQ(g.GetPremultARGB(500, 0), c[100]);
  ExpectNearColor(g.GetARGB(0, 0), 0xFFE08020u);
  ExpectNearColor(g.GetARGB(60, 0), 0xFF2060E0u);
}

// The interior entries are decoded through the same tables as the stops, so
// the ramp runs on from the first stop without a jump in either colour space.
TEST(MultiStopGradient, RampHasNoJumpAtTheStops) {
  for (TColorSpace cs : {csLinear, csSRGB}) {
    TLinearGradientDescriptor g(cs, 0, 0, 128, 0);  // 256 entries
    g.AddStop(0.1f, 0xFF808080);
    g.AddStop(0.9f, 0xC0FF4000);
    const auto& c = g.GetCache();
    for (size_t i = 1; i < c.size(); ++i) {
      for (int shift : {0, 8, 16, 24}) EXPECT_LE(std::abs(Channel(c[i], shift) - Channel(c[i - 1], shift)), 3) << i;
    }
  }
}

TEST(MultiStopGradient, DegenerateGeometry) {
  // Shorter than a quarter pixel: still two entries, a step from the first
  // colour to the last instead of nothing.
  TLinearGradientDescriptor shortOne(csLinear, 0, 0, 0.2f, 0);
  shortOne.AddStop(0, 0xFFFF0000);
  shortOne.AddStop(1, 0xFF0000FF);
  EXPECT_EQ(shortOne.GetCacheLength(), 2);
  EXPECT_EQ(shortOne.GetARGB(-1, 0), 0xFFFF0000u);
  EXPECT_EQ(shortOne.GetARGB(1, 0), 0xFF0000FFu);
  TLinearGradientDescriptor zero(csLinear, 3, 3, 3, 3);
  zero.AddStop(0.5f, 0x80FFFFFF);
  EXPECT_EQ(zero.GetCache().size(), 1u);
  EXPECT_EQ(zero.GetARGB(100, 100), 0x80FFFFFFu);
  TRadialGradientDescriptor radial(csLinear, 0, 0, 4);
  EXPECT_EQ(radial.GetCacheLength(), 15);
  EXPECT_FLOAT_EQ(radial.Scale, 15.0f / 4);
  EXPECT_EQ(radial.GetARGB(1, 1), 0u);  // no stops: transparent
  TRadialGradientDescriptor clear(csSRGB, 0, 0, 20);
  clear.AddStop(0, 0x00FF0000);
  clear.AddStop(1, 0x0000FF00);
  for (TARGBColor e : clear.GetCache()) EXPECT_EQ(e, 0u);
  EXPECT_EQ(TPaintDescriptor().GetARGB(0, 0), 0xFF000000u);
}

TEST(RectGradient, ClippedColumnsKeepTheirColours) {
  TG32Pixmap whole(40, 10), part(40, 10);
  for (TG32Pixmap* pm : {&whole, &part}) {
    pm->SetColorSpace(csSRGB);
    pm->ClearARGB(0xFF000000);
  }
  part.IntersectClipRect({20, 0, 40, 10});
  FillRectGradientHorz(whole.RC, {5, 2, 35, 8}, 0xFFFF0000, 0xFF0000FF);
  FillRectGradientHorz(part.RC, {5, 2, 35, 8}, 0xFFFF0000, 0xFF0000FF);
  for (int x = 0; x < 40; ++x) {
    EXPECT_EQ(*part.PixelPtr(x, 5), x < 20 ? 0xFF000000u : *whole.PixelPtr(x, 5)) << x;
  }
  EXPECT_EQ(*whole.PixelPtr(5, 2), 0xFFFF0000u);
  EXPECT_EQ(*whole.PixelPtr(4, 2), 0xFF000000u);
  EXPECT_EQ(*whole.PixelPtr(5, 1), 0xFF000000u);

  TG32Pixmap v(10, 40);
  v.ClearARGB(0xFF000000);
  FillRectGradientVert(v.RC, {0, 0, 10, 40}, 0xFFFFFFFF, 0xFF000000);
  for (int y = 1; y < 40; ++y) EXPECT_LE(*v.PixelPtr(3, y) & 0xFF, *v.PixelPtr(3, y - 1) & 0xFF);
  EXPECT_EQ(*v.PixelPtr(3, 0), 0xFFFFFFFFu);

  TG32Pixmap plain(8, 8), filled(8, 8);
  plain.ClearARGB(0xFF000000);
  filled.ClearARGB(0xFF000000);
  FillRectGradientVert(plain.RC, {1, 1, 6, 6}, 0x80FF8000, 0x80FF8000);
  filled.FillRect({1, 1, 6, 6}, 0x80FF8000);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(plain.RC.DataBits[i], filled.RC.DataBits[i]);
  FillRectGradientHorz(plain.RC, {6, 6, 6, 9}, 0xFFFFFFFF, 0xFF000000);  // empty: nothing
  TRenderContext none;
  FillRectGradientHorz(none, {0, 0, 5, 5}, 0xFFFFFFFF, 0xFF000000);
}
