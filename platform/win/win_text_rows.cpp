/*
 * Blends one solid colour into a row of 32-bit pixels under text coverage of one or three bytes a
 * pixel. The entry points pick a kernel by SIMD level, and the wide kernels pass on what they
 * can't fill: AVX2 takes eight pixels at a time and leaves its rest to SSE2, which takes four and
 * leaves its rest to the scalar loop. A row of any length is thus finished without reading or
 * writing past its end. Nothing is kept between calls.
 */
#include "platform/win/win_text_rows.h"

#include <immintrin.h>

#include <cstring>

namespace platform::win::detail {

namespace {

// Handles n of zero, so the wider kernels call it without checking whether pixels are left over.
void CoverageRowScalar(const uint8_t* coverage, int channels, uint32_t* dst, int n, uint32_t value) {
  for (int i = 0; i < n; ++i) dst[i] = CoveredPixel(dst[i], value, coverage + static_cast<size_t>(i) * channels, channels);
}

// Four pixels' coverage as bytes in pixel order (blue, green, red, alpha),
// alpha full where any channel is covered. Zero when none is.
inline uint32_t SubpixelBytes(const uint8_t* c) {
  uint32_t any = (c[0] | c[1] | c[2]) ? 0xFF000000u : 0;
  // The first coverage byte lands in bits 16 to 23: {255, 128, 0} gives 0xFFFF8000.
  return any | static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2];
}

// Per 16-bit lane: (d x (255 - a) + v x a + 127) / 255, computed as
// t = d x (255 - a) + v x a + 128, (t + (t >> 8)) >> 8, which is the same for
// every byte d, v and a; no lane product sum passes 65535.
inline __m128i MixLanes(__m128i d16, __m128i v16, __m128i a16) {
  const __m128i full = _mm_set1_epi16(255);
  // With d = 200, v = 0 and a = 128, t is 25400 + 128 = 25528; adding its high byte, 99, gives
  // 25627, and the shift leaves 100.
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(full, a16)), _mm_mullo_epi16(v16, a16));
  t = _mm_add_epi16(t, _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Grayscale coverage of four pixels as bytes in pixel order, alpha full where covered.
inline __m128i GrayBytes(uint32_t four) {
  __m128i c = _mm_cvtsi32_si128(static_cast<int>(four));
  // Unpacking a register with itself doubles each byte, so two rounds spread one coverage byte
  // over its whole pixel: 0x40 becomes 0x40404040, and ends as 0xFF404040 below.
  c = _mm_unpacklo_epi8(c, c);
  c = _mm_unpacklo_epi16(c, c);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i covered = _mm_andnot_si128(_mm_cmpeq_epi32(c, _mm_setzero_si128()), alpha);
  return _mm_or_si128(_mm_andnot_si128(alpha, c), covered);
}

// A pixel whose coverage bytes are all zero comes out unchanged, alpha included, so bare pixels
// may share a group with covered ones. Lanes never exceed 255, so the saturating pack loses
// nothing.
inline void MixFour(uint32_t* dst, __m128i a, __m128i v16) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  const __m128i lo = MixLanes(_mm_unpacklo_epi8(d, zero), v16, _mm_unpacklo_epi8(a, zero));
  const __m128i hi = MixLanes(_mm_unpackhi_epi8(d, zero), v16, _mm_unpackhi_epi8(a, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
}

void CoverageRowSSE2(const uint8_t* coverage, int channels, uint32_t* dst, int n, uint32_t value) {
  // Holds the colour twice, as eight 16-bit lanes, so the same register serves both the low and
  // the high pair of pixels.
  const __m128i v16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(value)), _mm_setzero_si128());
  int i = 0;
  if (channels == 1) {
    for (; i + 4 <= n; i += 4) {
      uint32_t four;
      std::memcpy(&four, coverage + i, 4);
      if (!four) continue;  // most of a line is bare
      // Full coverage would blend to exactly this value, so the plain store only saves work.
      if (four == 0xFFFFFFFFu) {
        dst[i] = dst[i + 1] = dst[i + 2] = dst[i + 3] = value;
        continue;
      }
      MixFour(dst + i, GrayBytes(four), v16);
    }
  } else {
    // This branch steps three bytes a pixel whatever the count says, while the tail call steps by
    // channels; the two agree only when channels is 3.
    for (; i + 4 <= n; i += 4) {
      const uint8_t* c = coverage + static_cast<size_t>(i) * 3;
      uint32_t a[4] = {SubpixelBytes(c), SubpixelBytes(c + 3), SubpixelBytes(c + 6), SubpixelBytes(c + 9)};
      if (!(a[0] | a[1] | a[2] | a[3])) continue;
      MixFour(dst + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(a)), v16);
    }
  }
  CoverageRowScalar(coverage + static_cast<size_t>(i) * channels, channels, dst + i, n - i, value);
}

// The same on eight pixels at a time; unpacking and packing stay within each
// 128-bit half, so the pixels keep their order.
__attribute__((target("avx2"))) inline __m256i MixLanes256(__m256i d16, __m256i v16, __m256i a16) {
  const __m256i full = _mm256_set1_epi16(255);
  __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(d16, _mm256_sub_epi16(full, a16)), _mm256_mullo_epi16(v16, a16));
  t = _mm256_add_epi16(t, _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

__attribute__((target("avx2"))) inline void MixEight(uint32_t* dst, __m256i a, __m256i v16) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
  const __m256i lo = MixLanes256(_mm256_unpacklo_epi8(d, zero), v16, _mm256_unpacklo_epi8(a, zero));
  const __m256i hi = MixLanes256(_mm256_unpackhi_epi8(d, zero), v16, _mm256_unpackhi_epi8(a, zero));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_packus_epi16(lo, hi));
}

// Must run only on a processor with AVX2: the target attribute lets the compiler emit those
// instructions here regardless of the flags for the rest.
__attribute__((target("avx2"))) void CoverageRowAVX2(const uint8_t* coverage, int channels, uint32_t* dst, int n,
                                                     uint32_t value) {
  const __m256i v16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(value)), _mm256_setzero_si256());
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  if (channels == 1) {
    for (; i + 8 <= n; i += 8) {
      uint64_t eight;
      std::memcpy(&eight, coverage + i, 8);
      if (!eight) continue;  // most of a line is bare
      if (eight == ~uint64_t{0}) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_set1_epi32(static_cast<int>(value)));
        continue;
      }
      __m256i c = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(eight)));
      // Multiplying copies the low byte into all four without carries, as each lane holds at most
      // 255.
      c = _mm256_mullo_epi32(c, _mm256_set1_epi32(0x01010101));
      const __m256i covered = _mm256_andnot_si256(_mm256_cmpeq_epi32(c, _mm256_setzero_si256()), alpha);
      MixEight(dst + i, _mm256_or_si256(_mm256_andnot_si256(alpha, c), covered), v16);
    }
  } else {
    for (; i + 8 <= n; i += 8) {
      const uint8_t* c = coverage + static_cast<size_t>(i) * 3;
      uint32_t a[8];
      uint32_t any = 0;
      // Any covered channel also sets the alpha byte, so the sum of bits is zero only when all 24
      // coverage bytes are.
      for (int k = 0; k < 8; ++k) any |= a[k] = SubpixelBytes(c + 3 * k);
      if (!any) continue;
      MixEight(dst + i, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)), v16);
    }
  }
  // For n = 15 the loop above fills 8 pixels, SSE2 the next 4 and the scalar loop the last 3.
  CoverageRowSSE2(coverage + static_cast<size_t>(i) * channels, channels, dst + i, n - i, value);
}

}  // namespace

void CoverageRowAt(platform::rtl::TSimdLevel level, const uint8_t* coverage, int channels, uint32_t* dst, int n,
                   uint32_t value) {
  // Keeps a caller from reaching instructions the processor lacks; the comparison relies on the
  // levels being ordered from narrow to wide.
  if (level > platform::rtl::SimdLevelSupported()) level = platform::rtl::SimdLevelSupported();
  switch (level) {
    case platform::rtl::simdAVX512:  // no kernel of its own
    case platform::rtl::simdAVX2: return CoverageRowAVX2(coverage, channels, dst, n, value);
    case platform::rtl::simdSSE2: return CoverageRowSSE2(coverage, channels, dst, n, value);
    default: return CoverageRowScalar(coverage, channels, dst, n, value);
  }
}

void CoverageRow(const uint8_t* coverage, int channels, uint32_t* dst, int n, uint32_t value) {
  CoverageRowAt(platform::rtl::SimdLevel(), coverage, channels, dst, n, value);
}

}  // namespace platform::win::detail
