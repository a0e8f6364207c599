#include "libs/g32/g32_blend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>

#include "libs/g32/g32_blend_gamma_colour512.h"
#include "libs/g32/g32_blend_gamma_over512.h"
#include "libs/g32/g32_gamma_encode512.h"
#include "libs/g32/g32_gamma_pairs.h"
#endif

using namespace g32;

namespace {

const TGammaInfo& Lin() { return GammaTables[csLinear]; }
const TGammaInfo& Srgb() { return GammaTables[csSRGB]; }

uint32_t A(uint32_t c) { return c >> 24; }
uint32_t Ch(uint32_t c, int i) { return (c >> (16 - 8 * i)) & 0xFF; }  // 0 red, 1 green, 2 blue

// The blenders, plainly and from scratch for every pixel: no memo, one lane
// at a time, the formulas as written.
struct Ref {
  static uint32_t Pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

  static uint32_t Premult(uint32_t c, const TGammaInfo& t) {
    return Pack(A(c), t.DisplayToLinear[A(c)][Ch(c, 0)], t.DisplayToLinear[A(c)][Ch(c, 1)],
                t.DisplayToLinear[A(c)][Ch(c, 2)]);
  }
  static void To16(uint32_t c, const TGammaInfo& t, uint64_t out[4]) {
    const uint64_t a2 = A(c) * 257 + (A(c) >= 128 ? 1 : 0);
    out[0] = A(c) * 257;
    for (int i = 0; i < 3; ++i) out[i + 1] = (a2 * t.DTL16[Ch(c, i) * 257] + 0x7FFF) >> 16;
  }
  static uint32_t From16(const uint64_t l[4], const TGammaInfo& t) {
    if (l[0] == 0) return 0x00808080;
    uint32_t ch[3];
    for (int i = 0; i < 3; ++i) {
      if (l[0] >= 0xFFFF)
        ch[i] = t.LTD16[std::min<uint64_t>(l[i + 1], 0xFFFF)] >> 8;
      else
        ch[i] = l[i + 1] >= l[0] ? 255 : t.LTD16[l[i + 1] * 65536 / l[0]] >> 8;
    }
    return Pack(l[0] >= 0xFFFF ? 255 : uint32_t(l[0] >> 8), ch[0], ch[1], ch[2]);
  }
  static uint32_t W8(uint32_t a) { return 256 - a - (a >= 128 ? 1 : 0); }
  static uint64_t W16(uint32_t a) { return 65535 - a * 257 + (a < 128 ? 1 : 0); }

  static uint32_t Lanes8(uint32_t s, uint32_t d, uint32_t lanes[4]) {
    const uint32_t w = W8(A(s));
    for (int i = 0; i < 4; ++i) {
      const uint32_t sl = (s >> (24 - 8 * i)) & 0xFF, dl = (d >> (24 - 8 * i)) & 0xFF;
      lanes[i] = std::min<uint32_t>(255, (sl * 256 + dl * w + 128) >> 8);
    }
    return 0;
  }

  static uint32_t PremultOver(uint32_t s, uint32_t d, const TGammaInfo& t) {
    const uint8_t* row = t.LinearToDisplay[255];
    if (A(s) == 255) return Pack(255, row[Ch(s, 0)], row[Ch(s, 1)], row[Ch(s, 2)]);
    uint32_t l[4];
    Lanes8(s, Premult(d, t), l);
    const uint8_t* out = t.LinearToDisplay[l[0]];
    return Pack(l[0], out[l[1]], out[l[2]], out[l[3]]);
  }
  static uint32_t PremultAtopXRGB(uint32_t s, uint32_t d, const TGammaInfo& t) {
    uint32_t l[4];
    Lanes8(s, Premult(d | 0xFF000000u, t), l);
    const uint8_t* out = t.LinearToDisplay[255];
    return Pack(255, out[l[1]], out[l[2]], out[l[3]]);
  }
  static uint32_t AtopXRGB(uint32_t s, uint32_t d, const TGammaInfo& ts, const TGammaInfo& td) {
    return PremultAtopXRGB(Premult(s, ts), d, td);
  }
  static uint32_t Over(uint32_t s, uint32_t d, const TGammaInfo& ts, const TGammaInfo& td) {
    if (A(s) == 0) return d;
    uint64_t s16[4], d16[4], l[4];
    To16(s, ts, s16);
    if (A(s) == 255) return &ts == &td ? s : From16(s16, td);
    To16(d, td, d16);
    for (int i = 0; i < 4; ++i) l[i] = ((s16[i] << 16) + d16[i] * W16(A(s)) + 0x8000) >> 16;
    return From16(l, td);
  }
  static uint32_t Atop(uint32_t s, uint32_t d, const TGammaInfo& ts, const TGammaInfo& td) {
    uint64_t s16[4], d16[4], l[4];
    To16(s, ts, s16);
    To16(d, td, d16);
    const uint64_t db = A(d) * 257 + (A(d) >= 128 ? 1 : 0);
    l[0] = d16[0];
    for (int i = 1; i < 4; ++i) l[i] = (db * s16[i] + d16[i] * W16(A(s)) + 0x8000) >> 16;
    return From16(l, td);
  }
};

}  // namespace

// The tables compiled into the program are those the computation gives on
// the machine that runs it, entry for entry and flag for flag.
TEST(G32Gamma, CompiledInTablesAreTheComputedOnes) {
  auto computed = std::make_unique<TGammaInfo>();
  for (const bool srgb : {false, true}) {
    BuildGammaInfo(*computed, srgb);
    const TGammaInfo& t = srgb ? Srgb() : Lin();
    int mismatches = 0;
    for (int a = 0; a < 256; ++a)
      for (int v = 0; v < 256; ++v) {
        mismatches += t.DisplayToLinear[a][v] != computed->DisplayToLinear[a][v];
        mismatches += t.LinearToDisplay[a][v] != computed->LinearToDisplay[a][v];
      }
    for (int i = 0; i < 65536; ++i) mismatches += t.DTL16[i] != computed->DTL16[i] || t.LTD16[i] != computed->LTD16[i];
    EXPECT_EQ(mismatches, 0) << (srgb ? "sRGB" : "linear");
    EXPECT_EQ(t.OpaqueIdentity, computed->OpaqueIdentity);
    EXPECT_EQ(t.LinearIdentity, computed->LinearIdentity);
  }
  EXPECT_TRUE(Lin().LinearIdentity);
  EXPECT_FALSE(Srgb().LinearIdentity);
}

// The 16-bit tables against the sRGB formulas in long double, rounded to
// even: the fast construction must give every entry of the reference.
TEST(G32Gamma, SixteenBitTablesAreThoseOfTheLongDoubleFormulas) {
  auto decode = [](long double v) { return v < 0.04045L ? v / 12.92L : std::pow((v + 0.055L) / 1.055L, 2.4L); };
  auto encode = [](long double v) { return v <= 0.00304L ? v * 12.92L : 1.055L * std::pow(v, 1.0L / 2.4L) - 0.055L; };
  auto entry = [](long double x) {
    return static_cast<uint16_t>(std::clamp<long>(std::lrint(x * 65535.0L), 0, 65535));
  };
  int mismatches = 0;
  for (int i = 0; i < 65536; ++i) {
    const float f = static_cast<float>(i) / 65535.0f;
    mismatches += Srgb().DTL16[i] != entry(decode(f));
    mismatches += Srgb().LTD16[i] != entry(encode(f));
    mismatches += Lin().DTL16[i] != entry(f) || Lin().LTD16[i] != entry(f);
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(G32Gamma, TableEdges) {
  for (const TGammaInfo* t : {&Lin(), &Srgb()}) {
    for (int a = 0; a < 256; ++a) EXPECT_EQ(t->DisplayToLinear[a][0], 0);
    for (int v = 0; v < 256; ++v) {
      EXPECT_EQ(t->LinearToDisplay[0][v], 127);
      EXPECT_EQ(t->DisplayToLinear[0][v], 0);
    }
  }
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(Lin().LinearToDisplay[255][v], v);
    EXPECT_EQ(Lin().DisplayToLinear[255][v], v);
  }
  for (int i : {0, 1, 12345, 65535}) {
    EXPECT_EQ(Lin().DTL16[i], i);
    EXPECT_EQ(Lin().LTD16[i], i);
  }
  EXPECT_EQ(Srgb().DisplayToLinear[255][10], 1);
  EXPECT_EQ(Srgb().DTL16[0], 0);
  EXPECT_EQ(Srgb().DTL16[65535], 65535);
  EXPECT_EQ(Srgb().LTD16[65535], 65535);
  // Mid grey of the display is about a fifth of the light.
  EXPECT_EQ(Srgb().DisplayToLinear[255][128], 55);
  EXPECT_EQ(Srgb().LinearToDisplay[255][55], 128);
  // Un-premultiplying in linear space is exact.
  EXPECT_EQ(Lin().LinearToDisplay[128][64], 128);
}

TEST(G32Blend, ConversionEdges) {
  EXPECT_EQ(Linear16ToColor({0, 0, 0, 0}, Lin()), 0x00808080u);
  TLinear16 l;
  ColorToLinear16(0xFFFFFFFF, Srgb(), l);
  EXPECT_EQ(l.A, 65535u);
  EXPECT_EQ(l.R, 65535u);
  EXPECT_EQ(Linear16ToColor(l, Srgb()), 0xFFFFFFFFu);
  EXPECT_EQ(LinearToDisplayOpaque(0x00373737, Srgb()), 0xFF808080u);
}

// Un-premultiplying a translucent 16-bit result divides each channel by
// the alpha: every alpha with the largest channel below it, half of it, one
// and a random one, and every channel below a few alphas, against the plain
// division (the blenders divide by a multiply with a reciprocal).
TEST(G32Blend, TranslucentResultsDivideExactly) {
  std::mt19937 rng(4516);
  for (uint32_t a16 = 1; a16 < 0xFFFF; ++a16) {
    const uint32_t xs[4] = {a16 - 1, a16 / 2, static_cast<uint32_t>(rng() % a16), a16 > 1 ? 1u : 0u};
    for (uint32_t x : xs)
      for (const TGammaInfo* t : {&Lin(), &Srgb()}) {
        const uint64_t l[4] = {a16, x, a16 - 1 - x / 2, x / 3};
        const TLinear16 lin{a16, x, static_cast<uint32_t>(l[2]), static_cast<uint32_t>(l[3])};
        ASSERT_EQ(Linear16ToColor(lin, *t), Ref::From16(l, *t)) << "alpha " << a16 << " channel " << x;
      }
  }
  for (uint32_t a16 : {1u, 2u, 3u, 255u, 256u, 257u, 32767u, 32768u, 65533u, 65534u})
    for (uint32_t x = 0; x < a16; ++x) {
      const uint64_t l[4] = {a16, x, x, x};
      ASSERT_EQ(Linear16ToColor({a16, x, x, x}, Srgb()), Ref::From16(l, Srgb())) << "alpha " << a16 << " channel " << x;
    }
}

TEST(G32Blend, OverEdgeCases) {
  TBlendCache cache;
  BlendCacheInitSingle(cache, &GammaTables[csSRGB]);
  TARGBColor p = 0x80123456;
  BlendOver(0x00FFFFFF, p, cache);
  EXPECT_EQ(p, 0x80123456u);
  BlendOver(0xFFABCDEF, p, cache);
  EXPECT_EQ(p, 0xFFABCDEFu);
}

TEST(G32Blend, AtopXRGBIgnoresTheDestinationAlpha) {
  TBlendCache cache;
  BlendCacheInitSingle(cache, &GammaTables[csSRGB]);
  const TARGBColor src = ColorToPremultLinear(0xFF2080C0, Srgb());
  TARGBColor a[3] = {0x00405060, 0x00405060, 0x00405060}, b[3] = {0xFF405060, 0xFF405060, 0xFF405060};
  for (int i = 0; i < 3; ++i) BlendPremultAtopXRGB(src, a[i], cache);
  for (int i = 0; i < 3; ++i) BlendPremultAtopXRGB(src, b[i], cache);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], b[i]);
  const TARGBColor half = ColorToPremultLinear(0x80FFFFFF, Lin());
  TARGBColor c = 0x00000000;
  BlendPremultAtopXRGB(half, c, cache);
  EXPECT_EQ(c >> 24, 255u);
}

// The fast blenders share one memo across a stream of mixed calls; each
// result must equal the plain computation for its own source and pixel.
TEST(G32Blend, FastBlendersMatchThePlainReference) {
  std::mt19937 rng(42);
  auto pick = [&](int n) { return static_cast<uint32_t>(rng() % n); };
  // Small pools make repeats (memo hits) common; corner alphas are frequent.
  uint32_t colours[24];
  const uint32_t alphas[] = {0, 1, 127, 128, 129, 254, 255};
  for (uint32_t& c : colours) c = (pick(3) ? alphas[pick(7)] << 24 : pick(256) << 24) | (rng() & 0xFFFFFF);
  for (int round = 0; round < 4; ++round) {
    const TGammaInfo& ts = GammaTables[round & 1];
    const TGammaInfo& td = GammaTables[(round >> 1) & 1];
    TBlendCache cache;
    BlendCacheInit(cache, const_cast<PGammaInfo>(&ts), const_cast<PGammaInfo>(&td));
    for (int i = 0; i < 60000; ++i) {
      const uint32_t s = colours[pick(24)], d = pick(4) ? colours[pick(24)] : static_cast<uint32_t>(rng());
      TARGBColor p = d;
      uint32_t want = 0;
      const int kind = pick(8) < 6 ? static_cast<int>(pick(5)) : static_cast<int>(i % 5);  // runs and switches
      switch (kind) {
        case 0: {
          const uint32_t sp = Ref::Premult(s, td);
          BlendPremultOver(sp, p, cache);
          want = Ref::PremultOver(sp, d, td);
          break;
        }
        case 1:
          BlendOver(s, p, cache);
          want = Ref::Over(s, d, ts, td);
          break;
        case 2:
          BlendAtopXRGB(s, p, cache);
          want = Ref::AtopXRGB(s, d, ts, td);
          break;
        case 3: {
          const uint32_t sp = Ref::Premult(s, td);
          BlendPremultAtopXRGB(sp, p, cache);
          want = Ref::PremultAtopXRGB(sp, d, td);
          break;
        }
        case 4:
          BlendAtop(s, p, cache);
          want = Ref::Atop(s, d, ts, td);
          break;
      }
      ASSERT_EQ(p, want) << "kind " << kind << " source " << std::hex << s << " dest " << d << " round " << round;
    }
  }
}

// With the process-wide sRGB tables the per-pixel blenders decode and
// encode through the small copies of the 16-bit tables: every source alpha
// and every channel value, over clear, opaque and translucent destinations,
// must give what the full tables give.
TEST(G32Blend, PerPixelBlendsFromTheSmallTablesMatchTheFullTables) {
  const TGammaInfo& t = GammaTables[csSRGB];
  std::mt19937 rng(7);
  std::vector<uint32_t> dests = {0x00000000, 0x00FFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF808080, 0x01FFFFFF, 0xFE102030};
  for (int i = 0; i < 9; ++i) dests.push_back(static_cast<uint32_t>(rng()));
  TBlendCache cache;
  BlendCacheInitSingle(cache, const_cast<PGammaInfo>(&t));
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t v = 0; v < 256; ++v) {
      const uint32_t s = a << 24 | v << 16 | (255 - v) << 8 | ((v * 37 + a) & 0xFF);
      for (uint32_t d : dests) {
        TARGBColor over = d, atop = d;
        BlendOver(s, over, cache);
        BlendAtop(s, atop, cache);
        ASSERT_EQ(over, Ref::Over(s, d, t, t)) << std::hex << "over source " << s << " dest " << d;
        ASSERT_EQ(atop, Ref::Atop(s, d, t, t)) << std::hex << "atop source " << s << " dest " << d;
      }
    }
}

// A premultiplied source whose channels exceed its alpha must not read past
// the tables.
TEST(G32Blend, OutOfRangePremultipliedSourceIsClamped) {
  TBlendCache cache;
  BlendCacheInitSingle(cache, &GammaTables[csLinear]);
  TARGBColor p = 0xFFFFFFFF;
  BlendPremultOver(0x10FFFFFF, p, cache);
  EXPECT_EQ(p, 0xFFFFFFFFu);
}

TEST(G32Blend, SpanFillsOpaqueAndSkipsTransparent) {
  TBlendCache cache;
  BlendCacheInitSingle(cache, &GammaTables[csSRGB]);
  TARGBColor px[9];
  std::fill(std::begin(px), std::end(px), 0xFF000000u);
  BlendSpan(px, 2, 5, bmOVER_ARGB, cache, 0x00FFFFFF);
  EXPECT_EQ(px[0], 0xFF000000u);
  BlendSpan(px, 2, 5, bmOVER_ARGB, cache, 0xFF373737);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(px[i], i % 2 ? 0xFF000000u : 0xFF808080u) << i;
  BlendSpan(px, 1, 9, bmATOP_XRGB, cache, ColorToPremultLinear(0x80FFFFFF, Srgb()));
  for (int i = 1; i < 9; ++i)
    EXPECT_EQ(px[i], Ref::PremultAtopXRGB(ColorToPremultLinear(0x80FFFFFF, Srgb()), i % 2 ? 0xFF000000u : 0xFF808080u,
                                          Srgb()));
}

TEST(G32Blend, ColourArithmetic) {
  EXPECT_EQ(ColorScaleAlpha(0x80FF0000, 128), 0x40FF0000u);
  EXPECT_EQ(ColorScaleAlpha(0x80FF0000, 0), 0x00FF0000u);
  EXPECT_EQ(ColorScaleAlpha(0x80FF0000, 300), 0x80FF0000u);
  EXPECT_EQ(ColorShade(0x12FF8000, 0), 0x12FE8000u);
  EXPECT_EQ(ColorShade(0x7F808080, -255), 0x7F000000u);
  EXPECT_EQ(ColorShade(0xFF000000, 100), 0xFFC8C8C8u);
  EXPECT_EQ(ColorShade(0xFF000000, 1000), ColorShade(0xFF000000, 255));
  EXPECT_EQ(ColorAddBrightness(0x80F01005, 20), 0x80FF2419u);
  EXPECT_EQ(ColorAddBrightness(0x80F01005, -20), 0x80DC0000u);
  EXPECT_EQ(ColorToARGB(0x000000FF), 0xFFFF0000u);
  EXPECT_EQ(ColorToARGB(0x00563412), 0xFF123456u);
}

namespace {

// Random pixels with what the fast paths treat apart: alpha 0 and 255, runs
// of one pixel (the memo), destinations opaque or not.
std::vector<uint32_t> RandomRow(std::mt19937& rng, size_t n, bool opaque) {
  std::vector<uint32_t> row(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = rng();
    switch (rng() % 6) {
      case 0: c |= 0xFF000000u; break;
      case 1: c &= 0x00FFFFFF; break;
      case 2:
        if (i > 0) c = row[i - 1];
        break;
      default: break;
    }
    row[i] = opaque ? c | 0xFF000000u : c;
  }
  // Stretches all opaque or all clear, as whole vectors see them.
  for (size_t at = rng() % 16; at + 24 <= n; at += 40 + rng() % 40) {
    const bool solid = rng() % 2 == 0;
    for (size_t i = at; i < at + 24; ++i) row[i] = solid ? row[i] | 0xFF000000u : row[i] & 0x00FFFFFF;
  }
  return row;
}

}  // namespace

TEST(G32BlendRow, EveryLevelMatchesThePerPixelBlenders) {
  // Otherwise the vector code would never run.
  ASSERT_TRUE(GammaTables[csLinear].LinearIdentity);
  ASSERT_FALSE(GammaTables[csSRGB].LinearIdentity);
  std::mt19937 rng(26);
  for (int level = platform::rtl::simdScalar; level <= platform::rtl::SimdLevelSupported(); ++level)
    for (int mode = bmATOP_XRGB; mode <= bmOVER_ARGB; ++mode)
      for (int cs = 0; cs < 4; ++cs)
        for (int round = 0; round < 6; ++round) {
          const size_t n = 1 + rng() % 300;
          const std::vector<uint32_t> src = RandomRow(rng, n, false);
          std::vector<uint32_t> dst = RandomRow(rng, n, round % 2 == 0), ref = dst;
          const TGammaInfo& sg = GammaTables[cs & 1];
          const TGammaInfo& dg = GammaTables[cs >> 1];
          TBlendCache cache;
          BlendCacheInit(cache, const_cast<PGammaInfo>(&sg), const_cast<PGammaInfo>(&dg));
          for (size_t i = 0; i < n; ++i) BlendPixelProcs[mode](src[i], ref[i], cache);
          BlendRowAt(static_cast<platform::rtl::TSimdLevel>(level), src.data(), dst.data(), static_cast<int32_t>(n),
                     static_cast<TBlendMode>(mode), sg, dg);
          for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(dst[i], ref[i]) << "level " << level << " mode " << mode << " spaces " << cs << " pixel " << i
                                      << " src " << std::hex << src[i];
        }
}

// Rows of every length up to three vectors of the widest kernel, with the
// sources that mask registers treat apart (clear and opaque pixels, mixed in
// one vector or not) over destinations that are not opaque only under some
// of them: every pixel as the per-pixel blenders give it, and nothing written
// past the end of the row.
TEST(G32BlendRow, MixedVectorsAndShortRowsAtEveryLevel) {
  struct Case {
    const char* name;
    uint32_t (*src)(size_t i, uint32_t noise);
    uint32_t (*dst)(size_t i, uint32_t noise);
  };
  const Case cases[] = {
      {"clear and opaque over translucent",
       [](size_t i, uint32_t c) { return i % 3 == 0 ? c | 0xFF000000u : c & 0xFFFFFF; },
       [](size_t i, uint32_t c) { return (c & 0xFFFFFF) | static_cast<uint32_t>(i * 37 % 255) << 24; }},
      {"partial only over opaque",
       [](size_t i, uint32_t c) { return (c & 0xFFFFFF) | static_cast<uint32_t>(1 + i % 254) << 24; },
       [](size_t, uint32_t c) { return c | 0xFF000000u; }},
      {"one partial over translucent",
       [](size_t i, uint32_t c) { return i == 21 ? (c & 0xFFFFFF) | 0x80000000u : c | 0xFF000000u; },
       [](size_t i, uint32_t c) { return i % 2 ? c & 0x7FFFFFFF : c | 0xFF000000u; }},
      {"partial over opaque, clear over translucent",
       [](size_t i, uint32_t c) { return i % 2 ? c & 0xFFFFFF : (c & 0xFFFFFF) | 0x40000000u; },
       [](size_t i, uint32_t c) { return i % 2 ? c & 0x3FFFFFFF : c | 0xFF000000u; }},
  };
  constexpr uint32_t kGuard = 0x12345678;
  std::mt19937 rng(512);
  for (const TGammaInfo* g : {&Lin(), &Srgb()})
    for (const Case& c : cases)
      for (int mode = bmATOP_XRGB; mode <= bmOVER_ARGB; ++mode)
        for (size_t n = 1; n <= 48; ++n) {
          std::vector<uint32_t> src(n + 16), dst0(n + 16, kGuard);
          for (size_t i = 0; i < n; ++i) src[i] = c.src(i, rng()), dst0[i] = c.dst(i, rng());
          for (size_t i = n; i < n + 16; ++i) src[i] = rng();
          std::vector<uint32_t> ref = dst0;
          TBlendCache cache;
          BlendCacheInit(cache, const_cast<PGammaInfo>(g), const_cast<PGammaInfo>(g));
          for (size_t i = 0; i < n; ++i) BlendPixelProcs[mode](src[i], ref[i], cache);
          for (int level = platform::rtl::simdScalar; level <= platform::rtl::SimdLevelSupported(); ++level) {
            std::vector<uint32_t> dst = dst0;
            BlendRowAt(static_cast<platform::rtl::TSimdLevel>(level), src.data(), dst.data(), static_cast<int32_t>(n),
                       static_cast<TBlendMode>(mode), *g, *g);
            ASSERT_EQ(dst, ref) << c.name << (g == &Lin() ? ", linear" : ", sRGB") << ", level " << level << " mode "
                                << mode << " length " << n;
          }
        }
}

// Rows that start anywhere in a cache line, source and destination at
// different offsets, with every mix of clear, opaque and partial source
// pixels over opaque and translucent destinations: the rows that begin with
// a shorter vector up to the line give every pixel as the per-pixel
// blenders do, and touch nothing before or after the row.
TEST(G32BlendRow, RowsStartingAnywhereInACacheLine) {
  constexpr uint32_t kLineGuard = 0x9ABCDEF0;
  constexpr size_t kPad = 32;
  std::mt19937 rng(4096);
  auto pixel = [&rng](uint32_t kind) -> uint32_t {
    const uint32_t c = rng() & 0xFFFFFF;
    switch (kind % 4) {
      case 0: return c;
      case 1: return c | 0xFF000000u;
      default: return c | static_cast<uint32_t>(1 + rng() % 254) << 24;
    }
  };
  for (int mode = bmATOP_XRGB; mode <= bmOVER_ARGB; ++mode)
    for (int mix = 0; mix < 4; ++mix)
      for (size_t dstAt = 0; dstAt < 16; ++dstAt)
        for (size_t n : {size_t{1}, size_t{7}, size_t{15}, size_t{16}, size_t{17}, size_t{33}, size_t{50}, size_t{100}}) {
          const size_t srcAt = (dstAt * 7 + n) % 16;
          // 64-byte aligned storage, so the offsets are offsets in a line.
          alignas(64) static uint32_t srcBuf[256], dstBuf[256];
          std::vector<uint32_t> dst0(n);
          for (size_t i = 0; i < 256; ++i) srcBuf[i] = rng(), dstBuf[i] = kLineGuard;
          for (size_t i = 0; i < n; ++i) {
            // mix 0: all kinds at random; 1: runs of one kind; 2: opaque and
            // clear only; 3: partial only.
            const uint32_t kind = mix == 0 ? rng() : mix == 1 ? static_cast<uint32_t>(i / 9) : mix == 2 ? rng() % 2 : 2;
            srcBuf[kPad + srcAt + i] = pixel(kind);
            dst0[i] = (rng() % 3 == 0 && mix != 3) ? rng() : rng() | 0xFF000000u;
          }
          std::vector<uint32_t> ref = dst0;
          TBlendCache cache;
          BlendCacheInit(cache, const_cast<PGammaInfo>(&Lin()), const_cast<PGammaInfo>(&Lin()));
          for (size_t i = 0; i < n; ++i) BlendPixelProcs[mode](srcBuf[kPad + srcAt + i], ref[i], cache);
          for (int level = platform::rtl::simdScalar; level <= platform::rtl::SimdLevelSupported(); ++level) {
            std::fill(std::begin(dstBuf), std::end(dstBuf), kLineGuard);
            std::copy(dst0.begin(), dst0.end(), dstBuf + kPad + dstAt);
            BlendRowAt(static_cast<platform::rtl::TSimdLevel>(level), srcBuf + kPad + srcAt, dstBuf + kPad + dstAt,
                       static_cast<int32_t>(n), static_cast<TBlendMode>(mode), Lin(), Lin());
            for (size_t i = 0; i < 256; ++i) {
              const bool inRow = i >= kPad + dstAt && i < kPad + dstAt + n;
              ASSERT_EQ(dstBuf[i], inRow ? ref[i - kPad - dstAt] : kLineGuard)
                  << "level " << level << " mode " << mode << " mix " << mix << " at " << dstAt << " length " << n
                  << " pixel " << i;
            }
          }
        }
}

// sRGB OVER onto opaque destinations in blocks of four vectors, each vector
// all clear, all opaque, all translucent or mixed, in every arrangement:
// the widest kernel takes a block whole once its first vector needs the
// arithmetic, whatever the other three hold, and every pixel must be what
// the per-pixel blender gives.
TEST(G32BlendRow, SRGBOverBlocksOfEveryVectorKind) {
  std::mt19937 rng(6464);
  auto pixelOfKind = [&rng](int kind, size_t i) -> uint32_t {
    const uint32_t c = rng() & 0xFFFFFF;
    switch (kind) {
      case 0: return c;
      case 1: return c | 0xFF000000u;
      case 2: return c | static_cast<uint32_t>(1 + rng() % 254) << 24;
      default: return c | static_cast<uint32_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : 1 + rng() % 254) << 24;
    }
  };
  std::vector<uint32_t> src(64 * 256), dst0(64 * 256);
  for (uint32_t block = 0; block < 256; ++block)
    for (size_t i = 0; i < 64; ++i) {
      const int kind = static_cast<int>(block >> (2 * (i / 16))) & 3;
      src[64 * block + i] = pixelOfKind(kind, i);
      dst0[64 * block + i] = rng() | 0xFF000000u;
    }
  std::vector<uint32_t> ref = dst0;
  TBlendCache cache;
  BlendCacheInitSingle(cache, const_cast<PGammaInfo>(&Srgb()));
  for (size_t i = 0; i < ref.size(); ++i) BlendOver(src[i], ref[i], cache);
  for (int level = platform::rtl::simdScalar; level <= platform::rtl::SimdLevelSupported(); ++level) {
    std::vector<uint32_t> dst = dst0;
    BlendRowAt(static_cast<platform::rtl::TSimdLevel>(level), src.data(), dst.data(), static_cast<int32_t>(dst.size()),
               bmOVER_ARGB, Srgb(), Srgb());
    for (size_t i = 0; i < dst.size(); ++i)
      ASSERT_EQ(dst[i], ref[i]) << "level " << level << " block " << i / 64 << " pixel " << i % 64 << std::hex
                                << " src " << src[i] << " dst " << dst0[i];
  }
}

// Every source alpha, over opaque destinations (the fast vector path of
// tables that are not the identity), over any and over nearly opaque ones,
// at every level and for every pair of colour spaces.
TEST(G32BlendRow, EverySourceAlphaAtEveryLevel) {
  std::mt19937 rng(2626);
  const size_t n = 256 * 12 + 5;
  std::vector<uint32_t> src(n);
  for (size_t i = 0; i < n; ++i) src[i] = static_cast<uint32_t>(i * 7 % 256) << 24 | (rng() & 0xFFFFFF);
  for (int opaque = 0; opaque < 3; ++opaque) {
    std::vector<uint32_t> dst0 = RandomRow(rng, n, opaque == 1);
    // Nearly opaque: source and destination alpha 254 give a result alpha of
    // 65534 in 16 bits, just short of the opaque encoding.
    if (opaque == 2)
      for (size_t i = 0; i < n; ++i) dst0[i] = (0xFEu - i % 2) << 24 | (dst0[i] & 0xFFFFFF);
    for (int mode = bmATOP_XRGB; mode <= bmOVER_ARGB; ++mode)
      for (int cs = 0; cs < 4; ++cs) {
        const TGammaInfo& sg = GammaTables[cs & 1];
        const TGammaInfo& dg = GammaTables[cs >> 1];
        std::vector<uint32_t> ref = dst0;
        TBlendCache cache;
        BlendCacheInit(cache, const_cast<PGammaInfo>(&sg), const_cast<PGammaInfo>(&dg));
        for (size_t i = 0; i < n; ++i) BlendPixelProcs[mode](src[i], ref[i], cache);
        for (int level = platform::rtl::simdScalar; level <= platform::rtl::SimdLevelSupported(); ++level) {
          std::vector<uint32_t> dst = dst0;
          BlendRowAt(static_cast<platform::rtl::TSimdLevel>(level), src.data(), dst.data(), static_cast<int32_t>(n),
                     static_cast<TBlendMode>(mode), sg, dg);
          for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(dst[i], ref[i]) << "level " << level << " mode " << mode << " spaces " << cs << " pixel " << i
                                      << " src " << std::hex << src[i] << " dst " << dst0[i];
        }
      }
  }
}

// OVER onto destinations that are clear (as cached icons are drawn onto new
// pixmaps), clear and opaque mixed lane by lane, or clear with a few
// translucent pixels, in blocks as wide as the widest vector: every level,
// every pair of colour spaces, against the per-pixel blenders.
TEST(G32BlendRow, OverOntoClearDestinationsAtEveryLevel) {
  std::mt19937 rng(4545);
  for (int kind = 0; kind < 3; ++kind)
    for (int cs = 0; cs < 4; ++cs)
      for (int round = 0; round < 4; ++round) {
        const size_t n = 16 * (8 + rng() % 24) + rng() % 16;
        const std::vector<uint32_t> src = RandomRow(rng, n, false);
        std::vector<uint32_t> dst0(n);
        for (size_t i = 0; i < n; ++i) {
          uint32_t c = rng() & 0xFFFFFF;  // a clear pixel's colour bytes must not matter
          if (kind == 1 && rng() % 2) c |= 0xFF000000u;
          if (kind == 2 && rng() % 40 == 0) c |= (1 + rng() % 254) << 24;
          dst0[i] = c;
        }
        const TGammaInfo& sg = GammaTables[cs & 1];
        const TGammaInfo& dg = GammaTables[cs >> 1];
        std::vector<uint32_t> ref = dst0;
        TBlendCache cache;
        BlendCacheInit(cache, const_cast<PGammaInfo>(&sg), const_cast<PGammaInfo>(&dg));
        for (size_t i = 0; i < n; ++i) BlendOver(src[i], ref[i], cache);
        for (int level = platform::rtl::simdScalar; level <= platform::rtl::SimdLevelSupported(); ++level) {
          std::vector<uint32_t> dst = dst0;
          BlendRowAt(static_cast<platform::rtl::TSimdLevel>(level), src.data(), dst.data(), static_cast<int32_t>(n),
                     bmOVER_ARGB, sg, dg);
          for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(dst[i], ref[i]) << "kind " << kind << " level " << level << " spaces " << cs << " pixel " << i
                                      << std::hex << " src " << src[i] << " dst " << dst0[i];
        }
      }
}

// ATOP with every source alpha and channel value in each channel, over
// black, white, mid-grey and random destinations, for every pair of colour
// spaces at every level: the premultiplied source is computed rather than
// looked up by some kernels.
TEST(G32BlendRow, AtopEverySourceAlphaAndValue) {
  std::mt19937 rng(45);
  std::vector<uint32_t> src(65536);
  for (uint32_t i = 0; i < 65536; ++i) {
    const uint32_t a = i >> 8, v = i & 255;
    src[i] = a << 24 | v << 16 | (v ^ 0x55) << 8 | (255 - v);
  }
  for (int dk = 0; dk < 4; ++dk) {
    std::vector<uint32_t> dst0(65536);
    for (uint32_t i = 0; i < 65536; ++i) {
      const uint32_t c = dk == 0 ? 0 : dk == 1 ? 0xFFFFFF : dk == 2 ? 0x808080 : rng() & 0xFFFFFF;
      dst0[i] = (rng() & 0xFF000000u) | c;  // the destination's alpha must not matter
    }
    for (int cs = 0; cs < 4; ++cs) {
      const TGammaInfo& sg = GammaTables[cs & 1];
      const TGammaInfo& dg = GammaTables[cs >> 1];
      std::vector<uint32_t> ref = dst0;
      TBlendCache cache;
      BlendCacheInit(cache, const_cast<PGammaInfo>(&sg), const_cast<PGammaInfo>(&dg));
      for (uint32_t i = 0; i < 65536; ++i) BlendAtopXRGB(src[i], ref[i], cache);
      for (int level = platform::rtl::simdSSE2; level <= platform::rtl::SimdLevelSupported(); ++level) {
        std::vector<uint32_t> dst = dst0;
        BlendRowAt(static_cast<platform::rtl::TSimdLevel>(level), src.data(), dst.data(), 65536, bmATOP_XRGB, sg, dg);
        for (uint32_t i = 0; i < 65536; ++i)
          ASSERT_EQ(dst[i], ref[i]) << "destinations " << dk << " level " << level << " spaces " << cs << std::hex
                                    << " src " << src[i] << " dst " << dst0[i];
      }
    }
  }
}

TEST(G32BlendRow, SpansMatchThePerPixelBlenders) {
  std::mt19937 rng(7);
  for (int mode = bmATOP_XRGB; mode <= bmOVER_ARGB; ++mode)
    for (int cs = 0; cs < 2; ++cs)
      for (int round = 0; round < 20; ++round) {
        const TGammaInfo& g = GammaTables[cs];
        const uint32_t color = ColorToPremultLinear(round == 0 ? 0xFF123456u : rng(), g);
        const int32_t step = 1 + static_cast<int32_t>(rng() % 3), count = static_cast<int32_t>(rng() % 40);
        std::vector<uint32_t> px = RandomRow(rng, 130, round % 2 == 0), ref = px;
        TBlendCache cache;
        BlendCacheInitSingle(cache, const_cast<PGammaInfo>(&g));
        if (color >> 24 == 255)
          for (int32_t i = 0; i < count; ++i) ref[i * step] = LinearToDisplayOpaque(color, g);
        else if (color >> 24 != 0)
          for (int32_t i = 0; i < count; ++i) BlendSpanProcs[mode](color, ref[i * step], cache);
        BlendSpan(px.data(), step, count, static_cast<TBlendMode>(mode), cache, color);
        ASSERT_EQ(px, ref) << "mode " << mode << " space " << cs << " colour " << std::hex << color;
      }
}

#ifdef __SSE2__
namespace {

// The SSE2 row kernels the current ones replaced, four pixels at a time: a
// second reference, written another way, for the exhaustive test below. OVER
// only for opaque destinations (the kernel left the others to the per-pixel
// code).
__m128i PreviousOverHalf(__m128i s257, __m128i d257, __m128i a257) {
  const __m128i a7 = _mm_srli_epi16(a257, 15);
  const __m128i scale = _mm_add_epi16(a257, a7);
  const __m128i lo = _mm_mullo_epi16(scale, s257);
  const __m128i carry =
      _mm_cmpgt_epi16(_mm_xor_si128(lo, _mm_set1_epi16(static_cast<short>(0x8000))), _mm_setzero_si128());
  const __m128i s16 = _mm_sub_epi16(_mm_mulhi_epu16(scale, s257), carry);
  const __m128i w16 = _mm_sub_epi16(_mm_sub_epi16(_mm_setzero_si128(), a257), a7);
  const __m128i lo2 = _mm_mullo_epi16(d257, w16);
  const __m128i sum = _mm_adds_epu16(_mm_adds_epu16(s16, _mm_mulhi_epu16(d257, w16)), _mm_srli_epi16(lo2, 15));
  return _mm_srli_epi16(sum, 8);
}

void PreviousOver4(const uint32_t* src, uint32_t* dst) {
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  const __m128i slo = _mm_unpacklo_epi8(s, s), shi = _mm_unpackhi_epi8(s, s);
  auto alpha = [](__m128i v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF); };
  const __m128i lo = PreviousOverHalf(slo, _mm_unpacklo_epi8(d, d), alpha(slo));
  const __m128i hi = PreviousOverHalf(shi, _mm_unpackhi_epi8(d, d), alpha(shi));
  __m128i out = _mm_or_si128(_mm_packus_epi16(lo, hi), alphaMask);
  const __m128i sa = _mm_and_si128(s, alphaMask);
  const __m128i m255 = _mm_cmpeq_epi32(sa, alphaMask), m0 = _mm_cmpeq_epi32(sa, _mm_setzero_si128());
  out = _mm_or_si128(_mm_and_si128(m255, s), _mm_andnot_si128(m255, out));
  out = _mm_or_si128(_mm_and_si128(m0, d), _mm_andnot_si128(m0, out));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out);
}

void PreviousAtopHalf(__m128i s, __m128i d, __m128i& premult, __m128i& scaled) {
  const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
  premult = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(s, a), _mm_set1_epi16(128)), _mm_set1_epi16(257));
  const __m128i w = _mm_sub_epi16(_mm_sub_epi16(_mm_set1_epi16(256), a), _mm_srli_epi16(a, 7));
  scaled = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, w), _mm_set1_epi16(128)), 8);
}

void PreviousAtopXRGB4(const uint32_t* src, uint32_t* dst) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  __m128i pl, sl, ph, sh;
  PreviousAtopHalf(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), pl, sl);
  PreviousAtopHalf(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), ph, sh);
  const __m128i out = _mm_adds_epu8(_mm_packus_epi16(pl, ph), _mm_packus_epi16(sl, sh));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(out, _mm_set1_epi32(static_cast<int>(0xFF000000u))));
}

// The OVER kernels that the rounding by average replaced, which add the top
// bit of the low half of each product to its high half: slow references for
// opaque destinations, four pixels at 128 bits and eight at 256.
__m128i RoundBitScale4(__m128i x, __m128i y) {
  return _mm_add_epi16(_mm_mulhi_epu16(x, y), _mm_srli_epi16(_mm_mullo_epi16(x, y), 15));
}

void RoundBitOver4(const uint32_t* src, uint32_t* dst) {
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  auto half = [](__m128i ys, __m128i yd) {
    const __m128i a257 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(ys, 0xFF), 0xFF);
    const __m128i x = _mm_adds_epu16(a257, _mm_srli_epi16(a257, 15));
    return _mm_srli_epi16(_mm_sub_epi16(_mm_add_epi16(yd, RoundBitScale4(x, ys)), RoundBitScale4(x, yd)), 8);
  };
  const __m128i lo = half(_mm_unpacklo_epi8(s, s), _mm_unpacklo_epi8(d, d));
  const __m128i hi = half(_mm_unpackhi_epi8(s, s), _mm_unpackhi_epi8(d, d));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                   _mm_or_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(static_cast<int>(0xFF000000u))));
}

#if defined(__x86_64__)
#define G32_TEST_AVX2 __attribute__((target("avx2")))

G32_TEST_AVX2 __m256i RoundBitScale8(__m256i x, __m256i y) {
  return _mm256_add_epi16(_mm256_mulhi_epu16(x, y), _mm256_srli_epi16(_mm256_mullo_epi16(x, y), 15));
}

// Bytes b0..b3 of every pixel into its two 16-bit lanes; -1 gives zero.
G32_TEST_AVX2 __m256i RoundBitSpread8(__m256i v, int b0, int b1, int b2, int b3) {
  alignas(32) int8_t idx[32];
  const int b[4] = {b0, b1, b2, b3};
  for (int i = 0; i < 32; ++i) idx[i] = static_cast<int8_t>(b[i % 4] < 0 ? -1 : b[i % 4] + (i % 16) / 4 * 4);
  return _mm256_shuffle_epi8(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(idx)));
}

G32_TEST_AVX2 void RoundBitOver8(const uint32_t* src, uint32_t* dst) {
  const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
  const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
  const __m256i a257 = RoundBitSpread8(s, 3, 3, 3, 3);
  const __m256i x = _mm256_adds_epu16(a257, _mm256_srli_epi16(a257, 15));
  const __m256i ds = RoundBitSpread8(d, 0, 0, 2, 2);
  const __m256i blueRed = _mm256_sub_epi16(
      _mm256_add_epi16(ds, RoundBitScale8(x, RoundBitSpread8(s, 0, 0, 2, 2))), RoundBitScale8(x, ds));
  const __m256i dg = RoundBitSpread8(d, -1, -1, 1, 1);
  const __m256i g =
      _mm256_sub_epi16(RoundBitScale8(x, _mm256_or_si256(RoundBitSpread8(s, 1, 1, -1, -1), dg)), dg);
  const __m256i green = _mm256_madd_epi16(g, _mm256_set1_epi32(static_cast<int>(0xFFFF0001u)));
  const __m256i out = _mm256_or_si256(_mm256_srli_epi16(blueRed, 8), _mm256_and_si256(green, _mm256_set1_epi32(0xFF00)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                      _mm256_or_si256(out, _mm256_set1_epi32(static_cast<int>(0xFF000000u))));
}
#endif

}  // namespace
#endif

// With identity tables a blended channel depends only on the source alpha,
// that channel of the source and that channel of the destination (an opaque
// destination stays opaque; XRGB ignores the destination alpha). So every
// (source alpha, source channel, destination channel) triple, 2^24 pixels,
// covers every input of the vector code, and with the alpha changing from
// pixel to pixel each triple lands in a vector with other alphas, 0 and 255
// among them. Red takes the triples in order, green with source and
// destination swapped. Destinations that are not opaque (OVER) take every
// destination alpha against a sample of the rest, mixed into vectors with
// opaque ones. The kernels these replaced must agree with the formulas too.
TEST(G32BlendRow, EveryChannelTripleMatchesThePlainFormulas) {
  const int top = platform::rtl::SimdLevelSupported();
  std::mt19937 rng(3);
  std::vector<uint32_t> src(65536), dst(65536), ref(65536), out(65536);
  for (int mode = bmATOP_XRGB; mode <= bmOVER_ARGB; ++mode)
    for (uint32_t block = 0; block < 512; ++block) {
      // Blocks 0..255: destination channel `block`, opaque destination;
      // 256..511: destination alpha block - 256 on every other pixel.
      const bool sweep = block >= 256;
      if (sweep && mode == bmATOP_XRGB) break;
      for (uint32_t i = 0; i < 65536; ++i) {
        const uint32_t a = i & 255, s = i >> 8;
        const uint32_t d = sweep ? rng() & 255 : block;
        const uint32_t da = sweep && (i & 1) ? block - 256 : mode == bmOVER_ARGB ? 255 : rng() & 255;
        src[i] = a << 24 | s << 16 | d << 8 | (s ^ d);
        dst[i] = da << 24 | d << 16 | s << 8 | ((s + d) & 255);
        ref[i] =
            mode == bmOVER_ARGB ? Ref::Over(src[i], dst[i], Lin(), Lin()) : Ref::AtopXRGB(src[i], dst[i], Lin(), Lin());
      }
#ifdef __SSE2__
      if (!sweep) {
        out = dst;
        for (uint32_t i = 0; i < 65536; i += 4)
          (mode == bmOVER_ARGB ? PreviousOver4 : PreviousAtopXRGB4)(&src[i], &out[i]);
        ASSERT_EQ(out, ref) << "previous kernel, mode " << mode;
      }
      if (!sweep && mode == bmOVER_ARGB) {
        out = dst;
        for (uint32_t i = 0; i < 65536; i += 4) RoundBitOver4(&src[i], &out[i]);
        ASSERT_EQ(out, ref) << "128-bit kernel with the rounding bit";
#if defined(__x86_64__)
        if (__builtin_cpu_supports("avx2")) {
          out = dst;
          for (uint32_t i = 0; i < 65536; i += 8) RoundBitOver8(&src[i], &out[i]);
          ASSERT_EQ(out, ref) << "256-bit kernel with the rounding bit";
        }
#endif
      }
#endif
      // Whole rows, and in every sixteenth block rows of 47 pixels, which end
      // in one vector and single pixels after the pairs of vectors.
      for (int level = platform::rtl::simdSSE2; level <= top; ++level)
        for (const uint32_t row : {65536u, 47u}) {
          if (row == 47 && block % 16 != 0) continue;
          out = dst;
          for (uint32_t at = 0; at < 65536; at += row)
            BlendRowAt(static_cast<platform::rtl::TSimdLevel>(level), &src[at], &out[at],
                       static_cast<int32_t>(std::min(row, 65536 - at)), static_cast<TBlendMode>(mode), Lin(), Lin());
          for (uint32_t i = 0; i < 65536; ++i)
            ASSERT_EQ(out[i], ref[i]) << "level " << level << " mode " << mode << " row " << row << std::hex << " src "
                                      << src[i] << " dst " << dst[i];
        }
    }
}

#if defined(__x86_64__)
namespace {

#define G32_TEST_VBMI __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))

// The 512-bit OVER of sRGB onto opaque destinations that the 16-bit lane
// kernel replaced, with every channel in a 32-bit lane of its own: the
// previous reference, for sixteen pixels whose sources are neither clear
// nor opaque (the result of other lanes is not its business).
G32_TEST_VBMI inline __m512i PreviousChannel512(__m512i lo, __m512i hi, int c) {
  alignas(64) uint8_t idx[64];
  for (int k = 0; k < 16; ++k) {
    idx[4 * k] = static_cast<uint8_t>(4 * k + c);
    idx[4 * k + 1] = static_cast<uint8_t>(64 + 4 * k + c);
    idx[4 * k + 2] = idx[4 * k + 3] = 0;
  }
  return _mm512_maskz_permutex2var_epi8(0x3333333333333333ull, lo, _mm512_load_si512(idx), hi);
}

G32_TEST_VBMI void PreviousOverOpaque512(const uint32_t* src, const uint32_t* dst, uint32_t* out) {
  using namespace g32::encode512;
  const uint8_t* split = Decode16Split(Srgb());
  const TEncodeBuckets enc = LoadEncodeBuckets(Encode16Buckets(Srgb()));
  const TByteTable dLo = LoadByteTable(split), dHi = LoadByteTable(split + 256);
  const __m512i s = _mm512_loadu_si512(src), d = _mm512_loadu_si512(dst);
  const __m512i a = Srl32(s, 24), a7 = Srl32(a, 7);
  const __m512i a257 = _mm512_add_epi32(a, Sll32(a, 8));
  const __m512i scale = _mm512_add_epi32(a257, a7);
  const __m512i w16 = _mm512_sub_epi32(_mm512_sub_epi32(_mm512_set1_epi32(65536), a257), a7);
  const __m512i sl = LookupBytes(dLo, s), sh = LookupBytes(dHi, s);
  const __m512i dl = LookupBytes(dLo, d), dh = LookupBytes(dHi, d);
  __m512i sums[3];
  for (int c = 0; c < 3; ++c) {
    const __m512i ts = PreviousChannel512(sl, sh, 2 - c), td = PreviousChannel512(dl, dh, 2 - c);
    const __m512i s16 = Srl32(_mm512_add_epi32(_mm512_mullo_epi32(scale, ts), _mm512_set1_epi32(0x7FFF)), 16);
    const __m512i d16 = Srl32(_mm512_add_epi32(_mm512_mullo_epi32(td, w16), _mm512_set1_epi32(0x8000)), 16);
    sums[c] = _mm512_add_epi32(s16, d16);
  }
  _mm512_storeu_si512(out, EncodePixelsByBuckets(enc, sums[0], sums[1], sums[2]));
}

// The colour-byte kernels of sixty-four pixels (the one the row kernel uses
// and the one it replaced) and the one they stand in for, four times
// sixteen, on the same pixels: every lane whose source is neither clear nor
// opaque must agree (the others are the caller's).
G32_TEST_VBMI void CompactAgainstWide512(const uint32_t* src, const uint32_t* dst, uint32_t* colour, uint32_t* compact,
                                         uint32_t* wide) {
  using namespace g32::encode512;
  const uint8_t* split = Decode16Split(Srgb());
  const TEncodeBuckets enc = LoadEncodeBuckets(Encode16Buckets(Srgb()));
  const TByteTable dLo = LoadByteTable(split), dHi = LoadByteTable(split + 256);
  __m512i s[4], d[4], o[4];
  for (int v = 0; v < 4; ++v) s[v] = _mm512_loadu_si512(src + 16 * v), d[v] = _mm512_loadu_si512(dst + 16 * v);
  OverOpaqueColour(dLo, dHi, enc, s, d, o);
  for (int v = 0; v < 4; ++v) _mm512_storeu_si512(colour + 16 * v, o[v]);
  OverOpaqueCompact(dLo, dHi, enc, s, d, o);
  for (int v = 0; v < 4; ++v) {
    _mm512_storeu_si512(compact + 16 * v, o[v]);
    OverOpaqueWide<1>(dLo, dHi, enc, &s[v], &d[v], &o[v]);
    _mm512_storeu_si512(wide + 16 * v, o[v]);
  }
}

}  // namespace

// sRGB onto itself over opaque destinations, and ATOP onto any: a blended
// channel depends only on the source alpha, that channel of the source and
// that channel of the destination, so every (alpha, source channel,
// destination channel) triple, 2^24 pixels in all, covers every input of
// the kernels, with the alpha changing from pixel to pixel so that each
// triple lands in vectors with other alphas, 0 and 255 among them. Red takes
// the triples in order, green with source and destination swapped. Every
// level against the plain formulas; the replaced 512-bit OVER kernels too,
// and the colour-byte kernels against each other and the one of whole
// pixels.
TEST(G32BlendRow, EverySRGBChannelTripleMatchesThePlainFormulas) {
  const int top = platform::rtl::SimdLevelSupported();
  const bool vbmi = __builtin_cpu_supports("avx512vbmi");
  std::mt19937 rng(45);
  std::vector<uint32_t> src(65536), dst(65536), ref(65536), out(65536);
  for (int mode = bmATOP_XRGB; mode <= bmOVER_ARGB; ++mode)
    for (uint32_t block = 0; block < 256; ++block) {
      for (uint32_t i = 0; i < 65536; ++i) {
        const uint32_t a = (i * 7 + block) & 255, s = i >> 8, d = block;
        const uint32_t da = mode == bmOVER_ARGB ? 255 : rng() & 255;
        src[i] = a << 24 | s << 16 | d << 8 | (s ^ d);
        dst[i] = da << 24 | d << 16 | s << 8 | ((s + d) & 255);
        ref[i] = mode == bmOVER_ARGB ? Ref::Over(src[i], dst[i], Srgb(), Srgb())
                                     : Ref::AtopXRGB(src[i], dst[i], Srgb(), Srgb());
      }
      if (vbmi && mode == bmOVER_ARGB)
        for (uint32_t i = 0; i < 65536; i += 64) {
          uint32_t colour[64], compact[64], wide[64];
          CompactAgainstWide512(&src[i], &dst[i], colour, compact, wide);
          for (uint32_t k = 0; k < 64; ++k) {
            const uint32_t a = src[i + k] >> 24;
            if (a == 0 || a == 255) continue;
            ASSERT_EQ(compact[k], wide[k]) << "replaced colour-byte kernel" << std::hex << " src " << src[i + k]
                                           << " dst " << dst[i + k];
            ASSERT_EQ(colour[k], compact[k]) << "colour-byte kernel" << std::hex << " src " << src[i + k] << " dst "
                                             << dst[i + k];
          }
        }
      if (vbmi && mode == bmOVER_ARGB)
        for (uint32_t i = 0; i < 65536; i += 16) {
          uint32_t previous[16];
          PreviousOverOpaque512(&src[i], &dst[i], previous);
          for (uint32_t k = 0; k < 16; ++k) {
            const uint32_t a = src[i + k] >> 24;
            if (a == 0 || a == 255) continue;
            ASSERT_EQ(previous[k], ref[i + k]) << "previous kernel" << std::hex << " src " << src[i + k] << " dst "
                                               << dst[i + k];
          }
        }
      // Whole rows, rows of three vectors of sixteen, which the kernels that
      // take sixty-four pixels at once leave to the others, and rows that end
      // in fewer than sixteen pixels.
      for (int level = platform::rtl::simdSSE2; level <= top; ++level)
        for (const uint32_t row : {65536u, 48u, 47u}) {
          out = dst;
          for (uint32_t at = 0; at < 65536; at += row)
            BlendRowAt(static_cast<platform::rtl::TSimdLevel>(level), &src[at], &out[at],
                       static_cast<int32_t>(std::min(row, 65536 - at)), static_cast<TBlendMode>(mode), Srgb(), Srgb());
          for (uint32_t i = 0; i < 65536; ++i)
            ASSERT_EQ(out[i], ref[i]) << "level " << level << " mode " << mode << " row " << row << std::hex << " src "
                                      << src[i] << " dst " << dst[i];
        }
    }
}

// The premultiplied decoding as a product of a factor and the alpha, with
// its fixes, is the table for every alpha and value.
TEST(G32BlendRow, PremultFactorsReproduceTheTable) {
  const TPremultFactors* f = PremultFactors(Srgb());
  ASSERT_NE(f, nullptr);
  for (uint32_t v = 0; v < 256; ++v)
    for (uint32_t a = 0; a < 256; ++a) {
      const uint32_t e = uint32_t{f->Hi[v]} << 8 | f->Lo[v], key = v | a << 8;
      int32_t p = static_cast<int32_t>((e * a + 0x8000) >> 16);
      for (int k = 0; k < 2; ++k)
        if (key == f->FixKey[k]) p += f->FixDelta[k];
      ASSERT_EQ(p, Srgb().DisplayToLinear[a][v]) << "alpha " << a << " value " << v;
    }
  EXPECT_EQ(PremultFactors(Lin()), nullptr);
}
#endif
