// OVER of sRGB onto opaque destinations at 512 bits (AVX-512 VBMI), in
// 16-bit lanes with every 256-entry byte table in registers (see
// g32_gamma_encode512.h): the kernels of g32_blend_gamma_avx512.inc, here so
// that the tests can run the one that a faster one replaced beside it.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "libs/g32/g32_gamma_encode512.h"

namespace g32::encode512 {

// The channels of sixteen pixels in 16-bit lanes, pixels 4k and 4k + 1 of
// every 128 bits in the first vector, 4k + 2 and 4k + 3 in the second (the
// order of byte unpacking): lo and hi are the looked-up low and high bytes.
struct TWide16 {
  __m512i Lo, Hi;
};
G32_AVX512_VBMI inline TWide16 Widen16(__m512i lo, __m512i hi) {
  return {_mm512_unpacklo_epi8(lo, hi), _mm512_unpackhi_epi8(lo, hi)};
}

// Each pixel's alpha times 257 in the four 16-bit lanes of its place, in the
// order of Widen16.
G32_AVX512_VBMI inline TWide16 Alpha257Wide(__m512i s) {
  const __m512i lo = _mm512_set4_epi32(0x07070707, 0x07070707, 0x03030303, 0x03030303);
  const __m512i hi = _mm512_set4_epi32(0x0F0F0F0F, 0x0F0F0F0F, 0x0B0B0B0B, 0x0B0B0B0B);
  return {_mm512_shuffle_epi8(s, lo), _mm512_shuffle_epi8(s, hi)};
}

// OVER onto opaque destinations in 16-bit lanes: (scale * ts + 0x7FFF) >> 16
// with scale = a * 257 + [a >= 128], plus (td * W16 + 0x8000) >> 16 with W16
// = 65536 - scale, saturated at 65535 (the clamp of the per-pixel code). The
// scale of an opaque source and the weight of a clear one wrap to 0: the
// caller writes those pixels apart.
G32_AVX512_VBMI inline __m512i OverWide16(__m512i a257, __m512i ts, __m512i td) {
  const __m512i scale = _mm512_add_epi16(a257, _mm512_srli_epi16(a257, 15));
  const __m512i sLow = _mm512_mullo_epi16(scale, ts);
  __m512i s16 = _mm512_mulhi_epu16(scale, ts);
  s16 = _mm512_mask_add_epi16(s16, _mm512_cmpgt_epu16_mask(sLow, _mm512_set1_epi16(static_cast<short>(0x8000))), s16,
                              _mm512_set1_epi16(1));
  const __m512i w16 = _mm512_sub_epi16(_mm512_setzero_si512(), scale);
  const __m512i d16 = _mm512_add_epi16(_mm512_mulhi_epu16(td, w16), _mm512_srli_epi16(_mm512_mullo_epi16(td, w16), 15));
  return _mm512_adds_epu16(s16, d16);
}

// The 16-bit values of both halves shifted down, as saturated bytes in
// the order the halves were unpacked from.
G32_AVX512_VBMI inline __m512i WideIndex(const TWide16& l, unsigned shift) {
  return _mm512_packus_epi16(_mm512_srli_epi16(l.Lo, shift), _mm512_srli_epi16(l.Hi, shift));
}

// LTD16[l] >> 8 of every 16-bit lane of l, as bytes in the order the halves
// were unpacked from: the largest of the three bucket bases, and one more
// where l is past the last value of that result.
G32_AVX512_VBMI inline __m512i EncodeWide(const TEncodeBuckets& enc, const TWide16& l) {
  const __m512i est = _mm512_max_epu8(
      _mm512_max_epu8(LookupBytes(enc.Base8, WideIndex(l, 8)), LookupBytes(enc.Base6, WideIndex(l, 6))),
      LookupBytes(enc.Base4, WideIndex(l, 4)));
  const TWide16 last = Widen16(LookupBytes(enc.LastLo, est), LookupBytes(enc.LastHi, est));
  const __m512i one = _mm512_set1_epi16(1);
  const __m512i up = _mm512_packus_epi16(_mm512_maskz_mov_epi16(_mm512_cmpgt_epu16_mask(l.Lo, last.Lo), one),
                                         _mm512_maskz_mov_epi16(_mm512_cmpgt_epu16_mask(l.Hi, last.Hi), one));
  return _mm512_add_epi8(est, up);
}

// OVER of K vectors of sixteen pixels onto opaque destinations, the
// destination's opaque result of every lane (sources clear or opaque are
// the caller's). Each step runs over all K vectors before the next: the
// chain from the loads through the lookups to the encoding is long, and
// two vectors side by side keep the processor busy while one waits.
template <int K>
G32_AVX512_VBMI __attribute__((always_inline)) inline void OverOpaqueWide(const TByteTable& dLo, const TByteTable& dHi, const TEncodeBuckets& enc,
                                           const __m512i* s, const __m512i* d, __m512i* out) {
  TWide16 ts[K], td[K], l[K];
#pragma GCC unroll 2
  for (int k = 0; k < K; ++k) {
    ts[k] = Widen16(LookupBytes(dLo, s[k]), LookupBytes(dHi, s[k]));
    td[k] = Widen16(LookupBytes(dLo, d[k]), LookupBytes(dHi, d[k]));
  }
#pragma GCC unroll 2
  for (int k = 0; k < K; ++k) {
    const TWide16 a257 = Alpha257Wide(s[k]);
    l[k] = {OverWide16(a257.Lo, ts[k].Lo, td[k].Lo), OverWide16(a257.Hi, ts[k].Hi, td[k].Hi)};
  }
#pragma GCC unroll 2
  for (int k = 0; k < K; ++k)
    out[k] = _mm512_or_si512(EncodeWide(enc, l[k]), _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
}

// Byte permutes that take the colour bytes of sixty-four pixels (four
// vectors) out of their alpha bytes' way and back: a quarter of every
// vector above is alpha lanes whose lookups and arithmetic are thrown away.
// The colour bytes in pixel order make three vectors, the n-th drawn from
// pixel vectors n and n + 1; Alpha puts each pixel's alpha byte in the
// places of its three colour bytes; Expand makes pixel vector k again out
// of colour vectors k / 2 and k / 2 + 1 (its alpha bytes are left over).
struct TCompactIndex {
  uint8_t Colour[3][64];
  uint8_t Alpha[3][64];
  uint8_t Expand[4][64];
};

constexpr TCompactIndex MakeCompactIndex() {
  TCompactIndex x{};
  for (int v = 0; v < 3; ++v)
    for (int j = 0; j < 64; ++j) {
      const int q = 64 * v + j, p = q / 3 - 16 * v;
      x.Colour[v][j] = static_cast<uint8_t>(4 * p + q % 3);
      x.Alpha[v][j] = static_cast<uint8_t>(4 * p + 3);
    }
  for (int k = 0; k < 4; ++k)
    for (int b = 0; b < 64; ++b) {
      const int p = 16 * k + b / 4, ch = b % 4;
      x.Expand[k][b] = ch == 3 ? 0 : static_cast<uint8_t>(3 * p + ch - 64 * (k / 2));
    }
  return x;
}

inline constexpr TCompactIndex CompactIndex = MakeCompactIndex();

// OVER of four vectors of sixteen pixels onto opaque destinations, as
// OverOpaqueWide gives it, on the colour bytes only: three vectors of
// lookups and arithmetic instead of four, for the cost of nine byte
// permutes in and four out. The alpha bytes of the results are 255.
G32_AVX512_VBMI __attribute__((always_inline)) inline void OverOpaqueCompact(const TByteTable& dLo, const TByteTable& dHi,
                                              const TEncodeBuckets& enc, const __m512i* s, const __m512i* d,
                                              __m512i* out) {
  __m512i sc[3], dc[3], ac[3];
#pragma GCC unroll 3
  for (int v = 0; v < 3; ++v) {
    const __m512i colour = _mm512_loadu_si512(CompactIndex.Colour[v]);
    sc[v] = _mm512_permutex2var_epi8(s[v], colour, s[v + 1]);
    dc[v] = _mm512_permutex2var_epi8(d[v], colour, d[v + 1]);
    ac[v] = _mm512_permutex2var_epi8(s[v], _mm512_loadu_si512(CompactIndex.Alpha[v]), s[v + 1]);
  }
  TWide16 l[3];
#pragma GCC unroll 3
  for (int v = 0; v < 3; ++v) {
    const TWide16 ts = Widen16(LookupBytes(dLo, sc[v]), LookupBytes(dHi, sc[v]));
    const TWide16 td = Widen16(LookupBytes(dLo, dc[v]), LookupBytes(dHi, dc[v]));
    // A byte unpacked with itself is the byte times 257.
    const TWide16 a257 = Widen16(ac[v], ac[v]);
    l[v] = {OverWide16(a257.Lo, ts.Lo, td.Lo), OverWide16(a257.Hi, ts.Hi, td.Hi)};
  }
  __m512i r[3];
#pragma GCC unroll 3
  for (int v = 0; v < 3; ++v) r[v] = EncodeWide(enc, l[v]);
  const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k)
    out[k] = _mm512_or_si512(
        _mm512_permutex2var_epi8(r[k / 2], _mm512_loadu_si512(CompactIndex.Expand[k]), r[k / 2 + 1]), alpha);
}

}  // namespace g32::encode512
