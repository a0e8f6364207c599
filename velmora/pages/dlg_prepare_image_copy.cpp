/*
 * Copies a rectangle of fixed-size elements into a second buffer, turned or mirrored as a code
 * asks. CopyOriented hands over to CopyOrientedAt, which rejects bad arguments, caps the SIMD
 * level and then takes one of two paths: row by row through ReverseRowAt or memcpy, or, where the
 * sides swap, through a TTranspose given to TransposeAt. Both helpers pick a vector routine for
 * 4-byte elements and a fixed-size template for the rest. CopyOrientedPlain computes each position
 * through SourceOf instead, so its result does not depend on the stepping arithmetic of the fast
 * path. Nothing is kept between calls.
 */
#include "velmora/pages/dlg_prepare_image_copy.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_ORIENT_SIMD 1
#endif

namespace velmora {

namespace {

using platform::rtl::TSimdLevel;

// The switches in ReverseRow and TransposeScalar send whatever they don't list to the 8-byte case,
// so a size added here needs a case in both, or it would be moved as 8 bytes.
bool ValidElementSize(int32_t E) { return E == 1 || E == 2 || E == 3 || E == 4 || E == 6 || E == 8; }

// The source position of output element (x, y), straight from the table.
void SourceOf(int32_t Code, int32_t W, int32_t H, int32_t x, int32_t y, int32_t& sx, int32_t& sy) {
  // Example with W = 4, H = 3, code 1: output (2, 1) gives sx = 1 and sy = 3 - 1 - 2 = 0, the
  // second element of the top source row.
  switch (Code) {
    case 1: sx = y, sy = H - 1 - x; break;
    case 2: sx = W - 1 - x, sy = H - 1 - y; break;
    case 3: sx = W - 1 - y, sy = x; break;
    case 4: sx = W - 1 - x, sy = y; break;
    case 5: sx = x, sy = H - 1 - y; break;
    case 6: sx = W - 1 - y, sy = H - 1 - x; break;
    case 7: sx = y, sy = x; break;
    default: sx = x, sy = y; break;
  }
}

// ---------------------------------------------------------------- rows

template <int E>
void ReverseRowT(uint8_t* Dst, const uint8_t* Src, int32_t Count) {
  // Widened before the multiplication, so the byte offset of the last element is not computed in
  // 32 bits.
  const uint8_t* s = Src + static_cast<ptrdiff_t>(Count - 1) * E;
  // E is a compile-time constant, so memcpy can become a plain move, and it needs no alignment,
  // which 3- and 6-byte elements could not offer.
  for (int32_t i = 0; i < Count; ++i, s -= E, Dst += E) std::memcpy(Dst, s, E);
}

void ReverseRow(int32_t E, uint8_t* Dst, const uint8_t* Src, int32_t Count) {
  switch (E) {
    case 1: ReverseRowT<1>(Dst, Src, Count); break;
    case 2: ReverseRowT<2>(Dst, Src, Count); break;
    case 3: ReverseRowT<3>(Dst, Src, Count); break;
    case 4: ReverseRowT<4>(Dst, Src, Count); break;
    case 6: ReverseRowT<6>(Dst, Src, Count); break;
    default: ReverseRowT<8>(Dst, Src, Count); break;
  }
}

// ---------------------------------------------------------------- transposes

// Output element (x, y) of a transpose sits at Base + x * RowStep + y * ColStep
// of the source: RowStep walks source rows (either way), ColStep one element
// either way along a row.
struct TTranspose {
  // Address of the source element that lands at output (0, 0). It is not the start of the source
  // buffer when rows or columns run backwards.
  const uint8_t* Base;
  // Both steps are in bytes and signed; a negative ColStep is also what tells the vector routines
  // to read backwards.
  ptrdiff_t RowStep;
  ptrdiff_t ColStep;
  uint8_t* Dst;
  ptrdiff_t DstStride;
  int32_t DstWidth, DstHeight;
};

// The block [X0, X1) x [Y0, Y1) of the output, one element at a time.
template <int E>
void TransposeBlockT(const TTranspose& T, int32_t X0, int32_t X1, int32_t Y0, int32_t Y1) {
  // Writes run forward along an output row while each read jumps a whole source row, which is why
  // callers keep the blocks small.
  for (int32_t y = Y0; y < Y1; ++y) {
    uint8_t* d = T.Dst + y * T.DstStride + static_cast<ptrdiff_t>(X0) * E;
    const uint8_t* s = T.Base + X0 * T.RowStep + y * T.ColStep;
    for (int32_t x = X0; x < X1; ++x, d += E, s += T.RowStep) std::memcpy(d, s, E);
  }
}

// Tiles keep both the rows read and the rows written in cache.
constexpr int32_t kTile = 32;

template <int E>
void TransposeTiledT(const TTranspose& T) {
  for (int32_t y0 = 0; y0 < T.DstHeight; y0 += kTile)
    for (int32_t x0 = 0; x0 < T.DstWidth; x0 += kTile)
      TransposeBlockT<E>(T, x0, std::min(x0 + kTile, T.DstWidth), y0, std::min(y0 + kTile, T.DstHeight));
}

// Expects a size that ValidElementSize has accepted; the default case stands for 8.
void TransposeScalar(int32_t E, const TTranspose& T) {
  switch (E) {
    case 1: TransposeTiledT<1>(T); break;
    case 2: TransposeTiledT<2>(T); break;
    case 3: TransposeTiledT<3>(T); break;
    case 4: TransposeTiledT<4>(T); break;
    case 6: TransposeTiledT<6>(T); break;
    default: TransposeTiledT<8>(T); break;
  }
}

// The strip of output columns [X0, X1) that the vector tiles leave, and the
// rows below the last full tile.
template <int N>
void TransposeEdges(const TTranspose& T) {
  // The two strips don't overlap: with N = 8 and a 10 x 13 output, the first covers columns 8 to 9
  // of rows 0 to 7, the second all 10 columns of rows 8 to 12. N must equal the tile side of the
  // caller, and elements are taken as 4 bytes.
  const int32_t fullW = T.DstWidth / N * N, fullH = T.DstHeight / N * N;
  if (fullW < T.DstWidth) TransposeBlockT<4>(T, fullW, T.DstWidth, 0, fullH);
  if (fullH < T.DstHeight) TransposeBlockT<4>(T, 0, T.DstWidth, fullH, T.DstHeight);
}

#ifdef VELMORA_ORIENT_SIMD

// ---- SSE2: 4 x 4 tiles, 4-element reversal
void ReverseRow4SSE2(uint8_t* Dst, const uint8_t* Src, int32_t Count) {
  int32_t i = 0;
  for (; i + 4 <= Count; i += 4) {
    // Blocks are taken from the end of the source while the output fills from the front. With
    // Count = 10, the loads cover elements 6 to 9, then 2 to 5.
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + static_cast<ptrdiff_t>(Count - i - 4) * 4));
    // 0x1B selects lanes 3, 2, 1, 0, which reverses the four elements.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + static_cast<ptrdiff_t>(i) * 4), _mm_shuffle_epi32(v, 0x1B));
  }
  // What remains is the front of the source, hence Src without an offset: for Count = 10, elements
  // 1 and 0 go to output 8 and 9.
  ReverseRowT<4>(Dst + static_cast<ptrdiff_t>(i) * 4, Src, Count - i);
}

void Transpose4SSE2(const TTranspose& T) {
  const bool backwards = T.ColStep < 0;
  // Must stay a multiple of the tile width, so that tiles begun at each xb never run past the band
  // or fullW.
  constexpr int32_t kBand = 64;  // output columns per band: the source rows it reads stay in cache
  const int32_t fullW = T.DstWidth / 4 * 4, fullH = T.DstHeight / 4 * 4;
  for (int32_t xb = 0; xb < fullW; xb += kBand) {
    const int32_t xe = std::min(xb + kBand, fullW);
    for (int32_t y0 = 0; y0 < fullH; y0 += 4) {
      for (int32_t x0 = xb; x0 < xe; x0 += 4) {
        // Source row i gives the four elements of output column x0 + i; read
        // backwards, the lanes come in reverse and the output rows swap.
        const uint8_t* s = T.Base + x0 * T.RowStep + y0 * T.ColStep - (backwards ? 12 : 0);
        // When backwards, the 12 bytes subtracted above put the load at the element for output row
        // y0 + 3, the lowest address of the four, so it stays inside the source row.
        __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + T.RowStep));
        __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * T.RowStep));
        __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * T.RowStep));
        __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpackhi_epi32(r0, r1);
        __m128i t2 = _mm_unpacklo_epi32(r2, r3), t3 = _mm_unpackhi_epi32(r2, r3);
        // c[k] gathers lane k of all four source rows. For k = 0, t0 starts with r0[0], r1[0] and
        // t2 with r2[0], r3[0]; joining their low halves gives one finished output row.
        __m128i c[4] = {_mm_unpacklo_epi64(t0, t2), _mm_unpackhi_epi64(t0, t2), _mm_unpacklo_epi64(t1, t3),
                        _mm_unpackhi_epi64(t1, t3)};
        uint8_t* d = T.Dst + y0 * T.DstStride + static_cast<ptrdiff_t>(x0) * 4;
        for (int k = 0; k < 4; ++k)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(d + (backwards ? 3 - k : k) * T.DstStride), c[k]);
      }
    }
  }
  TransposeEdges<4>(T);
}

// ---- AVX2: 8 x 8 tiles, 8-element reversal
__attribute__((target("avx2"))) void ReverseRow4AVX2(uint8_t* Dst, const uint8_t* Src, int32_t Count) {
  // A full permute is needed because the 256-bit form of the shuffle used for SSE2 stays within
  // each 128-bit half.
  const __m256i order = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  int32_t i = 0;
  for (; i + 8 <= Count; i += 8) {
    __m256i v =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + static_cast<ptrdiff_t>(Count - i - 8) * 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + static_cast<ptrdiff_t>(i) * 4),
                        _mm256_permutevar8x32_epi32(v, order));
  }
  ReverseRowT<4>(Dst + static_cast<ptrdiff_t>(i) * 4, Src, Count - i);
}

__attribute__((target("avx2"))) void Transpose4AVX2(const TTranspose& T) {
  const bool backwards = T.ColStep < 0;
  constexpr int32_t kBand = 64;
  const int32_t fullW = T.DstWidth / 8 * 8, fullH = T.DstHeight / 8 * 8;
  for (int32_t xb = 0; xb < fullW; xb += kBand) {
    const int32_t xe = std::min(xb + kBand, fullW);
    for (int32_t y0 = 0; y0 < fullH; y0 += 8) {
      for (int32_t x0 = xb; x0 < xe; x0 += 8) {
        // 28 is seven 4-byte elements: the load then starts at the element for output row y0 + 7,
        // and the rows are stored in swapped order below.
        const uint8_t* s = T.Base + x0 * T.RowStep + y0 * T.ColStep - (backwards ? 28 : 0);
        __m256i r[8];
        for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * T.RowStep));
        __m256i t[8], u[8];
        for (int i = 0; i < 8; i += 2) {
          t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
          t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
        }
        // Unpacking works inside each 128-bit half, so u[k] now holds column k of source rows 0 to
        // 3 in its low half and column k + 4 in its high half; u[k + 4] holds the same for rows 4
        // to 7.
        for (int i = 0; i < 8; i += 4) {
          u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
          u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
          u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
          u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
        }
        __m256i c[8];
        for (int k = 0; k < 4; ++k) {
          // 0x20 joins the two low halves into column k, 0x31 the two high halves into column k +
          // 4.
          c[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
          c[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
        }
        uint8_t* d = T.Dst + y0 * T.DstStride + static_cast<ptrdiff_t>(x0) * 4;
        for (int k = 0; k < 8; ++k)
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + (backwards ? 7 - k : k) * T.DstStride), c[k]);
      }
    }
  }
  TransposeEdges<8>(T);
}

#endif  // VELMORA_ORIENT_SIMD

void ReverseRowAt(TSimdLevel Level, int32_t E, uint8_t* Dst, const uint8_t* Src, int32_t Count) {
#ifdef VELMORA_ORIENT_SIMD
  // The higher level is tested first, since it also satisfies the SSE2 comparison below.
  if (E == 4 && Level >= platform::rtl::simdAVX2) return ReverseRow4AVX2(Dst, Src, Count);
  if (E == 4 && Level >= platform::rtl::simdSSE2) return ReverseRow4SSE2(Dst, Src, Count);
#else
  (void)Level;
#endif
  ReverseRow(E, Dst, Src, Count);
}

void TransposeAt(TSimdLevel Level, int32_t E, const TTranspose& T) {
#ifdef VELMORA_ORIENT_SIMD
  if (E == 4 && Level >= platform::rtl::simdAVX2) return Transpose4AVX2(T);
  if (E == 4 && Level >= platform::rtl::simdSSE2) return Transpose4SSE2(T);
#else
  (void)Level;
#endif
  TransposeScalar(E, T);
}

}  // namespace

void CopyOrientedPlain(int32_t ElementSize, const void* Src, ptrdiff_t SrcStride, void* Dst, ptrdiff_t DstStride,
                       int32_t Width, int32_t Height, int32_t Code) {
  if (!ValidElementSize(ElementSize) || Code < 0 || Code > 7 || Width <= 0 || Height <= 0) return;
  // The loops run over the output, whose sides are exchanged for the quarter turns and diagonal
  // mirrors.
  const int32_t dw = OrientationSwapsSides(Code) ? Height : Width;
  const int32_t dh = OrientationSwapsSides(Code) ? Width : Height;
  const auto* s = static_cast<const uint8_t*>(Src);
  auto* d = static_cast<uint8_t*>(Dst);
  for (int32_t y = 0; y < dh; ++y)
    for (int32_t x = 0; x < dw; ++x) {
      int32_t sx, sy;
      SourceOf(Code, Width, Height, x, y, sx, sy);
      std::memcpy(d + y * DstStride + static_cast<ptrdiff_t>(x) * ElementSize,
                  s + sy * SrcStride + static_cast<ptrdiff_t>(sx) * ElementSize, ElementSize);
    }
}

void CopyOrientedAt(TSimdLevel Level, int32_t ElementSize, const void* Src, ptrdiff_t SrcStride, void* Dst,
                    ptrdiff_t DstStride, int32_t Width, int32_t Height, int32_t Code) {
  if (!ValidElementSize(ElementSize) || Code < 0 || Code > 7 || Width <= 0 || Height <= 0) return;
  // Keeps a caller's request from reaching instructions the processor lacks.
  if (Level > platform::rtl::SimdLevelSupported()) Level = platform::rtl::SimdLevelSupported();
  const int32_t E = ElementSize;
  const auto* s = static_cast<const uint8_t*>(Src);
  auto* d = static_cast<uint8_t*>(Dst);
  const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(Width) * E;

  if (!OrientationSwapsSides(Code)) {
    const bool mirrorRows = Code == 2 || Code == 4;    // each row read backwards
    const bool mirrorColumn = Code == 2 || Code == 5;  // the rows in reverse order
    // One block is possible only when neither buffer has padding between rows; otherwise the loop
    // below copies rowBytes per row and leaves the destination's padding untouched.
    if (!mirrorRows && !mirrorColumn && SrcStride == rowBytes && DstStride == rowBytes) {
      std::memcpy(d, s, static_cast<size_t>(rowBytes) * static_cast<size_t>(Height));
      return;
    }
    for (int32_t y = 0; y < Height; ++y) {
      const uint8_t* row = s + (mirrorColumn ? Height - 1 - y : y) * SrcStride;
      if (mirrorRows)
        ReverseRowAt(Level, E, d + y * DstStride, row, Width);
      else
        std::memcpy(d + y * DstStride, row, static_cast<size_t>(rowBytes));
    }
    return;
  }

  // Output column x reads source row H-1-x (codes 1, 6) or x; output row y
  // reads source column W-1-y (codes 3, 6) or y.
  const bool rowsBackwards = Code == 1 || Code == 6;
  const bool columnsBackwards = Code == 3 || Code == 6;
  TTranspose t;
  // Moves to the last source row, the last element of a row, or both. For code 1 with H = 3,
  // output (0, 0) comes from the start of row 2, and each step in x then goes one row up.
  t.Base = s + (rowsBackwards ? (Height - 1) * SrcStride : 0) + (columnsBackwards ? rowBytes - E : 0);
  t.RowStep = rowsBackwards ? -SrcStride : SrcStride;
  t.ColStep = columnsBackwards ? -E : E;
  t.Dst = d;
  t.DstStride = DstStride;
  // The output is as wide as the source is high, and the reverse.
  t.DstWidth = Height;
  t.DstHeight = Width;
  TransposeAt(Level, E, t);
}

void CopyOriented(int32_t ElementSize, const void* Src, ptrdiff_t SrcStride, void* Dst, ptrdiff_t DstStride,
                  int32_t Width, int32_t Height, int32_t Code) {
  CopyOrientedAt(platform::rtl::SimdLevel(), ElementSize, Src, SrcStride, Dst, DstStride, Width, Height, Code);
}

}  // namespace velmora
