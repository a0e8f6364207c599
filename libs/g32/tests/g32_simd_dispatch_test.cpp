// The drawing entry points at the dispatch level in use, which CTest forces
// to each of scalar, sse2, avx2 and avx512 through VELMORA_SIMD (see the library's
// CMakeLists): whatever kernels that level picks must give the per-pixel
// results.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "libs/g32/g32_base.h"
#include "libs/g32/g32_blend.h"
#include "libs/g32/g32_blt.h"
#include "libs/g32/g32_pixmaps.h"
#include "platform/rtl/rtl_cpu.h"

using namespace g32;

namespace {

// Photograph-like: runs of opaque pixels, some clear and some of any alpha.
void Fill(TG32Pixmap& pm, std::mt19937& rng, bool opaque) {
  for (int i = 0; i < pm.Width() * pm.Height(); ++i) {
    uint32_t c = rng();
    if (opaque || (i / 16) % 3 == 0) c |= 0xFF000000u;
    if (!opaque && (i / 16) % 5 == 1) c &= 0x00FFFFFF;
    pm.RC.DataBits[i] = c;
  }
}

}  // namespace

TEST(G32SimdDispatch, LevelFollowsTheEnvironment) {
  const char* cap = std::getenv("VELMORA_SIMD");
  platform::rtl::TSimdLevel want = platform::rtl::SimdLevelSupported();
  if (cap && std::strcmp(cap, "scalar") == 0) want = platform::rtl::simdScalar;
  if (cap && std::strcmp(cap, "sse2") == 0) want = std::min(want, platform::rtl::simdSSE2);
  if (cap && std::strcmp(cap, "avx2") == 0) want = std::min(want, platform::rtl::simdAVX2);
  EXPECT_EQ(platform::rtl::SimdLevel(), want) << (cap ? cap : "(not set)");
}

TEST(G32SimdDispatch, AlphaBltMatchesThePerPixelBlenders) {
  std::mt19937 rng(2603);
  for (int mode = bmATOP_XRGB; mode <= bmOVER_ARGB; ++mode)
    for (int cs = 0; cs < 4; ++cs)
      for (int opaque = 0; opaque < 2; ++opaque) {
        TG32Pixmap src(101, 7), dst(101, 7);
        Fill(src, rng, false);
        Fill(dst, rng, opaque == 1);
        src.SetColorSpace(static_cast<TColorSpace>(cs & 1));
        dst.SetColorSpace(static_cast<TColorSpace>(cs >> 1));
        dst.SetBlendMode(static_cast<TBlendMode>(mode));
        std::vector<TARGBColor> ref(dst.RC.DataBits, dst.RC.DataBits + 101 * 7);
        TBlendCache cache;
        BlendCacheInit(cache, RenderContextGamma(src.RC), RenderContextGamma(dst.RC));
        for (int i = 0; i < 101 * 7; ++i) BlendPixelProcs[mode](src.RC.DataBits[i], ref[i], cache);
        G32AlphaBlt(dst.RC, 0, 0, 255, {0, 0, 101, 7}, src.RC);
        ASSERT_EQ(std::vector<TARGBColor>(dst.RC.DataBits, dst.RC.DataBits + 101 * 7), ref)
            << "mode " << mode << " spaces " << cs << " opaque " << opaque;
      }
}

// The plain computation is the scalar level, itself compared with the
// definition by the stretch tests.
TEST(G32SimdDispatch, StretchMatchesThePlainCode) {
  std::mt19937 rng(2604);
  const TRect sizes[] = {{0, 0, 37, 29}, {0, 0, 70, 45}, {0, 0, 160, 90}, {3, 2, 5, 120}};
  for (int cs = 0; cs < 4; ++cs)
    for (int opaque = 0; opaque < 2; ++opaque)
      for (const TRect& dr : sizes) {
        // Copy, and blending in either mode with and without a constant alpha.
        const int32_t alpha = std::array{257, 256, 130}[rng() % 3];
        const auto mode = static_cast<TBlendMode>(rng() % 2);
        TG32Pixmap src(150, 110), a(170, 125), b(170, 125);
        Fill(src, rng, opaque == 1);
        Fill(a, rng, opaque == 1);
        std::memcpy(b.RC.DataBits, a.RC.DataBits, 170 * 125 * sizeof(TARGBColor));
        src.SetColorSpace(static_cast<TColorSpace>(cs & 1));
        a.SetColorSpace(static_cast<TColorSpace>(cs >> 1));
        b.SetColorSpace(static_cast<TColorSpace>(cs >> 1));
        a.SetBlendMode(mode);
        b.SetBlendMode(mode);
        const TRect sr{1, 2, 149, 107};
        G32StretchBltEx(a.RC, dr, src.RC, 0.5f, 0.5f, 3, 3, alpha, sr);
        G32StretchBltExAt(platform::rtl::simdScalar, b.RC, dr, src.RC, 0.5f, 0.5f, 3, 3, alpha, sr);
        ASSERT_EQ(std::memcmp(a.RC.DataBits, b.RC.DataBits, 170 * 125 * sizeof(TARGBColor)), 0)
            << "spaces " << cs << " opaque " << opaque << " width " << dr.Width() << " alpha " << alpha;
      }
}
