// Pixel buffers below and above the size that is mapped in huge pages: each
// starts zeroed, holds what is written to its every pixel, and goes back.
#include "platform/win/win_pixel_memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace platform::win::detail {
namespace {

TEST(PixelMemory, BuffersOfEverySizeStartZeroedAndHoldTheirPixels) {
  size_t threshold = 1;
  while (!PixelsInHugePages(threshold)) threshold *= 2;
  while (PixelsInHugePages(threshold - 1)) --threshold;  // the first count mapped in huge pages
  for (size_t count : {size_t{1}, size_t{4096}, threshold - 1, threshold, threshold + 1, size_t{3} << 20}) {
    SCOPED_TRACE(count);
    uint32_t* p = AllocatePixels(count);
    ASSERT_NE(p, nullptr);
    if (PixelsInHugePages(count)) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (uintptr_t{2} << 20), 0u);
    }
    size_t nonZero = 0;
    for (size_t i = 0; i < count; ++i) nonZero += p[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    for (size_t i = 0; i < count; ++i) p[i] = static_cast<uint32_t>(i * 2654435761u);
    size_t wrong = 0;
    for (size_t i = 0; i < count; ++i) wrong += p[i] != static_cast<uint32_t>(i * 2654435761u);
    EXPECT_EQ(wrong, 0u);
    ReleasePixels(p, count);
  }
  ReleasePixels(nullptr, 5);
}

}  // namespace
}  // namespace platform::win::detail
