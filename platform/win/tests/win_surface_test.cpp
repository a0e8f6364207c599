#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/win/win_internal.h"

namespace {

using platform::win::detail::Surface;

std::vector<uint32_t> SurfacePixelsOf(const Surface& s) {
  std::vector<uint32_t> out;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) out.push_back(s.At(x, y));
  return out;
}

// A window surface resized as before it reused its memory: a fresh buffer,
// the overlapping pixels kept, the rest zero.
std::vector<uint32_t> SurfaceResizedPlainly(const Surface& s, int w, int h) {
  std::vector<uint32_t> out(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < std::min(h, s.height); ++y)
    for (int x = 0; x < std::min(w, s.width); ++x) out[static_cast<size_t>(y) * w + x] = s.At(x, y);
  return out;
}

// Shrinking and growing back within the memory the surface has, in either
// direction and both, and growing past it, keeps the pixels that stay and
// clears the new ones; a step that draws nothing keeps the surface without
// memory (all zero) until a later step draws.
TEST(WinSurface, ResizingKeepsTheOverlapAndClearsTheRest) {
  const int sizes[][2] = {{40, 30}, {37, 30}, {37, 22}, {40, 25}, {12, 80}, {45, 31}, {0, 9},
                          {8, 8},   {50, 40}, {49, 3},  {90, 70}, {60, 60}, {3, 300}};
  for (int drawFrom : {0, 3, 7}) {
    SCOPED_TRACE(drawFrom);
    Surface s;
    uint32_t next = 1;
    int step = 0;
    for (const auto& [w, h] : sizes) {
      const std::vector<uint32_t> expected = SurfaceResizedPlainly(s, w, h);
      s.Resize(w, h);
      EXPECT_EQ(s.width, w);
      EXPECT_EQ(s.height, h);
      EXPECT_EQ(SurfacePixelsOf(s), expected) << w << " x " << h;
      if (step++ >= drawFrom) {  // new content for the next step
        uint32_t* px = s.Pixels();
        EXPECT_EQ(px == nullptr, w * h == 0);
        for (int i = 0; i < w * h; ++i) px[i] = next++;
      } else {
        EXPECT_FALSE(s.HasMemory());
      }
    }
  }
}

// Memory is taken at the first drawing, at the size the window has then,
// and comes zeroed.
TEST(WinSurface, MemoryIsTakenAtTheFirstDrawingAtTheLatestSize) {
  Surface s;
  s.Resize(300, 200);
  s.Resize(1200, 900);
  EXPECT_FALSE(s.HasMemory());
  EXPECT_EQ(s.At(1199, 899), 0u);
  uint32_t* px = s.Pixels();
  ASSERT_NE(px, nullptr);
  EXPECT_TRUE(s.HasMemory());
  for (size_t i = 0; i < size_t{1200} * 900; ++i) ASSERT_EQ(px[i], 0u) << i;
  EXPECT_EQ(s.Pixels(), px);
  Surface empty;
  empty.Resize(0, 50);
  EXPECT_EQ(empty.Pixels(), nullptr);
}

// The desktop's thread asking for the pixels while the window's thread
// draws its first frame: both get the one memory.
TEST(WinSurface, FirstDrawingsFromTwoThreadsShareOneMemory) {
  for (int round = 0; round < 20; ++round) {
    Surface s;
    s.Resize(64, 48);
    uint32_t* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& p : seen) threads.emplace_back([&s, &p] { p = s.Pixels(); });
    for (auto& t : threads) t.join();
    for (uint32_t* p : seen) ASSERT_EQ(p, seen[0]);
    EXPECT_EQ(s.Pixels(), seen[0]);
  }
}

}  // namespace
