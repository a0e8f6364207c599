// The 16-bit linear to display encoding of the sRGB tables (LTD16[l] >> 8)
// in 512-bit registers, for processors with byte permutes (AVX-512 VBMI):
// a polynomial in l^(1/4) estimates the result, never above it and at most
// one below, and one comparison with the first value of the next step
// corrects it. The thresholds and every 256-entry byte table are looked up
// in registers (two permutes of 128 entries, picked by the index's top bit).
// A test proves the result equal to the table for every 16-bit value.
#pragma once

#include <immintrin.h>

#include <cmath>
#include <cstdint>

#define G32_AVX512_VBMI __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace g32::encode512 {

// Whether the processor has the byte permutes these kernels need on top of
// the AVX-512 level's instructions.
inline bool HasBytePermutes() {
  static const bool has = __builtin_cpu_supports("avx512vbmi");
  return has;
}

// 256 byte entries in four registers.
struct TByteTable {
  __m512i Q[4];
};

G32_AVX512_VBMI inline TByteTable LoadByteTable(const uint8_t* t) {
  return {{_mm512_loadu_si512(t), _mm512_loadu_si512(t + 64), _mm512_loadu_si512(t + 128),
           _mm512_loadu_si512(t + 192)}};
}

// t[b] for every byte b of idx.
G32_AVX512_VBMI inline __m512i LookupBytes(const TByteTable& t, __m512i idx) {
  const __m512i lo = _mm512_permutex2var_epi8(t.Q[0], idx, t.Q[1]);
  const __m512i hi = _mm512_permutex2var_epi8(t.Q[2], idx, t.Q[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(idx), lo, hi);
}

// The zero-masked forms of the shifts: GCC 12 warns that the plain ones read
// an undefined register.
G32_AVX512_VBMI inline __m512i Srl32(__m512i v, unsigned n) { return _mm512_maskz_srli_epi32(0xFFFF, v, n); }
G32_AVX512_VBMI inline __m512i Sll32(__m512i v, unsigned n) { return _mm512_maskz_slli_epi32(0xFFFF, v, n); }

// One more than the estimate of LTD16[l] >> 8 per 32-bit lane (l <= 65535),
// in 1..255: the index of the threshold to compare with. The estimate is
// the encoding scaled to 65535 / 256, lowered by a half and truncated (at
// least 0, at most 254): the polynomial's error (below 0.08 of a step, and
// the reciprocal square roots' below 0.05) keeps it within the half, so it
// is the result or one below.
G32_AVX512_VBMI inline __m512i EncodeIndex(__m512i l) {
  const __m512 lf = _mm512_maskz_cvtepi32_ps(0xFFFF, l);
  const __m512 q = _mm512_maskz_rsqrt14_ps(0xFFFF, _mm512_maskz_rsqrt14_ps(0xFFFF, lf));  // l^(1/4)
  // The polynomial in x^(1/4) = l^(1/4) / 65535^(1/4), scaled to steps, with
  // a half added: the truncation then gives the index itself.
  const double k = 65535.0 / 256.0, u = 1.0 / std::sqrt(std::sqrt(65535.0));
  __m512 y = _mm512_set1_ps(static_cast<float>(-0.1322898926714928 * k * u * u * u));
  y = _mm512_fmadd_ps(y, q, _mm512_set1_ps(static_cast<float>(0.944131177669716 * k * u * u)));
  y = _mm512_fmadd_ps(y, q, _mm512_set1_ps(static_cast<float>(0.26053165282823704 * k * u)));
  y = _mm512_fmadd_ps(y, q, _mm512_set1_ps(static_cast<float>(-0.07252828136324069 * k + 0.5)));
  // The straight part near black.
  const __m512 linear = _mm512_fmadd_ps(lf, _mm512_set1_ps(12.92f / 256.0f), _mm512_set1_ps(0.5f));
  y = _mm512_mask_mov_ps(y, _mm512_cmple_epu32_mask(l, _mm512_set1_epi32(199)), linear);
  const __m512i e = _mm512_maskz_cvttps_epi32(0xFFFF, y);
  return _mm512_maskz_min_epi32(0xFFFF, _mm512_maskz_max_epi32(0xFFFF, e, _mm512_set1_epi32(1)), _mm512_set1_epi32(255));
}

// The 16-bit threshold of the channel at byte shift / 8 from its looked-up
// low and high bytes.
G32_AVX512_VBMI inline __m512i Threshold(__m512i tl, __m512i th, unsigned shift) {
  const __m512i ff = _mm512_set1_epi32(0xFF);
  return _mm512_or_si512(_mm512_and_si512(Srl32(tl, shift), ff), Sll32(_mm512_and_si512(Srl32(th, shift), ff), 8));
}

// LTD16[l] >> 8 of three channels of sixteen pixels (32-bit lanes, each
// l <= 65535), put together as opaque pixels: red, green and blue bytes.
// lo and hi are the thresholds' low and high bytes.
G32_AVX512_VBMI inline __m512i EncodePixels(const TByteTable& lo, const TByteTable& hi, __m512i r, __m512i g,
                                            __m512i b) {
  const __m512i idx = _mm512_or_si512(_mm512_or_si512(Sll32(EncodeIndex(r), 16), Sll32(EncodeIndex(g), 8)),
                                      EncodeIndex(b));
  const __m512i tl = LookupBytes(lo, idx), th = LookupBytes(hi, idx);
  // The estimates, and one more where l reaches the next step's threshold.
  __m512i o = _mm512_or_si512(_mm512_sub_epi32(idx, _mm512_set1_epi32(0x010101)),
                              _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
  o = _mm512_mask_add_epi32(o, _mm512_cmpge_epu32_mask(r, Threshold(tl, th, 16)), o, _mm512_set1_epi32(0x10000));
  o = _mm512_mask_add_epi32(o, _mm512_cmpge_epu32_mask(g, Threshold(tl, th, 8)), o, _mm512_set1_epi32(0x100));
  o = _mm512_mask_add_epi32(o, _mm512_cmpge_epu32_mask(b, Threshold(tl, th, 0)), o, _mm512_set1_epi32(1));
  return o;
}

// The tables of Encode16Buckets in registers.
struct TEncodeBuckets {
  TByteTable Base8, Base6, Base4, LastLo, LastHi;
};

G32_AVX512_VBMI inline TEncodeBuckets LoadEncodeBuckets(const uint8_t* b) {
  return {LoadByteTable(b), LoadByteTable(b + 256), LoadByteTable(b + 512), LoadByteTable(b + 768),
          LoadByteTable(b + 1024)};
}

// The 16-bit values of rg and bz shifted down, as saturated bytes.
G32_AVX512_VBMI inline __m512i BucketIndex(__m512i rg, __m512i bz, unsigned shift) {
  return _mm512_packus_epi16(_mm512_srli_epi16(rg, shift), _mm512_srli_epi16(bz, shift));
}

// LTD16[l] >> 8 of three channels of sixteen pixels (32-bit lanes), put
// together as opaque pixels, from the bucket tables, without floating
// point: the channels packed to 16 bits (values above 65535 saturate, which
// is the clamp the blenders apply), the bucket indices to bytes (those
// above 255 saturate too, which keeps them lower bounds), the largest of the
// three bases, and one more where l is past the last value of that result.
G32_AVX512_VBMI inline __m512i EncodePixelsByBuckets(const TEncodeBuckets& t, __m512i r, __m512i g, __m512i b) {
  // Per 128 bits: red of four pixels, then green; blue of the same four, then zeros.
  const __m512i rg = _mm512_packus_epi32(r, g);
  const __m512i bz = _mm512_packus_epi32(b, _mm512_setzero_si512());
  const __m512i est = _mm512_max_epu8(
      _mm512_max_epu8(LookupBytes(t.Base8, BucketIndex(rg, bz, 8)), LookupBytes(t.Base6, BucketIndex(rg, bz, 6))),
      LookupBytes(t.Base4, BucketIndex(rg, bz, 4)));
  const __m512i lastLo = LookupBytes(t.LastLo, est), lastHi = LookupBytes(t.LastHi, est);
  const __mmask32 upRG = _mm512_cmpgt_epu16_mask(rg, _mm512_unpacklo_epi8(lastLo, lastHi));
  const __mmask32 upB = _mm512_cmpgt_epu16_mask(bz, _mm512_unpackhi_epi8(lastLo, lastHi));
  const __m512i one = _mm512_set1_epi16(1);
  const __m512i y = _mm512_add_epi8(
      est, _mm512_packus_epi16(_mm512_maskz_mov_epi16(upRG, one), _mm512_maskz_mov_epi16(upB, one)));
  // Pixel k of every 128 bits: blue from byte 8 + k, green 4 + k, red k.
  const __m512i order = _mm512_set4_epi32(static_cast<int>(0x8003070Bu), static_cast<int>(0x8002060Au),
                                          static_cast<int>(0x80010509u), static_cast<int>(0x80000408u));
  return _mm512_or_si512(_mm512_shuffle_epi8(y, order), _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
}

// floor(x / B) per 32-bit lane for x < 2^16: the product with 1 / B in
// floats is within a hundredth of the quotient, so its truncation is the
// quotient or one off either way, which the remainder corrects.
G32_AVX512_VBMI inline __m512i DivideExact(__m512i x, __m512 rcp, __m512i b) {
  __m512i q = _mm512_maskz_cvttps_epi32(0xFFFF, _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, x), rcp));
  const __m512i r = _mm512_sub_epi32(x, _mm512_mullo_epi32(q, b));
  const __m512i one = _mm512_set1_epi32(1);
  q = _mm512_mask_add_epi32(q, _mm512_cmpge_epi32_mask(r, b), q, one);
  return _mm512_mask_sub_epi32(q, _mm512_cmplt_epi32_mask(r, _mm512_setzero_si512()), q, one);
}

}  // namespace g32::encode512
