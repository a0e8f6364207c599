// Row kernels of smoothed text: the text colour mixed into 32-bit pixels by
// glyph coverage, one value per pixel (grayscale) or one per colour channel
// (subpixel). The row kernels pick SSE2 or AVX2 code by the processor
// (platform::rtl::SimdLevel); the per-pixel form is the reference the vector
// code is tested against.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "platform/rtl/rtl_cpu.h"

namespace platform::win::detail {

// Mixes the text colour into a pixel by coverage, channel by channel; the
// alpha follows the text colour as a plain store would.
inline uint32_t BlendCoverage(uint32_t dst, uint32_t value, unsigned ar, unsigned ag, unsigned ab) {
  auto mix = [](uint32_t d, uint32_t v, unsigned a) { return (d * (255 - a) + v * a + 127) / 255; };
  uint32_t r = mix((dst >> 16) & 0xFF, (value >> 16) & 0xFF, ar);
  uint32_t g = mix((dst >> 8) & 0xFF, (value >> 8) & 0xFF, ag);
  uint32_t b = mix(dst & 0xFF, value & 0xFF, ab);
  return (value & 0xFF000000u) | (r << 16) | (g << 8) | b;
}

// The pixel a coverage leaves: unchanged without any, the text colour at
// full coverage, mixed in between. `c` holds one value, or red, green and
// blue ones for three channels.
inline uint32_t CoveredPixel(uint32_t dst, uint32_t value, const uint8_t* c, int channels) {
  if (channels == 1) {
    if (c[0] == 0) return dst;
    if (c[0] == 255) return value;
    return BlendCoverage(dst, value, c[0], c[0], c[0]);
  }
  if ((c[0] | c[1] | c[2]) == 0) return dst;
  return BlendCoverage(dst, value, c[0], c[1], c[2]);
}

// Coverage of a glyph laid over coverage already there, as a run drawn whole
// gathers it: the glyph's share over what it leaves of the rest. Over no
// coverage it is the glyph's, and no glyph leaves what is there.
inline uint8_t Gather(unsigned under, unsigned glyph) {
  unsigned t = under * (255 - glyph);
  return static_cast<uint8_t>(glyph + ((t + (t >> 8) + 0x80) >> 8));
}

// dst[i] = Gather(dst[i], glyph[i]) for n coverage values, eight at a time
// (SSE2: glyph rows are short).
inline void GatherRow(const uint8_t* glyph, uint8_t* dst, int n) {
  int k = 0;
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), half = _mm_set1_epi16(0x80);
  for (; k + 8 <= n; k += 8) {
    const __m128i g = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(glyph + k)), zero);
    const __m128i u = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + k)), zero);
    const __m128i t = _mm_mullo_epi16(u, _mm_sub_epi16(full, g));
    const __m128i r = _mm_add_epi16(g, _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half), 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + k), _mm_packus_epi16(r, zero));
  }
  for (; k < n; ++k) dst[k] = Gather(dst[k], glyph[k]);
}

// Stores the text colour where a bi-level glyph row (0 or 255 per pixel) is
// set. Rows are a glyph wide, so four pixels at a time (SSE2, which every
// x86-64 processor has) and no wider.
inline void MaskRow(const uint8_t* mask, uint32_t* dst, int n, uint32_t value) {
  int k = 0;
  const __m128i v = _mm_set1_epi32(static_cast<int>(value));
  for (; k + 4 <= n; k += 4) {
    uint32_t four;
    std::memcpy(&four, mask + k, 4);
    if (!four) continue;
    __m128i m = _mm_cvtsi32_si128(static_cast<int>(four));
    m = _mm_unpacklo_epi8(m, m);
    m = _mm_unpacklo_epi16(m, m);
    __m128i* p = reinterpret_cast<__m128i*>(dst + k);
    const __m128i d = _mm_loadu_si128(p);
    _mm_storeu_si128(p, _mm_or_si128(_mm_andnot_si128(m, d), _mm_and_si128(m, v)));
  }
  for (; k < n; ++k)
    if (mask[k]) dst[k] = value;
}

// dst[i] = CoveredPixel(dst[i], value, coverage of pixel i) for n pixels;
// `coverage` holds n x channels values.
void CoverageRow(const uint8_t* coverage, int channels, uint32_t* dst, int n, uint32_t value);
// The same at a chosen level (at most the processor's): for tests.
void CoverageRowAt(platform::rtl::TSimdLevel level, const uint8_t* coverage, int channels, uint32_t* dst, int n,
                   uint32_t value);

}  // namespace platform::win::detail
