#include <gtest/gtest.h>

#include <vector>

#include "platform/win/win_internal.h"

namespace {

using platform::win::detail::Surface;

// A window surface resized as before it reused its memory: a fresh buffer,
// the overlapping pixels kept, the rest zero.
std::vector<uint32_t> SurfaceResizedPlainly(const Surface& s, int w, int h) {
  std::vector<uint32_t> out(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < std::min(h, s.height); ++y)
    for (int x = 0; x < std::min(w, s.width); ++x)
      out[static_cast<size_t>(y) * w + x] = s.px[static_cast<size_t>(y) * s.width + x];
  return out;
}

// Shrinking and growing back within the memory the surface has, in either
// direction and both, keeps the pixels that stay and clears the new ones.
TEST(WinSurface, ResizingKeepsTheOverlapAndClearsTheRest) {
  const int sizes[][2] = {{40, 30}, {37, 30}, {37, 22}, {40, 25}, {12, 80}, {45, 31}, {0, 9}, {8, 8}, {50, 40}, {49, 3}};
  Surface s;
  uint32_t next = 1;
  for (const auto& [w, h] : sizes) {
    const std::vector<uint32_t> expected = SurfaceResizedPlainly(s, w, h);
    s.Resize(w, h);
    EXPECT_EQ(s.width, w);
    EXPECT_EQ(s.height, h);
    EXPECT_EQ(s.px, expected) << w << " x " << h;
    for (uint32_t& p : s.px) p = next++;  // new content for the next step
  }
}

}  // namespace
