// AlphaBlend against the slow reference, every pixel compared: random images,
// per-pixel and constant alpha, unclipped, clipped by the bitmap's edges and
// by a region, stretched, and a DC blending onto itself. CTest also runs these
// with VELMORA_SIMD set to each level, so every kernel goes through the call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/rtl/rtl_cpu.h"
#include "platform/win/tests/gdi_blend_reference.h"
#include "platform/win/tests/gdi_test_util.h"

using namespace gditest;

namespace {

using platform::rtl::TSimdLevel;

// The level VELMORA_SIMD asks for; false when it is not set.
bool ForcedLevel(TSimdLevel& Level, const char*& Name) {
  Name = std::getenv("VELMORA_SIMD");
  if (!Name) return false;
  using namespace platform::rtl;
  const struct {
    const char* name;
    TSimdLevel level;
  } names[] = {{"scalar", simdScalar}, {"sse2", simdSSE2}, {"avx2", simdAVX2}, {"avx512", simdAVX512}};
  for (const auto& n : names)
    if (std::strcmp(Name, n.name) == 0) {
      Level = n.level;
      return true;
    }
  ADD_FAILURE() << "VELMORA_SIMD=" << Name << " names no level";
  Level = SimdLevelSupported();
  return true;
}

struct TBlendCase {
  const char* name;
  int x, y, width, height, sx, sy, sw, sh;
  bool clipRegion = false;
  bool ontoItself = false;
};

// Destination pixels blended from the reference, one by one, where the call must touch them.
std::vector<uint32_t> Expected(const std::vector<uint32_t>& dst, int dw, int dh, const std::vector<uint32_t>& src,
                               int srcW, const TBlendCase& c, HRGN clip, bool perPixel, uint32_t ca) {
  std::vector<uint32_t> out = dst;
  const bool same = c.sw == c.width && c.sh == c.height;
  for (int py = std::max(0, c.y); py < std::min(dh, c.y + c.height); ++py)
    for (int px = std::max(0, c.x); px < std::min(dw, c.x + c.width); ++px) {
      if (clip && !PtInRegion(clip, px, py)) continue;
      const int lx = px - c.x, ly = py - c.y;
      const int cx = same ? lx : static_cast<int>((2LL * lx + 1) * c.sw / (2LL * c.width));
      const int cy = same ? ly : static_cast<int>((2LL * ly + 1) * c.sh / (2LL * c.height));
      const uint32_t sp = src[static_cast<size_t>(c.sy + cy) * srcW + c.sx + cx];
      out[static_cast<size_t>(py) * dw + px] =
          reference::Blend(sp, dst[static_cast<size_t>(py) * dw + px], perPixel, ca, false);
    }
  return out;
}

TEST(GdiAlphaBlendReference, EveryPixelAsTheReference) {
  TSimdLevel level = platform::rtl::simdScalar;
  const char* forced = nullptr;
  if (ForcedLevel(level, forced)) {
    RecordProperty("simd", forced);
    // Forced above what the processor runs, the level below is in use, and
    // its own run covers those kernels.
    if (level > platform::rtl::SimdLevelSupported()) GTEST_SKIP() << "the processor lacks " << forced;
  }
  std::mt19937 rng(26);
  constexpr int DW = 77, DH = 41, SW = 77, SH = 29;
  const TBlendCase cases[] = {
      {"inside", 5, 3, 53, 29, 0, 0, 53, 29},
      {"a part of the source", 0, 0, 37, 21, 9, 5, 37, 21},
      {"over the edges", -7, 25, 53, 29, 0, 0, 53, 29},
      {"past the right edge", 40, -3, 45, 20, 8, 9, 45, 20},
      {"through a region", 2, 1, 53, 29, 0, 0, 53, 29, true},
      {"stretched up", 1, 2, 75, 38, 3, 4, 31, 17},
      {"stretched down, clipped", -2, 4, 30, 13, 0, 0, 53, 29, true},
      {"whole rows", 0, 6, 77, 29, 0, 0, 77, 29},
      {"whole rows past the bottom", 0, 20, 77, 29, 0, 0, 77, 29},
      {"whole rows through a region", 0, 0, 77, 29, 0, 0, 77, 29, true},
      {"onto itself", 9, 7, 40, 25, 0, 0, 40, 25, false, true},
      {"whole rows onto itself", 0, 3, 77, 30, 0, 9, 77, 30, false, true},
  };
  const struct {
    bool perPixel;
    uint32_t ca;
  } blends[] = {{true, 255}, {true, 160}, {true, 0}, {false, 255}, {false, 90}, {false, 0}};
  for (const TBlendCase& c : cases)
    for (const auto& b : blends) {
      Dib dst(DW, DH), src(SW, SH);
      const std::vector<uint32_t> d0 = reference::RandomPixels(rng, DW * DH),
                                  s0 = reference::RandomPixels(rng, SW * SH);
      std::copy(d0.begin(), d0.end(), dst.px);
      std::copy(s0.begin(), s0.end(), src.px);
      HRGN clip = nullptr;
      if (c.clipRegion) {
        // Two bands, the second with a notch: rows whose spans start and end anywhere.
        clip = CreateRectRgn(0, 0, 31, 17);
        HRGN whole = CreateRectRgn(0, 5, DW, 12);  // some rows from edge to edge
        CombineRgn(clip, clip, whole, RGN_OR);
        DeleteObject(whole);
        HRGN band = CreateRectRgn(12, 20, 70, 36), notch = CreateRectRgn(30, 24, 33, 30);
        CombineRgn(band, band, notch, RGN_DIFF);
        CombineRgn(clip, clip, band, RGN_OR);
        SelectClipRgn(dst.dc, clip);
        DeleteObject(band);
        DeleteObject(notch);
      }
      BLENDFUNCTION bf;
      bf.SourceConstantAlpha = static_cast<BYTE>(b.ca);
      bf.AlphaFormat = b.perPixel ? AC_SRC_ALPHA : 0;
      const std::vector<uint32_t> expected = c.ontoItself ? Expected(d0, DW, DH, d0, DW, c, clip, b.perPixel, b.ca)
                                                          : Expected(d0, DW, DH, s0, SW, c, clip, b.perPixel, b.ca);
      ASSERT_TRUE(
          AlphaBlend(dst.dc, c.x, c.y, c.width, c.height, c.ontoItself ? dst.dc : src.dc, c.sx, c.sy, c.sw, c.sh, bf));
      const std::vector<uint32_t> got(dst.px, dst.px + DW * DH);
      for (int i = 0; i < DW * DH; ++i)
        ASSERT_EQ(got[i], expected[i]) << c.name << ", per-pixel " << b.perPixel << ", constant alpha " << b.ca
                                       << ": pixel " << i % DW << "," << i / DW;
      if (clip) DeleteObject(clip);
    }
}

// The levels CTest forces are the ones the kernels run at.
TEST(GdiAlphaBlendReference, ForcedLevelIsTheOneInUse) {
  TSimdLevel wanted = platform::rtl::simdScalar;
  const char* forced = nullptr;
  if (!ForcedLevel(wanted, forced)) GTEST_SKIP() << "VELMORA_SIMD not set";
  using namespace platform::rtl;
  EXPECT_EQ(SimdLevel(), std::min(wanted, SimdLevelSupported())) << forced;
}

}  // namespace
