#include "platform/win/win_pixel_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace platform::win::detail {
namespace {

using platform::rtl::TSimdLevel;

// Every level the processor runs gives the per-pixel arithmetic's pixels:
// random premultiplied sources (also ones whose channels exceed their alpha,
// which saturate), opaque and clear ones, every row length up to a few
// vectors (the tails), with and without forcing the result opaque.
TEST(PixelRows, OverRowMatchesThePerPixelArithmetic) {
  std::mt19937 rng(11);
  for (int level = platform::rtl::simdScalar; level <= platform::rtl::SimdLevelSupported(); ++level) {
    for (int n = 0; n <= 37; ++n) {
      for (uint32_t opaque : {0u, 0xFF000000u}) {
        std::vector<uint32_t> src(n), dst(n);
        for (int i = 0; i < n; ++i) {
          const uint32_t kind = rng() % 8;
          src[i] = kind == 0 ? 0 : kind == 1 ? (rng() | 0xFF000000u) : static_cast<uint32_t>(rng());
          dst[i] = static_cast<uint32_t>(rng());
        }
        std::vector<uint32_t> expected = dst;
        for (int i = 0; i < n; ++i) expected[i] = Over(src[i], dst[i]) | opaque;
        OverRowAt(static_cast<TSimdLevel>(level), src.data(), dst.data(), n, opaque);
        ASSERT_EQ(dst, expected) << "level " << level << ", " << n << " pixels";
      }
    }
  }
}

}  // namespace
}  // namespace platform::win::detail
