// OVER of sRGB onto opaque destinations at 512 bits (AVX-512 VBMI), on the
// colour bytes of sixty-four pixels at a time, as the kernel it replaced
// (OverOpaqueCompact in g32_blend_gamma_over512.h, which the tests run
// beside it) gives it, in less time. Measured on the kernel alone, the
// byte lookups (two permutes, a mask and a blend each) take about 40 % of
// it, the 16-bit products about 20 %, and the operations that write mask
// registers cost more than their count suggests. So:
//  - The final correction of the encoding takes the saturated difference
//    of l and the last value of the estimate's result, packed and limited
//    to one, instead of comparing into masks and moving ones under them.
//  - The alpha's scale is made on bytes before widening (one add where the
//    alpha's top bit is set), not in both 16-bit halves.
//  - The coarsest bucket index of the encoding is the high byte of every
//    16-bit value: one permute picks them, no shifts and pack.
// (Loading the tables phase by phase inside the kernel, so that they need
// not stay in registers across the row loop, measured slower in the row
// kernel although faster alone.)
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "libs/g32/g32_blend_gamma_over512.h"
#include "libs/g32/g32_gamma_encode512.h"

namespace g32::encode512 {

// t[b] for every byte b of idx, top the bytes whose top bit is set: the
// lookup of LookupBytes with the mask given, for indices used with more
// than one table.
G32_AVX512_VBMI inline __m512i LookupBytesTop(const TByteTable& t, __m512i idx, __mmask64 top) {
  const __m512i lo = _mm512_permutex2var_epi8(t.Q[0], idx, t.Q[1]);
  const __m512i hi = _mm512_permutex2var_epi8(t.Q[2], idx, t.Q[3]);
  return _mm512_mask_blend_epi8(top, lo, hi);
}

// Byte permute indices that take the high byte of every 16-bit lane of two
// vectors in the order packing them would give.
struct THighByteIndex {
  uint8_t Index[64];
};
constexpr THighByteIndex MakeHighByteIndex() {
  THighByteIndex x{};
  for (int lane = 0; lane < 4; ++lane)
    for (int j = 0; j < 8; ++j) {
      x.Index[16 * lane + j] = static_cast<uint8_t>(16 * lane + 2 * j + 1);
      x.Index[16 * lane + 8 + j] = static_cast<uint8_t>(64 + 16 * lane + 2 * j + 1);
    }
  return x;
}
inline constexpr THighByteIndex HighByteIndex = MakeHighByteIndex();

// The estimate of LTD16[l] >> 8 for every 16-bit lane of l (the result or
// one below), as bytes in the order packing the halves gives: the largest
// of the three bucket bases.
G32_AVX512_VBMI inline __m512i EstimateWide(const TEncodeBuckets& enc, const TWide16& l, __m512i highBytes) {
  const __m512i i8 = _mm512_permutex2var_epi8(l.Lo, highBytes, l.Hi);
  return _mm512_max_epu8(_mm512_max_epu8(LookupBytes(enc.Base8, i8), LookupBytes(enc.Base6, WideIndex(l, 6))),
                         LookupBytes(enc.Base4, WideIndex(l, 4)));
}

// The estimate corrected: one more where l is past the last value of the
// estimate's result. l exceeds that value by less than a step (far below
// the 32768 where the signed pack would read the difference as negative).
G32_AVX512_VBMI inline __m512i CorrectWide(const TEncodeBuckets& enc, const TWide16& l, __m512i est) {
  const __mmask64 top = _mm512_movepi8_mask(est);
  const TWide16 last = Widen16(LookupBytesTop(enc.LastLo, est, top), LookupBytesTop(enc.LastHi, est, top));
  const __m512i past = _mm512_packus_epi16(_mm512_subs_epu16(l.Lo, last.Lo), _mm512_subs_epu16(l.Hi, last.Hi));
  return _mm512_add_epi8(est, _mm512_min_epu8(past, _mm512_set1_epi8(1)));
}

// OVER onto opaque destinations in 16-bit lanes, as OverWide16 gives it,
// from the scale (a * 257 + [a >= 128]) made beforehand.
G32_AVX512_VBMI inline __m512i OverScaled16(__m512i scale, __m512i ts, __m512i td) {
  const __m512i sLow = _mm512_mullo_epi16(scale, ts);
  __m512i s16 = _mm512_mulhi_epu16(scale, ts);
  s16 = _mm512_mask_add_epi16(s16, _mm512_cmpgt_epu16_mask(sLow, _mm512_set1_epi16(static_cast<short>(0x8000))), s16,
                              _mm512_set1_epi16(1));
  const __m512i w16 = _mm512_sub_epi16(_mm512_setzero_si512(), scale);
  const __m512i d16 = _mm512_add_epi16(_mm512_mulhi_epu16(td, w16), _mm512_srli_epi16(_mm512_mullo_epi16(td, w16), 15));
  return _mm512_adds_epu16(s16, d16);
}

// OVER of four vectors of sixteen pixels onto opaque destinations on their
// colour bytes, as OverOpaqueCompact gives it: every lane whose source is
// neither clear nor opaque (those are the caller's). The alpha bytes of the
// results are 255.
G32_AVX512_VBMI __attribute__((always_inline)) inline void OverOpaqueColour(const TByteTable& dLo,
                                                                            const TByteTable& dHi,
                                                                            const TEncodeBuckets& enc, const __m512i* s,
                                                                            const __m512i* d, __m512i* out) {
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
    const __mmask64 sTop = _mm512_movepi8_mask(sc[v]), dTop = _mm512_movepi8_mask(dc[v]);
    const TWide16 ts = Widen16(LookupBytesTop(dLo, sc[v], sTop), LookupBytesTop(dHi, sc[v], sTop));
    const TWide16 td = Widen16(LookupBytesTop(dLo, dc[v], dTop), LookupBytesTop(dHi, dc[v], dTop));
    // The scale's low byte is the alpha plus one where it is 128 or
    // more, its high byte the alpha. (Alpha 255 gives no carry into the
    // high byte, but those lanes are the caller's.)
    const __m512i ac1 = _mm512_mask_add_epi8(ac[v], _mm512_movepi8_mask(ac[v]), ac[v], _mm512_set1_epi8(1));
    const TWide16 scale = Widen16(ac1, ac[v]);
    l[v] = {OverScaled16(scale.Lo, ts.Lo, td.Lo), OverScaled16(scale.Hi, ts.Hi, td.Hi)};
  }
  // The estimates of all three first, then their corrections: each step
  // needs its own tables.
  __m512i r[3];
  const __m512i highBytes = _mm512_loadu_si512(HighByteIndex.Index);
#pragma GCC unroll 3
  for (int v = 0; v < 3; ++v) r[v] = EstimateWide(enc, l[v], highBytes);
#pragma GCC unroll 3
  for (int v = 0; v < 3; ++v) r[v] = CorrectWide(enc, l[v], r[v]);
  const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k)
    out[k] = _mm512_or_si512(
        _mm512_permutex2var_epi8(r[k / 2], _mm512_loadu_si512(CompactIndex.Expand[k]), r[k / 2 + 1]), alpha);
}

}  // namespace g32::encode512
