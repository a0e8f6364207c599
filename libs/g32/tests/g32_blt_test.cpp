/*
 * Checks the stretching and copying routines pixel by pixel, mostly against a slow model kept in
 * the same place. The model picks the source samples for one destination coordinate on each axis,
 * combines them vertically and then horizontally as premultiplied linear values, and finally
 * either overwrites or blends the destination pixel. The randomized stretch tests give the model
 * and the library identical destination pixels and contexts, because blending reads what is
 * already there, and then demand exact equality. Where a test loops over SIMD levels, the
 * destination is put back to its starting state before each level. Smaller tests pin single rules
 * with hand-worked values: filter choice, mirroring, clipping, overlap, colour conversion and
 * extreme coordinates.
 */
#include "libs/g32/g32_blt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "libs/g32/g32_base.h"
#include "libs/g32/g32_blend.h"
#include "libs/g32/g32_pixmaps.h"

using namespace g32;

namespace {

// Random colours alone would rarely hit the special alphas, so about a third are forced opaque and
// about a seventh get alpha 0. The second mask runs last and therefore wins when both apply. It
// leaves the colour bits in place, which shows whether a routine lets colour leak out of fully
// transparent pixels.
void Fill(TG32Pixmap& pm, std::mt19937& rng) {
  for (int y = 0; y < pm.Height(); ++y)
    for (int x = 0; x < pm.Width(); ++x) {
      uint32_t c = rng();
      if (rng() % 3 == 0) c |= 0xFF000000u;
      if (rng() % 7 == 0) c &= 0x00FFFFFF;
      pm.RC.DataBits[y * pm.RC.RowStride + x] = c;
    }
}

// One axis of a stretch, plainly per destination pixel: which source samples
// it takes and how, or nothing when it has none.
struct Samples {
  TStretchFilter filter;
  int64_t first;    // nearest: the sample; linear: sample i; box: first sample
  // For nearest and linear the two weights sum to 256. A w1 of 0 means that the sample at first is
  // used alone, so its neighbour is not read. Box leaves both at 0 and uses count instead.
  uint32_t w0, w1;  // linear
  int64_t count;    // box
};

// The source runs from s0 to s1, the destination from d0 to d1, and c0 to c1 is the half-open
// range of samples that exist. Either extent may be reversed, but neither may be zero, since the
// code divides by both; ReferenceStretch returns before the call in that case. The destination
// coordinate x must lie inside the destination range.
std::optional<Samples> AxisSamples(int64_t s0, int64_t s1, int64_t d0, int64_t d1, int64_t c0, int64_t c1, float thr,
                                   uint32_t flags, int64_t x) {
  const int64_t srcExt = s1 - s0, dstExt = d1 - d0;
  TStretchFilter f;
  const float scale = std::fabs(float(dstExt) / float(srcExt));
  // The order of the tests matters: equal sizes ignore the flags, enlargements look at bit 0, and
  // a shrink is compared with the threshold before bit 1 counts. A shrink of 100 to 50 has scale
  // 0.5, so with a threshold of 0.5 it is a box whatever the flags say.
  if (srcExt == dstExt)
    f = sfNearest;
  else if (scale >= 1)
    f = flags & 1 ? sfLinear : sfNearest;
  else if (scale <= thr)
    f = sfBox;
  else
    f = flags & 2 ? sfLinear : sfNearest;
  // Swapping both pairs together keeps the mapping but makes the destination ascend, so a reversal
  // is left on the source side alone. If both axes ends were reversed, the two reversals cancel
  // and mirrored is false.
  if (d0 > d1) std::swap(d0, d1), std::swap(s0, s1);
  const bool mirrored = s0 > s1;
  const int64_t S0 = std::min(s0, s1), S1 = std::max(s0, s1), sl = S1 - S0, dl = d1 - d0, r = x - d0;
  if (f == sfNearest) {
    // Samples at the destination pixel's centre in integers: adding sl / 2 stands for half a
    // pixel. Stretching 4 samples to 8 gives (2 + 4r) / 8, so r = 0 and 1 take sample 0 and r = 2
    // takes sample 1. Mirrored, the same offset is counted back from the last sample, S1 - 1.
    const int64_t v = sl / 2 + sl * r;
    const int64_t i = mirrored ? S1 - v / dl - 1 : S0 + v / dl;
    if (i < c0 || i >= c1) return std::nullopt;
    return Samples{f, i, 256, 0, 1};
  }
  if (f == sfLinear) {
    const float ratio = float(sl) / float(dl);
    // Sample centres lie at half positions, hence the 0.5 shifts. For 4 samples to 8 the ratio is
    // 0.5, so r = 1 gives t = 0.25, which is sample 0 with weight 192 and sample 1 with weight 64.
    const float t =
        mirrored ? float(S1) - 0.5f - (float(r) + 0.5f) * ratio : float(S0) - 0.5f + (float(r) + 0.5f) * ratio;
    const int64_t i = int64_t(std::floor(t));
    int64_t w0 = std::lrint((float(i + 1) - t) * 256.0f), w1 = 256 - w0;
    // At the content edges the whole weight goes to the neighbour that exists. In the 4 to 8
    // example r = 0 gives t = -0.25 and i = -1, with weights 64 and 192; sample -1 does not exist,
    // so sample 0 gets all 256.
    if (i + 1 == c0) w0 = 0, w1 = 256;
    if (i + 1 == c1) w1 = 0, w0 = 256;
    if (i < c0 - 1 || i >= c1) return std::nullopt;
    // A zero weight on the left sample moves first to the right one, so Combine neither reads nor
    // needs sample i, which may lie just before the content.
    if (w0 == 0) return Samples{f, i + 1, 256, 0, 1};
    return Samples{f, i, uint32_t(w0), uint32_t(w1), 2};
  }
  // Cell edges are rounded to whole samples, and the end of one cell is computed just like the
  // start of the next, so cells neither overlap nor leave gaps. Shrinking 5 samples to 2 gives the
  // cells 0 to 3 and 3 to 5; mirrored, the first destination pixel takes 2 to 5 and the second 0
  // to 2.
  int64_t a, b;
  if (mirrored) {
    b = S1 - (dl / 2 + sl * r) / dl;
    a = S1 - (dl / 2 + sl * (r + 1)) / dl;
  } else {
    a = S0 + (dl / 2 + sl * r) / dl;
    b = S0 + (dl / 2 + sl * (r + 1)) / dl;
  }
  // A cell that crosses the content edge averages just the samples inside it, and count shrinks
  // accordingly. Box is chosen solely for shrinks, so a cell holds at least one sample, and after
  // the rejection below count is still positive when Combine divides by it.
  a = std::max(a, c0);
  b = std::min(b, c1);
  if (!(b > c0 && a < c1)) return std::nullopt;
  return Samples{f, a, 0, 0, b - a};
}

// Lane order is alpha, red, green, blue, matching the byte order of a pixel from its top byte
// down.
struct Lanes {
  uint32_t v[4];
};

// The table row is chosen by the pixel's alpha, so the colour lanes come out linear and already
// weighted by that alpha. Averaging them is then correct for mixed opacities, and the alpha lane
// itself can be averaged the same way.
Lanes PremultLanes(uint32_t c, const TGammaInfo& t) {
  const uint32_t a = c >> 24;
  return {{a, t.DisplayToLinear[a][(c >> 16) & 0xFF], t.DisplayToLinear[a][(c >> 8) & 0xFF],
           t.DisplayToLinear[a][c & 0xFF]}};
}

// The callback turns a sample index into lanes. ReferenceStretch uses this to nest the axes: the
// value of a column is itself a Combine over rows.
Lanes Combine(const Samples& s, auto value) {
  Lanes out{};
  if (s.filter == sfNearest || (s.filter == sfLinear && s.w1 == 0)) return value(s.first);
  if (s.filter == sfLinear) {
    const Lanes a = value(s.first), b = value(s.first + 1);
    // The weights sum to 256, so adding 128 before the shift rounds to nearest. Weights 192 and 64
    // on values 0 and 255 give (16320 + 128) >> 8 = 64.
    for (int k = 0; k < 4; ++k) out.v[k] = (s.w0 * a.v[k] + s.w1 * b.v[k] + 128) >> 8;
    return out;
  }
  uint32_t sum[4] = {0, 0, 0, 0};
  for (int64_t n = 0; n < s.count; ++n) {
    const Lanes l = value(s.first + n);
    for (int k = 0; k < 4; ++k) sum[k] += l.v[k];
  }
  for (int k = 0; k < 4; ++k) out.v[k] = (sum[k] + uint32_t(s.count / 2)) / uint32_t(s.count);
  return out;
}

// Horizontal box averages of 2 to 4 samples use their own roundings.
Lanes CombineHorizontal(const Samples& s, auto value) {
  if (s.filter != sfBox || s.count < 2 || s.count > 4) return Combine(s, value);
  Lanes out{};
  uint32_t sum[4] = {0, 0, 0, 0};
  for (int64_t n = 0; n < s.count; ++n) {
    const Lanes l = value(s.first + n);
    for (int k = 0; k < 4; ++k) sum[k] += l.v[k];
  }
  // Pairs round down, unlike in Combine: 1 and 2 average to 1 here but to 2 there. For three and
  // four samples the formulas equal the general rounding. The fast code has to agree with this bit
  // for bit, so the pair case must not be merged into Combine.
  for (int k = 0; k < 4; ++k)
    out.v[k] = s.count == 2 ? sum[k] >> 1 : s.count == 3 ? (sum[k] + 1) / 3 : (sum[k] + 2) >> 2;
  return out;
}

// The thresholds and flags come vertical first, then horizontal. An alpha above 256 overwrites the
// destination, 256 blends at full strength, 1 to 255 scale the source before blending, and zero or
// less draws nothing.
void ReferenceStretch(TRenderContext& dst, const TRect& dr, const TRenderContext& src, float vt, float ht, uint32_t vf,
                      uint32_t hf, int32_t alpha, const TRect& sr) {
  if (sr.Width() == 0 || sr.Height() == 0 || dr.Width() == 0 || dr.Height() == 0 || alpha <= 0) return;
  const TRect content = RenderContextGetContentRect(src);
  const TGammaInfo& ts = *RenderContextGamma(src);
  const TGammaInfo& td = *RenderContextGamma(dst);
  const TRect& clip = dst.ClipRect;
  // The loops walk the destination rectangle, whichever way round it is given, cut to the clip.
  // The 64-bit counters also keep the products in AxisSamples in 64 bits.
  for (int64_t y = std::max(std::min(dr.Top, dr.Bottom), clip.Top);
       y < std::min(std::max(dr.Top, dr.Bottom), clip.Bottom); ++y) {
    const auto vs = AxisSamples(sr.Top, sr.Bottom, dr.Top, dr.Bottom, content.Top, content.Bottom, vt, vf, y);
    if (!vs) continue;
    for (int64_t x = std::max(std::min(dr.Left, dr.Right), clip.Left);
         x < std::min(std::max(dr.Left, dr.Right), clip.Right); ++x) {
      const auto hs = AxisSamples(sr.Left, sr.Right, dr.Left, dr.Right, content.Left, content.Right, ht, hf, x);
      if (!hs) continue;
      // Each column is reduced vertically and rounded to whole values before the horizontal step.
      // The order shows in the result, because both steps round; swapping the axes would change
      // some pixels by one.
      const Lanes l = CombineHorizontal(*hs, [&](int64_t col) {
        return Combine(*vs, [&](int64_t row) {
          return PremultLanes(*RenderContextPixelPtr(src, int32_t(col), int32_t(row)), ts);
        });
      });
      TARGBColor& p = *RenderContextPixelPtr(dst, int32_t(x), int32_t(y));
      // Overwriting also writes fully transparent results, whereas the blending path below skips
      // them. The table row is again picked by alpha, which turns premultiplied linear values back
      // into display bytes.
      if (alpha > 256) {
        const uint8_t* row = td.LinearToDisplay[l.v[0]];
        p = l.v[0] << 24 | uint32_t{row[l.v[1]]} << 16 | uint32_t{row[l.v[2]]} << 8 | row[l.v[3]];
        continue;
      }
      if (l.v[0] == 0) continue;
      uint32_t c[4];
      // All four lanes are scaled alike, which keeps the colour premultiplied. With alpha 1 a lane
      // of 128 becomes 1 and a lane of 127 becomes 0, so faint pixels can vanish here and are
      // skipped by the next test.
      for (int k = 0; k < 4; ++k) c[k] = alpha == 256 ? l.v[k] : (l.v[k] * uint32_t(alpha) + 128) >> 8;
      if (c[0] == 0) continue;
      TBlendCache cache;
      BlendCacheInit(cache, RenderContextGamma(src), RenderContextGamma(dst));
      // The span blender is handed a premultiplied linear colour, unlike BlendPixelProcs in the
      // AlphaBlt test, which gets the pixel as stored.
      BlendSpanProcs[dst.BlendMode](c[0] << 24 | c[1] << 16 | c[2] << 8 | c[3], p, cache);
    }
  }
}

}  // namespace

TEST(G32Stretch, FilterChoice) {
  EXPECT_EQ(ChooseStretchFilter(100, 50, 0.5f, 3), sfBox);
  EXPECT_EQ(ChooseStretchFilter(100, 60, 0.5f, 0), sfNearest);
  EXPECT_EQ(ChooseStretchFilter(100, 60, 0.5f, sfLinearShrink), sfLinear);
  EXPECT_EQ(ChooseStretchFilter(100, 200, 0.5f, 0), sfNearest);
  EXPECT_EQ(ChooseStretchFilter(100, 200, 0.5f, sfLinearEnlarge), sfLinear);
  EXPECT_EQ(ChooseStretchFilter(-100, 100, 0.5f, sfLinearEnlarge), sfLinear);  // mirrored, same scale
  EXPECT_EQ(ChooseStretchFilter(100, 100, 0.5f, sfLinearEnlarge), sfNearest);  // direct
}

TEST(G32Stretch, HalvingAveragesTwoByTwo) {
  TG32Pixmap src(100, 100), dst(50, 50);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) *src.PixelPtr(x, y) = (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000;
  G32StretchBlt(dst.RC, {0, 0, 50, 50}, src.RC, 0, {0, 0, 100, 100});
  // In the model each column first averages to (255 + 0 + 1) / 2 = 128, and the pair of columns
  // then gives 256 >> 1 = 128, so both ways of counting reach 0x80.
  for (int i = 0; i < 2500; ++i) ASSERT_EQ(dst.RC.DataBits[i], 0xFF808080u) << i;  // (255 + 0 + 255 + 0 + 2) / 4
}

TEST(G32Stretch, MirroredSourceAndEqualSizeCopy) {
  TG32Pixmap src(5, 2), dst(5, 2);
  for (int i = 0; i < 10; ++i) src.RC.DataBits[i] = 0xFF000000u + i * 0x010203;
  src.RC.DataBits[9] = 0x00123456;
  G32StretchBlt(dst.RC, {0, 0, 5, 2}, src.RC, 0, {0, 0, 5, 2});
  for (int i = 0; i < 9; ++i) EXPECT_EQ(dst.RC.DataBits[i], src.RC.DataBits[i]);
  // A pixel with alpha 0 does not keep its colour through the conversion to premultiplied values
  // and back; each channel is expected to come out as 0x7F.
  EXPECT_EQ(dst.RC.DataBits[9], 0x007F7F7Fu);
  // Left and right are swapped in the source rectangle, so destination column x takes source
  // column 4 - x.
  EXPECT_TRUE(G32StretchBlt(dst.RC, {0, 0, 5, 2}, src.RC, 0, {5, 0, 0, 2}));
  for (int x = 0; x < 5; ++x) EXPECT_EQ(*dst.PixelPtr(x, 0), *src.PixelPtr(4 - x, 0)) << x;
}

TEST(G32Stretch, AnswersWhetherItDrew) {
  TG32Pixmap src(4, 4), dst(8, 8), none(0, 0);
  src.ClearARGB(0xFF112233);
  dst.ClearARGB(0xFF000000);
  EXPECT_FALSE(G32StretchBlt(dst.RC, {0, 0, 8, 8}, none.RC, 0, {0, 0, 4, 4}));  // no source
  EXPECT_FALSE(G32StretchBlt(dst.RC, {0, 0, 0, 8}, src.RC, 0, {0, 0, 4, 4}));   // empty destination
  EXPECT_FALSE(G32StretchBlt(dst.RC, {20, 20, 28, 28}, src.RC, 0, {0, 0, 4, 4}));  // outside the clip
  // The three refused calls must also have left the destination untouched, not merely returned
  // false.
  EXPECT_EQ(dst.RC.DataBits[0], 0xFF000000u);
  EXPECT_TRUE(G32StretchBlt(dst.RC, {0, 0, 8, 8}, src.RC, 0, {0, 0, 4, 4}));
  EXPECT_EQ(dst.RC.DataBits[63], 0xFF112233u);
}

// The fast stretch (mappings built once, row buffers, two lanes per
// multiply) against the plain per-pixel computation.
TEST(G32Stretch, MatchesThePlainReferenceOnRandomInput) {
  // The fixed seed makes a failing round repeatable, as long as the number and order of random
  // draws stay as they are.
  std::mt19937 rng(99);
  auto r = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  for (int round = 0; round < 1500; ++round) {
    TG32Pixmap src(r(1, 24), r(1, 24));
    Fill(src, rng);
    // Mostly opaque sources take the vector paths, with a few pixels that do not.
    if (round % 3 == 0)
      for (int i = 0; i < src.Width() * src.Height(); ++i)
        if (rng() % 40) src.RC.DataBits[i] |= 0xFF000000u;
    src.SetColorSpace(TColorSpace(rng() % 2));
    src.SetOrigin({r(-5, 5), r(-5, 5)});
    TG32Pixmap a(r(1, 30), r(1, 30));
    Fill(a, rng);
    a.SetColorSpace(TColorSpace(rng() % 2));
    a.SetBlendMode(TBlendMode(rng() % 2));
    a.SetOrigin({r(-3, 3), r(-3, 3)});
    if (rng() % 2) a.IntersectClipRect({r(-3, 10), r(-3, 10), r(5, 30), r(5, 30)});
    TG32Pixmap b(a.Width(), a.Height());
    std::copy_n(a.RC.DataBits, a.Width() * a.Height(), b.RC.DataBits);
    // The copy takes over size, origin, clip, colour space and blend mode but keeps its own pixel
    // buffer. Assigning a.RC whole would make both contexts draw into the same pixels, and the
    // comparison would prove nothing.
    b.RC = TRenderContext{a.RC.Width,  a.RC.Height,   a.RC.RowStride,  b.RC.DataBits,
                          a.RC.Origin, a.RC.ClipRect, a.RC.ColorSpace, a.RC.BlendMode};
    // The ranges overlap on purpose, so left may exceed right, extents may be zero, and both
    // rectangles may reach outside their pixmaps.
    const TRect sr{r(-8, 20), r(-8, 20), r(-8, 28), r(-8, 28)};
    const TRect dr{r(-6, 30), r(-6, 30), r(-6, 36), r(-6, 36)};
    const float vt = float(r(0, 10)) / 10, ht = float(r(0, 10)) / 10;
    const uint32_t vf = rng() % 4, hf = rng() % 4;
    const int32_t alpha = std::array{257, 256, 200, 1}[rng() % 4];
    ReferenceStretch(b.RC, dr, src.RC, vt, ht, vf, hf, alpha, sr);
    const std::vector<uint32_t> before(a.RC.DataBits, a.RC.DataBits + a.Width() * a.Height());
    for (int level = platform::rtl::simdScalar; level <= platform::rtl::SimdLevelSupported(); ++level) {
      // Blending changes the pixels it reads, so each level has to start again from the saved
      // ones; the model was drawn once, from the same state.
      std::copy(before.begin(), before.end(), a.RC.DataBits);
      G32StretchBltExAt(platform::rtl::TSimdLevel(level), a.RC, dr, src.RC, vt, ht, vf, hf, alpha, sr);
      for (int i = 0; i < a.Width() * a.Height(); ++i)
        ASSERT_EQ(a.RC.DataBits[i], b.RC.DataBits[i])
            << "level " << level << " round " << round << " pixel " << i << " src " << sr.Left << "," << sr.Top << ","
            << sr.Right << "," << sr.Bottom << " dst " << dr.Left << "," << dr.Top << "," << dr.Right << ","
            << dr.Bottom << " alpha " << alpha;
    }
  }
}

// Photographs are opaque: shrinks of opaque sources (now and then a pixel
// that is not, and cells of every size the vector kernels take and one they
// do not) at every dispatch level against the plain computation.
TEST(G32Stretch, OpaqueShrinksMatchTheReferenceAtEveryLevel) {
  std::mt19937 rng(5);
  auto r = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  for (int level = platform::rtl::simdScalar; level <= platform::rtl::SimdLevelSupported(); ++level)
    for (int round = 0; round < 300; ++round) {
      // Round 0 shrinks 600 by 520 to 2 by 2, giving cells of about 300 by 260 samples. A column
      // sum can then reach 260 * 255 = 66300, more than 16 bits hold.
      const int sw = round == 0 ? 600 : r(1, 90), sh = round == 0 ? 520 : r(1, 90);
      TG32Pixmap src(sw, sh);
      for (int i = 0; i < sw * sh; ++i) src.RC.DataBits[i] = rng() | 0xFF000000u;
      // Clearing the top bit turns an alpha of 255 into 127 in up to four pixels, so an otherwise
      // opaque row has to deal with a pixel that is not.
      if (round % 3 == 1)
        for (int k = r(1, 4); k > 0; --k) src.RC.DataBits[r(0, sw * sh - 1)] &= 0x7FFFFFFF;
      src.SetColorSpace(TColorSpace(round % 4 == 3));
      const int dw = round == 0 ? 2 : r(1, 40), dh = round == 0 ? 2 : r(1, 40);
      // The four extra pixels leave a border two wide around the drawn rectangle, and the
      // comparison covers it, so a write past the edge is noticed.
      TG32Pixmap a(dw + 4, dh + 4), b(dw + 4, dh + 4);
      Fill(a, rng);
      std::copy_n(a.RC.DataBits, a.Width() * a.Height(), b.RC.DataBits);
      a.SetColorSpace(TColorSpace(rng() % 2));
      b.SetColorSpace(a.RC.ColorSpace);
      const TRect sr{r(-2, 3), r(-2, 3), sw - r(0, 3), sh - r(0, 3)};
      const TRect dr{2, 2, 2 + dw, 2 + dh};
      const uint32_t flags = rng() % 4;
      const int32_t alpha = std::array{257, 256, 200}[rng() % 3];
      G32StretchBltExAt(static_cast<platform::rtl::TSimdLevel>(level), a.RC, dr, src.RC, 0.5f, 0.5f, flags, flags,
                        alpha, sr);
      ReferenceStretch(b.RC, dr, src.RC, 0.5f, 0.5f, flags, flags, alpha, sr);
      for (int i = 0; i < a.Width() * a.Height(); ++i)
        ASSERT_EQ(a.RC.DataBits[i], b.RC.DataBits[i])
            << "level " << level << " round " << round << " pixel " << i << " source " << sw << "x" << sh;
    }
}

// Tables that are not the identity read whole rows and write through their
// own kernels: sRGB on either side, rows long enough for several vectors,
// every filter, mirrored and clipped, at every level.
TEST(G32Stretch, SRGBMatchesTheReferenceAtEveryLevel) {
  std::mt19937 rng(326);
  auto r = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  for (int round = 0; round < 120; ++round) {
    const int sw = r(8, 140), sh = r(1, 60);
    TG32Pixmap src(sw, sh);
    Fill(src, rng);
    if (round % 2 == 0)  // photographs: opaque, now and then a pixel that is not
      for (int i = 0; i < sw * sh; ++i)
        if (rng() % 50) src.RC.DataBits[i] |= 0xFF000000u;
    // Bit 0 is the source's space and bit 1 the destination's. The values run from 1 to 3, which
    // leaves out the case where both are linear.
    const int spaces = 1 + round % 3;  // sRGB to linear, linear to sRGB, sRGB to sRGB
    src.SetColorSpace(TColorSpace(spaces & 1));
    TG32Pixmap a(r(4, 90), r(4, 40));
    Fill(a, rng);
    a.SetColorSpace(TColorSpace(spaces >> 1));
    a.SetBlendMode(TBlendMode(rng() % 2));
    if (rng() % 3 == 0) a.IntersectClipRect({r(0, 6), r(0, 6), r(20, 90), r(20, 40)});
    const std::vector<uint32_t> before(a.RC.DataBits, a.RC.DataBits + a.Width() * a.Height());
    TG32Pixmap b(a.Width(), a.Height());
    std::copy(before.begin(), before.end(), b.RC.DataBits);
    b.RC = TRenderContext{a.RC.Width,  a.RC.Height,   a.RC.RowStride,  b.RC.DataBits,
                          a.RC.Origin, a.RC.ClipRect, a.RC.ColorSpace, a.RC.BlendMode};
    TRect sr{r(-2, 4), r(-2, 4), sw - r(-2, 4), sh - r(-2, 4)};
    if (rng() % 4 == 0) std::swap(sr.Left, sr.Right);
    const TRect dr{r(-3, 3), r(-3, 3), r(1, 95), r(1, 45)};
    const float vt = float(r(0, 10)) / 10, ht = float(r(0, 10)) / 10;
    const uint32_t vf = rng() % 4, hf = rng() % 4;
    const int32_t alpha = std::array{257, 257, 256, 130}[rng() % 4];
    ReferenceStretch(b.RC, dr, src.RC, vt, ht, vf, hf, alpha, sr);
    for (int level = platform::rtl::simdScalar; level <= platform::rtl::SimdLevelSupported(); ++level) {
      std::copy(before.begin(), before.end(), a.RC.DataBits);
      G32StretchBltExAt(platform::rtl::TSimdLevel(level), a.RC, dr, src.RC, vt, ht, vf, hf, alpha, sr);
      for (int i = 0; i < a.Width() * a.Height(); ++i)
        ASSERT_EQ(a.RC.DataBits[i], b.RC.DataBits[i]) << "level " << level << " round " << round << " pixel " << i;
    }
  }
}

// Large stretches give the reference's bytes: both colour spaces, box and
// linear filters, copied and blended, whole cells of every kernel's width.
TEST(G32Stretch, LargeStretchesMatchTheReference) {
  std::mt19937 rng(45);
  TG32Pixmap src(1030, 1010);
  Fill(src, rng);
  for (int i = 0; i < src.Width() * src.Height(); ++i)
    if (rng() % 40) src.RC.DataBits[i] |= 0xFF000000u;
  for (int round = 0; round < 4; ++round) {
    src.SetColorSpace(TColorSpace(round & 1));
    TG32Pixmap a(310, 290), b(310, 290);
    Fill(a, rng);
    std::copy_n(a.RC.DataBits, a.Width() * a.Height(), b.RC.DataBits);
    a.SetColorSpace(TColorSpace(round & 1));
    b.SetColorSpace(TColorSpace(round & 1));
    // A shrink always has a scale above zero, so a threshold of 0 rules out the box and
    // sfLinearShrink then selects linear.
    const float threshold = round < 2 ? 0.5f : 0.0f;  // box, or linear
    const int32_t alpha = round % 3 == 0 ? 257 : 200;
    // Round 1 shrinks to exactly a third across: every cell three wide.
    const TRect sr{round == 1 ? 10 : 0, 3, round == 1 ? 910 : 1030, 1007}, dr{3, 2, 303, 287};
    G32StretchBltEx(a.RC, dr, src.RC, threshold, threshold, sfLinearShrink, sfLinearShrink, alpha, sr);
    ReferenceStretch(b.RC, dr, src.RC, threshold, threshold, sfLinearShrink, sfLinearShrink, alpha, sr);
    for (int i = 0; i < a.Width() * a.Height(); ++i)
      ASSERT_EQ(a.RC.DataBits[i], b.RC.DataBits[i]) << "round " << round << " pixel " << i;
  }
}

TEST(G32Blt, CopiesInsideOnePixmapInEitherDirection) {
  TG32Pixmap pm(6, 5);
  for (int i = 0; i < 30; ++i) pm.RC.DataBits[i] = i;
  // Source and destination overlap. Copying from the top would overwrite row 1 before it is read
  // and repeat row 0 all the way down.
  EXPECT_TRUE(G32Blt(pm.RC, 0, 1, {0, 0, 6, 4}, pm.RC));  // one row down: bottom-up
  for (int y = 1; y < 5; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(*pm.PixelPtr(x, y), uint32_t((y - 1) * 6 + x));
  for (int i = 0; i < 30; ++i) pm.RC.DataBits[i] = i;
  // Here the overlap lies within each row, so a plain left-to-right copy would smear the first
  // pixel along it.
  G32Blt(pm.RC, 1, 0, {0, 0, 5, 5}, pm.RC);  // one pixel right
  for (int y = 0; y < 5; ++y)
    for (int x = 1; x < 6; ++x) EXPECT_EQ(*pm.PixelPtr(x, y), uint32_t(y * 6 + x - 1));
  for (int i = 0; i < 30; ++i) pm.RC.DataBits[i] = i;
  G32Blt(pm.RC, 0, 0, {1, 1, 6, 5}, pm.RC);  // up and left
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(*pm.PixelPtr(x, y), uint32_t((y + 1) * 6 + x + 1));
}

TEST(G32Blt, ClipsAndConvertsColourSpaces) {
  TG32Pixmap src(4, 4), dst(4, 4);
  src.ClearARGB(0x80373737);
  dst.ClearARGB(0);
  dst.IntersectClipRect({0, 0, 3, 3});
  // The offsets put source pixel (0, 0) at destination (1, 1). Destination (0, 0) would need
  // source (-1, -1), which does not exist, and (3, 3) is cut off by the clip.
  EXPECT_TRUE(G32Blt(dst.RC, -1, -1, {-2, -2, 4, 4}, src.RC));
  EXPECT_EQ(*dst.PixelPtr(0, 0), 0u);
  EXPECT_EQ(*dst.PixelPtr(1, 1), 0x80373737u);  // the source's (-2, -2) lies outside its content
  EXPECT_EQ(*dst.PixelPtr(2, 2), 0x80373737u);
  EXPECT_EQ(*dst.PixelPtr(3, 3), 0u);
  dst.SetColorSpace(csSRGB);
  dst.ClearARGB(0);
  EXPECT_TRUE(G32Blt(dst.RC, 0, 0, {0, 0, 4, 4}, src.RC));
  EXPECT_EQ(*dst.PixelPtr(2, 2), 0x80808080u);  // linear 0x37 is display grey 0x80; alpha kept
  TRenderContext invalid;
  EXPECT_FALSE(G32Blt(invalid, 0, 0, {0, 0, 4, 4}, src.RC));
}

TEST(G32Blt, AlphaBlt) {
  TG32Pixmap src(3, 3), dst(3, 3);
  src.ClearARGB(0xFFFFFFFF);
  dst.ClearARGB(0xFF000000);
  G32AlphaBlt(dst.RC, 0, 0, 0, {0, 0, 3, 3}, src.RC);
  EXPECT_EQ(*dst.PixelPtr(1, 1), 0xFF000000u);
  G32AlphaBlt(dst.RC, 1, 1, 128, {0, 0, 3, 3}, src.RC);
  EXPECT_EQ(*dst.PixelPtr(0, 0), 0xFF000000u);
  EXPECT_EQ(*dst.PixelPtr(1, 1), 0xFF808080u);
  // The same as drawing the source with its alpha scaled.
  TG32Pixmap ref(1, 1);
  ref.ClearARGB(0xFF000000);
  ref.DrawPixel(0, 0, ColorScaleAlpha(0xFFFFFFFF, 128));
  EXPECT_EQ(*dst.PixelPtr(2, 2), *ref.PixelPtr(0, 0));
}

TEST(G32Blt, ExtremeCoordinatesDrawNothingOutside) {
  constexpr int32_t lo = INT32_MIN, hi = INT32_MAX;
  TG32Pixmap src(4, 4), dst(4, 4);
  src.ClearARGB(0xFFFFFFFF);
  dst.ClearARGB(0);
  // The rectangle is 2^32 - 1 wide, more than an int32_t holds, so coordinate sums have to be made
  // in a wider type. The call still answers true although no pixel lands inside.
  EXPECT_TRUE(G32Blt(dst.RC, hi, hi, {lo, lo, hi, hi}, src.RC));
  G32AlphaBlt(dst.RC, lo, 0, 255, {0, 0, 4, 4}, src.RC);
  G32StretchBlt(dst.RC, {lo, lo, hi, hi}, src.RC, 3, {0, 0, 4, 4});  // 2^32 : 4, a huge enlargement
  G32StretchBlt(dst.RC, {0, 0, 4, 4}, src.RC, 3, {hi, lo, lo, hi});
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(dst.RC.DataBits[i] == 0 || dst.RC.DataBits[i] == 0xFFFFFFFF);
  const std::vector<TARGBColor> before(dst.RC.DataBits, dst.RC.DataBits + 16);
  G32Blt(dst.RC, lo + 2, 0, {lo, 0, lo + 4, 4}, src.RC);  // source outside its content
  EXPECT_EQ(std::vector<TARGBColor>(dst.RC.DataBits, dst.RC.DataBits + 16), before);
}

TEST(G32Blt, AlphaBltMatchesThePerPixelBlenders) {
  std::mt19937 rng(11);
  for (int mode = bmATOP_XRGB; mode <= bmOVER_ARGB; ++mode)
    for (int cs = 0; cs < 4; ++cs)
      for (uint8_t alpha : {255, 200, 1}) {
        TG32Pixmap src(37, 9), dst(41, 11);
        Fill(src, rng);
        Fill(dst, rng);
        src.RC.ColorSpace = static_cast<TColorSpace>(cs & 1);
        dst.RC.ColorSpace = static_cast<TColorSpace>(cs >> 1);
        dst.SetBlendMode(static_cast<TBlendMode>(mode));
        std::vector<TARGBColor> ref(dst.RC.DataBits, dst.RC.DataBits + 41 * 11);
        TBlendCache cache;
        BlendCacheInit(cache, RenderContextGamma(src.RC), RenderContextGamma(dst.RC));
        // Placed at (-2, 5): the source's two left columns and the rows below the destination fall away.
        for (int y = 0; y < 6; ++y)
          for (int x = 2; x < 37; ++x) {
            const uint32_t p = *src.PixelPtr(x, y);
            // Multiplying by 0x10101 and shifting by 24 divides by 255 with rounding: alpha 128
            // scaled by 200 is 25600 / 255, which gives 100.
            const uint32_t a = static_cast<uint32_t>((uint64_t{p >> 24} * alpha * 0x10101 + 0x800000) >> 24);
            BlendPixelProcs[mode]((p & 0x00FFFFFF) | a << 24, ref[(y + 5) * 41 + x - 2], cache);
          }
        G32AlphaBlt(dst.RC, -2, 5, alpha, {0, 0, 37, 9}, src.RC);
        ASSERT_EQ(std::vector<TARGBColor>(dst.RC.DataBits, dst.RC.DataBits + 41 * 11), ref)
            << "mode " << mode << " spaces " << cs << " alpha " << int{alpha};
      }
}

// Box cells of B rows divide their column sums by a multiply where that is
// exact: every sum from 0 to 255 B (three per column, in red, green and
// blue) at every level, for heights that take the multiply and ones that
// do not, against (sum + B / 2) / B.
TEST(G32Stretch, BoxCellsDivideEverySumExactly) {
  for (const uint32_t B : {2u, 3u, 5u, 7u, 12u, 15u, 16u, 33u, 99u, 100u}) {
    const uint32_t most = 255 * B;
    // Three channels share the sums 0 to most, which are most + 1 values, so the width is a third
    // of that rounded up. For B = 2 there are 511 sums in 171 columns, and the places left over
    // repeat the largest sum.
    const int w = static_cast<int>((most + 3) / 3);
    TG32Pixmap src(w, static_cast<int>(B)), dst(w, 1);
    auto sumAt = [&](int x, int k) { return std::min<uint32_t>(static_cast<uint32_t>(x + k * w), most); };
    for (uint32_t r = 0; r < B; ++r)
      for (int x = 0; x < w; ++x) {
        uint32_t c = 0xFF000000u;
        for (int k = 0; k < 3; ++k) {
          const uint32_t s = sumAt(x, k);
          // Spreads the wanted sum over the rows by filling each to 255 before the next: a sum of
          // 300 puts 255 in row 0, 45 in row 1 and 0 in the rest.
          c |= std::min<uint32_t>(255, s > 255 * r ? s - 255 * r : 0) << (16 - 8 * k);
        }
        *src.PixelPtr(x, static_cast<int>(r)) = c;
      }
    for (int level = platform::rtl::simdScalar; level <= platform::rtl::SimdLevelSupported(); ++level) {
      dst.ClearARGB(0);
      // The width does not change, so the horizontal axis copies and the vertical box division is
      // tested alone. A scale of 1 / B is at most 0.5, which keeps all these heights within the
      // box threshold.
      ASSERT_TRUE(G32StretchBltExAt(platform::rtl::TSimdLevel(level), dst.RC, {0, 0, w, 1}, src.RC, 0.5f, 0.5f, 0, 0,
                                    257, {0, 0, w, static_cast<int>(B)}));
      for (int x = 0; x < w; ++x) {
        uint32_t expected = 0xFF000000u;
        for (int k = 0; k < 3; ++k) expected |= (sumAt(x, k) + B / 2) / B << (16 - 8 * k);
        ASSERT_EQ(*dst.PixelPtr(x, 0), expected) << "B " << B << " level " << level << " column " << x;
      }
    }
  }
}
