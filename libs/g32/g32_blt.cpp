/*
 * Copies, blends and stretches rectangles of 32-bit pixels between bitmaps, converting between
 * linear light and sRGB where the two sides differ. The one-to-one paths clip the rectangle
 * against both bitmaps, find out whether the pixel blocks share memory, and then move, convert or
 * blend row by row in the order that overlap calls for. Stretching first turns each axis into a
 * table of source offsets and weights. Bands of destination rows then resample vertically, next
 * horizontally, both in premultiplied linear light, and finally overwrite or blend the
 * destination. The row kernels come from a table picked by processor level; the axis tables stay
 * unchanged while bands run.
 */
#include "libs/g32/g32_blt.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libs/g32/g32_base.h"
#include "libs/g32/g32_blend.h"
#include "libs/g32/g32_gamma_pairs.h"
#include "libs/g32/g32_stretch_bands.h"
#include "libs/g32/g32_utils.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "libs/g32/g32_gamma_encode512.h"
// Defined on x86 only; it guards the two vector namespaces and their tables in KernelsAt.
// Elsewhere KernelsAt has just the scalar table to return.
#define G32_STRETCH_SIMD 1
#endif

namespace g32 {

namespace {

// SrcRect clipped to Src's content and, placed at (X, Y), to Dst's ClipRect:
// the source rectangle to read and the destination's top-left.
bool ClipBlt(const TRenderContext& Dst, int32_t X, int32_t Y, const TRect& SrcRect, const TRenderContext& Src, TRect& S,
             TPoint& D) {
  // A false return means that nothing is visible, and S and D are then not to be used: S may
  // already have been changed and D not yet set.
  if (!RectIntersect(S, SrcRect, RenderContextGetContentRect(Src))) return false;
  // In 64 bits: X and SrcRect may lie anywhere.
  const int64_t dx = int64_t{X} + S.Left - SrcRect.Left, dy = int64_t{Y} + S.Top - SrcRect.Top;
  const TRect& c = Dst.ClipRect;
  // Intersects the placed rectangle with the clip in destination coordinates. Ten pixels placed at
  // X = -5 with a clip starting at 0 give dx = -5, l = 0 and r = 5.
  const int64_t l = std::max<int64_t>(dx, c.Left), t = std::max<int64_t>(dy, c.Top);
  const int64_t r = std::min<int64_t>(dx + S.Width(), c.Right), b = std::min<int64_t>(dy + S.Height(), c.Bottom);
  if (l >= r || t >= b) return false;
  // What was cut off on the destination side is cut off the source too, so that the pixels stay
  // paired. In the example above S.Left moves by 5 and S.Right becomes S.Left + 5. Left and Top
  // must be moved first, as Right and Bottom are computed from them.
  S.Left += static_cast<int32_t>(l - dx);
  S.Top += static_cast<int32_t>(t - dy);
  S.Right = S.Left + static_cast<int32_t>(r - l);
  S.Bottom = S.Top + static_cast<int32_t>(b - t);
  D = {static_cast<int32_t>(l), static_cast<int32_t>(t)};
  return true;
}

// Whether the pixel blocks of both sides share memory, and whether the rows
// must then run bottom-up (destination after the source).
void OverlapOf(const TARGBColor* src, ptrdiff_t srcStride, const TARGBColor* dst, ptrdiff_t dstStride, int32_t w,
               int32_t h, bool& overlap, bool& backwards) {
  const auto s0 = reinterpret_cast<uintptr_t>(src), d0 = reinterpret_cast<uintptr_t>(dst);
  // The end is that of the last row's w pixels, not of its stride; h must be at least 1. The
  // ranges also take in the gaps between rows, so two blocks side by side in one bitmap count as
  // overlapping though they share no pixel. That costs a row buffer at most.
  const uintptr_t s1 = reinterpret_cast<uintptr_t>(src + (h - 1) * srcStride + w);
  const uintptr_t d1 = reinterpret_cast<uintptr_t>(dst + (h - 1) * dstStride + w);
  overlap = s0 < d1 && d0 < s1;
  // With the destination at the higher address, top-down rows would overwrite source rows that are
  // still to be read. A shift within one row is not solved by this order: the callers need memmove
  // or a row buffer for it.
  backwards = overlap && d0 > s0;
}

}  // namespace

void ConvertRowColorSpace(const TARGBColor* Src, TARGBColor* Dst, int32_t Count, const TGammaInfo& DstTables,
                          const TGammaInfo& SrcTables) {
  if (Src == Dst) return;
  // A byte times 257 spans the full 16-bit range (255 gives 65535), which indexes the decoding
  // table; the encoding table's 16-bit result is cut to its high byte. Alpha is no light value and
  // passes unchanged.
  auto ch = [&](uint32_t v) -> uint32_t { return DstTables.LTD16[SrcTables.DTL16[v * 257]] >> 8; };
  for (int32_t i = 0; i < Count; ++i) {
    const uint32_t p = Src[i];
    Dst[i] = (p & 0xFF000000u) | ch((p >> 16) & 0xFF) << 16 | ch((p >> 8) & 0xFF) << 8 | ch(p & 0xFF);
  }
}

bool G32Blt(TRenderContext& Dst, int32_t X, int32_t Y, const TRect& SrcRect, const TRenderContext& Src) {
  if (!RenderContextValid(Dst) || !RenderContextValid(Src)) return false;
  TRect s;
  TPoint d;
  // Nothing visible counts as success; false is returned for invalid contexts alone. The stretch
  // functions differ here: they return false when nothing is visible.
  if (!ClipBlt(Dst, X, Y, SrcRect, Src, s, d)) return true;
  const TARGBColor* src = RenderContextPixelPtr(Src, s.Left, s.Top);
  TARGBColor* dst = RenderContextPixelPtr(Dst, d.X, d.Y);
  if (src == dst) return true;
  const int32_t w = s.Width(), h = s.Height();
  const bool convert = Src.ColorSpace != Dst.ColorSpace;
  // With both strides equal to the width the rows have no gaps, so the block is one run of memory,
  // and memmove copes with any overlap in it.
  if (!convert && Src.RowStride == w && Dst.RowStride == w) {
    std::memmove(dst, src, static_cast<size_t>(w) * static_cast<size_t>(h) * sizeof(TARGBColor));
    return true;
  }
  bool overlap, backwards;
  OverlapOf(src, Src.RowStride, dst, Dst.RowStride, w, h, overlap, backwards);
  // Only a conversion within shared memory needs the buffer. ConvertRowColorSpace writes from left
  // to right, so with the destination a few pixels to the right in the same row it would read
  // pixels it had already converted.
  std::vector<TARGBColor> temp(convert && overlap ? w : 0);
  for (int32_t i = 0; i < h; ++i) {
    const int32_t row = backwards ? h - 1 - i : i;
    const TARGBColor* from = src + static_cast<ptrdiff_t>(row) * Src.RowStride;
    TARGBColor* to = dst + static_cast<ptrdiff_t>(row) * Dst.RowStride;
    if (!convert) {
      std::memmove(to, from, static_cast<size_t>(w) * sizeof(TARGBColor));
    } else if (overlap) {
      ConvertRowColorSpace(from, temp.data(), w, *RenderContextGamma(Dst), *RenderContextGamma(Src));
      std::memcpy(to, temp.data(), static_cast<size_t>(w) * sizeof(TARGBColor));
    } else {
      ConvertRowColorSpace(from, to, w, *RenderContextGamma(Dst), *RenderContextGamma(Src));
    }
  }
  return true;
}

void G32AlphaBlt(TRenderContext& Dst, int32_t X, int32_t Y, uint8_t Alpha, const TRect& SrcRect,
                 const TRenderContext& Src) {
  if (Alpha == 0 || !RenderContextValid(Dst) || !RenderContextValid(Src)) return;
  TRect s;
  TPoint d;
  if (!ClipBlt(Dst, X, Y, SrcRect, Src, s, d)) return;
  const TARGBColor* src = RenderContextPixelPtr(Src, s.Left, s.Top);
  TARGBColor* dst = RenderContextPixelPtr(Dst, d.X, d.Y);
  const int32_t w = s.Width(), h = s.Height();
  bool overlap, backwards;
  OverlapOf(src, Src.RowStride, dst, Dst.RowStride, w, h, overlap, backwards);
  // Filled when the alpha must be scaled, since the source may not be changed, or when memory is
  // shared, so that BlendRow does not read pixels it has just blended.
  std::vector<TARGBColor> temp(overlap || Alpha != 255 ? w : 0);
  const TGammaInfo& sg = *RenderContextGamma(Src);
  const TGammaInfo& dg = *RenderContextGamma(Dst);
  for (int32_t i = 0; i < h; ++i) {
    const int32_t row = backwards ? h - 1 - i : i;
    const TARGBColor* from = src + static_cast<ptrdiff_t>(row) * Src.RowStride;
    TARGBColor* to = dst + static_cast<ptrdiff_t>(row) * Dst.RowStride;
    if (Alpha != 255) {
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t p = from[x];
        // Rounded product of two alphas over 255: 0x10101 / 2^24 is very nearly 1 / 255, and
        // 0x800000 adds the half. For 128 and 128 the exact quotient is 64.25 and the result 64;
        // 255 and 255 give 255. The colour bytes stay as they are because pixels are not
        // premultiplied.
        const uint32_t a = static_cast<uint32_t>((uint64_t{p >> 24} * Alpha * 0x10101 + 0x800000) >> 24);
        temp[x] = (p & 0x00FFFFFF) | a << 24;
      }
      from = temp.data();
    } else if (overlap) {
      std::memcpy(temp.data(), from, static_cast<size_t>(w) * sizeof(TARGBColor));
      from = temp.data();
    }
    BlendRow(from, to, w, Dst.BlendMode, sg, dg);
  }
}

TStretchFilter ChooseStretchFilter(int64_t SrcExtent, int64_t DstExtent, float Threshold, uint32_t Flags) {
  if (SrcExtent == DstExtent) return sfNearest;  // direct: nearest maps every pixel to itself
  // The extents are signed and SrcExtent must not be 0. A mirrored stretch of equal size, such as
  // 100 to -100, is not caught by the test above; it gets s = 1 and is treated as an enlargement.
  // With a threshold of 0.5, 100 to 50 takes the box filter, while 100 to 60 takes linear or
  // nearest by the flags.
  const float s = std::fabs(static_cast<float>(DstExtent) / static_cast<float>(SrcExtent));
  if (s >= 1) return (Flags & sfLinearEnlarge) ? sfLinear : sfNearest;
  if (s <= Threshold) return sfBox;
  return (Flags & sfLinearShrink) ? sfLinear : sfNearest;
}

void BuildAxisMapping(TAxisMapping& Map, TStretchFilter Filter, int32_t SrcFrom, int32_t SrcTo, int32_t DstFrom,
                      int32_t DstTo, int32_t C0, int32_t C1, int32_t K0, int32_t K1) {
  Map = TAxisMapping();
  Map.Filter = Filter;
  const bool mirrored = SrcFrom > SrcTo;
  // Only the source may run backwards. A reversed or empty destination range gives dstLen <= 0 and
  // leaves the map empty, so the caller has to swap both ranges first.
  const int64_t S0 = std::min(SrcFrom, SrcTo), S1 = std::max(SrcFrom, SrcTo);
  const int64_t D0 = DstFrom, D1 = DstTo;
  const int64_t srcLen = S1 - S0, dstLen = D1 - D0;
  if (srcLen <= 0 || dstLen <= 0) return;
  // The clip limits which pixels are visited, but rel is still counted from the unclipped start
  // D0. A clipped stretch therefore takes the same samples as the matching part of a full one.
  const int64_t xFrom = std::max<int64_t>(D0, K0), xTo = std::min<int64_t>(D1, K1);
  int64_t lowest = INT64_MAX, highest = INT64_MIN;  // source samples used, inclusive
  bool started = false;
  // Records a destination pixel that has source samples. The first one sets FirstDest; lowest and
  // highest grow to the range of samples that the whole map reads.
  auto keep = [&](int64_t x, int64_t lo, int64_t hi) -> bool {
    if (!started) Map.FirstDest = static_cast<int32_t>(x), started = true;
    lowest = std::min(lowest, lo);
    highest = std::max(highest, hi);
    ++Map.Count;
    return true;
  };
  for (int64_t x = xFrom; x < xTo; ++x) {
    const int64_t rel = x - D0;
    bool kept = false;
    switch (Filter) {
      case sfNearest: {
        // Samples at pixel centres: srcLen / 2 is half a destination step in units of 1 / dstLen.
        // Shrinking 4 to 2 gives v = 2 and 6, so indices 1 and 3. The last v stays below srcLen x
        // dstLen, which keeps the index inside the source range.
        const int64_t v = srcLen / 2 + srcLen * rel;
        const int64_t index = mirrored ? S1 - v / dstLen - 1 : S0 + v / dstLen;
        if (index >= C0 && index < C1) {
          Map.Nearest.push_back(static_cast<int32_t>(index));
          kept = keep(x, index, index);
        }
        break;
      }
      case sfLinear: {
        const float ratio = static_cast<float>(srcLen) / static_cast<float>(dstLen);
        const float along = (static_cast<float>(rel) + 0.5f) * ratio;
        // The position of the destination pixel's centre, measured so that whole numbers are the
        // centres of source samples. Enlarging 2 to 4 from S0 = 0 gives t = -0.25, 0.25, 0.75 and
        // 1.25.
        const float t = mirrored ? static_cast<float>(S1) - 0.5f - along : static_cast<float>(S0) - 0.5f + along;
        const auto i = static_cast<int64_t>(std::floor(t));
        // The weight of sample i in 256ths; sample i + 1 gets the rest, so the sum is exactly 256,
        // as LerpPixel requires. For t = 0.25 that is 192 and 64.
        int32_t w0 = static_cast<int32_t>(std::nearbyint((static_cast<float>(i + 1) - t) * 256.0f));
        w0 = std::clamp(w0, 0, 256);
        int32_t w1 = 256 - w0;
        // At the edges of the content one neighbour does not exist, so the other takes the full
        // weight. In the example of 2 to 4, t = -0.25 has i = -1 and becomes sample 0 alone, and t
        // = 1.25 has i = 1 and becomes sample 1 alone.
        if (i + 1 == C0) w0 = 0, w1 = 256;
        if (i + 1 == C1) w1 = 0, w0 = 256;
        if ((w0 == 0 && w1 == 0) || i < C0 - 1 || i >= C1) break;
        // An entry with a single sample is stored with that sample first and W1 = 0. Readers rely
        // on this: W1 = 0 tells UsedColumns and the vertical pass that no second sample is needed.
        TLinearMappingEntry e = w0 == 0 ? TLinearMappingEntry{static_cast<int32_t>(i + 1), static_cast<uint16_t>(w1), 0}
                                        : TLinearMappingEntry{static_cast<int32_t>(i), static_cast<uint16_t>(w0),
                                                              static_cast<uint16_t>(w1)};
        Map.Linear.push_back(e);
        kept = keep(x, e.SrcOffset, e.SrcOffset + (e.W1 ? 1 : 0));
        break;
      }
      case sfBox: {
        int64_t a, b;
        if (mirrored) {
          b = S1 - (dstLen / 2 + srcLen * rel) / dstLen;
          a = S1 - (dstLen / 2 + srcLen * (rel + 1)) / dstLen;
        } else {
          // Each cell ends where the next begins, since b is the formula of a at rel + 1: no
          // sample is skipped or counted twice. Shrinking 5 to 2 gives the cells 0 to 3 and 3 to
          // 5, ends excluded.
          a = S0 + (dstLen / 2 + srcLen * rel) / dstLen;
          b = S0 + (dstLen / 2 + srcLen * (rel + 1)) / dstLen;
        }
        a = std::max<int64_t>(a, C0);
        b = std::min<int64_t>(b, C1);
        if (b > C0 && a < C1 && b > a) {
          Map.Cell.push_back({static_cast<int32_t>(a), static_cast<uint32_t>(b - a)});
          kept = keep(x, a, b - 1);
        }
        break;
      }
    }
    // The kept pixels are consecutive: the source index moves monotonically.
    if (!kept && started) break;
  }
  if (Map.Count == 0) return;
  // The offsets are rebased to the first sample used, so the row buffers need only SpanLength
  // entries. Nearest indices 1 and 3 become 0 and 2 with SpanStart = 1 and SpanLength = 3.
  Map.SpanStart = static_cast<int32_t>(lowest);
  Map.SpanLength = static_cast<int32_t>(highest - lowest + 1);
  for (auto& v : Map.Nearest) v -= Map.SpanStart;
  for (auto& e : Map.Linear) e.SrcOffset -= Map.SpanStart;
  for (auto& e : Map.Cell) e.SrcOffset -= Map.SpanStart;
}

namespace {

// Exact n div d for the lane sums of box filtering, by one multiply.
struct TDivider {
  uint64_t Mul;
  uint32_t D;
  // Mul exceeds 2^40 / d by at most 1, so the quotient comes out too large by at most n / 2^40.
  // For n up to 255 d + d / 2 and d below 65536 that is less than 1 / d, too little to reach the
  // next whole number. Larger divisors set Mul to 0 and use plain division; d must not be 0.
  explicit TDivider(uint32_t d) : Mul(d < 65536 ? (uint64_t{1} << 40) / d + 1 : 0), D(d) {}
  uint32_t operator()(uint32_t n) const { return Mul ? static_cast<uint32_t>((n * Mul) >> 40) : n / D; }
};

// floor(v / B) for the rounded sums v <= 255 B + B / 2 of B byte lanes as
// v x Mul >> 16 with Mul = ceil(65536 / B): v x Mul / 65536 exceeds v / B by
// v x (Mul x B - 65536) / (B x 65536), which keeps the floor while
// v x (Mul x B - 65536) < 65536. Holds for small cells (B up to 16 and some
// more), not for B = 1, whose Mul does not fit 16 bits.
struct TBoxRowDivisor {
  uint32_t Mul;
  // Whether the bound above holds for the largest sum of this B. For B = 3, Mul is 21846 and Mul x
  // B - 65536 is 2; the largest sum 766 gives 1532, well below 65536.
  bool Exact;
  explicit TBoxRowDivisor(uint32_t B)
      : Mul(B >= 2 ? (65536 + B - 1) / B : 0),
        Exact(B >= 2 && B <= 256 && uint64_t{255 * B + B / 2} * (Mul * B - 65536) < 65536) {}
};

// The span offsets of the source columns that the horizontal resampling
// reads, in order; when it reads every column, all of them. A shrink by
// linear or nearest filtering reads only a part of each row, and only that
// part needs converting and resampling vertically.
std::vector<int32_t> UsedColumns(const TAxisMapping& horz) {
  // Marking first and collecting afterwards gives each column once and in ascending order, even
  // where neighbouring destination pixels share samples.
  std::vector<uint8_t> used(static_cast<size_t>(horz.SpanLength), 0);
  for (int32_t i = 0; i < horz.Count; ++i) {
    switch (horz.Filter) {
      case sfNearest: used[horz.Nearest[i]] = 1; break;
      case sfLinear: {
        const TLinearMappingEntry& e = horz.Linear[i];
        used[e.SrcOffset] = 1;
        if (e.W1 != 0) used[e.SrcOffset + 1] = 1;
        break;
      }
      case sfBox: {
        const TCellMappingEntry& e = horz.Cell[i];
        std::fill_n(used.begin() + e.SrcOffset, e.BlockSize, uint8_t{1});
        break;
      }
    }
  }
  std::vector<int32_t> columns;
  columns.reserve(used.size());
  for (int32_t c = 0; c < horz.SpanLength; ++c)
    if (used[c]) columns.push_back(c);
  return columns;
}

// Samples are packed lanes: premultiplied linear alpha, red, green and blue
// bytes in one uint32_t, in the places of a pixel's channels. Averages of
// bytes stay bytes, so no step needs wider lanes or clamping.

// A source pixel to lanes.
inline uint32_t PremultPixel(uint32_t v, const TGammaInfo& t) {
  const uint32_t a = v >> 24;
  // Opaque pixels of a colour space whose opaque row is the identity (linear
  // light) are their own lanes: most photographs are opaque.
  if (a == 255 && t.OpaqueIdentity) return v;
  // There is one table row per alpha, so a single lookup both decodes a channel and multiplies it
  // by the alpha.
  const uint8_t* row = t.DisplayToLinear[a];
  return a << 24 | uint32_t{row[(v >> 16) & 0xFF]} << 16 | uint32_t{row[(v >> 8) & 0xFF]} << 8 | row[v & 0xFF];
}

// (w0 x a + w1 x b + 128) >> 8 per byte, two bytes per multiply: with w0 +
// w1 = 256 no field carries into the next.
inline uint32_t LerpPixel(uint32_t a, uint32_t b, uint32_t w0, uint32_t w1) {
  // Each byte has a 16-bit field to itself, and 255 x 256 + 128 = 65408 still fits. Lanes 100 and
  // 200 with weights 192 and 64 give 32128, and >> 8 makes that 125. The alpha and green pair
  // below is shifted down before the multiply, so its results already stand in the right places
  // and need only the mask.
  const uint32_t rb = (((a & 0x00FF00FF) * w0 + (b & 0x00FF00FF) * w1 + 0x00800080) >> 8) & 0x00FF00FF;
  const uint32_t ag = ((((a >> 8) & 0x00FF00FF) * w0 + ((b >> 8) & 0x00FF00FF) * w1 + 0x00800080)) & 0xFF00FF00;
  return rb | ag;
}

// The rounded average of B rows at one span offset.
inline uint32_t BoxPixel(const uint32_t* const* rows, uint32_t B, int32_t i, const TGammaInfo& t, const TDivider& div) {
  // Starting every sum at half the divisor turns the truncating division into rounding. Each pixel
  // is premultiplied by its own alpha before it is added, so colours count in proportion to their
  // opacity.
  const uint32_t half = B / 2;
  uint32_t sa = half, sr = half, sg = half, sb = half;
  for (uint32_t k = 0; k < B; ++k) {
    const uint32_t c = rows[k][i], a = c >> 24;
    const uint8_t* dtl = t.DisplayToLinear[a];
    sa += a;
    sr += dtl[(c >> 16) & 0xFF];
    sg += dtl[(c >> 8) & 0xFF];
    sb += dtl[c & 0xFF];
  }
  return div(sa) << 24 | div(sr) << 16 | div(sg) << 8 | div(sb);
}

// The average of B consecutive samples; two of them round down.
inline uint32_t BoxCellPixel(const uint32_t* a, uint32_t B) {
  switch (B) {
    case 1: return a[0];
    // Halves both values without their lowest bits and adds the one that is lost when both bits
    // are set, so no byte carries into its neighbour: 5 and 7 give 2 + 3 + 1 = 6, and 5 and 6 give
    // 5.
    case 2: return ((a[0] & 0xFEFEFEFE) >> 1) + ((a[1] & 0xFEFEFEFE) >> 1) + (a[0] & a[1] & 0x01010101);
    default: {
      uint32_t sum[4] = {0, 0, 0, 0};
      for (uint32_t n = 0; n < B; ++n)
        for (int k = 0; k < 4; ++k) sum[k] += (a[n] >> (8 * k)) & 0xFF;
      const TDivider div(B);
      uint32_t v = 0;
      for (int k = 0; k < 4; ++k) v |= div(sum[k] + B / 2) << (8 * k);
      return v;
    }
  }
}

// Lanes to a display pixel of the destination's tables.
inline uint32_t DisplayPixel(uint32_t o, const TGammaInfo& t) {
  const uint32_t a = o >> 24;
  // The reverse of PremultPixel: the row chosen by alpha undoes the premultiplication and encodes
  // for display in one lookup.
  const uint8_t* row = t.LinearToDisplay[a];
  return a << 24 | uint32_t{row[(o >> 16) & 0xFF]} << 16 | uint32_t{row[(o >> 8) & 0xFF]} << 8 | row[o & 0xFF];
}

// The row kernels of one dispatch level.
struct TStretchKernels {
  // ReadSpan and WriteCopy have the same signature, so swapping them in an initializer would still
  // compile.
  void (*ReadSpan)(const uint32_t* p, int32_t n, const TGammaInfo& t, uint32_t* lanes);
  // Works in place: the result replaces row a, and b is only read.
  void (*LerpRows)(uint32_t* a, const uint32_t* b, int32_t n, uint32_t w0, uint32_t w1);
  void (*BoxRows)(const uint32_t* const* rows, uint32_t B, int32_t n, const TGammaInfo& t, uint32_t* lanes);
  // The weights hold eight 16-bit values per entry, W0 four times and then W1 four times, one for
  // each channel. The sample after SrcOffset is read even where W1 is 0, so the lanes need a spare
  // sample at the end.
  void (*LerpColumns)(const uint32_t* lanes, const TLinearMappingEntry* e, const int16_t* weights, int32_t n,
                      uint32_t* out);
  void (*BoxColumns)(const uint32_t* lanes, const TCellMappingEntry* e, int32_t n, uint32_t* out);
  // Overwrites d, alpha included, without looking at what was there.
  void (*WriteCopy)(const uint32_t* o, int32_t n, const TGammaInfo& dt, uint32_t* d);
};

namespace scalar {
void ReadSpan(const uint32_t* p, int32_t n, const TGammaInfo& t, uint32_t* lanes) {
  for (int32_t i = 0; i < n; ++i) lanes[i] = PremultPixel(p[i], t);
}
void LerpRows(uint32_t* a, const uint32_t* b, int32_t n, uint32_t w0, uint32_t w1) {
  for (int32_t i = 0; i < n; ++i) a[i] = LerpPixel(a[i], b[i], w0, w1);
}
void BoxRows(const uint32_t* const* rows, uint32_t B, int32_t n, const TGammaInfo& t, uint32_t* lanes) {
  const TDivider div(B);
  for (int32_t i = 0; i < n; ++i) lanes[i] = BoxPixel(rows, B, i, t, div);
}
void LerpColumns(const uint32_t* lanes, const TLinearMappingEntry* e, const int16_t* weights, int32_t n,
                 uint32_t* out) {
  for (int32_t i = 0; i < n; ++i)
    out[i] = LerpPixel(lanes[e[i].SrcOffset], lanes[e[i].SrcOffset + 1], static_cast<uint32_t>(weights[8 * i]),
                       static_cast<uint32_t>(weights[8 * i + 4]));
}
void BoxColumns(const uint32_t* lanes, const TCellMappingEntry* e, int32_t n, uint32_t* out) {
  for (int32_t i = 0; i < n; ++i) out[i] = BoxCellPixel(lanes + e[i].SrcOffset, e[i].BlockSize);
}
void WriteCopy(const uint32_t* o, int32_t n, const TGammaInfo& dt, uint32_t* d) {
  for (int32_t i = 0; i < n; ++i) d[i] = DisplayPixel(o[i], dt);
}
}  // namespace scalar

#ifdef G32_STRETCH_SIMD
namespace sse2 {
// The shared kernel source is compiled once per vector width through these macros, which are
// undefined afterwards so that the next width can set its own. VN is the number of pixels in a
// vector, and VALL has one bit set for each of its bytes.
#define VT __m128i
#define VF __m128
#define V(name) _mm_##name
#define VLOAD(p) _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
#define VSTORE(p, v) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v)
#define VAND _mm_and_si128
#define VZERO _mm_setzero_si128
#define VN 4
#define VALL 0xFFFF
#define KERNEL_ATTR
#include "libs/g32/g32_stretch_simd.inc"
#undef VT
#undef VF
#undef V
#undef VLOAD
#undef VSTORE
#undef VAND
#undef VZERO
#undef VN
#undef VALL
#undef KERNEL_ATTR
}  // namespace sse2

namespace avx2 {
#define VT __m256i
#define VF __m256
#define V(name) _mm256_##name
#define VLOAD(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
#define VSTORE(p, v) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v)
#define VAND _mm256_and_si256
#define VZERO _mm256_setzero_si256
#define VN 8
#define VALL -1
// Lets the compiler use AVX2 in these functions alone, whatever the rest is built for. They may
// run only where the processor has AVX2, which KernelsAt makes sure of.
#define KERNEL_ATTR __attribute__((target("avx2")))
#include "libs/g32/g32_stretch_simd.inc"
#undef VT
#undef VF
#undef V
#undef VLOAD
#undef VSTORE
#undef VAND
#undef VZERO
#undef VN
#undef VALL
#undef KERNEL_ATTR
}  // namespace avx2
#endif

// The initializers are matched by position and must keep the order of the fields in
// TStretchKernels.
#define G32_STRETCH_KERNELS(ns) \
  { ns::ReadSpan, ns::LerpRows, ns::BoxRows, ns::LerpColumns, ns::BoxColumns, ns::WriteCopy }
const TStretchKernels& KernelsAt(platform::rtl::TSimdLevel Level) {
  static const TStretchKernels plain = G32_STRETCH_KERNELS(scalar);
#ifdef G32_STRETCH_SIMD
  static const TStretchKernels k128 = G32_STRETCH_KERNELS(sse2);
  static const TStretchKernels k256 = G32_STRETCH_KERNELS(avx2);
  // A level asked for is lowered to what the processor runs, so a caller cannot reach instructions
  // it lacks. Levels above AVX2 get the 256-bit kernels here.
  if (Level > platform::rtl::SimdLevelSupported()) Level = platform::rtl::SimdLevelSupported();
  if (Level >= platform::rtl::simdAVX2) return k256;
  if (Level == platform::rtl::simdSSE2) return k128;
#endif
  return plain;
}
#undef G32_STRETCH_KERNELS

#include "libs/g32/g32_stretch_gamma.inc"

// Whether the pixels of two contexts may share memory.
bool PixelsMayOverlap(const TRenderContext& A, const TRenderContext& B) {
  const auto begin = [](const TRenderContext& c) { return reinterpret_cast<uintptr_t>(c.DataBits); };
  const auto end = [](const TRenderContext& c) {
    // RowStride counts pixels, hence the factor 4. Whole bitmaps are compared and not the
    // rectangles in use, so two separate areas of one bitmap also count as overlapping.
    return reinterpret_cast<uintptr_t>(c.DataBits) + static_cast<uintptr_t>(c.RowStride) * c.Height * 4;
  };
  return begin(A) < end(B) && begin(B) < end(A);
}

}  // namespace

bool G32StretchBltExAt(platform::rtl::TSimdLevel Level, TRenderContext& Dst, const TRect& DstRect,
                       const TRenderContext& Src, float VertThreshold, float HorzThreshold, uint32_t VertFlags,
                       uint32_t HorzFlags, int32_t Alpha, const TRect& SrcRect) {
  if (!RenderContextValid(Dst) || !RenderContextValid(Src) || Alpha <= 0) return false;
  if (SrcRect.Left == SrcRect.Right || SrcRect.Top == SrcRect.Bottom || DstRect.Left == DstRect.Right ||
      DstRect.Top == DstRect.Bottom)
    return false;
  // A reversed destination mirrors as a reversed source does.
  auto axis = [](TAxisMapping& map, float threshold, uint32_t flags, int32_t s0, int32_t s1, int32_t d0, int32_t d1,
                 int32_t c0, int32_t c1, int32_t k0, int32_t k1) {
    // The filter is chosen from the signed extents before the swap. Swapping both ranges keeps the
    // pairing of their ends: destination 10 to 0 from source 0 to 5 becomes 0 to 10 from 5 to 0,
    // and two reversals cancel out.
    const TStretchFilter filter = ChooseStretchFilter(int64_t{s1} - s0, int64_t{d1} - d0, threshold, flags);
    if (d0 > d1) std::swap(d0, d1), std::swap(s0, s1);
    BuildAxisMapping(map, filter, s0, s1, d0, d1, c0, c1, k0, k1);
  };
  const TRect content = RenderContextGetContentRect(Src);
  const TRect& clip = Dst.ClipRect;
  TAxisMapping horz, vert;
  axis(horz, HorzThreshold, HorzFlags, SrcRect.Left, SrcRect.Right, DstRect.Left, DstRect.Right, content.Left,
       content.Right, clip.Left, clip.Right);
  if (horz.Count == 0) return false;
  axis(vert, VertThreshold, VertFlags, SrcRect.Top, SrcRect.Bottom, DstRect.Top, DstRect.Bottom, content.Top,
       content.Bottom, clip.Top, clip.Bottom);
  if (vert.Count == 0) return false;

  const TGammaInfo& srcTables = *RenderContextGamma(Src);
  const TGammaInfo& dstTables = *RenderContextGamma(Dst);
  const TStretchKernels k = GammaKernelsAt(Level, srcTables, dstTables);
  const int32_t spanLen = horz.SpanLength;
  auto srcRow = [&](int32_t offset) { return RenderContextPixelPtr(Src, horz.SpanStart, vert.SpanStart + offset); };
  const std::vector<int32_t> columns = UsedColumns(horz);
  // When false, only the listed columns of the lanes are filled and the others keep old values.
  // The horizontal pass does no harm by reading one of those, as its weight is then 0.
  const bool wholeSpan = ReadsWholeSpans(Level, srcTables, columns.size(), spanLen);
  std::vector<int16_t> weights;
  if (horz.Filter == sfLinear) {
    // Laid out as LerpColumns expects. The weights depend on the column alone, so they are made
    // once and shared by all rows and bands.
    weights.resize(static_cast<size_t>(horz.Count) * 8);
    for (int32_t i = 0; i < horz.Count; ++i) {
      std::fill_n(weights.begin() + 8 * i, 4, static_cast<int16_t>(horz.Linear[i].W0));
      std::fill_n(weights.begin() + 8 * i + 4, 4, static_cast<int16_t>(horz.Linear[i].W1));
    }
  }
  const TBlendProc blend = BlendSpanProcs[Dst.BlendMode & 1];
  const TBlendSamples blendSamples = BlendSamplesAt(Level, dstTables);

  // Destination rows j0..j1 - 1. Every row depends on the source and its own
  // destination row only, so bands of rows may run side by side.
  auto rows = [&](int32_t j0, int32_t j1) {
    // Spare samples: the linear kernels read the sample after each entry's,
    // the box kernels four samples from a cell's first.
    std::vector<uint32_t> rowLanes(static_cast<size_t>(spanLen) + 3), second(static_cast<size_t>(spanLen) + 3);
    std::vector<uint32_t> out(static_cast<size_t>(horz.Count));
    std::vector<const uint32_t*> cellRows;
    auto readRow = [&](const TARGBColor* p, uint32_t* lanes) {
      if (wholeSpan)
        k.ReadSpan(p, spanLen, srcTables, lanes);
      else
        for (const int32_t c : columns) lanes[c] = PremultPixel(p[c], srcTables);
    };
    // Blending writes to this memo, so each band has its own; the same holds for the row buffers
    // above. Bands running side by side share only data that they read.
    TBlendCache cache;
    BlendCacheInit(cache, RenderContextGamma(Src), RenderContextGamma(Dst));
    for (int32_t j = j0; j < j1; ++j) {
      // 1. The source rows of this destination row, vertically resampled.
      uint32_t* lanes = rowLanes.data();
      switch (vert.Filter) {
        case sfNearest: readRow(srcRow(vert.Nearest[j]), lanes); break;
        case sfLinear: {
          const TLinearMappingEntry& e = vert.Linear[j];
          readRow(srcRow(e.SrcOffset), lanes);
          if (e.W1 == 0) break;  // W0 is 256: the row itself
          readRow(srcRow(e.SrcOffset + 1), second.data());
          if (wholeSpan)
            k.LerpRows(lanes, second.data(), spanLen, e.W0, e.W1);
          else
            for (const int32_t c : columns) lanes[c] = LerpPixel(lanes[c], second[c], e.W0, e.W1);
          break;
        }
        case sfBox: {
          // All rows of the cell at once per pixel, so the sums stay in registers.
          const TCellMappingEntry& e = vert.Cell[j];
          cellRows.resize(e.BlockSize);
          for (uint32_t r = 0; r < e.BlockSize; ++r) cellRows[r] = srcRow(e.SrcOffset + static_cast<int32_t>(r));
          // Taller cells go pixel by pixel through BoxPixel, whose 32-bit sums and TDivider have
          // room for them. That path fills just the used columns, which is all the horizontal pass
          // needs.
          if (wholeSpan && e.BlockSize <= 256) {
            k.BoxRows(cellRows.data(), e.BlockSize, spanLen, srcTables, lanes);
          } else {
            const TDivider div(e.BlockSize);
            for (const int32_t c : columns) lanes[c] = BoxPixel(cellRows.data(), e.BlockSize, c, srcTables, div);
          }
          break;
        }
      }
      // 2. Horizontal resampling into the output samples.
      uint32_t* o = out.data();
      switch (horz.Filter) {
        case sfNearest:
          for (int32_t i = 0; i < horz.Count; ++i) o[i] = lanes[horz.Nearest[i]];
          break;
        case sfLinear: k.LerpColumns(lanes, horz.Linear.data(), weights.data(), horz.Count, o); break;
        case sfBox: k.BoxColumns(lanes, horz.Cell.data(), horz.Count, o); break;
      }
      // 3. Write.
      TARGBColor* d = RenderContextPixelPtr(Dst, horz.FirstDest, vert.FirstDest + j);
      // Alpha has three ranges: above 256 the pixels are copied without blending, 256 blends them
      // at full strength, and 1 to 255 blends them scaled by Alpha / 256.
      if (Alpha > 256) {
        k.WriteCopy(o, horz.Count, dstTables, d);
        continue;
      }
      // Returns how many pixels from the left are done; the loop below finishes the rest, or the
      // whole row where there is no vector version.
      const int32_t done = blendSamples ? blendSamples(o, horz.Count, Alpha, (Dst.BlendMode & 1) == bmATOP_XRGB,
                                                       dstTables, d)
                                        : 0;
      for (int32_t i = done; i < horz.Count; ++i) {
        uint32_t c = o[i];
        if (c >> 24 == 0) continue;
        if (Alpha < 256) {
          const uint32_t w = static_cast<uint32_t>(Alpha);
          // The samples are premultiplied, so the colours are scaled together with the alpha. A
          // lane of 200 at Alpha 128 gives 100. A faint alpha can round to 0, such as 1 at 64,
          // which is why it is tested again.
          c = ((((c & 0x00FF00FF) * w + 0x00800080) >> 8) & 0x00FF00FF) |
              ((((c >> 8) & 0x00FF00FF) * w + 0x00800080) & 0xFF00FF00);
          if (c >> 24 == 0) continue;
        }
        blend(c, d[i], cache);
      }
    }
  };
  // Large stretches share their rows with the library's helper threads. A
  // stretch onto its own pixels depends on the order of its rows and stays
  // on one thread.
  int32_t bandRows = vert.Count;
  if (!PixelsMayOverlap(Src, Dst)) {
    const int64_t readWidth = wholeSpan ? spanLen : static_cast<int64_t>(columns.size());
    // Source rows read per destination row, rounded up for cells: a span of 10 rows for 4
    // destination rows counts as 3. Together with the width it estimates the work of one row, from
    // which the band size is chosen.
    const int64_t rowsRead = vert.Filter == sfBox      ? (int64_t{vert.SpanLength} + vert.Count - 1) / vert.Count
                             : vert.Filter == sfLinear ? 2
                                                       : 1;
    bandRows = RowBandSize(vert.Count, readWidth * rowsRead + horz.Count);
  }
  // The lambda refers to the locals of this call, so every band must have finished before this
  // returns. With bandRows equal to vert.Count all rows form a single band.
  RunRowBands(vert.Count, bandRows, rows);
  return true;
}

bool G32StretchBltEx(TRenderContext& Dst, const TRect& DstRect, const TRenderContext& Src, float VertThreshold,
                     float HorzThreshold, uint32_t VertFlags, uint32_t HorzFlags, int32_t Alpha, const TRect& SrcRect) {
  return G32StretchBltExAt(platform::rtl::SimdLevel(), Dst, DstRect, Src, VertThreshold, HorzThreshold, VertFlags,
                           HorzFlags, Alpha, SrcRect);
}

bool G32StretchBlt(TRenderContext& Dst, const TRect& DstRect, const TRenderContext& Src, uint32_t Flags,
                   const TRect& SrcRect) {
  // Shrinking to half or less on an axis uses the box filter, and the flags decide the other
  // cases. Alpha 257 selects the plain copy, so the destination's blend mode plays no part.
  return G32StretchBltEx(Dst, DstRect, Src, 0.5f, 0.5f, Flags, Flags, 257, SrcRect);
}

}  // namespace g32
