// Row kernels of the GDI drawing on 32-bit pixels, with the per-pixel
// arithmetic they must match exactly. The row kernels pick SSE2 or AVX2 code
// by the processor (platform::rtl::SimdLevel); the per-pixel forms are the
// reference the vector code is tested against.
#pragma once

#include <cstdint>

#include "platform/rtl/rtl_cpu.h"

namespace platform::win::detail {

// Two 8-bit lanes (bits 0-7 and 16-23) times m / 255, rounded.
inline uint32_t MulLanes(uint32_t lanes, uint32_t m) {
  uint32_t x = lanes * m + 0x00800080u;
  return ((x + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// Adds two pairs of lanes, each lane saturated at 255.
inline uint32_t AddLanes(uint32_t a, uint32_t b) {
  uint32_t s = a + b;
  uint32_t over = s & 0x01000100u;
  return (s | (over - (over >> 8))) & 0x00FF00FFu;
}

// Premultiplied source over destination: S + D x (255 - As) / 255, all four channels.
inline uint32_t Over(uint32_t s, uint32_t d) {
  uint32_t inv = 255 - (s >> 24);
  uint32_t rb = AddLanes(s & 0x00FF00FFu, MulLanes(d & 0x00FF00FFu, inv));
  uint32_t ag = AddLanes((s >> 8) & 0x00FF00FFu, MulLanes((d >> 8) & 0x00FF00FFu, inv));
  return rb | ag << 8;
}

// All four channels times m / 255, rounded.
inline uint32_t Scale(uint32_t s, uint32_t m) {
  return MulLanes(s & 0x00FF00FFu, m) | MulLanes((s >> 8) & 0x00FF00FFu, m) << 8;
}

// S x m / 255 + D x (255 - m) / 255 on all four channels, the source's alpha ignored.
inline uint32_t Mix(uint32_t s, uint32_t d, uint32_t m) {
  return AddLanes(MulLanes(s & 0x00FF00FFu, m), MulLanes(d & 0x00FF00FFu, 255 - m)) |
         AddLanes(MulLanes((s >> 8) & 0x00FF00FFu, m), MulLanes((d >> 8) & 0x00FF00FFu, 255 - m)) << 8;
}

// How a row of source pixels goes onto the destination's.
enum class TRowBlend {
  Over,        // premultiplied source over the destination: Over(s, d)
  ScaledOver,  // the source scaled by a constant alpha first: Over(Scale(s, alpha), d)
  Mix,         // a constant alpha without the source's: Mix(s, d, alpha)
};

// dst[i] = blend(src[i], dst[i]) for n pixels, with alpha 255 forced when
// `opaque` (a window's pixels). `alpha` (0..255) is the constant alpha of the
// scaled and mixed kinds. src and dst must not overlap.
void BlendRow(TRowBlend kind, const uint32_t* src, uint32_t* dst, int n, uint32_t alpha, bool opaque);
// The same at a chosen level (at most the processor's): for tests.
void BlendRowAt(platform::rtl::TSimdLevel level, TRowBlend kind, const uint32_t* src, uint32_t* dst, int n,
                uint32_t alpha, bool opaque);

// dst[i] = src[i] | 0xFF000000: colour pixels copied onto a window's, whose
// alpha is always 255. src and dst must not overlap.
void OpaqueCopyRow(const uint32_t* src, uint32_t* dst, int n);
// The same at a chosen level (at most the processor's): for tests.
void OpaqueCopyRowAt(platform::rtl::TSimdLevel level, const uint32_t* src, uint32_t* dst, int n);

}  // namespace platform::win::detail
