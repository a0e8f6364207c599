#include "libs/g32/g32_blt.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "libs/g32/g32_base.h"
#include "libs/g32/g32_blend.h"
#include "libs/g32/g32_utils.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define G32_STRETCH_SIMD 1
#endif

namespace g32 {

namespace {

// SrcRect clipped to Src's content and, placed at (X, Y), to Dst's ClipRect:
// the source rectangle to read and the destination's top-left.
bool ClipBlt(const TRenderContext& Dst, int32_t X, int32_t Y, const TRect& SrcRect, const TRenderContext& Src, TRect& S,
             TPoint& D) {
  if (!RectIntersect(S, SrcRect, RenderContextGetContentRect(Src))) return false;
  // In 64 bits: X and SrcRect may lie anywhere.
  const int64_t dx = int64_t{X} + S.Left - SrcRect.Left, dy = int64_t{Y} + S.Top - SrcRect.Top;
  const TRect& c = Dst.ClipRect;
  const int64_t l = std::max<int64_t>(dx, c.Left), t = std::max<int64_t>(dy, c.Top);
  const int64_t r = std::min<int64_t>(dx + S.Width(), c.Right), b = std::min<int64_t>(dy + S.Height(), c.Bottom);
  if (l >= r || t >= b) return false;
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
  const uintptr_t s1 = reinterpret_cast<uintptr_t>(src + (h - 1) * srcStride + w);
  const uintptr_t d1 = reinterpret_cast<uintptr_t>(dst + (h - 1) * dstStride + w);
  overlap = s0 < d1 && d0 < s1;
  backwards = overlap && d0 > s0;
}

}  // namespace

void ConvertRowColorSpace(const TARGBColor* Src, TARGBColor* Dst, int32_t Count, const TGammaInfo& DstTables,
                          const TGammaInfo& SrcTables) {
  if (Src == Dst) return;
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
  if (!ClipBlt(Dst, X, Y, SrcRect, Src, s, d)) return true;
  const TARGBColor* src = RenderContextPixelPtr(Src, s.Left, s.Top);
  TARGBColor* dst = RenderContextPixelPtr(Dst, d.X, d.Y);
  if (src == dst) return true;
  const int32_t w = s.Width(), h = s.Height();
  const bool convert = Src.ColorSpace != Dst.ColorSpace;
  if (!convert && Src.RowStride == w && Dst.RowStride == w) {
    std::memmove(dst, src, static_cast<size_t>(w) * static_cast<size_t>(h) * sizeof(TARGBColor));
    return true;
  }
  bool overlap, backwards;
  OverlapOf(src, Src.RowStride, dst, Dst.RowStride, w, h, overlap, backwards);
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
  const int64_t S0 = std::min(SrcFrom, SrcTo), S1 = std::max(SrcFrom, SrcTo);
  const int64_t D0 = DstFrom, D1 = DstTo;
  const int64_t srcLen = S1 - S0, dstLen = D1 - D0;
  if (srcLen <= 0 || dstLen <= 0) return;
  const int64_t xFrom = std::max<int64_t>(D0, K0), xTo = std::min<int64_t>(D1, K1);
  int64_t lowest = INT64_MAX, highest = INT64_MIN;  // source samples used, inclusive
  bool started = false;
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
        const float t = mirrored ? static_cast<float>(S1) - 0.5f - along : static_cast<float>(S0) - 0.5f + along;
        const auto i = static_cast<int64_t>(std::floor(t));
        int32_t w0 = static_cast<int32_t>(std::nearbyint((static_cast<float>(i + 1) - t) * 256.0f));
        w0 = std::clamp(w0, 0, 256);
        int32_t w1 = 256 - w0;
        if (i + 1 == C0) w0 = 0, w1 = 256;
        if (i + 1 == C1) w1 = 0, w0 = 256;
        if ((w0 == 0 && w1 == 0) || i < C0 - 1 || i >= C1) break;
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
  explicit TDivider(uint32_t d) : Mul(d < 65536 ? (uint64_t{1} << 40) / d + 1 : 0), D(d) {}
  uint32_t operator()(uint32_t n) const { return Mul ? static_cast<uint32_t>((n * Mul) >> 40) : n / D; }
};

// The span offsets of the source columns that the horizontal resampling
// reads, in order; when it reads every column, all of them. A shrink by
// linear or nearest filtering reads only a part of each row, and only that
// part needs converting and resampling vertically.
std::vector<int32_t> UsedColumns(const TAxisMapping& horz) {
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

// Source pixels at the given span offsets to premultiplied linear lanes,
// each at its own offset in `lanes`.
void ReadColumnLanes(const TARGBColor* p, const std::vector<int32_t>& columns, const TGammaInfo& t, uint32_t* lanes) {
  // Opaque pixels of a colour space whose opaque row is the identity (linear
  // light) are their own lanes: most photographs are opaque.
  const bool plainOpaque = t.OpaqueIdentity;
  for (const int32_t c : columns) {
    const uint32_t v = p[c], a = v >> 24;
    uint32_t* l = lanes + 4 * c;
    if (plainOpaque && a == 255) {
      l[0] = 255;
      l[1] = (v >> 16) & 0xFF;
      l[2] = (v >> 8) & 0xFF;
      l[3] = v & 0xFF;
      continue;
    }
    const uint8_t* row = t.DisplayToLinear[a];
    l[0] = a;
    l[1] = row[(v >> 16) & 0xFF];
    l[2] = row[(v >> 8) & 0xFF];
    l[3] = row[v & 0xFF];
  }
}

// (W0 x A + W1 x B + 128) >> 8 on the four lanes of each given column; W0 +
// W1 is 256, so every step fits 16 bits and four lanes of two columns go in
// one vector.
void BlendColumnLanes(uint32_t* lanes, const uint32_t* second, const std::vector<int32_t>& columns, uint32_t w0,
                      uint32_t w1) {
  for (const int32_t c : columns) {
    uint32_t* a = lanes + 4 * c;
    const uint32_t* b = second + 4 * c;
    for (int k = 0; k < 4; ++k) a[k] = (w0 * a[k] + w1 * b[k] + 128) >> 8;
  }
}

// Box filtering of opaque rows of a colour space whose opaque row is the
// identity: the sums need no table and fit 16 bits for cells of up to 257
// rows, and n div d is exact as (n x ceil(2^32 / d)) >> 32 for such sums.
// The kernels fill the lanes of columns [0, Count) from groups of pixels
// that are all opaque and answer how far they got; a group with another
// alpha stops them, and the caller goes on pixel by pixel from there.
constexpr uint32_t kMaxVectorCell = 257;

uint32_t DivMultiplier(uint32_t d) { return static_cast<uint32_t>(((uint64_t{1} << 32) + d - 1) / d); }

#ifdef G32_STRETCH_SIMD
namespace sse2 {

inline __m128i DivLanes(__m128i n, __m128i m) {
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(n, m), 32);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(n, 32), m);
  return _mm_or_si128(even, _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
}

// Two pixels per step: their eight channels summed in 16-bit lanes.
int32_t BoxOpaqueColumns(const TARGBColor* const* rows, uint32_t count, int32_t columns, uint32_t* lanes) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(static_cast<int32_t>(count / 2));
  const __m128i m = _mm_set1_epi32(static_cast<int32_t>(DivMultiplier(count)));
  int32_t i = 0;
  for (; i + 2 <= columns; i += 2) {
    __m128i sum = zero, all = _mm_set1_epi32(-1);
    for (uint32_t k = 0; k < count; ++k) {
      const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k] + i));
      all = _mm_and_si128(all, v);
      sum = _mm_add_epi16(sum, _mm_unpacklo_epi8(v, zero));
    }
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_set1_epi32(-1))) & 0x88) != 0x88) break;
    __m128i p0 = _mm_add_epi32(_mm_unpacklo_epi16(sum, zero), half);
    __m128i p1 = _mm_add_epi32(_mm_unpackhi_epi16(sum, zero), half);
    if (count > 1) p0 = DivLanes(p0, m), p1 = DivLanes(p1, m);
    // Memory order is blue, green, red, alpha; lanes go alpha first.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 4 * i), _mm_shuffle_epi32(p0, _MM_SHUFFLE(0, 1, 2, 3)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 4 * i + 4), _mm_shuffle_epi32(p1, _MM_SHUFFLE(0, 1, 2, 3)));
  }
  return i;
}

// Horizontal resampling of one row of lanes straight into a copy onto the
// destination, one output pixel per vector: linear weights (W0 + W1 is 256,
// so the products fit 16 bits) or box sums divided exactly by multiplying.
// Opaque results are packed as they are (the destination's opaque row is the
// identity); others go through its tables as in the plain loop.
void ResampleCopyRow(const TAxisMapping& horz, const uint32_t* lanes, TARGBColor* d, const TGammaInfo& dstTables) {
  const __m128i round = _mm_set1_epi32(128);
  for (int32_t i = 0; i < horz.Count; ++i) {
    __m128i v;
    if (horz.Filter == sfLinear) {
      const TLinearMappingEntry& e = horz.Linear[i];
      const uint32_t* a = lanes + 4 * e.SrcOffset;
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
      if (e.W1 != 0) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4));
        v = _mm_add_epi32(_mm_mullo_epi16(v, _mm_set1_epi32(e.W0)), _mm_mullo_epi16(b, _mm_set1_epi32(e.W1)));
        v = _mm_srli_epi32(_mm_add_epi32(v, round), 8);
      }
    } else {
      const TCellMappingEntry& e = horz.Cell[i];
      const uint32_t* a = lanes + 4 * e.SrcOffset;
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
      for (uint32_t n = 1; n < e.BlockSize; ++n)
        v = _mm_add_epi32(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4 * n)));
      if (e.BlockSize == 2) {
        v = _mm_srli_epi32(v, 1);
      } else if (e.BlockSize > 2) {
        v = _mm_add_epi32(v, _mm_set1_epi32(static_cast<int32_t>(e.BlockSize / 2)));
        v = DivLanes(v, _mm_set1_epi32(static_cast<int32_t>(DivMultiplier(e.BlockSize))));
      }
    }
    alignas(16) uint32_t o[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(o), v);
    if (o[0] == 255 && o[1] <= 255 && o[2] <= 255 && o[3] <= 255) {
      const __m128i p = _mm_packs_epi32(_mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3)), v);
      d[i] = static_cast<TARGBColor>(_mm_cvtsi128_si32(_mm_packus_epi16(p, p)));
      continue;
    }
    const uint32_t a = std::min<uint32_t>(o[0], 255);
    const uint8_t* row = dstTables.LinearToDisplay[a];
    d[i] = a << 24 | uint32_t{row[std::min<uint32_t>(o[1], 255)]} << 16 |
           uint32_t{row[std::min<uint32_t>(o[2], 255)]} << 8 | row[std::min<uint32_t>(o[3], 255)];
  }
}

// ReadColumnLanes with each opaque pixel widened to its lanes in one vector.
void ReadColumnLanes(const TARGBColor* p, const std::vector<int32_t>& columns, const TGammaInfo& t, uint32_t* lanes) {
  const bool plainOpaque = t.OpaqueIdentity;
  const __m128i zero = _mm_setzero_si128();
  for (const int32_t c : columns) {
    const uint32_t v = p[c], a = v >> 24;
    uint32_t* l = lanes + 4 * c;
    if (plainOpaque && a == 255) {
      const __m128i w = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), zero), zero);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(l), _mm_shuffle_epi32(w, _MM_SHUFFLE(0, 1, 2, 3)));
      continue;
    }
    const uint8_t* row = t.DisplayToLinear[a];
    l[0] = a;
    l[1] = row[(v >> 16) & 0xFF];
    l[2] = row[(v >> 8) & 0xFF];
    l[3] = row[v & 0xFF];
  }
}

// BlendColumnLanes with a column's four lanes in one vector: the lanes and
// weights fit 16 bits and so do their products.
void BlendColumnLanes(uint32_t* lanes, const uint32_t* second, const std::vector<int32_t>& columns, uint32_t w0,
                      uint32_t w1) {
  const __m128i v0 = _mm_set1_epi32(static_cast<int>(w0)), v1 = _mm_set1_epi32(static_cast<int>(w1));
  const __m128i round = _mm_set1_epi32(128);
  for (const int32_t c : columns) {
    __m128i* a = reinterpret_cast<__m128i*>(lanes + 4 * c);
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 4 * c));
    const __m128i sum = _mm_add_epi32(_mm_mullo_epi16(_mm_loadu_si128(a), v0), _mm_mullo_epi16(b, v1));
    _mm_storeu_si128(a, _mm_srli_epi32(_mm_add_epi32(sum, round), 8));
  }
}

}  // namespace sse2

namespace avx2 {

__attribute__((target("avx2"))) inline __m256i DivLanes(__m256i n, __m256i m) {
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(n, m), 32);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(n, 32), m);
  return _mm256_or_si256(even, _mm256_and_si256(odd, _mm256_set_epi32(-1, 0, -1, 0, -1, 0, -1, 0)));
}

// Four pixels per step.
__attribute__((target("avx2"))) int32_t BoxOpaqueColumns(const TARGBColor* const* rows, uint32_t count,
                                                         int32_t columns, uint32_t* lanes) {
  const __m256i half = _mm256_set1_epi32(static_cast<int32_t>(count / 2));
  const __m256i m = _mm256_set1_epi32(static_cast<int32_t>(DivMultiplier(count)));
  int32_t i = 0;
  for (; i + 4 <= columns; i += 4) {
    __m256i sum = _mm256_setzero_si256();
    __m128i all = _mm_set1_epi32(-1);
    for (uint32_t k = 0; k < count; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
      all = _mm_and_si128(all, v);
      sum = _mm256_add_epi16(sum, _mm256_cvtepu8_epi16(v));
    }
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_set1_epi32(-1))) & 0x8888) != 0x8888) break;
    __m256i p01 = _mm256_add_epi32(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(sum)), half);
    __m256i p23 = _mm256_add_epi32(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(sum, 1)), half);
    if (count > 1) p01 = DivLanes(p01, m), p23 = DivLanes(p23, m);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 4 * i), _mm256_shuffle_epi32(p01, _MM_SHUFFLE(0, 1, 2, 3)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 4 * i + 8),
                        _mm256_shuffle_epi32(p23, _MM_SHUFFLE(0, 1, 2, 3)));
  }
  return i;
}

}  // namespace avx2
#endif

// Box filtering of one column over the cell's rows, pixel by pixel.
inline void BoxColumn(const std::vector<const TARGBColor*>& cellRows, int32_t i, const TGammaInfo& srcTables,
                      const TDivider& div, uint32_t half, uint32_t* lanes) {
  uint32_t sa = half, sr = half, sg = half, sb = half;
  for (const TARGBColor* row : cellRows) {
    const uint32_t c = row[i], a = c >> 24;
    const uint8_t* dtl = srcTables.DisplayToLinear[a];
    sa += a;
    sr += dtl[(c >> 16) & 0xFF];
    sg += dtl[(c >> 8) & 0xFF];
    sb += dtl[c & 0xFF];
  }
  uint32_t* l = lanes + 4 * i;
  l[0] = div(sa), l[1] = div(sr), l[2] = div(sg), l[3] = div(sb);
}

}  // namespace

bool G32StretchBltEx(TRenderContext& Dst, const TRect& DstRect, const TRenderContext& Src, float VertThreshold,
                     float HorzThreshold, uint32_t VertFlags, uint32_t HorzFlags, int32_t Alpha, const TRect& SrcRect) {
  return G32StretchBltExAt(platform::rtl::SimdLevel(), Dst, DstRect, Src, VertThreshold, HorzThreshold, VertFlags,
                           HorzFlags, Alpha, SrcRect);
}

bool G32StretchBltExAt(platform::rtl::TSimdLevel Level, TRenderContext& Dst, const TRect& DstRect,
                       const TRenderContext& Src, float VertThreshold, float HorzThreshold, uint32_t VertFlags,
                       uint32_t HorzFlags, int32_t Alpha, const TRect& SrcRect) {
  if (Level > platform::rtl::SimdLevelSupported()) Level = platform::rtl::SimdLevelSupported();
  if (!RenderContextValid(Dst) || !RenderContextValid(Src) || Alpha <= 0) return false;
  if (SrcRect.Left == SrcRect.Right || SrcRect.Top == SrcRect.Bottom || DstRect.Left == DstRect.Right ||
      DstRect.Top == DstRect.Bottom)
    return false;
  // A reversed destination mirrors as a reversed source does.
  auto axis = [](TAxisMapping& map, float threshold, uint32_t flags, int32_t s0, int32_t s1, int32_t d0, int32_t d1,
                 int32_t c0, int32_t c1, int32_t k0, int32_t k1) {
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
  const int32_t spanLen = horz.SpanLength;
  std::vector<uint32_t> rowLanes(static_cast<size_t>(spanLen) * 4), second(static_cast<size_t>(spanLen) * 4);
  std::vector<uint32_t> out(static_cast<size_t>(horz.Count) * 4);
  auto srcRow = [&](int32_t offset) { return RenderContextPixelPtr(Src, horz.SpanStart, vert.SpanStart + offset); };
  std::vector<const TARGBColor*> cellRows;
  const std::vector<int32_t> columns = UsedColumns(horz);
  // Every column used and the opaque row an identity: the box kernels apply.
  bool vectorBox = false;
#ifdef G32_STRETCH_SIMD
  vectorBox = Level >= platform::rtl::simdSSE2 && srcTables.OpaqueIdentity &&
              static_cast<int32_t>(columns.size()) == spanLen;
#endif
  std::vector<const TARGBColor*> shifted;
  auto readLanes = ReadColumnLanes;
  auto blendLanes = BlendColumnLanes;
#ifdef G32_STRETCH_SIMD
  if (Level >= platform::rtl::simdSSE2) readLanes = sse2::ReadColumnLanes, blendLanes = sse2::BlendColumnLanes;
#endif
  // A copy of linear or box samples onto a destination whose opaque row is
  // the identity (box sums below 4096 pixels divide exactly by multiplying).
  bool vectorCopy = false;
#ifdef G32_STRETCH_SIMD
  if (Level >= platform::rtl::simdSSE2 && Alpha > 256 && horz.Filter != sfNearest) {
    vectorCopy = true;
    for (int v = 0; v < 256 && vectorCopy; ++v) vectorCopy = dstTables.LinearToDisplay[255][v] == v;
    if (horz.Filter == sfBox)
      for (const TCellMappingEntry& e : horz.Cell) vectorCopy = vectorCopy && e.BlockSize < 4096;
  }
#endif
  TBlendCache cache;
  BlendCacheInit(cache, RenderContextGamma(Src), RenderContextGamma(Dst));
  const TBlendProc blend = BlendSpanProcs[Dst.BlendMode & 1];

  for (int32_t j = 0; j < vert.Count; ++j) {
    // 1. The source rows of this destination row, vertically resampled.
    uint32_t* lanes = rowLanes.data();
    switch (vert.Filter) {
      case sfNearest: readLanes(srcRow(vert.Nearest[j]), columns, srcTables, lanes); break;
      case sfLinear: {
        const TLinearMappingEntry& e = vert.Linear[j];
        readLanes(srcRow(e.SrcOffset), columns, srcTables, lanes);
        if (e.W1 == 0) break;  // W0 is 256: the row itself
        readLanes(srcRow(e.SrcOffset + 1), columns, srcTables, second.data());
        blendLanes(lanes, second.data(), columns, e.W0, e.W1);
        break;
      }
      case sfBox: {
        // All rows of the cell at once per pixel, so the sums stay in registers.
        const TCellMappingEntry& e = vert.Cell[j];
        cellRows.resize(e.BlockSize);
        for (uint32_t k = 0; k < e.BlockSize; ++k) cellRows[k] = srcRow(e.SrcOffset + static_cast<int32_t>(k));
        const TDivider div(e.BlockSize);
        const uint32_t half = e.BlockSize / 2;
        if (vectorBox && e.BlockSize <= kMaxVectorCell) {
          // Vector groups while they are opaque, a pixel by itself where not.
          int32_t i = 0;
          while (i < spanLen) {
            const int32_t step = Level == platform::rtl::simdAVX2 ? 4 : 2;
            if (i + step <= spanLen) {
              std::vector<const TARGBColor*>& at = shifted;
              at.resize(e.BlockSize);
              for (uint32_t k = 0; k < e.BlockSize; ++k) at[k] = cellRows[k] + i;
              int32_t done = 0;
#ifdef G32_STRETCH_SIMD
              done = Level == platform::rtl::simdAVX2
                         ? avx2::BoxOpaqueColumns(at.data(), e.BlockSize, spanLen - i, lanes + 4 * i)
                         : sse2::BoxOpaqueColumns(at.data(), e.BlockSize, spanLen - i, lanes + 4 * i);
#endif
              i += done;
              if (i + step > spanLen) continue;
            }
            // This group holds a pixel that is not opaque (or ends the row).
            const int32_t end = std::min(spanLen, i + step);
            for (; i < end; ++i) BoxColumn(cellRows, i, srcTables, div, half, lanes);
          }
          break;
        }
        for (const int32_t i : columns) BoxColumn(cellRows, i, srcTables, div, half, lanes);
        break;
      }
    }
    // 2. Horizontal resampling into the output samples.
#ifdef G32_STRETCH_SIMD
    if (vectorCopy) {
      sse2::ResampleCopyRow(horz, lanes, RenderContextPixelPtr(Dst, horz.FirstDest, vert.FirstDest + j), dstTables);
      continue;
    }
#endif
    uint32_t* o = out.data();
    for (int32_t i = 0; i < horz.Count; ++i, o += 4) {
      switch (horz.Filter) {
        case sfNearest: std::memcpy(o, lanes + 4 * horz.Nearest[i], 4 * sizeof(uint32_t)); break;
        case sfLinear: {
          const TLinearMappingEntry& e = horz.Linear[i];
          const uint32_t* a = lanes + 4 * e.SrcOffset;
          if (e.W1 == 0) {
            std::memcpy(o, a, 4 * sizeof(uint32_t));
          } else {
            const uint32_t w0 = e.W0, w1 = e.W1;
            for (int k = 0; k < 4; ++k) o[k] = (w0 * a[k] + w1 * a[k + 4] + 128) >> 8;
          }
          break;
        }
        case sfBox: {
          const TCellMappingEntry& e = horz.Cell[i];
          const uint32_t* a = lanes + 4 * e.SrcOffset;
          switch (e.BlockSize) {
            case 1: std::memcpy(o, a, 4 * sizeof(uint32_t)); break;
            case 2:
              for (int k = 0; k < 4; ++k) o[k] = (a[k] + a[k + 4]) >> 1;
              break;
            case 3:
              for (int k = 0; k < 4; ++k) o[k] = (a[k] + a[k + 4] + a[k + 8] + 1) / 3;
              break;
            case 4:
              for (int k = 0; k < 4; ++k) o[k] = (a[k] + a[k + 4] + a[k + 8] + a[k + 12] + 2) >> 2;
              break;
            default: {
              uint32_t sum[4] = {0, 0, 0, 0};
              for (uint32_t n = 0; n < e.BlockSize; ++n)
                for (int k = 0; k < 4; ++k) sum[k] += a[4 * n + k];
              const TDivider div(e.BlockSize);
              for (int k = 0; k < 4; ++k) o[k] = div(sum[k] + e.BlockSize / 2);
            }
          }
          break;
        }
      }
    }
    // 3. Write.
    TARGBColor* d = RenderContextPixelPtr(Dst, horz.FirstDest, vert.FirstDest + j);
    o = out.data();
    if (Alpha > 256) {
      for (int32_t i = 0; i < horz.Count; ++i, o += 4) {
        const uint32_t a = std::min<uint32_t>(o[0], 255);
        const uint8_t* row = dstTables.LinearToDisplay[a];
        d[i] = a << 24 | uint32_t{row[std::min<uint32_t>(o[1], 255)]} << 16 |
               uint32_t{row[std::min<uint32_t>(o[2], 255)]} << 8 | row[std::min<uint32_t>(o[3], 255)];
      }
      continue;
    }
    for (int32_t i = 0; i < horz.Count; ++i, o += 4) {
      if (o[0] == 0) continue;
      uint32_t c = std::min<uint32_t>(o[0], 255) << 24 | std::min<uint32_t>(o[1], 255) << 16 |
                   std::min<uint32_t>(o[2], 255) << 8 | std::min<uint32_t>(o[3], 255);
      if (Alpha < 256) {
        const uint32_t w = static_cast<uint32_t>(Alpha);
        c = ((((c & 0x00FF00FF) * w + 0x00800080) >> 8) & 0x00FF00FF) |
            ((((c >> 8) & 0x00FF00FF) * w + 0x00800080) & 0xFF00FF00);
        if (c >> 24 == 0) continue;
      }
      blend(c, d[i], cache);
    }
  }
  return true;
}

bool G32StretchBlt(TRenderContext& Dst, const TRect& DstRect, const TRenderContext& Src, uint32_t Flags,
                   const TRect& SrcRect) {
  return G32StretchBltEx(Dst, DstRect, Src, 0.5f, 0.5f, Flags, Flags, 257, SrcRect);
}

}  // namespace g32
