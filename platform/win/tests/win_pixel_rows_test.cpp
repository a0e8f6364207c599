#include "platform/win/win_pixel_rows.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/win/tests/gdi_blend_reference.h"

namespace platform::win::detail {
namespace {

using platform::rtl::TSimdLevel;

// Every level the processor runs gives the reference's pixels, for every kind
// of blend and constant alpha, every row length up to a few vectors (the
// tails), rows starting off the vectors' alignment, with and without forcing
// the result opaque.
TEST(PixelRows, EveryKindAtEveryLevelMatchesTheReference) {
  std::mt19937 rng(11);
  const struct {
    TRowBlend kind;
    bool perPixel;
  } kinds[] = {{TRowBlend::Over, true}, {TRowBlend::ScaledOver, true}, {TRowBlend::Mix, false}};
  for (int level = platform::rtl::simdScalar; level <= platform::rtl::SimdLevelSupported(); ++level)
    for (const auto& k : kinds)
      for (uint32_t alpha : {0u, 1u, 77u, 128u, 254u, 255u})
        for (bool opaque : {false, true})
          for (int n = 0; n <= 41; ++n) {
            if (k.kind == TRowBlend::Over && alpha != 255) continue;
            const int skew = n % 5;  // pixels before the row in its buffer
            std::vector<uint32_t> src = reference::RandomPixels(rng, n + skew),
                                  dst = reference::RandomPixels(rng, n + skew);
            std::vector<uint32_t> expected = dst;
            for (int i = skew; i < n + skew; ++i)
              expected[i] = reference::Blend(src[i], expected[i], k.perPixel, alpha, opaque);
            BlendRowAt(static_cast<TSimdLevel>(level), k.kind, src.data() + skew, dst.data() + skew, n, alpha, opaque);
            ASSERT_EQ(dst, expected) << "level " << level << ", kind " << static_cast<int>(k.kind) << ", alpha "
                                     << alpha << ", opaque " << opaque << ", " << n << " pixels";
          }
}

// A copy onto a window's pixels: every level gives the per-pixel form's
// pixels (alpha forced to 255, the rest kept) for every row length up to a
// few vectors and every start off the vectors' alignment, and leaves the
// pixels around the row alone.
TEST(PixelRows, OpaqueCopyAtEveryLevelMatchesThePerPixelForm) {
  std::mt19937 rng(12);
  for (int level = platform::rtl::simdScalar; level <= platform::rtl::SimdLevelSupported(); ++level)
    for (int n = 0; n <= 75; ++n) {
      const int skew = n % 7;
      std::vector<uint32_t> src = reference::RandomPixels(rng, n + skew + 3),
                            dst = reference::RandomPixels(rng, n + skew + 3);
      std::vector<uint32_t> expected = dst;
      for (int i = skew; i < n + skew; ++i) expected[i] = src[i] | 0xFF000000u;
      OpaqueCopyRowAt(static_cast<TSimdLevel>(level), src.data() + skew, dst.data() + skew, n);
      ASSERT_EQ(dst, expected) << "level " << level << ", " << n << " pixels";
    }
}

// Every product of a channel and a factor rounds as the reference rounds it,
// at every level: each destination byte under each source alpha, and each
// byte under each constant alpha.
TEST(PixelRows, EveryChannelAndFactorRoundsAsTheReference) {
  std::vector<uint32_t> src(65536), dst(65536);
  for (uint32_t i = 0; i < 65536; ++i) {
    const uint32_t a = i >> 8, c = i & 0xFF;
    src[i] = a << 24 | (c * a / 255) << 16 | (c % (a + 1)) << 8 | (255 - c) * a / 255;
    dst[i] = c * 0x01010101u;
  }
  for (int level = platform::rtl::simdScalar; level <= platform::rtl::SimdLevelSupported(); ++level) {
    std::vector<uint32_t> out = dst;
    BlendRowAt(static_cast<TSimdLevel>(level), TRowBlend::Over, src.data(), out.data(), 65536, 255, false);
    for (uint32_t i = 0; i < 65536; ++i)
      ASSERT_EQ(out[i], reference::Blend(src[i], dst[i], true, 255, false)) << "level " << level << ", pixel " << i;
    // Every byte scaled by every constant alpha, and for the mix every byte
    // of the destination by its complement.
    std::vector<uint32_t> bytes(256), under(256);
    for (uint32_t c = 0; c < 256; ++c) {
      bytes[c] = c * 0x01010101u;
      under[c] = ((c * 97 + 13) & 0xFF) * 0x01010101u;
    }
    for (uint32_t alpha = 0; alpha < 256; ++alpha)
      for (TRowBlend kind : {TRowBlend::ScaledOver, TRowBlend::Mix}) {
        std::vector<uint32_t> row = under;
        BlendRowAt(static_cast<TSimdLevel>(level), kind, bytes.data(), row.data(), 256, alpha, false);
        for (uint32_t c = 0; c < 256; ++c)
          ASSERT_EQ(row[c], reference::Blend(bytes[c], under[c], kind != TRowBlend::Mix, alpha, false))
              << "level " << level << ", alpha " << alpha << ", byte " << c;
      }
  }
}

}  // namespace
}  // namespace platform::win::detail
