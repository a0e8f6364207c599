// Row kernels of smoothed text: the text colour mixed into 32-bit pixels by
// glyph coverage, one value per pixel (grayscale) or one per colour channel
// (subpixel). The row kernels pick SSE2 or AVX2 code by the processor
// (platform::rtl::SimdLevel); the per-pixel form is the reference the vector
// code is tested against.
#pragma once

#include <cstdint>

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

// dst[i] = CoveredPixel(dst[i], value, coverage of pixel i) for n pixels;
// `coverage` holds n x channels values.
void CoverageRow(const uint8_t* coverage, int channels, uint32_t* dst, int n, uint32_t value);
// The same at a chosen level (at most the processor's): for tests.
void CoverageRowAt(platform::rtl::TSimdLevel level, const uint8_t* coverage, int channels, uint32_t* dst, int n,
                   uint32_t value);

}  // namespace platform::win::detail
