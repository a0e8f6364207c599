#include "platform/win/win_pixel_rows.h"

#include <immintrin.h>

namespace platform::win::detail {

namespace {

void OverRowScalar(const uint32_t* src, uint32_t* dst, int n, uint32_t opaque) {
  for (int i = 0; i < n; ++i) dst[i] = Over(src[i], dst[i]) | opaque;
}

// Per 16-bit lane: s + (d x inv + 128 + ((d x inv + 128) >> 8)) >> 8, then
// saturated to 255 when packed back to bytes: MulLanes and AddLanes exactly.
// `inv` holds 255 - alpha of each pixel in all four lanes of that pixel.
inline __m128i OverLanes(__m128i s16, __m128i d16, __m128i inv16) {
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(d16, inv16), _mm_set1_epi16(128));
  t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  return _mm_add_epi16(s16, t);
}

void OverRowSSE2(const uint32_t* src, uint32_t* dst, int n, uint32_t opaque) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(255);
  const __m128i orMask = _mm_set1_epi32(static_cast<int>(opaque));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    __m128i a = _mm_srli_epi32(s, 24);
    a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
    const __m128i inv = _mm_sub_epi16(full, a);
    const __m128i lo = OverLanes(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(inv, inv));
    const __m128i hi = OverLanes(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(inv, inv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_packus_epi16(lo, hi), orMask));
  }
  OverRowScalar(src + i, dst + i, n - i, opaque);
}

// The same on eight pixels at a time, without unpacking: red and blue, then
// alpha and green, each in the low bytes of 16-bit lanes as MulLanes and
// AddLanes hold them.
__attribute__((target("avx2"))) inline __m256i MulAdd256(__m256i s16, __m256i d16, __m256i inv16) {
  __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(d16, inv16), _mm256_set1_epi16(128));
  t = _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
  return _mm256_min_epi16(_mm256_add_epi16(s16, t), _mm256_set1_epi16(255));
}

__attribute__((target("avx2"))) void OverRowAVX2(const uint32_t* src, uint32_t* dst, int n, uint32_t opaque) {
  const __m256i lanes = _mm256_set1_epi32(0x00FF00FF);
  const __m256i full = _mm256_set1_epi16(255);
  const __m256i orMask = _mm256_set1_epi32(static_cast<int>(opaque));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    __m256i a = _mm256_srli_epi32(s, 24);
    const __m256i inv = _mm256_sub_epi16(full, _mm256_or_si256(a, _mm256_slli_epi32(a, 16)));
    const __m256i rb = MulAdd256(_mm256_and_si256(s, lanes), _mm256_and_si256(d, lanes), inv);
    const __m256i ag =
        MulAdd256(_mm256_and_si256(_mm256_srli_epi32(s, 8), lanes), _mm256_and_si256(_mm256_srli_epi32(d, 8), lanes), inv);
    const __m256i out = _mm256_or_si256(rb, _mm256_slli_epi32(ag, 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(out, orMask));
  }
  OverRowSSE2(src + i, dst + i, n - i, opaque);
}

}  // namespace

void OverRowAt(platform::rtl::TSimdLevel level, const uint32_t* src, uint32_t* dst, int n, uint32_t opaque) {
  if (level > platform::rtl::SimdLevelSupported()) level = platform::rtl::SimdLevelSupported();
  switch (level) {
    case platform::rtl::simdAVX2: return OverRowAVX2(src, dst, n, opaque);
    case platform::rtl::simdSSE2: return OverRowSSE2(src, dst, n, opaque);
    default: return OverRowScalar(src, dst, n, opaque);
  }
}

void OverRow(const uint32_t* src, uint32_t* dst, int n, uint32_t opaque) {
  OverRowAt(platform::rtl::SimdLevel(), src, dst, n, opaque);
}

}  // namespace platform::win::detail
