/*
 * Checks the pixmap itself: construction and memory ownership, the origin, the clip rectangle,
 * solid and blended fills, runs and frames, alpha operations and cloning. The tests draw into
 * small pixmaps and then count or read pixels, either directly in memory through CountPixels and
 * DataBits or through accessors that follow the origin. Two rules run through them: rectangles
 * exclude their right and bottom edges, and what is drawn outside the clip is dropped without an
 * error.
 */
#include "libs/g32/g32_pixmaps.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "libs/g32/g32_base.h"

using namespace g32;

namespace {
// Walks the memory row by row with RowStride and ignores the clip, so pixels outside the clip are
// counted too.
int CountPixels(const TG32Pixmap& pm, TARGBColor value) {
  int n = 0;
  for (int y = 0; y < pm.Height(); ++y)
    for (int x = 0; x < pm.Width(); ++x) n += pm.RC.DataBits[y * pm.RC.RowStride + x] == value;
  return n;
}
}  // namespace

TEST(G32Pixmap, BadSizesGiveAnEmptyPixmapThatDrawsNothing) {
  TG32Pixmap pm(-5, 10);
  // The negative width becomes 0 while the height stays 10, so a test for emptiness must not look
  // at the height alone.
  EXPECT_TRUE(pm.Empty());
  EXPECT_EQ(pm.Width(), 0);
  EXPECT_EQ(pm.Height(), 10);
  pm.SetColorSpace(csSRGB);
  pm.SetBlendMode(bmOVER_ARGB);
  // On an empty pixmap the setters have no effect and the getters report the defaults.
  EXPECT_EQ(pm.GetColorSpace(), csLinear);
  EXPECT_EQ(pm.GetBlendMode(), bmATOP_XRGB);
  pm.ClearARGB(0xFFFFFFFF);
  pm.FillRect({0, 0, 5, 5}, 0x80FFFFFF);
  pm.DrawLine(0, 0, 9, 9, 0x80FFFFFF);
  EXPECT_FALSE(pm.SetPixel(0, 0, 1));
  TARGBColor c = 42;
  EXPECT_FALSE(pm.GetPixel(0, 0, c));
  // A failed GetPixel leaves the caller's variable alone.
  EXPECT_EQ(c, 42u);
  EXPECT_EQ(pm.Clone(), nullptr);
  EXPECT_EQ(pm.GetContentRect(), (TRect{0, 0, 0, 0}));

  std::vector<TARGBColor> mem(20);
  EXPECT_TRUE(TG32Pixmap(5, 4, 4, mem.data()).Empty());  // stride below width
  EXPECT_TRUE(TG32Pixmap(5, 4, 5, nullptr).Empty());
  // Drawing over the caller's memory: the ownership flag is clear, and mem has to outlive the
  // pixmap. The last pixel is at 3 * 5 + 4 = 19.
  TG32Pixmap over(5, 4, 5, mem.data());
  EXPECT_FALSE(over.Empty());
  EXPECT_EQ(over.Flags(), 0);
  over.ClearARGB(7);
  EXPECT_EQ(mem[19], 7u);
}

TEST(G32Pixmap, OriginMovesCoordinatesNotPixels) {
  TG32Pixmap pm(100, 50);
  pm.ClearARGB(0);
  *pm.RC.DataBits = 0xFF123456;
  pm.SetOrigin({10, 20});
  // The rectangle starts at the origin and ends at 10 + 100 and 20 + 50. The clip moves along with
  // it.
  EXPECT_EQ(pm.GetContentRect(), (TRect{10, 20, 110, 70}));
  EXPECT_EQ(pm.ClipRect(), (TRect{10, 20, 110, 70}));
  TARGBColor c;
  ASSERT_TRUE(pm.GetPixel(10, 20, c));
  EXPECT_EQ(c, 0xFF123456u);
  EXPECT_FALSE(pm.GetPixel(9, 20, c));
  TPoint old;
  // The offset is added to the origin, which returns to (0, 0), and the previous origin comes back
  // in old.
  RenderContextOffsetOrigin(pm.RC, -10, -20, old);
  EXPECT_EQ(old, (TPoint{10, 20}));
  EXPECT_EQ(pm.ClipRect(), (TRect{0, 0, 100, 50}));
}

TEST(G32Pixmap, ClipRectLimitsEveryWrite) {
  TG32Pixmap pm(20, 20);
  pm.ClearARGB(0);
  EXPECT_TRUE(pm.IntersectClipRect({5, 5, 15, 15}));
  EXPECT_TRUE(pm.RectVisible({0, 0, 6, 6}));
  // {0, 0, 5, 5} ends just before the clip's first pixel (5, 5), while {0, 0, 6, 6} contains it.
  EXPECT_FALSE(pm.RectVisible({0, 0, 5, 5}));
  TARGBColor c;
  EXPECT_FALSE(pm.GetPixel(2, 2, c));  // in the content, not in the clip
  pm.FillRect({0, 0, 20, 20}, 0xFFFFFFFF);
  EXPECT_EQ(CountPixels(pm, 0xFFFFFFFF), 100);

  // A clip that misses the current one gives false and an empty rectangle at zero, not one turned
  // inside out.
  EXPECT_FALSE(pm.IntersectClipRect({30, 30, 40, 40}));
  EXPECT_EQ(pm.ClipRect(), (TRect{0, 0, 0, 0}));
  // With an empty clip even the clear does nothing, so the 100 white pixels from before must
  // survive all four calls.
  pm.ClearARGB(0);
  pm.SetRect({0, 0, 20, 20}, 1);
  pm.DrawLineHorz(0, 0, 20, 0xFF00FF00);
  RenderContextSetLineVert(pm.RC, 0, 0, 20, 1);
  EXPECT_EQ(CountPixels(pm, 0xFFFFFFFF), 100);
  pm.ResetClipRect();
  pm.ClearARGB(0);
  EXPECT_EQ(CountPixels(pm, 0), 400);
}

TEST(G32Pixmap, RunsAreClippedAtBothEnds) {
  TG32Pixmap pm(10, 10);
  pm.ClearARGB(0);
  pm.IntersectClipRect({2, 2, 8, 8});
  // The run's exclusive end is -100 + 104 = 4. Together with the clip's left edge at 2 this leaves
  // only x = 2 and x = 3.
  RenderContextSetLineHorz(pm.RC, -100, 3, 104, 5);  // ends at x = 3
  RenderContextSetLineVert(pm.RC, 6, 0, 1000, 6);
  // Colour 7 marks the runs that must leave no pixel: this one lies below the clip, and the next
  // has length 0.
  RenderContextSetLineHorz(pm.RC, 0, 9, 10, 7);  // row outside
  RenderContextSetLineHorz(pm.RC, 0, 4, 0, 7);
  std::vector<std::pair<int, int>> five, six;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      if (*pm.PixelPtr(x, y) == 5) five.push_back({x, y});
      if (*pm.PixelPtr(x, y) == 6) six.push_back({x, y});
      EXPECT_NE(*pm.PixelPtr(x, y), 7u);
    }
  EXPECT_EQ(five, (std::vector<std::pair<int, int>>{{2, 3}, {3, 3}}));
  EXPECT_EQ(six.size(), 6u);
}

TEST(G32Pixmap, TransparentColoursDrawNothing) {
  TG32Pixmap pm(4, 4);
  pm.ClearARGB(0xFF102030);
  TBlendCache cache;
  // The cache takes the context's gamma, so it must be initialised after the colour space is
  // settled and before the first cached draw.
  BlendCacheInitSingle(cache, RenderContextGamma(pm.RC));
  for (TBlendMode mode : {bmATOP_XRGB, bmOVER_ARGB}) {
    pm.SetBlendMode(mode);
    pm.DrawPixel(1, 1, 0x00FFFFFF);
    RenderContextDrawPixelCached(pm.RC, 1, 1, cache, 0x00FFFFFF);
    pm.FillRect({0, 0, 4, 4}, 0x00FFFFFF);
    pm.FrameRect({0, 0, 4, 4}, 0x00FFFFFF);
  }
  EXPECT_EQ(CountPixels(pm, 0xFF102030), 16);
}

TEST(G32Pixmap, FrameRectBlendsEachPixelOnce) {
  TG32Pixmap pm(6, 6);
  pm.ClearARGB(0xFF000000);
  pm.FrameRect({0, 0, 3, 3}, 0x80FFFFFF);
  // A 3 x 3 frame has 8 pixels. A corner blended by two sides would come out at about 0xC0 instead
  // of 0x80 and be missing from the count.
  EXPECT_EQ(CountPixels(pm, 0xFF808080), 8);
  EXPECT_EQ(*pm.PixelPtr(1, 1), 0xFF000000u);
  pm.ClearARGB(0xFF000000);
  // One column wide: the left and right sides coincide and must still be blended only once.
  pm.FrameRect({0, 0, 1, 5}, 0x80FFFFFF);
  EXPECT_EQ(CountPixels(pm, 0xFF808080), 5);
  pm.ClearARGB(0xFF000000);
  pm.FrameRect({4, 1, 9, 2}, 0x80FFFFFF);  // one row, partly outside
  EXPECT_EQ(CountPixels(pm, 0xFF808080), 2);
}

TEST(G32Pixmap, OpaqueFillIsExactAndRunsRoundTrip) {
  TG32Pixmap pm(8, 2);
  pm.SetColorSpace(csSRGB);
  pm.ClearARGB(0);
  const TARGBColor colour = 0xFF0A7F31;
  pm.FillRect({0, 0, 8, 1}, colour);
  EXPECT_EQ(*pm.PixelPtr(3, 0), colour);
  pm.DrawLineHorz(0, 1, 8, colour);
  const TGammaInfo& t = GammaTables[csSRGB];
  // Follows one channel from display to 8-bit linear light and back at full alpha, the way a
  // blended run goes. The opaque fill above stores the colour without this trip.
  auto trip = [&](uint32_t v) { return uint32_t{t.LinearToDisplay[255][t.DisplayToLinear[255][v]]}; };
  const TARGBColor expected = 0xFF000000u | trip(0x0A) << 16 | trip(0x7F) << 8 | trip(0x31);
  EXPECT_EQ(*pm.PixelPtr(3, 1), expected);
  EXPECT_NE(expected, colour);  // 10 is below what 8-bit linear can hold
}

TEST(G32Pixmap, FlattenAlphaAndTransparency) {
  TG32Pixmap pm(3, 1);
  *pm.PixelPtr(0, 0) = 0x00123456;
  *pm.PixelPtr(1, 0) = 0x80000000;
  *pm.PixelPtr(2, 0) = 0xFF0000FF;
  EXPECT_TRUE(RenderContextHasTransparency(pm.RC, pm.GetContentRect()));
  EXPECT_FALSE(RenderContextHasTransparency(pm.RC, {2, 0, 3, 1}));
  // Over white, alpha 0 becomes white, and black at alpha 0x80 leaves 255 - 128 = 127 = 0x7F of
  // it. Opaque pixels stay as they are.
  RenderContextFlatten(pm.RC, pm.GetContentRect(), 0xFFFFFFFF);
  EXPECT_EQ(*pm.PixelPtr(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(*pm.PixelPtr(1, 0), 0xFF7F7F7Fu);
  EXPECT_EQ(*pm.PixelPtr(2, 0), 0xFF0000FFu);
  EXPECT_FALSE(RenderContextHasTransparency(pm.RC, pm.GetContentRect()));
  // Replaces the alpha byte and leaves the colour channels alone; nothing is blended.
  RenderContextSetAlpha(pm.RC, {1, 0, 3, 1}, 0x40);
  EXPECT_EQ(*pm.PixelPtr(1, 0), 0x407F7F7Fu);
  EXPECT_EQ(*pm.PixelPtr(2, 0), 0x400000FFu);
}

TEST(G32Pixmap, CloneCopiesContentToOriginZero) {
  TG32Pixmap pm(4, 3);
  pm.SetColorSpace(csSRGB);
  pm.SetBlendMode(bmOVER_ARGB);
  for (int i = 0; i < 12; ++i) pm.RC.DataBits[i] = 0xFF000000u + i;
  pm.SetOrigin({5, 5});
  // The clip is narrowed to one pixel to show that Clone copies the whole content regardless. The
  // copy keeps the colour space but starts with the default blend mode, origin and clip.
  pm.IntersectClipRect({6, 6, 7, 7});
  auto copy = pm.Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetOrigin(), (TPoint{0, 0}));
  EXPECT_EQ(copy->ClipRect(), (TRect{0, 0, 4, 3}));
  EXPECT_EQ(copy->GetColorSpace(), csSRGB);
  EXPECT_EQ(copy->GetBlendMode(), bmATOP_XRGB);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(copy->RC.DataBits[i], 0xFF000000u + i);
}

// Coordinates anywhere in the 32-bit range clip like any others.
TEST(G32Pixmap, ExtremeCoordinatesClip) {
  constexpr int32_t lo = INT32_MIN, hi = INT32_MAX;
  TG32Pixmap pm(10, 10);
  pm.ClearARGB(0xFF000000);
  pm.FrameRect({lo, 2, hi, 5}, 0x80FFFFFF);
  EXPECT_EQ(CountPixels(pm, 0xFF808080), 20);  // rows 2 and 4; the columns lie outside
  pm.ClearARGB(0);
  // The extent from lo to hi is 4294967295, which does not fit in 32 signed bits, so the clipping
  // arithmetic has to be wider than the coordinates.
  pm.SetLine(lo, lo, hi, hi, 0xFFFFFFFF);
  pm.SetLine(hi, 3, lo, 4, 0xFFFFFFFF);
  EXPECT_GT(CountPixels(pm, 0xFFFFFFFF), 0);
  pm.ClearARGB(0);
  // lo + hi is -1, so this run ends left of the pixmap and draws nothing.
  RenderContextSetLineHorz(pm.RC, lo, 1, hi, 0xFFFFFFFF);
  RenderContextFillRect(pm.RC, {lo, lo, hi, hi}, 0x80FFFFFF);
  // Neither copy can land in the pixmap: the first is aimed past the right edge, the second far to
  // the left. The fill alone must leave no pixel at 0.
  RenderContextCopyRect(pm.RC, hi, 0, {lo, 0, hi, 5}, pm.RC);
  RenderContextCopyRect(pm.RC, lo, 0, {hi - 5, 0, hi, 5}, pm.RC);
  EXPECT_EQ(CountPixels(pm, 0), 0);
}

// Small pixmaps come from the heap, large ones (from 1.5 MB) from huge-page
// blocks of their own; both start on a cache line and keep every pixel.
TEST(G32Pixmap, OwnMemoryStartsOnACacheLineAndKeepsItsPixelsAtEverySize) {
  // 613 x 611 takes 1,498,172 bytes and 640 x 615 takes 1,574,400, one on each side of 1.5 MB
  // (1,572,864).
  const struct {
    int32_t w, h;
  } sizes[] = {{1, 1}, {3, 5}, {613, 611}, {640, 615}, {1920, 1080}, {4001, 3}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(::testing::Message() << s.w << " x " << s.h);
    // All three pixmaps stay alive until they have been written and read back, so blocks that
    // overlapped would spoil each other's pattern.
    std::vector<std::unique_ptr<TG32Pixmap>> held;
    for (int i = 0; i < 3; ++i) {
      held.push_back(std::make_unique<TG32Pixmap>(s.w, s.h));
      const TG32Pixmap& pm = *held.back();
      ASSERT_FALSE(pm.Empty());
      EXPECT_EQ(pm.Flags(), 1 << pfOwnsMemory);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(pm.RC.DataBits) % 64, 0u);
      const size_t n = size_t(s.w) * size_t(s.h);
      // The multiplier is odd, so within a pixmap the 32-bit values are all different, and adding
      // i gives each pixmap its own pattern. A misplaced pixel therefore cannot pass.
      for (size_t k = 0; k < n; ++k) pm.RC.DataBits[k] = TARGBColor(k * 2654435761u + i);
    }
    for (int i = 0; i < 3; ++i) {
      const TG32Pixmap& pm = *held[size_t(i)];
      const size_t n = size_t(s.w) * size_t(s.h);
      // Counting the mismatches gives one failure per pixmap instead of one per pixel.
      size_t wrong = 0;
      for (size_t k = 0; k < n; ++k) wrong += pm.RC.DataBits[k] != TARGBColor(k * 2654435761u + i);
      EXPECT_EQ(wrong, 0u);
    }
  }
}
