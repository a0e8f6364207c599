#include "libs/g32/g32_rasterizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "libs/g32/g32_base.h"
#include "libs/g32/g32_blend.h"
#include "libs/g32/g32_utils.h"
#include "platform/rtl/rtl_cpu.h"

// A piece's neighbour in its row adds to cells the piece has just added to:
// the functions that add cells add them one by one, since a wider load of
// cells that narrower stores just wrote in parts waits for those stores to
// land, where one the size of the store takes its value straight from it.
#if defined(__GNUC__) && !defined(__clang__)
#define G32_RASTER_CELLS_ONE_BY_ONE __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define G32_RASTER_CELLS_ONE_BY_ONE
#endif

namespace g32 {

namespace {

// Far enough for any drawing, near enough that differences of G values and
// their products with a row height stay well inside 64 bits.
constexpr float kMaxG = 536870912.0f;  // 2^29

[[maybe_unused]] int32_t ToG(float V) {
  const float g = std::floor(V * 256.0f + 128.0f);
  if (!(g == g)) return 0;
  return static_cast<int32_t>(std::clamp(g, -kMaxG, kMaxG));
}

#ifdef __SSE2__
// ToG of both coordinates at once: NaN is 0, the rest is clamped to the
// range (an integer, so clamping first floors to the same) and floored by
// truncation, less one where that went up.
TPoint ToG(const TFloatPoint& P) {
  // Each coordinate loaded by itself: a point just stored coordinate by
  // coordinate is read back from the stores.
  const __m128 v = _mm_unpacklo_ps(_mm_load_ss(&P.X), _mm_load_ss(&P.Y));
  const __m128 t = _mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(256.0f)), _mm_set1_ps(128.0f));
  const __m128 c =
      _mm_and_ps(_mm_min_ps(_mm_max_ps(t, _mm_set1_ps(-kMaxG)), _mm_set1_ps(kMaxG)), _mm_cmpord_ps(t, t));
  __m128i i = _mm_cvttps_epi32(c);
  i = _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), c)));
  return {_mm_cvtsi128_si32(i), _mm_cvtsi128_si32(_mm_shuffle_epi32(i, 1))};
}
#else
TPoint ToG(const TFloatPoint& P) { return {ToG(P.X), ToG(P.Y)}; }
#endif

int64_t Flatness(const TPoint* Q) {
  // Q[0..3] in curve order.
  const int64_t a = std::llabs(3LL * Q[1].X - 2LL * Q[0].X - Q[3].X);
  const int64_t b = std::llabs(3LL * Q[1].Y - 2LL * Q[0].Y - Q[3].Y);
  const int64_t c = std::llabs(3LL * Q[2].X - 2LL * Q[3].X - Q[0].X);
  const int64_t d = std::llabs(3LL * Q[2].Y - 2LL * Q[3].Y - Q[0].Y);
  return a + b + c + d;
}

// The stack holds curves reversed: B[K] is the far end, B[K + 3] the near
// end. Halving writes seven points at B[K..K + 6], the near half on top.
void HalveReversed(TPoint* B, int32_t K) {
  const TPoint q0 = B[K + 3], q1 = B[K + 2], q2 = B[K + 1], q3 = B[K];
  auto mid = [](int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} + b) / 2); };
  auto quarter = [](int32_t a, int32_t b, int32_t c) {
    return static_cast<int32_t>((int64_t{a} + 2LL * b + c + 1) / 4);
  };
  auto eighth = [](int32_t a, int32_t b, int32_t c, int32_t d) {
    return static_cast<int32_t>((int64_t{a} + 3LL * b + 3LL * c + d + 3) / 8);
  };
  const TPoint n1{mid(q0.X, q1.X), mid(q0.Y, q1.Y)};
  const TPoint n5{mid(q3.X, q2.X), mid(q3.Y, q2.Y)};
  const TPoint n2{quarter(q0.X, q1.X, q2.X), quarter(q0.Y, q1.Y, q2.Y)};
  const TPoint n4{quarter(q1.X, q2.X, q3.X), quarter(q1.Y, q2.Y, q3.Y)};
  const TPoint n3{eighth(q0.X, q1.X, q2.X, q3.X), eighth(q0.Y, q1.Y, q2.Y, q3.Y)};
  B[K + 6] = q0;
  B[K + 5] = n1;
  B[K + 4] = n2;
  B[K + 3] = n3;
  B[K + 2] = n4;
  B[K + 1] = n5;
  B[K] = q3;
}

int64_t FlatnessReversed(const TPoint* B, int32_t K) {
  const TPoint q[4] = {B[K + 3], B[K + 2], B[K + 1], B[K]};
  return Flatness(q);
}

#ifdef __SSE2__
// The flattening in 32-bit lanes, two points (X, Y, X, Y) per register, for
// curves whose control points all lie within this many G of the origin:
// halving moves a point at most one G past the others per level, so every
// sum below stays far inside 32 bits and each truncating division gives
// what the 64-bit code gives.
constexpr int32_t kRasterLaneSafeG = 1 << 26;

// t / 2^k per lane, truncated toward zero as C++ divides; where every
// lane is known not to be negative (Positive) that is the shift alone.
template <int k, bool Positive = false>
inline __m128i RasterLaneDivide(__m128i t) {
  if constexpr (Positive) return _mm_srai_epi32(t, k);
  return _mm_srai_epi32(_mm_add_epi32(t, _mm_srli_epi32(_mm_srai_epi32(t, 31), 32 - k)), k);
}

// The shuffle's selector must be a constant of the instruction itself.
template <int imm>
inline __m128i RasterLanePick(__m128i a, __m128i b) {
  return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), imm));
}

// The curve on top of the reversed stack at K (see HalveReversed) as its
// outer points X = (q3, q0) and inner ones Y = (q2, q1).
struct TRasterLaneCurve {
  __m128i X, Y;
};


// The curve's B = 3 q2 - 2 q3 - q0 and A = 3 q1 - 2 q0 - q3, as (B, A).
inline __m128i RasterLaneAB(const TRasterLaneCurve& c) {
  return _mm_sub_epi32(_mm_sub_epi32(_mm_add_epi32(c.Y, _mm_add_epi32(c.Y, c.Y)), _mm_add_epi32(c.X, c.X)),
                       _mm_shuffle_epi32(c.X, 0x4E));
}

inline __m128i RasterLaneAbs(__m128i t) {
  const __m128i m = _mm_srai_epi32(t, 31);
  return _mm_sub_epi32(_mm_xor_si128(t, m), m);
}

// Flatness of the curve from its (B, A): |B| + |A| over both coordinates,
// the sum as unsigned (it may pass 2^31, never 2^32).
inline uint32_t RasterLaneFlatnessOf(__m128i AB) {
  __m128i a = RasterLaneAbs(AB);
  a = _mm_add_epi32(a, _mm_shuffle_epi32(a, 0x4E));
  a = _mm_add_epi32(a, _mm_shuffle_epi32(a, 0xB1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(a));
}

inline uint32_t RasterLaneFlatness(const TRasterLaneCurve& c) { return RasterLaneFlatnessOf(RasterLaneAB(c)); }

// RasterHalvesSurelyFlat from (B, A) of a curve no flatter than
// kRasterHalvesFlatBound (so that no sum overflows).
inline bool RasterLaneHalvesSurelyFlat(__m128i AB) {
  const __m128i v = _mm_sub_epi32(_mm_add_epi32(AB, _mm_add_epi32(AB, AB)), _mm_shuffle_epi32(AB, 0x4E));
  const __m128i a = RasterLaneAbs(AB);
  __m128i m = _mm_add_epi32(RasterLaneAbs(v), _mm_add_epi32(a, a));  // far half's terms, near half's
  m = _mm_add_epi32(m, _mm_shuffle_epi32(m, 0xB1));
  return _mm_movemask_epi8(_mm_cmpgt_epi32(m, _mm_set1_epi32(kRasterHalvesFlatBound))) == 0;
}

// The point halving puts between the halves (n3 of HalveReversed), in the
// low lanes.
template <bool Positive = false>
inline __m128i RasterLaneMidpoint(const TRasterLaneCurve& c) {
  const __m128i inner = _mm_add_epi32(c.Y, _mm_shuffle_epi32(c.Y, 0x4E));
  return RasterLaneDivide<3, Positive>(_mm_add_epi32(_mm_add_epi32(c.X, _mm_shuffle_epi32(c.X, 0x4E)),
                                           _mm_add_epi32(_mm_add_epi32(inner, _mm_add_epi32(inner, inner)),
                                                         _mm_set1_epi32(3))));
}

// HalveReversed of the curve loaded from B at K with both halves kept in
// registers, as the stack would hold them: the near one (that HalveReversed
// puts at K + 3) and the far one (at K).
// Positive: every coordinate of the curve is at least zero (so are all the
// sums below, and each truncation is the shift).
template <bool Positive = false>
inline void RasterLaneSplit(const TRasterLaneCurve& c, TRasterLaneCurve& Near, TRasterLaneCurve& Far) {
  const __m128i ySwap = _mm_shuffle_epi32(c.Y, 0x4E);  // q1, q2
  const __m128i one = _mm_set1_epi32(1), three = _mm_set1_epi32(3);
  const __m128i mids = RasterLaneDivide<1, Positive>(_mm_add_epi32(c.X, c.Y));  // n5, n1
  const __m128i quarters = RasterLaneDivide<2, Positive>(
      _mm_add_epi32(_mm_add_epi32(c.X, ySwap), _mm_add_epi32(_mm_add_epi32(c.Y, c.Y), one)));  // n4, n2
  const __m128i inner = _mm_add_epi32(c.Y, ySwap);
  const __m128i eighths = RasterLaneDivide<3, Positive>(
      _mm_add_epi32(_mm_add_epi32(c.X, _mm_shuffle_epi32(c.X, 0x4E)),
                    _mm_add_epi32(_mm_add_epi32(inner, _mm_add_epi32(inner, inner)), three)));  // n3, n3
  Near = {RasterLanePick<2>(eighths, c.X), _mm_unpackhi_epi64(quarters, mids)};    // (n3, q0), (n2, n1)
  Far = {_mm_unpacklo_epi64(c.X, eighths), _mm_unpacklo_epi64(mids, quarters)};   // (q3, n3), (n5, n4)
}
#endif

// floor(V) for V within the 32-bit range, without the library call: the
// truncation is V itself from 2^24 on (floats are whole there), else one
// too high for a negative V with a fraction.
inline int32_t RasterFloorToInt(float V) {
  const int32_t t = static_cast<int32_t>(V);
  return t - (static_cast<float>(t) > V ? 1 : 0);
}

}  // namespace

// The cells of one fill, reused by the thread's next fills.
struct TRasterCells {
  // Narrow clips: a row of Width cells per clip row; RowFirst..RowLast are
  // the columns a row's changes reach (RowFirst > RowLast: none yet). Every
  // cell outside the reach is zero: the grid starts so, and a fill clears
  // what its changes reached before it hands the grid on. Two spare cells
  // follow the last, which a piece may add nothing to.
  std::unique_ptr<uint32_t[]> Grid;
  size_t GridSize = 0;
  std::vector<int32_t> RowFirst, RowLast;
  // Wide clips: the changes as they came, then by row.
  struct TCell {
    int32_t Row, Column, Change;
  };
  std::vector<TCell> Cells;
  std::vector<std::pair<int32_t, int32_t>> ByRow;  // column, change
  std::vector<int32_t> RowStart;
  std::vector<uint32_t> Scratch;  // one row's sums
  std::vector<TRLEScanLine> Runs;
};

namespace {

// Clips at most this many columns wide, and of at most this many pixels,
// keep a row of cells per pixel row.
constexpr int32_t kDenseColumns = 512;
constexpr int64_t kDenseCells = int64_t{1} << 20;
// Buffers the thread keeps for its next fills, and the most bytes of cells
// a kept one may hold on to.
constexpr size_t kKeptBuffers = 4;
constexpr size_t kKeptBytes = size_t{16} << 20;

std::vector<std::unique_ptr<TRasterCells>>& CellPool() {
  static thread_local std::vector<std::unique_ptr<TRasterCells>> pool;
  return pool;
}

}  // namespace

TPathRasterizer::TPathRasterizer(const TRect& AClipRect) : FSimd(platform::rtl::SimdLevel()) {
  FClipRect = AClipRect;
  if (FClipRect.Right < FClipRect.Left) FClipRect.Right = FClipRect.Left;
  if (FClipRect.Bottom < FClipRect.Top) FClipRect.Bottom = FClipRect.Top;
  // Clips beyond the fixed-point range are cut to it.
  const int32_t lim = 1 << 21;
  FClipRect.Left = std::clamp(FClipRect.Left, -lim, lim);
  FClipRect.Right = std::clamp(FClipRect.Right, -lim, lim);
  FClipRect.Top = std::clamp(FClipRect.Top, -lim, lim);
  FClipRect.Bottom = std::clamp(FClipRect.Bottom, -lim, lim);
  FGClipRect = {FClipRect.Left * 256, FClipRect.Top * 256, FClipRect.Right * 256, FClipRect.Bottom * 256};
  auto& pool = CellPool();
  if (pool.empty()) {
    FCells = std::make_unique<TRasterCells>();
  } else {
    FCells = std::move(pool.back());
    pool.pop_back();
  }
  const int64_t w = int64_t{FClipRect.Right} - FClipRect.Left, h = int64_t{FClipRect.Bottom} - FClipRect.Top;
  FDense = w > 0 && h > 0 && w <= kDenseColumns && w * h <= kDenseCells;
  if (FDense) {
    if (FCells->GridSize < static_cast<size_t>(w * h)) {
      FCells->Grid.reset(new uint32_t[static_cast<size_t>(w * h) + 2]());
      FCells->GridSize = static_cast<size_t>(w * h);
    }
    if (FCells->RowFirst.size() < static_cast<size_t>(h)) {
      FCells->RowFirst.resize(static_cast<size_t>(h));
      FCells->RowLast.resize(static_cast<size_t>(h));
    }
  }
}

TPathRasterizer::~TPathRasterizer() {
  TRasterCells& c = *FCells;
  c.Cells.clear();
  const size_t bytes = c.GridSize * 4 + c.Cells.capacity() * sizeof(TRasterCells::TCell) + c.ByRow.capacity() * 8 +
                       (c.RowFirst.capacity() + c.RowLast.capacity() + c.RowStart.capacity()) * 4;
  auto& pool = CellPool();
  if (pool.size() >= kKeptBuffers || bytes > kKeptBytes) return;
  if (FDense) {
    const int32_t width = FClipRect.Right - FClipRect.Left;
    for (int32_t y = ContentTop; y < ContentBottom; ++y) {
      const size_t i = static_cast<size_t>(y - FClipRect.Top);
      if (c.RowFirst[i] <= c.RowLast[i])
        std::fill(c.Grid.get() + i * static_cast<size_t>(width) + c.RowFirst[i],
                  c.Grid.get() + i * static_cast<size_t>(width) + c.RowLast[i] + 1, 0u);
    }
  }
  pool.push_back(std::move(FCells));
}

void TPathRasterizer::GrowRows(int32_t First, int32_t Last) {
  int32_t top = First, bottom = Last + 1;
  if (ContentTop < ContentBottom) {
    top = std::min(top, ContentTop);
    bottom = std::max(bottom, ContentBottom);
  }
  if (FDense) {
    // Rows new to the content have no changes yet.
    TRasterCells& c = *FCells;
    auto fresh = [&](int32_t from, int32_t to) {
      for (int32_t y = from; y < to; ++y) {
        c.RowFirst[static_cast<size_t>(y - FClipRect.Top)] = INT32_MAX;
        c.RowLast[static_cast<size_t>(y - FClipRect.Top)] = -1;
      }
    };
    if (ContentTop >= ContentBottom) {
      fresh(top, bottom);
    } else {
      fresh(top, ContentTop);
      fresh(ContentBottom, bottom);
    }
  }
  ContentTop = top;
  ContentBottom = bottom;
}

namespace {

// Spreads one edge piece's height over its cells: the box XL - 128 ..
// XR + 128 (G units) is cut at pixel borders, and each cell gets the share of
// D x H its part of the box holds, rounded so that the shares so far add up
// to the rounded share of the box so far. Cells are columns from the clip's
// left; those left of it fold into column 0, those from Last on are dropped.
// Put(column, change) receives them left to right.
template <class Put>
inline void SpreadPiece(int64_t C0, int64_t Last, int32_t XL, int32_t XR, int32_t D, int32_t H, Put&& put) {
  const int64_t w = int64_t{XR} - XL + 256;
  const int64_t g = XL & 255;
  const int64_t L = w + g;
  const int64_t n = L / 256;
  int64_t r = w / 2 - g * H;
  int64_t given = 0;
  int64_t j = 0;
  // Steps left of the clip all land in its first column: they are added in
  // one go (the running remainder telescopes), so a long edge far left of
  // the clip costs no more than a short one.
  if (C0 < 0) {
    if (-C0 > n) {
      put(0, D * H);
      return;
    }
    j = -C0;
    r += 256 * H * j;
    given = r / w;
    r %= w;
    put(0, static_cast<int32_t>(D * given));
  }
  // The remainder never goes below zero, so the shares so far are the
  // rounded share of the box so far; the box's whole share is H, so the last
  // cell gets what the others left without a division.
  // The usual edge is a few pixels wide: r stays below w + 65536 and every
  // value fits 32 bits, whose divisions are cheaper; an upright edge's box is
  // one pixel wide and divides by a shift.
  if (w < (int64_t{1} << 30) && r > -(int64_t{1} << 30) && r < (int64_t{1} << 30)) {
    const int32_t w32 = static_cast<int32_t>(w);
    int32_t r32 = static_cast<int32_t>(r), given32 = static_cast<int32_t>(given);
    for (; j < n; ++j) {
      const int64_t c = C0 + j;
      if (c >= Last) return;
      r32 += 256 * H;
      const int32_t q = w32 == 256 ? r32 >> 8 : r32 / w32;
      r32 -= q * w32;
      given32 += q;
      put(static_cast<int32_t>(c), D * q);
    }
    if (C0 + n < Last) put(static_cast<int32_t>(C0 + n), D * (H - given32));
    return;
  }
  for (; j < n; ++j) {
    const int64_t c = C0 + j;
    if (c >= Last) return;
    r += 256 * int64_t{H};
    const int64_t q = r / w;
    r %= w;
    given += q;
    put(static_cast<int32_t>(c), static_cast<int32_t>(D * q));
  }
  if (C0 + n < Last) put(static_cast<int32_t>(C0 + n), static_cast<int32_t>(D * (H - given)));
}

// A piece inside a narrow clip's row of cells that is narrow itself, as most
// are, cut without the general path: its cells run from the column of XL to
// the one after XR's (as SpreadPiece's count of steps gives them), none is
// folded or dropped, and each step's quotient comes from the reciprocal (the
// remainder stays below w + 65536 < 2^18, and never below zero after the
// first step). False, with nothing added, for any other piece.
inline bool RasterCellsNarrowFits(const TRect& Clip, int32_t XL, int32_t XR) {
  return (XL >> 8) - Clip.Left >= 0 && (XR >> 8) + 1 - Clip.Left < Clip.Right - Clip.Left &&
         static_cast<uint32_t>(XR - XL) + 256 < kRasterReciprocalEnd;
}

// The cells of a narrow piece (box width W = XR - XL + 256 below
// kRasterReciprocalEnd) in the row RowCells, whose clip columns First..End
// it reaches are all inside the row; RowFirst and RowLast are the row's reach.
[[gnu::always_inline]] inline void RasterCellsNarrowAddAt(uint32_t* RowCells, int32_t& RowFirst, int32_t& RowLast,
                                                          int32_t First, int32_t End, int32_t XL, int32_t XR, int32_t D,
                                                          int32_t H) {
  const uint32_t w = static_cast<uint32_t>(XR - XL) + 256;
  // Cells beyond the row's reach are zero: the reach only grows.
  RowFirst = std::min(RowFirst, First);
  RowLast = std::max(RowLast, End);
  uint32_t* cell = RowCells + First;
  const uint32_t step = 256 * static_cast<uint32_t>(H);
  const uint32_t d = static_cast<uint32_t>(D);
  // The start may wrap below zero; the first step brings it back.
  uint32_t r = w / 2 - static_cast<uint32_t>(XL & 255) * static_cast<uint32_t>(H);
  if (End - First <= 2) {
    // One or two steps, as most pieces take, without a loop: the second
    // step's quotient counts only for two (the remainder before it is below
    // w, so it stays within the reciprocal's range either way), and one
    // step adds nothing to the cell after its last (the next row's first,
    // or a spare one).
    r += step;
    const uint32_t q1 = RasterCellQuotient(r, w);
    r -= q1 * w;
    r += step;
    const uint32_t q2 = RasterCellQuotient(r, w);
    // Which of the two is data, not pattern: chosen by mask, not by branch.
    const uint32_t two = 0u - static_cast<uint32_t>(End - First == 2);
    const uint32_t rest = static_cast<uint32_t>(H) - q1;
    cell[0] += d * q1;
    cell[1] += d * (rest ^ ((q2 ^ rest) & two));
    cell[2] += d * ((rest - q2) & two);
    return;
  }
  uint32_t given = 0;
  for (int32_t j = First; j < End; ++j, ++cell) {
    r += step;
    const uint32_t q = RasterCellQuotient(r, w);
    r -= q * w;
    given += q;
    *cell += d * q;
  }
  *cell += d * (static_cast<uint32_t>(H) - given);
}

// The cells of a piece that RasterCellsNarrowFits.
[[gnu::always_inline]] inline void RasterCellsNarrowAdd(TRasterCells& Cells, const TRect& Clip, int32_t Row, int32_t XL,
                                                        int32_t XR, int32_t D, int32_t H) {
  const int32_t first = (XL >> 8) - Clip.Left, end = (XR >> 8) + 1 - Clip.Left;
  const int32_t width = Clip.Right - Clip.Left;
  const size_t y = static_cast<size_t>(Row - Clip.Top);
  RasterCellsNarrowAddAt(Cells.Grid.get() + y * static_cast<size_t>(width), Cells.RowFirst[y], Cells.RowLast[y], first,
                         end, XL, XR, D, H);
}

[[gnu::always_inline]] inline bool RasterCellsNarrowPiece(TRasterCells& Cells, const TRect& Clip, int32_t Row,
                                                          int32_t XL, int32_t XR, int32_t D, int32_t H) {
  if (!RasterCellsNarrowFits(Clip, XL, XR)) return false;
  RasterCellsNarrowAdd(Cells, Clip, Row, XL, XR, D, H);
  return true;
}

}  // namespace

#ifdef __SSE2__
namespace {

// What the vector passes below prepare for each of eight pieces: its two
// parts (the one in its top row and the one below the border it crosses,
// if any): row, offset of the first cell in the grid, the reach, and the
// signed changes of three cells.
struct alignas(32) TRasterShortParts {
  int32_t Row[2][8], Offset[2][8], First[2][8], End[2][8];
  uint32_t Add[2][3][8];
};

// Adds the prepared parts in Parts (bit i: the first part of piece i, bit
// 8 + i: its second), one cell at a time (see G32_RASTER_CELLS_ONE_BY_ONE).
[[gnu::always_inline]] inline void RasterShortScatter(const TRasterRowCells& Cells, const TRasterShortParts& P,
                                                      uint32_t Parts) {
  uint32_t* const grid = Cells.Grid;
  int32_t* const rowFirst = Cells.RowFirst;
  int32_t* const rowLast = Cells.RowLast;
  // Each row's reach from values, not references, so that the compiler
  // picks them by conditional moves: which one wins is data, not pattern.
  auto reach = [rowFirst, rowLast](size_t Y, int32_t First, int32_t End) __attribute__((always_inline)) {
    const int32_t f = rowFirst[Y], l = rowLast[Y];
    rowFirst[Y] = First < f ? First : f;
    rowLast[Y] = End > l ? End : l;
  };
  const int32_t* const rows = &P.Row[0][0];
  const int32_t* const offsets = &P.Offset[0][0];
  const int32_t* const firsts = &P.First[0][0];
  const int32_t* const ends = &P.End[0][0];
  for (; Parts != 0; Parts &= Parts - 1) {
    const int j = __builtin_ctz(Parts);
    reach(static_cast<size_t>(rows[j]), firsts[j], ends[j]);
    uint32_t* const cell = grid + offsets[j];
    cell[0] += P.Add[j >> 3][0][j & 7];
    cell[1] += P.Add[j >> 3][1][j & 7];
    cell[2] += P.Add[j >> 3][2][j & 7];
  }
}

// Lane by lane: Mask ? A : B.
inline __m128i RasterShortPick(__m128i Mask, __m128i A, __m128i B) {
  return _mm_or_si128(_mm_and_si128(Mask, A), _mm_andnot_si128(Mask, B));
}
inline __m128i RasterShortMin(__m128i A, __m128i B) { return RasterShortPick(_mm_cmpgt_epi32(A, B), B, A); }
inline __m128i RasterShortMax(__m128i A, __m128i B) { return RasterShortPick(_mm_cmpgt_epi32(A, B), A, B); }

// RasterFloorToInt per lane.
inline __m128i RasterShortFloor(__m128 V) {
  const __m128i t = _mm_cvttps_epi32(V);
  return _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), V)));
}

// A * B per lane, for products within 32 bits.
inline __m128i RasterShortMul(__m128i A, __m128i B) {
  const __m128i even = _mm_mul_epu32(A, B);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(A, 32), _mm_srli_epi64(B, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}

// N / W per lane and its remainder, for N below 2^18 and W from 256 below
// 2^11 (so N / W is below 2^10): from the estimate of 1/W, whose relative
// error is at most 1.5 x 2^-12 on every processor, N x (1/W) is within
// 2^10 x 1.5 x 2^-12 < 1 of N / W, and its truncation is the quotient or
// one off either way, which the remainder shows and one step mends. The
// quotient by the width fits the 16 bits of a multiply-add's halves.
inline __m128i RasterShortQuotient(__m128i N, __m128i W, __m128 Inverse, __m128i& Rest) {
  __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(N), Inverse));
  __m128i r = _mm_sub_epi32(N, _mm_madd_epi16(q, W));
  const __m128i over = _mm_cmplt_epi32(r, _mm_setzero_si128());
  q = _mm_add_epi32(q, over);
  r = _mm_add_epi32(r, _mm_and_si128(over, W));
  const __m128i under = _mm_cmpgt_epi32(r, _mm_sub_epi32(W, _mm_set1_epi32(1)));
  Rest = _mm_sub_epi32(r, _mm_and_si128(under, W));
  return _mm_sub_epi32(q, under);
}

// The cells of four narrow parts, each in one row: G columns XL..XR, height
// H, as RasterCellsNarrowAddAt gives them for a part of one or two steps:
// the changes of its first three cells, unsigned, and whether it is narrow
// and takes at most two steps. Every remainder stays below w + 65536 < 2^18,
// and (XL & 255) x H below 2^16 fits a multiply-add.
struct TRasterShortCells {
  __m128i V0, V1, V2, Fits;
};
inline TRasterShortCells RasterShortCellsOf(__m128i XL, __m128i XR, __m128i H) {
  const __m128i w = _mm_add_epi32(_mm_sub_epi32(XR, XL), _mm_set1_epi32(256));
  // Steps from the first cell to the last: 1 within one column, 2 across
  // one column border.
  const __m128i steps = _mm_add_epi32(_mm_sub_epi32(_mm_srai_epi32(XR, 8), _mm_srai_epi32(XL, 8)), _mm_set1_epi32(1));
  const __m128i step = _mm_slli_epi32(H, 8);
  const __m128i g = _mm_and_si128(XL, _mm_set1_epi32(255));
  const __m128i r0 = _mm_sub_epi32(_mm_add_epi32(_mm_srli_epi32(w, 1), step), _mm_madd_epi16(g, H));
  const __m128 inverse = _mm_rcp_ps(_mm_cvtepi32_ps(w));
  __m128i rest1;
  const __m128i q1 = RasterShortQuotient(r0, w, inverse, rest1);
  __m128i rest2;
  const __m128i q2 = RasterShortQuotient(_mm_add_epi32(rest1, step), w, inverse, rest2);
  const __m128i two = _mm_cmpeq_epi32(steps, _mm_set1_epi32(2));
  const __m128i rest = _mm_sub_epi32(H, q1);
  const __m128i fits = _mm_and_si128(_mm_cmplt_epi32(w, _mm_set1_epi32(static_cast<int32_t>(kRasterReciprocalEnd))),
                                     _mm_cmplt_epi32(steps, _mm_set1_epi32(3)));
  return {q1, RasterShortPick(two, q2, rest), _mm_and_si128(two, _mm_sub_epi32(rest, q2)), fits};
}

// Prepares pieces Base..Base + 3 of P (see RasterAddShortPieces); returns
// the pieces it takes and the level ones, bits 0..3 each.
inline void RasterShortPrepare4(const TRasterRowCells& Cells, const int32_t* FromX, const int32_t* FromY,
                                const int32_t* ToX, const int32_t* ToY, TRasterShortParts& P, int Base,
                                uint32_t& Taken, uint32_t& Second, uint32_t& Level) {
  const __m128i fx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(FromX + Base));
  const __m128i fy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(FromY + Base));
  const __m128i tx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ToX + Base));
  const __m128i ty = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ToY + Base));
  // Ends ordered top to bottom, as the row cut takes them.
  const __m128i down = _mm_cmpgt_epi32(ty, fy);
  const __m128i yt = RasterShortPick(down, fy, ty), yb = RasterShortPick(down, ty, fy);
  const __m128i xt = RasterShortPick(down, fx, tx), xb = RasterShortPick(down, tx, fx);
  const __m128i h = _mm_sub_epi32(yb, yt);
  const __m128i row = _mm_srai_epi32(yt, 8), rowB = _mm_srai_epi32(yb, 8);
  const __m128i one = _mm_set1_epi32(1);
  const __m128i same = _mm_cmpeq_epi32(row, rowB);
  const __m128i across = _mm_cmpeq_epi32(_mm_add_epi32(row, one), rowB);
  // Across a border: the row cut's slope and crossings, in the same float
  // steps (a level piece divides by zero here, and is not taken).
  const __m128i dx = _mm_sub_epi32(xb, xt);
  const __m128 s = _mm_div_ps(_mm_cvtepi32_ps(dx), _mm_cvtepi32_ps(h));
  const __m128i border = _mm_slli_epi32(_mm_add_epi32(row, one), 8);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128i xc =
      _mm_add_epi32(xt, RasterShortFloor(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(border, yt)), s), half)));
  const __m128i xe = _mm_add_epi32(xt, RasterShortFloor(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(h), s), half)));
  // The part in the top row: the whole piece, or down to the border; the
  // part below the border (nothing where the piece ends on it).
  const __m128i xl1 = RasterShortPick(same, RasterShortMin(xt, xb), RasterShortMin(xt, xc));
  const __m128i xr1 = RasterShortPick(same, RasterShortMax(xt, xb), RasterShortMax(xt, xc));
  const __m128i h1 = RasterShortPick(same, h, _mm_sub_epi32(border, yt));
  const __m128i xl2 = RasterShortMin(xc, xe), xr2 = RasterShortMax(xc, xe);
  const __m128i h2 = _mm_and_si128(across, _mm_sub_epi32(yb, border));
  const TRasterShortCells a = RasterShortCellsOf(xl1, xr1, h1);
  const TRasterShortCells b = RasterShortCellsOf(xl2, xr2, h2);
  // Across a border only when the piece is narrow enough that each crossing
  // is within a G of its ends.
  const __m128i dxSign = _mm_srai_epi32(dx, 31);
  const __m128i narrow = _mm_cmplt_epi32(_mm_sub_epi32(_mm_xor_si128(dx, dxSign), dxSign),
                                         _mm_set1_epi32(static_cast<int32_t>(kRasterReciprocalEnd)));
  const __m128i level = _mm_cmpeq_epi32(h, _mm_setzero_si128());
  const __m128i taken = _mm_andnot_si128(
      level, _mm_and_si128(a.Fits, _mm_or_si128(same, _mm_and_si128(across, _mm_and_si128(narrow, b.Fits)))));
  // Without a part below the border the second part goes to the first
  // one's cells with nothing to add, so that no row's reach moves.
  const __m128i none = _mm_cmpeq_epi32(h2, _mm_setzero_si128());
  const __m128i left = _mm_set1_epi32(Cells.Left);
  const __m128i y1 = _mm_sub_epi32(row, _mm_set1_epi32(Cells.Top));
  const __m128i y2 = RasterShortPick(none, y1, _mm_add_epi32(y1, one));
  const __m128i first1 = _mm_sub_epi32(_mm_srai_epi32(xl1, 8), left);
  const __m128i end1 = _mm_add_epi32(_mm_sub_epi32(_mm_srai_epi32(xr1, 8), left), one);
  const __m128i first2 = RasterShortPick(none, first1, _mm_sub_epi32(_mm_srai_epi32(xl2, 8), left));
  const __m128i end2 = RasterShortPick(none, end1, _mm_add_epi32(_mm_sub_epi32(_mm_srai_epi32(xr2, 8), left), one));
  const __m128i width = _mm_set1_epi32(Cells.Width);
  // Inside the rows (the bottom one too where the piece ends on a border)
  // and the columns: first cells from the first column, last ones before the
  // clip's right edge.
  const __m128i inside = _mm_andnot_si128(
      _mm_or_si128(_mm_or_si128(_mm_cmplt_epi32(y1, _mm_set1_epi32(Cells.RowsFrom)),
                                _mm_cmpgt_epi32(_mm_sub_epi32(rowB, _mm_set1_epi32(Cells.Top)),
                                                _mm_set1_epi32(Cells.RowsTo - 1))),
                   _mm_or_si128(_mm_cmplt_epi32(_mm_or_si128(first1, first2), _mm_setzero_si128()),
                                _mm_cmpgt_epi32(RasterShortMax(end1, end2), _mm_sub_epi32(width, one)))),
      taken);
  // Up is negative: (v ^ m) - m with m all ones going up; no part, nothing.
  const __m128i m = _mm_cmpeq_epi32(down, _mm_setzero_si128());
  auto sign = [m](__m128i v) { return _mm_sub_epi32(_mm_xor_si128(v, m), m); };
  auto put = [Base](int32_t* To, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(To + Base), v); };
  put(P.Row[0], y1);
  put(P.Row[1], y2);
  put(P.Offset[0], _mm_add_epi32(RasterShortMul(y1, width), first1));
  put(P.Offset[1], _mm_add_epi32(RasterShortMul(y2, width), first2));
  put(P.First[0], first1);
  put(P.First[1], first2);
  put(P.End[0], end1);
  put(P.End[1], end2);
  auto putAdd = [Base](uint32_t* To, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(To + Base), v); };
  putAdd(P.Add[0][0], sign(a.V0));
  putAdd(P.Add[0][1], sign(a.V1));
  putAdd(P.Add[0][2], sign(a.V2));
  putAdd(P.Add[1][0], _mm_andnot_si128(none, sign(b.V0)));
  putAdd(P.Add[1][1], _mm_andnot_si128(none, sign(b.V1)));
  putAdd(P.Add[1][2], _mm_andnot_si128(none, sign(b.V2)));
  Taken |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(inside))) << Base;
  Second |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(none, inside)))) << Base;
  Level |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(level))) << Base;
}

#define G32_RASTER_AVX2 __attribute__((target("avx2")))

// RasterShortPrepare4 for all eight pieces at once in 256-bit lanes: the
// same steps, with the instructions AVX2 has for them.
G32_RASTER_AVX2 inline __m256i RasterShortPick8(__m256i Mask, __m256i A, __m256i B) {
  return _mm256_blendv_epi8(B, A, Mask);
}
G32_RASTER_AVX2 inline __m256i RasterShortFloor8(__m256 V) {
  const __m256i t = _mm256_cvttps_epi32(V);
  return _mm256_add_epi32(t, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(t), V, _CMP_GT_OQ)));
}
G32_RASTER_AVX2 inline __m256i RasterShortQuotient8(__m256i N, __m256i W, __m256 Inverse, __m256i& Rest) {
  __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(N), Inverse));
  __m256i r = _mm256_sub_epi32(N, _mm256_madd_epi16(q, W));
  const __m256i over = _mm256_cmpgt_epi32(_mm256_setzero_si256(), r);
  q = _mm256_add_epi32(q, over);
  r = _mm256_add_epi32(r, _mm256_and_si256(over, W));
  const __m256i under = _mm256_cmpgt_epi32(r, _mm256_sub_epi32(W, _mm256_set1_epi32(1)));
  Rest = _mm256_sub_epi32(r, _mm256_and_si256(under, W));
  return _mm256_sub_epi32(q, under);
}
struct TRasterShortCells8 {
  __m256i V0, V1, V2, Fits;
};
G32_RASTER_AVX2 inline TRasterShortCells8 RasterShortCellsOf8(__m256i XL, __m256i XR, __m256i H) {
  const __m256i w = _mm256_add_epi32(_mm256_sub_epi32(XR, XL), _mm256_set1_epi32(256));
  const __m256i steps =
      _mm256_add_epi32(_mm256_sub_epi32(_mm256_srai_epi32(XR, 8), _mm256_srai_epi32(XL, 8)), _mm256_set1_epi32(1));
  const __m256i step = _mm256_slli_epi32(H, 8);
  const __m256i g = _mm256_and_si256(XL, _mm256_set1_epi32(255));
  const __m256i r0 = _mm256_sub_epi32(_mm256_add_epi32(_mm256_srli_epi32(w, 1), step), _mm256_madd_epi16(g, H));
  const __m256 inverse = _mm256_rcp_ps(_mm256_cvtepi32_ps(w));
  __m256i rest1;
  const __m256i q1 = RasterShortQuotient8(r0, w, inverse, rest1);
  __m256i rest2;
  const __m256i q2 = RasterShortQuotient8(_mm256_add_epi32(rest1, step), w, inverse, rest2);
  const __m256i two = _mm256_cmpeq_epi32(steps, _mm256_set1_epi32(2));
  const __m256i rest = _mm256_sub_epi32(H, q1);
  const __m256i fits =
      _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(kRasterReciprocalEnd)), w),
                       _mm256_cmpgt_epi32(_mm256_set1_epi32(3), steps));
  return {q1, RasterShortPick8(two, q2, rest), _mm256_and_si256(two, _mm256_sub_epi32(rest, q2)), fits};
}

G32_RASTER_AVX2 void RasterShortPrepare8(const TRasterRowCells& Cells, const int32_t* FromX, const int32_t* FromY,
                                         const int32_t* ToX, const int32_t* ToY, TRasterShortParts& P,
                                         uint32_t& Taken, uint32_t& Second, uint32_t& Level) {
  const __m256i fx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(FromX));
  const __m256i fy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(FromY));
  const __m256i tx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ToX));
  const __m256i ty = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ToY));
  const __m256i down = _mm256_cmpgt_epi32(ty, fy);
  const __m256i yt = _mm256_min_epi32(fy, ty), yb = _mm256_max_epi32(fy, ty);
  const __m256i xt = RasterShortPick8(down, fx, tx), xb = RasterShortPick8(down, tx, fx);
  const __m256i h = _mm256_sub_epi32(yb, yt);
  const __m256i row = _mm256_srai_epi32(yt, 8), rowB = _mm256_srai_epi32(yb, 8);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i same = _mm256_cmpeq_epi32(row, rowB);
  const __m256i across = _mm256_cmpeq_epi32(_mm256_add_epi32(row, one), rowB);
  const __m256i dx = _mm256_sub_epi32(xb, xt);
  const __m256 s = _mm256_div_ps(_mm256_cvtepi32_ps(dx), _mm256_cvtepi32_ps(h));
  const __m256i border = _mm256_slli_epi32(_mm256_add_epi32(row, one), 8);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256i xc = _mm256_add_epi32(
      xt, RasterShortFloor8(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(border, yt)), s), half)));
  const __m256i xe =
      _mm256_add_epi32(xt, RasterShortFloor8(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(h), s), half)));
  const __m256i xl1 = RasterShortPick8(same, _mm256_min_epi32(xt, xb), _mm256_min_epi32(xt, xc));
  const __m256i xr1 = RasterShortPick8(same, _mm256_max_epi32(xt, xb), _mm256_max_epi32(xt, xc));
  const __m256i h1 = RasterShortPick8(same, h, _mm256_sub_epi32(border, yt));
  const __m256i xl2 = _mm256_min_epi32(xc, xe), xr2 = _mm256_max_epi32(xc, xe);
  const __m256i h2 = _mm256_and_si256(across, _mm256_sub_epi32(yb, border));
  const TRasterShortCells8 a = RasterShortCellsOf8(xl1, xr1, h1);
  const TRasterShortCells8 b = RasterShortCellsOf8(xl2, xr2, h2);
  const __m256i narrow =
      _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(kRasterReciprocalEnd)), _mm256_abs_epi32(dx));
  const __m256i level = _mm256_cmpeq_epi32(h, _mm256_setzero_si256());
  const __m256i taken = _mm256_andnot_si256(
      level,
      _mm256_and_si256(a.Fits, _mm256_or_si256(same, _mm256_and_si256(across, _mm256_and_si256(narrow, b.Fits)))));
  const __m256i none = _mm256_cmpeq_epi32(h2, _mm256_setzero_si256());
  const __m256i left = _mm256_set1_epi32(Cells.Left);
  const __m256i y1 = _mm256_sub_epi32(row, _mm256_set1_epi32(Cells.Top));
  const __m256i y2 = RasterShortPick8(none, y1, _mm256_add_epi32(y1, one));
  const __m256i first1 = _mm256_sub_epi32(_mm256_srai_epi32(xl1, 8), left);
  const __m256i end1 = _mm256_add_epi32(_mm256_sub_epi32(_mm256_srai_epi32(xr1, 8), left), one);
  const __m256i first2 = RasterShortPick8(none, first1, _mm256_sub_epi32(_mm256_srai_epi32(xl2, 8), left));
  const __m256i end2 =
      RasterShortPick8(none, end1, _mm256_add_epi32(_mm256_sub_epi32(_mm256_srai_epi32(xr2, 8), left), one));
  const __m256i width = _mm256_set1_epi32(Cells.Width);
  const __m256i inside = _mm256_andnot_si256(
      _mm256_or_si256(
          _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(Cells.RowsFrom), y1),
                          _mm256_cmpgt_epi32(_mm256_sub_epi32(rowB, _mm256_set1_epi32(Cells.Top)),
                                             _mm256_set1_epi32(Cells.RowsTo - 1))),
          _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), _mm256_or_si256(first1, first2)),
                          _mm256_cmpgt_epi32(_mm256_max_epi32(end1, end2), _mm256_sub_epi32(width, one)))),
      taken);
  // Up is negative; no part, nothing.
  const __m256i m = _mm256_cmpeq_epi32(down, _mm256_setzero_si256());
  auto put = [](void* To, __m256i v) G32_RASTER_AVX2 { _mm256_store_si256(static_cast<__m256i*>(To), v); };
  put(P.Row[0], y1);
  put(P.Row[1], y2);
  put(P.Offset[0], _mm256_add_epi32(_mm256_mullo_epi32(y1, width), first1));
  put(P.Offset[1], _mm256_add_epi32(_mm256_mullo_epi32(y2, width), first2));
  put(P.First[0], first1);
  put(P.First[1], first2);
  put(P.End[0], end1);
  put(P.End[1], end2);
  put(P.Add[0][0], _mm256_sign_epi32(a.V0, _mm256_or_si256(m, one)));
  put(P.Add[0][1], _mm256_sign_epi32(a.V1, _mm256_or_si256(m, one)));
  put(P.Add[0][2], _mm256_sign_epi32(a.V2, _mm256_or_si256(m, one)));
  put(P.Add[1][0], _mm256_andnot_si256(none, _mm256_sign_epi32(b.V0, _mm256_or_si256(m, one))));
  put(P.Add[1][1], _mm256_andnot_si256(none, _mm256_sign_epi32(b.V1, _mm256_or_si256(m, one))));
  put(P.Add[1][2], _mm256_andnot_si256(none, _mm256_sign_epi32(b.V2, _mm256_or_si256(m, one))));
  Taken = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(inside)));
  Second = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(none, inside))));
  Level = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(level)));
}

#undef G32_RASTER_AVX2

}  // namespace

G32_RASTER_CELLS_ONE_BY_ONE uint32_t RasterAddShortPieces(platform::rtl::TSimdLevel Level, const TRasterRowCells& Cells,
                                                          const int32_t* FromX, const int32_t* FromY, const int32_t* ToX,
                                                          const int32_t* ToY, int32_t Groups) {
  // All groups are prepared before any is added: their passes do not wait
  // for one another, so the processor overlaps them.
  TRasterShortParts parts[kRasterShortGroups];
  uint32_t taken[kRasterShortGroups], second[kRasterShortGroups], level[kRasterShortGroups];
  for (int32_t g = 0; g < Groups; ++g) {
    taken[g] = second[g] = level[g] = 0;
    const int32_t o = 8 * g;
    if (Level >= platform::rtl::simdAVX2) {
      RasterShortPrepare8(Cells, FromX + o, FromY + o, ToX + o, ToY + o, parts[g], taken[g], second[g], level[g]);
    } else {
      RasterShortPrepare4(Cells, FromX + o, FromY + o, ToX + o, ToY + o, parts[g], 0, taken[g], second[g], level[g]);
      RasterShortPrepare4(Cells, FromX + o, FromY + o, ToX + o, ToY + o, parts[g], 4, taken[g], second[g], level[g]);
    }
  }
  uint32_t left = 0;
  for (int32_t g = 0; g < Groups; ++g) {
    RasterShortScatter(Cells, parts[g], taken[g] | second[g] << 8);
    left |= (~(taken[g] | level[g]) & 255u) << (8 * g);
  }
  return left;
}
#endif

// In a narrow clip an edge waits with others for RasterAddShortPieces, which
// adds the short ones inside the clip's columns and content rows as the row
// cut of AddLineGeneral would (inside one row the edge is its own piece,
// across one border its two pieces have the cut's slope and crossings);
// the rest, and every edge of a wide clip, AddLineGeneral cuts itself.
[[gnu::always_inline]] inline void TPathRasterizer::AddLineG(TPoint To) {
  const TPoint from = FLastPosG;
  FLastPosG = To;
  if (To.Y == from.Y) return;
  if (!FDense) {
    AddLineGeneral(from, To);
    return;
  }
  AddPiece(from, To);
}

[[gnu::noinline]] void TPathRasterizer::AddPendingPieces() {
  const int32_t n = FPending;
  if (n == 0) return;
  FPending = 0;
  // Level pieces fill the last group.
  const int32_t groups = (n + 7) / 8;
  for (int32_t i = n; i < 8 * groups; ++i) {
    FPendingFromX[i] = FPendingToX[i] = FPendingToX[n - 1];
    FPendingFromY[i] = FPendingToY[i] = FPendingToY[n - 1];
  }
  TRasterCells& cells = *FCells;
  const TRasterRowCells rowCells{cells.Grid.get(), cells.RowFirst.data(),         cells.RowLast.data(),
                                 FClipRect.Right - FClipRect.Left, FClipRect.Left, FClipRect.Top,
                                 ContentTop - FClipRect.Top,      ContentBottom - FClipRect.Top};
  uint32_t left =
      RasterAddShortPieces(FSimd, rowCells, FPendingFromX, FPendingFromY, FPendingToX, FPendingToY, groups);
  for (; left != 0; left &= left - 1) {
    const int i = __builtin_ctz(left);
    AddLineGeneral({FPendingFromX[i], FPendingFromY[i]}, {FPendingToX[i], FPendingToY[i]});
  }
}

void TPathRasterizer::MoveTo(const TFloatPoint& Pt) {
  Close();
  FLastPosG = FSubpathStartG = ToG(Pt);
}

G32_RASTER_CELLS_ONE_BY_ONE void TPathRasterizer::LineTo(const TFloatPoint& Pt) { AddLineG(ToG(Pt)); }

G32_RASTER_CELLS_ONE_BY_ONE void TPathRasterizer::Close() { AddLineG(FSubpathStartG); }

G32_RASTER_CELLS_ONE_BY_ONE void TPathRasterizer::CurveTo(const TFloatPoint& C1, const TFloatPoint& C2,
                                                          const TFloatPoint& Pt) {
  const TPoint p0 = FLastPosG, c1 = ToG(C1), c2 = ToG(C2), p3 = ToG(Pt);
  const int32_t minY = std::min({p0.Y, c1.Y, c2.Y, p3.Y}), maxY = std::max({p0.Y, c1.Y, c2.Y, p3.Y});
  if (maxY < FGClipRect.Top || minY >= FGClipRect.Bottom) {
    FLastPosG = p3;
    return;
  }
  const int32_t minX = std::min({p0.X, c1.X, c2.X, p3.X}), maxX = std::max({p0.X, c1.X, c2.X, p3.X});
  if (maxX < FGClipRect.Left || minX >= FGClipRect.Right) {
    AddLineG(p3);
    return;
  }
  [[maybe_unused]] const bool laneSafe = std::max({maxX, maxY, -minX, -minY}) <= kRasterLaneSafeG;
#ifdef __SSE2__
  // The curve as the reversed stack holds it (far end first), in registers;
  // within the lanes' range its flatness there is the 64-bit one.
  const TRasterLaneCurve whole = {_mm_setr_epi32(p3.X, p3.Y, p0.X, p0.Y), _mm_setr_epi32(c2.X, c2.Y, c1.X, c1.Y)};
  const bool flat = laneSafe ? RasterLaneFlatness(whole) < 32 : [&] {
    const TPoint q[4] = {p0, c1, c2, p3};
    return Flatness(q) < 32;
  }();
#else
  const TPoint q[4] = {p0, c1, c2, p3};
  const bool flat = Flatness(q) < 32;
#endif
  if (flat) {
    AddLineG(p3);
    return;
  }
  // The rows the curve spans join the content first, so that its pieces
  // find their rows there (rows without changes are not reported).
  if (FDense) {
    const int32_t top = std::max(minY >> 8, FClipRect.Top), bottom = std::min(maxY >> 8, FClipRect.Bottom - 1);
    if (top <= bottom && (top < ContentTop || bottom >= ContentBottom)) GrowRows(top, bottom);
  }
  // Each flat piece is drawn to its far end only: its near end is where the
  // piece before it ended (the curve's start for the first).
#ifdef __SSE2__
  if (laneSafe) {
    // Halving never puts a point below the others and at most one G above
    // them per level (29 levels at most), and a row crossing of a narrow
    // piece is within a G of its ends; so a curve this far inside the clip
    // (one pixel more from its right side) has every piece inside it, and
    // the rows its pieces may reach join the content at once, where the
    // vector passes take them.
    constexpr int32_t below = 2, above = 32;
    if (FDense) {
      if (minX - below >= FGClipRect.Left && maxX + above < FGClipRect.Right - 256 && minY >= FGClipRect.Top &&
          maxY + above < FGClipRect.Bottom) {
        const int32_t top = minY >> 8, bottom = (maxY + above) >> 8;
        if (top < ContentTop || bottom >= ContentBottom) GrowRows(top, bottom);
      }
      // Control points at or above zero keep every point of the walk (each
      // an average of them) there too.
      if (minX >= 0 && minY >= 0)
        FlattenDense<true>(p0, c1, c2, p3);
      else
        FlattenDense<false>(p0, c1, c2, p3);
      return;
    }
    // The walk of HalveReversed's stack with the piece on top in registers
    // and the far halves waiting in whole records of their own, so that
    // nothing is read back from stores of another shape. Each record keeps
    // the stack position its half would have had (K), which bounds the depth.
    TRasterLaneCurve waiting[32];
    int32_t waitingK[32];
    int32_t n = 0;
    TRasterLaneCurve c;
    RasterLaneSplit(whole, c, waiting[0]);
    waitingK[n++] = 0;
    int32_t k = 3;
    for (;;) {
      if (k >= 87 || RasterLaneFlatness(c) <= 32) {
        AddLineG({_mm_cvtsi128_si32(c.X), _mm_cvtsi128_si32(_mm_shuffle_epi32(c.X, 1))});
        if (n == 0) break;
        --n;
        c = waiting[n];
        k = waitingK[n];
      } else {
        TRasterLaneCurve nearHalf;
        RasterLaneSplit(c, nearHalf, waiting[n]);
        waitingK[n++] = k;
        c = nearHalf;
        k += 3;
      }
    }
    return;
  }
#endif
  TPoint* b = BezierBuffer;
  b[0] = p3;
  b[1] = c2;
  b[2] = c1;
  b[3] = p0;
  HalveReversed(b, 0);
  int32_t k = 3;
  while (k >= 0) {
    if (k >= 87 || FlatnessReversed(b, k) <= 32) {
      AddLineG(b[k]);
      k -= 3;
    } else {
      HalveReversed(b, k);
      k += 3;
    }
  }
}

#ifdef __SSE2__
template <bool Positive>
G32_RASTER_CELLS_ONE_BY_ONE void TPathRasterizer::FlattenDense(TPoint P0, TPoint C1, TPoint C2, TPoint P3) {
  // Each piece waits with others for RasterAddShortPieces (see AddLineG).
  int32_t lastX = P0.X, lastY = P0.Y;
  auto addEnd = [&](__m128i v) __attribute__((always_inline)) {
    const int32_t x = _mm_cvtsi128_si32(v), y = _mm_cvtsi128_si32(_mm_shuffle_epi32(v, 1));
    if (y != lastY) AddPiece({lastX, lastY}, {x, y});
    lastX = x;
    lastY = y;
  };
  // The walk of CurveTo's lane flattening.
  TRasterLaneCurve waiting[32];
  int32_t waitingK[32];
  int32_t n = 0;
  TRasterLaneCurve c;
  const TRasterLaneCurve whole = {_mm_setr_epi32(P3.X, P3.Y, P0.X, P0.Y), _mm_setr_epi32(C2.X, C2.Y, C1.X, C1.Y)};
  RasterLaneSplit<Positive>(whole, c, waiting[0]);
  waitingK[n++] = 0;
  int32_t k = 3;
  for (;;) {
    const __m128i ab = RasterLaneAB(c);
    const uint32_t flatness = RasterLaneFlatnessOf(ab);
    if (k >= 87 || flatness <= 32) {
      addEnd(c.X);
      if (n == 0) break;
      --n;
      c = waiting[n];
      k = waitingK[n];
    } else if (flatness <= kRasterHalvesFlatBound && RasterLaneHalvesSurelyFlat(ab)) {
      // Both halves would be drawn as they are: their shared point, then
      // the far end, without halving the rest.
      addEnd(RasterLaneMidpoint<Positive>(c));
      addEnd(c.X);
      if (n == 0) break;
      --n;
      c = waiting[n];
      k = waitingK[n];
    } else {
      TRasterLaneCurve nearHalf;
      RasterLaneSplit<Positive>(c, nearHalf, waiting[n]);
      waitingK[n++] = k;
      c = nearHalf;
      k += 3;
    }
  }
  FLastPosG = {lastX, lastY};
}
#endif

[[gnu::always_inline]] inline void TPathRasterizer::AddCells(int32_t Row, int32_t XL, int32_t XR, int32_t D,
                                                              int32_t H) {
  if (!FDense || !RasterCellsNarrowPiece(*FCells, FClipRect, Row, XL, XR, D, H)) AddCellsOfAnyPiece(Row, XL, XR, D, H);
}

[[gnu::noinline]] void TPathRasterizer::AddCellsOfAnyPiece(int32_t Row, int32_t XL, int32_t XR, int32_t D, int32_t H) {
  TRasterCells& cells = *FCells;
  const int64_t c0 = int64_t{XL >> 8} - FClipRect.Left;
  const int64_t last = int64_t{FClipRect.Right} - FClipRect.Left;
  if (!FDense) {
    SpreadPiece(c0, last, XL, XR, D, H, [&](int32_t c, int32_t v) {
      if (v) cells.Cells.push_back({Row, c, v});
    });
    return;
  }
  // The columns the piece reaches: from its first (or the clip's first) up
  // to the last before the clip's right edge.
  const int64_t n = (int64_t{XR} - XL + 256 + (XL & 255)) / 256;
  const int32_t first = static_cast<int32_t>(std::max<int64_t>(c0, 0));
  const int32_t lastReached = static_cast<int32_t>(std::min(std::max<int64_t>(c0 + n, 0), last - 1));
  if (first > lastReached) return;
  const size_t y = static_cast<size_t>(Row - FClipRect.Top);
  uint32_t* row = cells.Grid.get() + y * static_cast<size_t>(last);
  cells.RowFirst[y] = std::min(cells.RowFirst[y], first);
  cells.RowLast[y] = std::max(cells.RowLast[y], lastReached);
  SpreadPiece(c0, last, XL, XR, D, H, [row](int32_t c, int32_t v) { row[c] += static_cast<uint32_t>(v); });
}

[[gnu::noinline]] G32_RASTER_CELLS_ONE_BY_ONE void TPathRasterizer::AddLineGeneral(TPoint From, TPoint To) {
  const TPoint from = From;
  if (FClipRect.Right <= FClipRect.Left || FClipRect.Bottom <= FClipRect.Top) return;
  const int32_t d = To.Y > from.Y ? 1 : -1;
  int32_t xt = from.X, yt = from.Y, xb = To.X, yb = To.Y;
  if (d < 0) {
    std::swap(xt, xb);
    std::swap(yt, yb);
  }
  if (yb < FGClipRect.Top || yt >= FGClipRect.Bottom) return;
  const int32_t gl = FGClipRect.Left, gr = FGClipRect.Right;
  if (xt < gl && xb < gl) {
    xt = xb = gl;
  } else if (xt >= gr && xb >= gr) {
    xt = xb = gr - 1;
  }
  const int32_t firstRow = std::max(yt >> 8, FClipRect.Top);
  const int32_t lastRow = std::min(yb >> 8, FClipRect.Bottom - 1);
  if (firstRow > lastRow) return;
  if (firstRow < ContentTop || lastRow >= ContentBottom) GrowRows(firstRow, lastRow);
  FSorted = false;
  if (xt == xb) {
    for (int32_t i = firstRow; i <= lastRow; ++i) {
      const int32_t h = std::min(i * 256 + 256, yb) - std::max(i * 256, yt);
      if (h > 0) AddCells(i, xt, xt, d, h);
    }
    return;
  }
  // The edge's ends are where the slope puts them: at its top the offset is
  // zero, and at its bottom the slope times the height comes back to the
  // width within a quarter pixel's rounding while the width is below 2^20 G
  // (a test checks the sum over random and extreme edges). So an edge inside
  // one row, as most pieces of a flattened curve are, needs no slope.
  const bool exactEnds = xb - xt < (1 << 20) && xt - xb < (1 << 20);
  if (firstRow == lastRow && exactEnds && firstRow * 256 <= yt && yb <= firstRow * 256 + 256) {
    int32_t xa = xt, xe = xb;
    if (xa < gl && xe < gl) {
      xa = xe = gl;
    } else if (xa >= gr && xe >= gr) {
      xa = xe = gr - 1;
    }
    AddCells(firstRow, std::min(xa, xe), std::max(xa, xe), d, yb - yt);
    return;
  }
  const float s = static_cast<float>(xb - xt) / static_cast<float>(yb - yt);
  // Where the edge crosses a row border is where the row above ends and the
  // row below starts: each crossing is computed once.
  auto crossing = [&](int32_t y) {
    return xt + RasterFloorToInt(static_cast<float>(y - yt) * s + 0.5f);
  };
  int32_t xNext = crossing(std::max(firstRow * 256, yt));
  for (int32_t i = firstRow; i <= lastRow; ++i) {
    const int32_t ya = std::max(i * 256, yt);
    const int32_t ye = std::min(i * 256 + 256, yb);
    int32_t xa = xNext;
    int32_t xe = crossing(ye);
    xNext = xe;
    if (ye == ya) continue;
    if (xa < gl && xe < gl) {
      xa = xe = gl;
    } else if (xa >= gr && xe >= gr) {
      xa = xe = gr - 1;
    }
    AddCells(i, std::min(xa, xe), std::max(xa, xe), d, ye - ya);
  }
}

void TPathRasterizer::SortCells() {
  TRasterCells& c = *FCells;
  FSorted = true;
  c.RowStart.assign(static_cast<size_t>(ContentBottom - ContentTop) + 1, 0);
  for (const TRasterCells::TCell& cell : c.Cells) ++c.RowStart[static_cast<size_t>(cell.Row - ContentTop) + 1];
  for (size_t i = 1; i < c.RowStart.size(); ++i) c.RowStart[i] += c.RowStart[i - 1];
  c.ByRow.resize(c.Cells.size());
  std::vector<int32_t> next(c.RowStart.begin(), c.RowStart.end() - 1);
  for (const TRasterCells::TCell& cell : c.Cells)
    c.ByRow[static_cast<size_t>(next[static_cast<size_t>(cell.Row - ContentTop)]++)] = {cell.Column, cell.Change};
}

namespace {

// A row's running sum of changes as coverage 0..256, by fill rule.
inline uint32_t RasterCoverNonZero(int64_t S) { return static_cast<uint32_t>(std::min<int64_t>(std::llabs(S), 256)); }
inline uint32_t RasterCoverEvenOdd(int64_t S) {
  const int64_t a = std::llabs(S) & 511;
  return static_cast<uint32_t>(a <= 256 ? a : 512 - a);
}

}  // namespace

template <class TVisit>
void TPathRasterizer::VisitRows(TVisit&& Visit) {
  AddPendingPieces();
  if (ContentTop >= ContentBottom || FClipRect.Right <= FClipRect.Left) return;
  Close();
  AddPendingPieces();
  TRasterCells& c = *FCells;
  const int32_t width = FClipRect.Right - FClipRect.Left;
  if (!FDense) {
    if (!FSorted) SortCells();
    if (c.Scratch.size() < static_cast<size_t>(width)) c.Scratch.assign(static_cast<size_t>(width), 0);
  }
  for (int32_t y = ContentTop; y < ContentBottom; ++y) {
    if (FDense) {
      const size_t i = static_cast<size_t>(y - FClipRect.Top);
      if (c.RowFirst[i] > c.RowLast[i]) continue;
      Visit(y, c.Grid.get() + i * static_cast<size_t>(width), c.RowFirst[i], c.RowLast[i], false);
      continue;
    }
    const size_t i = static_cast<size_t>(y - ContentTop);
    const int32_t from = c.RowStart[i], to = c.RowStart[i + 1];
    if (from == to) continue;
    int32_t first = INT32_MAX, last = -1;
    for (int32_t k = from; k < to; ++k) {
      const auto [column, change] = c.ByRow[static_cast<size_t>(k)];
      c.Scratch[static_cast<size_t>(column)] += static_cast<uint32_t>(change);
      first = std::min(first, column);
      last = std::max(last, column);
    }
    Visit(y, c.Scratch.data(), first, last, true);
  }
}

void TPathRasterizer::Run(void* AppData, TRLEScanLineProc ScanLineProc, uint32_t Flags) {
  const int32_t width = FClipRect.Right - FClipRect.Left;
  std::vector<TRLEScanLine>& runs = FCells->Runs;
  // Sums a row's cells First..Last (First <= Last) into runs; past the last
  // change the coverage holds to the clip's right edge, where it is not zero.
  // Returns the number of runs.
  auto sumRow = [&](auto coverage, const uint32_t* row, int32_t first, int32_t last) {
    TRLEScanLine* const out = runs.data();
    int32_t n = 0;
    int64_t s = static_cast<int32_t>(row[first]);
    uint32_t cov = coverage(s), length = 1;
    for (int32_t k = first + 1; k <= last; ++k) {
      s += static_cast<int32_t>(row[k]);
      const uint32_t next = coverage(s);
      if (next == cov) {
        ++length;
      } else {
        out[n++] = {length, cov};
        cov = next;
        length = 1;
      }
    }
    if (s != 0 && last + 1 < width) {
      const uint32_t rest = static_cast<uint32_t>(width - 1 - last);
      if (coverage(s) == cov) {
        length += rest;
      } else {
        out[n++] = {length, cov};
        cov = coverage(s);
        length = rest;
      }
    }
    out[n++] = {length, cov};
    return n;
  };
  // A scratch row is cleared before the runs go out, so that the next fill
  // finds it clear even if the scan-line procedure throws.
  VisitRows([&](int32_t y, uint32_t* row, int32_t first, int32_t last, bool clear) {
    // At most one run per cell and one past the last.
    const size_t most = static_cast<size_t>(last - first) + 2;
    if (runs.size() < most) runs.resize(most);
    const int32_t count = Flags == 0 ? sumRow(RasterCoverNonZero, row, first, last)
                                     : sumRow(RasterCoverEvenOdd, row, first, last);
    if (clear) std::fill(row + first, row + last + 1, 0u);
    ScanLineProc(AppData, FClipRect.Left + first, y, runs.data(), count);
  });
}

TPoint RasterPointToG(const TFloatPoint& P) { return ToG(P); }

// ---- fills ----

TRect RasterClipRect(const TRenderContext& RC) {
  TRect r;
  RectIntersect(r, RC.ClipRect, RenderContextGetContentRect(RC));
  return r;
}

namespace {

// Edge pixels repeat themselves: the same colour at the same coverage over
// the same pixel (a clear one above all, or the inside of a shape drawn
// before, often in the same colours from icon to icon) gives the same blend.
// So the thread keeps its recent blends of partly covered pixels by pixel
// and source colour for the gamma they were made with (Source 0: an empty
// entry).
struct TSolidEdgeBlend {
  TARGBColor Dest, Source, Result;
};
constexpr uint32_t kSolidEdgeBlendBits = 12;
struct TSolidEdgeBlends {
  PGammaInfo Gamma = nullptr;
  TSolidEdgeBlend Entries[1u << kSolidEdgeBlendBits];
};

// One set per colour space, so that fills alternating between the two keep
// both.
TSolidEdgeBlends& SolidEdgeBlendsFor(PGammaInfo Gamma) {
  struct TSets {
    TSolidEdgeBlends Set[2];
    int32_t Next = 0;
  };
  static thread_local std::unique_ptr<TSets> sets;
  if (!sets) sets = std::make_unique<TSets>();
  for (TSolidEdgeBlends& b : sets->Set)
    if (b.Gamma == Gamma) return b;
  TSolidEdgeBlends& b = sets->Set[sets->Next];
  sets->Next ^= 1;
  std::memset(b.Entries, 0, sizeof b.Entries);
  b.Gamma = Gamma;
  return b;
}

struct TSolidFill {
  TRenderContext* RC;
  TARGBColor Color;
  TARGBColor Prepared;  // straight for bmOVER_ARGB, premultiplied linear for bmATOP_XRGB
  PGammaInfo Gamma;
  TBlendCache Cache;
  TSolidEdgeBlends* EdgeBlends;  // for bmOVER_ARGB
};

// BlendOver of the straight colour C (alpha not zero) over Pixel, from the
// recent blends when it is there.
inline void SolidEdgeBlendOver(TSolidFill& F, TARGBColor C, TARGBColor& Pixel) {
  const TARGBColor d = Pixel;
  TSolidEdgeBlend& e = F.EdgeBlends->Entries[((d * 0x9E3779B1u) ^ (C * 0x85EBCA77u)) >> (32 - kSolidEdgeBlendBits)];
  if (e.Source == C && e.Dest == d) {
    Pixel = e.Result;
    return;
  }
  BlendOver(C, Pixel, F.Cache);
  e = {d, C, Pixel};
}

TARGBColor PremultAtAlpha(TARGBColor Straight, uint32_t Alpha, const TGammaInfo& GI) {
  return ColorToPremultLinear((Straight & 0x00FFFFFFu) | Alpha << 24, GI);
}

// Runs from this length on go to the row blenders.
constexpr int32_t kRowRun = 64;

void SolidScanLine(void* AppData, int32_t X, int32_t Y, PRLEScanLine Item, int32_t Count) {
  TSolidFill& f = *static_cast<TSolidFill*>(AppData);
  PARGBColor p = RenderContextPixelPtr(*f.RC, X, Y);
  const bool over = f.RC->BlendMode == bmOVER_ARGB;
  for (int32_t i = 0; i < Count; ++i) {
    const int32_t len = static_cast<int32_t>(Item[i].Length);
    const uint32_t cov = Item[i].Opacity;
    if (cov != 0) {
      TARGBColor c = f.Prepared;
      if (cov < 256) {
        const uint32_t a = ((f.Color >> 24) * cov) >> 8;
        c = over ? ((f.Color & 0x00FFFFFFu) | a << 24) : PremultAtAlpha(f.Color, a, *f.Gamma);
      }
      if (over && c >> 24 == 255) {
        // An opaque colour over its own space is itself.
        std::fill_n(p, len, c);
      } else if (over && len >= kRowRun) {
        // Long runs blend as rows, in vectors: the same bytes as pixel by pixel.
        TARGBColor row[kRowRun];
        std::fill_n(row, kRowRun, c);
        for (int32_t k = 0; k < len; k += kRowRun)
          BlendRow(row, p + k, std::min(kRowRun, len - k), bmOVER_ARGB, *f.Gamma, *f.Gamma);
      } else if (over) {
        if (c >> 24 != 0)
          for (int32_t k = 0; k < len; ++k) SolidEdgeBlendOver(f, c, p[k]);
      } else {
        BlendSpan(p, 1, len, bmATOP_XRGB, f.Cache, c);
      }
    }
    p += len;
  }
}

struct TPaintFill {
  TRenderContext* RC;
  TPaintDescriptor* Descriptor;
  PGammaInfo Gamma;
  TBlendCache Cache;
};

void PaintScanLine(void* AppData, int32_t X, int32_t Y, PRLEScanLine Item, int32_t Count) {
  TPaintFill& f = *static_cast<TPaintFill*>(AppData);
  PARGBColor p = RenderContextPixelPtr(*f.RC, X, Y);
  const bool over = f.RC->BlendMode == bmOVER_ARGB;
  const TBlendProc straight = BlendPixelProcs[bmOVER_ARGB];
  const TBlendProc premult = BlendSpanProcs[bmATOP_XRGB];
  int32_t x = X;
  for (int32_t i = 0; i < Count; ++i) {
    const int32_t len = static_cast<int32_t>(Item[i].Length);
    const uint32_t cov = Item[i].Opacity;
    if (cov == 0) {
      p += len;
      x += len;
      continue;
    }
    for (int32_t k = 0; k < len; ++k, ++p, ++x) {
      if (over) {
        TARGBColor c = f.Descriptor->GetARGB(x, Y);
        if (cov < 256) c = (c & 0x00FFFFFFu) | (((c >> 24) * cov) >> 8) << 24;
        straight(c, *p, f.Cache);
      } else if (cov == 256) {
        premult(f.Descriptor->GetPremultARGB(x, Y), *p, f.Cache);
      } else {
        const TARGBColor c = f.Descriptor->GetARGB(x, Y);
        premult(PremultAtAlpha(c, ((c >> 24) * cov) >> 8, *f.Gamma), *p, f.Cache);
      }
    }
  }
}

}  // namespace

void FillRasterizer(TRenderContext& RC, TPathRasterizer& Rasterizer, TARGBColor ARGB, uint32_t Flags) {
  if (!RenderContextValid(RC) || (ARGB >> 24) == 0) return;
  TSolidFill f;
  f.RC = &RC;
  f.Color = ARGB;
  f.Gamma = RenderContextGamma(RC);
  f.Prepared = RC.BlendMode == bmOVER_ARGB ? ARGB : ColorToPremultLinear(ARGB, *f.Gamma);
  f.EdgeBlends = RC.BlendMode == bmOVER_ARGB ? &SolidEdgeBlendsFor(f.Gamma) : nullptr;
  BlendCacheInitSingle(f.Cache, f.Gamma);
  if (RC.BlendMode != bmOVER_ARGB || ARGB >> 24 != 255) {
    Rasterizer.Run(&f, SolidScanLine, Flags);
    return;
  }
  // An opaque colour over its own space: full coverage is the colour itself,
  // partial coverage a blend of the colour at that alpha, so each row's
  // pixels come straight from its sums, without runs in between.
  const int32_t left = Rasterizer.FClipRect.Left, width = Rasterizer.FClipRect.Right - left;
  const TARGBColor rgb = ARGB & 0x00FFFFFFu;
  auto put = [&](TARGBColor& Pixel, uint32_t Coverage) {
    if (Coverage == 256) {
      Pixel = ARGB;
    } else if (Coverage != 0) {
      const uint32_t a = (255 * Coverage) >> 8;
      if (a != 0) SolidEdgeBlendOver(f, rgb | a << 24, Pixel);
    }
  };
  auto paintRow = [&](auto coverage, int32_t y, const uint32_t* row, int32_t first, int32_t last) {
    PARGBColor p = RenderContextPixelPtr(RC, left + first, y) - first;
    int64_t s = 0;
    for (int32_t k = first; k <= last; ++k) {
      s += static_cast<int32_t>(row[k]);
      put(p[k], coverage(s));
    }
    // Past the last change the coverage holds to the clip's right edge.
    if (s == 0) return;
    const uint32_t cov = coverage(s);
    if (cov == 256) {
      std::fill(p + last + 1, p + width, ARGB);
    } else {
      for (int32_t k = last + 1; k < width; ++k) put(p[k], cov);
    }
  };
  Rasterizer.VisitRows([&](int32_t y, uint32_t* row, int32_t first, int32_t last, bool clear) {
    if (Flags == 0)
      paintRow(RasterCoverNonZero, y, row, first, last);
    else
      paintRow(RasterCoverEvenOdd, y, row, first, last);
    if (clear) std::fill(row + first, row + last + 1, 0u);
  });
}

void FillRasterizerGradient(TRenderContext& RC, TPathRasterizer& Rasterizer, TPaintDescriptor& Descriptor,
                            uint32_t Flags) {
  if (!RenderContextValid(RC)) return;
  TPaintFill f;
  f.RC = &RC;
  f.Descriptor = &Descriptor;
  f.Gamma = RenderContextGamma(RC);
  BlendCacheInitSingle(f.Cache, f.Gamma);
  Rasterizer.Run(&f, PaintScanLine, Flags);
}

void FillPath(TRenderContext& RC, const TPath& Path, TARGBColor ARGB, uint32_t Flags) {
  if (!RenderContextValid(RC) || (ARGB >> 24) == 0) return;
  TPathRasterizer rasterizer(RasterClipRect(RC));
  Path.Write(rasterizer);
  FillRasterizer(RC, rasterizer, ARGB, Flags);
}

void FillPathGradient(TRenderContext& RC, const TPath& Path, TPaintDescriptor& Descriptor, uint32_t Flags) {
  if (!RenderContextValid(RC)) return;
  TPathRasterizer rasterizer(RasterClipRect(RC));
  Path.Write(rasterizer);
  FillRasterizerGradient(RC, rasterizer, Descriptor, Flags);
}

}  // namespace g32

#undef G32_RASTER_CELLS_ONE_BY_ONE
