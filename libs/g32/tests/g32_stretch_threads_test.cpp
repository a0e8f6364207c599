// Stretches cut into bands of rows on several threads give the bytes of the
// same stretch on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "libs/g32/g32_blt.h"
#include "libs/g32/g32_pixmaps.h"
#include "libs/g32/g32_stretch_bands.h"

using namespace g32;

namespace {

// Random pixels, mostly opaque (as photographs) so the vector paths run.
void FillForBands(TG32Pixmap& pm, std::mt19937& rng) {
  for (int y = 0; y < pm.Height(); ++y)
    for (int x = 0; x < pm.Width(); ++x) {
      uint32_t c = rng();
      if (rng() % 4) c |= 0xFF000000u;
      pm.RC.DataBits[y * pm.RC.RowStride + x] = c;
    }
}

// Sets the least work worth sharing for one scope.
struct TBandsMinWorkScope {
  int64_t Saved = RowBandMinWork();
  explicit TBandsMinWorkScope(int64_t Pixels) { SetRowBandMinWork(Pixels); }
  ~TBandsMinWorkScope() { SetRowBandMinWork(Saved); }
};

struct TBandsStretchCase {
  TRect SrcRect, DstRect;
  float VertThreshold, HorzThreshold;
  uint32_t VertFlags, HorzFlags;
  int32_t Alpha;
  platform::rtl::TSimdLevel Level;
};

void StretchForBands(TG32Pixmap& dst, const TG32Pixmap& src, const TBandsStretchCase& c) {
  G32StretchBltExAt(c.Level, dst.RC, c.DstRect, src.RC, c.VertThreshold, c.HorzThreshold, c.VertFlags, c.HorzFlags,
                    c.Alpha, c.SrcRect);
}

std::vector<uint32_t> PixelsForBands(const TG32Pixmap& pm) {
  return {pm.RC.DataBits, pm.RC.DataBits + static_cast<size_t>(pm.RC.RowStride) * pm.Height()};
}

// The stretch's pixels on one thread, then (from the same starting pixels)
// with rows shared at the least work BandsMinWork: {one thread, in bands}.
std::pair<std::vector<uint32_t>, std::vector<uint32_t>> StretchOnOneThreadAndInBands(TG32Pixmap& dst,
                                                                                       const TG32Pixmap& src,
                                                                                       const TBandsStretchCase& c,
                                                                                       int64_t BandsMinWork) {
  const std::vector<uint32_t> before = PixelsForBands(dst);
  {
    TBandsMinWorkScope oneThread(INT64_MAX);
    StretchForBands(dst, src, c);
  }
  std::vector<uint32_t> one = PixelsForBands(dst);
  std::copy(before.begin(), before.end(), dst.RC.DataBits);
  {
    TBandsMinWorkScope bands(BandsMinWork);
    StretchForBands(dst, src, c);
  }
  return {std::move(one), PixelsForBands(dst)};
}

}  // namespace

// Random sizes (single rows and columns, odd sizes), mappings (every filter,
// mirrored, clipped), colour spaces, blend modes and levels: the stretch in
// bands as small as one row against the same stretch on one thread.
TEST(G32StretchBands, RandomStretchesMatchOneThread) {
  std::mt19937 rng(4545);
  auto r = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  for (int round = 0; round < 400; ++round) {
    TG32Pixmap src(r(1, 3) == 1 ? 1 : r(1, 170), r(1, 4) == 1 ? 1 : r(1, 170));
    FillForBands(src, rng);
    src.SetColorSpace(TColorSpace(rng() % 2));
    TG32Pixmap one(r(1, 3) == 1 ? 1 : r(1, 130), r(1, 4) == 1 ? 1 : r(1, 130));
    FillForBands(one, rng);
    one.SetColorSpace(TColorSpace(rng() % 2));
    one.SetBlendMode(TBlendMode(rng() % 2));
    if (rng() % 3 == 0) one.IntersectClipRect({r(-2, 8), r(-2, 8), r(4, 130), r(4, 130)});
    TRect sr{r(-3, 5), r(-3, 5), src.Width() + r(-5, 3), src.Height() + r(-5, 3)};
    if (rng() % 4 == 0) std::swap(sr.Left, sr.Right);
    if (rng() % 5 == 0) std::swap(sr.Top, sr.Bottom);
    TRect dr{r(-4, 4), r(-4, 4), r(1, 140), r(1, 140)};
    if (rng() % 6 == 0) std::swap(dr.Top, dr.Bottom);
    const auto level = static_cast<platform::rtl::TSimdLevel>(r(0, platform::rtl::SimdLevelSupported()));
    const TBandsStretchCase c{sr,
                              dr,
                              float(r(0, 10)) / 10,
                              float(r(0, 10)) / 10,
                              uint32_t(rng() % 4),
                              uint32_t(rng() % 4),
                              std::array{257, 256, 180}[rng() % 3],
                              level};
    const auto [expected, banded] = StretchOnOneThreadAndInBands(one, src, c, 0);
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(banded[i], expected[i]) << "round " << round << " pixel " << i << " level " << level;
  }
}

// A stretch onto its own pixels depends on the order of its rows: it gives
// the one-thread bytes however small the least work.
TEST(G32StretchBands, StretchOntoItsOwnPixelsStaysInOrder) {
  std::mt19937 rng(77);
  TG32Pixmap pm(90, 80);
  FillForBands(pm, rng);
  const TBandsStretchCase c{{0, 0, 90, 80}, {5, 3, 70, 75}, 0.5f, 0.5f,
                            sfLinearShrink, sfLinearShrink, 257,  platform::rtl::SimdLevel()};
  const auto [expected, banded] = StretchOnOneThreadAndInBands(pm, pm, c, 0);
  EXPECT_EQ(banded, expected);
}

// Large shrinks share their rows at the usual least work: box and linear,
// plain and sRGB, copied and blended.
TEST(G32StretchBands, LargeShrinksMatchOneThread) {
  std::mt19937 rng(12);
  TG32Pixmap src(2001, 1501);
  FillForBands(src, rng);
  for (int round = 0; round < 4; ++round) {
    src.SetColorSpace(TColorSpace(round & 1));
    TG32Pixmap pm(620, 470);
    FillForBands(pm, rng);
    pm.SetColorSpace(TColorSpace(round & 1));
    const float threshold = round < 2 ? 0.5f : 0.0f;
    const TBandsStretchCase c{
        {0, 0, 2001, 1501},     {3, 5, 603, 455},          threshold, threshold, sfLinearShrink, sfLinearShrink,
        round == 3 ? 200 : 257, platform::rtl::SimdLevel()};
    const auto [expected, banded] = StretchOnOneThreadAndInBands(pm, src, c, RowBandMinWork());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(banded[i], expected[i]) << "round " << round << " " << i;
  }
}

// Two threads stretching at once, both in small bands: one has the helpers,
// the other runs its own bands; both give the one-thread bytes.
TEST(G32StretchBands, TwoThreadsStretchAtOnce) {
  std::mt19937 rng(31);
  TG32Pixmap src(400, 300);
  FillForBands(src, rng);
  const TBandsStretchCase cases[2] = {
      {{0, 0, 400, 300}, {0, 0, 130, 97}, 0.5f, 0.5f, sfLinearShrink, sfLinearShrink, 257, platform::rtl::SimdLevel()},
      {{400, 0, 0, 300}, {0, 0, 251, 199}, 0.0f, 0.0f, sfLinearShrink, sfLinearShrink, 256, platform::rtl::SimdLevel()},
  };
  std::vector<uint32_t> expected[2];
  {
    TBandsMinWorkScope oneThread(INT64_MAX);
    for (int i = 0; i < 2; ++i) {
      TG32Pixmap pm(260, 200);
      pm.ClearARGB(0);
      StretchForBands(pm, src, cases[i]);
      expected[i] = PixelsForBands(pm);
    }
  }
  TBandsMinWorkScope smallestBands(0);
  std::atomic<int> mismatches{0};
  auto stretcher = [&](int which) {
    TG32Pixmap pm(260, 200);
    for (int round = 0; round < 60; ++round) {
      pm.ClearARGB(0);
      StretchForBands(pm, src, cases[which]);
      if (PixelsForBands(pm) != expected[which]) ++mismatches;
    }
  };
  std::thread other(stretcher, 1);
  stretcher(0);
  other.join();
  EXPECT_EQ(mismatches.load(), 0);
}
