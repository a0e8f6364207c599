#include "platform/win/win_text_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace platform::win::detail {
namespace {

using platform::rtl::TSimdLevel;

// Every level the processor runs gives the per-pixel arithmetic's pixels, for
// grayscale and subpixel coverage: bare, full and partial coverage mixed in
// runs (the kernels skip and store groups of pixels whole), every row length
// up to a few vectors (the tails), text colours with and without alpha.
TEST(TextRows, CoverageRowMatchesThePerPixelArithmetic) {
  std::mt19937 rng(7);
  for (int level = platform::rtl::simdScalar; level <= platform::rtl::SimdLevelSupported(); ++level)
    for (int channels : {1, 3})
      for (int n = 0; n <= 41; ++n)
        for (int pass = 0; pass < 6; ++pass) {
          std::vector<uint8_t> cov(static_cast<size_t>(n) * channels);
          // Runs of one kind: bare, full, partial, or a single channel covered.
          for (size_t i = 0; i < cov.size();) {
            const uint32_t kind = rng() % 4, len = 1 + rng() % 12;
            for (uint32_t k = 0; k < len && i < cov.size(); ++k, ++i)
              cov[i] = kind == 0   ? 0
                       : kind == 1 ? 255
                       : kind == 2 ? static_cast<uint8_t>(rng())
                                   : (i % 3 == 1 ? static_cast<uint8_t>(rng()) : 0);
          }
          std::vector<uint32_t> dst(n);
          for (uint32_t& d : dst) d = static_cast<uint32_t>(rng());
          const uint32_t value = pass % 2 ? static_cast<uint32_t>(rng()) : (rng() & 0xFFFFFF);
          std::vector<uint32_t> expected = dst;
          for (int i = 0; i < n; ++i)
            expected[i] = CoveredPixel(dst[i], value, &cov[static_cast<size_t>(i) * channels], channels);
          CoverageRowAt(static_cast<TSimdLevel>(level), cov.data(), channels, dst.data(), n, value);
          ASSERT_EQ(dst, expected) << "level " << level << ", " << channels << " channels, " << n << " pixels";
        }
}

// The short-row kernels against their per-value forms, over every length up
// to a few vectors: glyph coverage gathered over coverage (bare and full
// values included), and bi-level rows stored where set.
TEST(TextRows, GatherAndMaskRowsMatchThePerValueForms) {
  std::mt19937 rng(5);
  auto byte = [&] {
    const uint32_t kind = rng() % 4;
    return static_cast<uint8_t>(kind == 0 ? 0 : kind == 1 ? 255 : rng());
  };
  for (int n = 0; n <= 35; ++n)
    for (int pass = 0; pass < 8; ++pass) {
      std::vector<uint8_t> glyph(n), under(n), expected(n);
      for (int i = 0; i < n; ++i) {
        glyph[i] = byte();
        under[i] = byte();
        expected[i] = Gather(under[i], glyph[i]);
      }
      GatherRow(glyph.data(), under.data(), n);
      ASSERT_EQ(under, expected) << n;

      std::vector<uint8_t> mask(n);
      std::vector<uint32_t> dst(n), stored(n);
      for (int i = 0; i < n; ++i) {
        mask[i] = rng() % 2 ? 255 : 0;
        dst[i] = static_cast<uint32_t>(rng());
        stored[i] = mask[i] ? 0x80112233u : dst[i];
      }
      MaskRow(mask.data(), dst.data(), n, 0x80112233u);
      ASSERT_EQ(dst, stored) << n;
    }
  // Gathering keeps bare and full coverage as they are.
  for (unsigned v = 0; v < 256; ++v) {
    EXPECT_EQ(Gather(v, 0), v);
    EXPECT_EQ(Gather(0, v), v);
    EXPECT_EQ(Gather(v, 255), 255);
  }
}

}  // namespace
}  // namespace platform::win::detail
