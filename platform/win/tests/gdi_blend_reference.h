// AlphaBlend's pixel arithmetic as first written, one pixel at a time: the
// slow reference that the row kernels and the whole call must match exactly.
// Kept apart from the code under test on purpose; change it never.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace reference {

inline uint32_t MulLanes(uint32_t lanes, uint32_t m) {
  uint32_t x = lanes * m + 0x00800080u;
  return ((x + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

inline uint32_t AddLanes(uint32_t a, uint32_t b) {
  uint32_t s = a + b;
  uint32_t over = s & 0x01000100u;
  return (s | (over - (over >> 8))) & 0x00FF00FFu;
}

inline uint32_t Over(uint32_t s, uint32_t d) {
  uint32_t inv = 255 - (s >> 24);
  uint32_t rb = AddLanes(s & 0x00FF00FFu, MulLanes(d & 0x00FF00FFu, inv));
  uint32_t ag = AddLanes((s >> 8) & 0x00FF00FFu, MulLanes((d >> 8) & 0x00FF00FFu, inv));
  return rb | ag << 8;
}

// Source pixel sp onto destination pixel d: with per-pixel alpha (a
// premultiplied source, scaled by the constant alpha ca below 255) or with
// the constant alpha alone; alpha forced to 255 on a window's pixels.
inline uint32_t Blend(uint32_t sp, uint32_t d, bool perPixel, uint32_t ca, bool opaque) {
  uint32_t out;
  if (perPixel && ca == 255) {
    out = Over(sp, d);
  } else if (perPixel) {
    sp = MulLanes(sp & 0x00FF00FFu, ca) | MulLanes((sp >> 8) & 0x00FF00FFu, ca) << 8;
    out = sp == 0 ? d : Over(sp, d);
  } else {
    out = AddLanes(MulLanes(sp & 0x00FF00FFu, ca), MulLanes(d & 0x00FF00FFu, 255 - ca)) |
          AddLanes(MulLanes((sp >> 8) & 0x00FF00FFu, ca), MulLanes((d >> 8) & 0x00FF00FFu, 255 - ca)) << 8;
  }
  return out | (opaque ? 0xFF000000u : 0);
}

// Random pixels in runs of one sort, so that whole vectors come out clear,
// opaque or mixed: premultiplied pixels, ones whose channels exceed their
// alpha (which saturate), clear ones with colour, and anything.
inline std::vector<uint32_t> RandomPixels(std::mt19937& rng, int n) {
  std::vector<uint32_t> px(static_cast<size_t>(n));
  for (int i = 0; i < n;) {
    const uint32_t sort = rng() % 6;
    for (int end = std::min(n, i + 1 + static_cast<int>(rng() % 12)); i < end; ++i) {
      const uint32_t v = static_cast<uint32_t>(rng()), a = v >> 24;
      switch (sort) {
        case 0: px[i] = 0; break;
        case 1: px[i] = v | 0xFF000000u; break;
        case 2: px[i] = v & 0x00FFFFFFu; break;
        case 3: px[i] = v; break;
        default:
          px[i] = a << 24 | (((v >> 16) & 0xFF) * a / 255) << 16 | (((v >> 8) & 0xFF) * a / 255) << 8 |
                  (v & 0xFF) * a / 255;
      }
    }
  }
  return px;
}

}  // namespace reference
