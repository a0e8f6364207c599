#include "libs/g32/g32_gamma_pairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "libs/g32/g32_blend.h"
#include "libs/g32/g32_blend_gamma_colour512.h"
#include "libs/g32/g32_gamma_encode512.h"

using namespace g32;

TEST(G32GammaPairs, EveryEntryIsItsLookups) {
  const TGammaInfo& t = GammaTables[csSRGB];
  const uint16_t* decode = OpaqueDecodePairs(t);
  const uint16_t* encode = OpaqueEncodePairs(t);
  const uint32_t* decode16 = Decode16Pairs(t);
  const uint8_t* encode16 = Encode16Bytes(t);
  ASSERT_TRUE(decode && encode && decode16 && encode16);
  for (uint32_t i = 0; i < 65536; ++i) {
    const uint32_t g = i >> 8, b = i & 0xFF;
    ASSERT_EQ(decode[i], t.DisplayToLinear[255][g] << 8 | t.DisplayToLinear[255][b]) << i;
    ASSERT_EQ(encode[i], t.LinearToDisplay[255][g] << 8 | t.LinearToDisplay[255][b]) << i;
    ASSERT_EQ(decode16[i], uint32_t{t.DTL16[g * 257]} << 16 | t.DTL16[b * 257]) << i;
    ASSERT_EQ(encode16[i], t.LTD16[i] >> 8) << i;
  }
  // ATOP's pairs: the source's premultiplying factor and the destination decoded.
  const uint32_t* atop = AtopDecodePairs(t);
  const TPremultFactors* f = PremultFactors(t);
  ASSERT_TRUE(atop && f);
  for (uint32_t i = 0; i < 65536; ++i) {
    const uint32_t s = i >> 8, d = i & 0xFF;
    ASSERT_EQ(atop[i], (uint32_t{f->Hi[s]} << 8 | f->Lo[s]) << 16 | t.DisplayToLinear[255][d]) << i;
  }
  // Linear light needs none; tables that are not the process-wide ones get none.
  EXPECT_EQ(AtopDecodePairs(GammaTables[csLinear]), nullptr);
  EXPECT_EQ(OpaqueDecodePairs(GammaTables[csLinear]), nullptr);
  static TGammaInfo copy = t;
  EXPECT_EQ(Decode16Pairs(copy), nullptr);
}

// The small tables the vector kernels look up in place of DTL16 and LTD16:
// every byte and every 16-bit linear value gives what the full tables give.
TEST(G32GammaPairs, SmallTablesGiveTheFullTablesEverywhere) {
  const TGammaInfo& t = GammaTables[csSRGB];
  const uint8_t* split = Decode16Split(t);
  const uint16_t* compact = Decode16Compact(t);
  const uint16_t* steps = Encode16Steps(t);
  ASSERT_TRUE(split && compact && steps);
  for (uint32_t v = 0; v < 256; ++v) {
    ASSERT_EQ(compact[v], t.DTL16[v * 257]) << v;
    ASSERT_EQ(split[v] | split[256 + v] << 8, t.DTL16[v * 257]) << v;
  }
  for (uint32_t l = 0; l < 65536; ++l) {
    const uint32_t e = steps[l >> 4];
    ASSERT_EQ((e & 0xFF) + ((l & 15) >= (e >> 8) ? 1u : 0u), t.LTD16[l] >> 8u) << l;
  }
  EXPECT_EQ(Encode16Steps(GammaTables[csLinear]), nullptr);
}

// Sixteen pixels encoded from red l..l+15, green the same with bits
// flipped and blue counting down, so that each channel meets every value.
G32_AVX512_VBMI void EncodeSixteen(const uint8_t* thresholds, uint32_t l, uint32_t* out) {
  using namespace g32::encode512;
  const __m512i r = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(l)),
                                     _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  const __m512i g = _mm512_xor_si512(r, _mm512_set1_epi32(0x5A5A));
  const __m512i b = _mm512_sub_epi32(_mm512_set1_epi32(65535), r);
  _mm512_storeu_si512(out, EncodePixels(LoadByteTable(thresholds), LoadByteTable(thresholds + 256), r, g, b));
}

// The computed encoding of the 512-bit kernels: its estimate and the
// thresholds give LTD16 >> 8 for every 16-bit linear value, in each channel.
TEST(G32GammaPairs, ComputedEncodingIsTheTableEverywhere) {
  if (!__builtin_cpu_supports("avx512vbmi")) GTEST_SKIP() << "no byte permutes on this processor";
  const TGammaInfo& t = GammaTables[csSRGB];
  const uint8_t* thresholds = Encode16Thresholds(t);
  ASSERT_NE(thresholds, nullptr);
  auto enc = [&](uint32_t l) { return uint32_t{t.LTD16[l]} >> 8; };
  for (uint32_t l = 0; l < 65536; l += 16) {
    alignas(64) uint32_t out[16];
    EncodeSixteen(thresholds, l, out);
    for (uint32_t k = 0; k < 16; ++k) {
      const uint32_t i = l + k;
      ASSERT_EQ(out[k], 0xFF000000u | enc(i) << 16 | enc(i ^ 0x5A5A) << 8 | enc(65535 - i)) << i;
    }
  }
}

G32_AVX512_VBMI void EncodeSixteenByBuckets(const uint8_t* buckets, uint32_t l, uint32_t* out) {
  using namespace g32::encode512;
  const __m512i r = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(l)),
                                     _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  const __m512i g = _mm512_xor_si512(r, _mm512_set1_epi32(0x5A5A));
  const __m512i b = _mm512_sub_epi32(_mm512_set1_epi32(65535), r);
  _mm512_storeu_si512(out, EncodePixelsByBuckets(LoadEncodeBuckets(buckets), r, g, b));
}

// The encoding by buckets: every 16-bit linear value in each channel, and
// sums past 65535 (which the blenders clamp) as 65535.
TEST(G32GammaPairs, BucketEncodingIsTheTableEverywhere) {
  if (!__builtin_cpu_supports("avx512vbmi")) GTEST_SKIP() << "no byte permutes on this processor";
  const TGammaInfo& t = GammaTables[csSRGB];
  const uint8_t* buckets = Encode16Buckets(t);
  ASSERT_NE(buckets, nullptr);
  EXPECT_EQ(Encode16Buckets(GammaTables[csLinear]), nullptr);
  auto enc = [&](uint32_t l) { return uint32_t{t.LTD16[std::min<uint32_t>(l, 65535)]} >> 8; };
  for (uint32_t l = 0; l < 65536 + 4096; l += 16) {
    alignas(64) uint32_t out[16];
    EncodeSixteenByBuckets(buckets, l, out);
    for (uint32_t k = 0; k < 16; ++k) {
      const uint32_t i = l + k;
      ASSERT_EQ(out[k], 0xFF000000u | enc(i) << 16 | enc(i ^ 0x5A5A) << 8 | enc(i > 65535 ? 0 : 65535 - i)) << i;
    }
  }
}

// The encoding of the colour-byte OVER kernel, its estimate and its
// correction, for sixty-four 16-bit values from base on: base + w in word w
// of the low half, base + 32 + w in the high half.
G32_AVX512_VBMI void EncodeSixtyFourWide(const uint8_t* buckets, uint32_t base, uint8_t* out) {
  using namespace g32::encode512;
  const TEncodeBuckets enc = LoadEncodeBuckets(buckets);
  alignas(64) uint16_t lo[32], hi[32];
  for (uint32_t w = 0; w < 32; ++w)
    lo[w] = static_cast<uint16_t>(base + w), hi[w] = static_cast<uint16_t>(base + 32 + w);
  const TWide16 l{_mm512_load_si512(lo), _mm512_load_si512(hi)};
  const __m512i est = EstimateWide(enc, l, _mm512_loadu_si512(HighByteIndex.Index));
  _mm512_storeu_si512(out, CorrectWide(enc, l, est));
}

// That encoding for every 16-bit linear value: byte j of every 128 bits of
// the result is word j of the low half for j below 8, else word j - 8 of
// the high half.
TEST(G32GammaPairs, WideEncodingOfTheColourKernelIsTheTableEverywhere) {
  if (!__builtin_cpu_supports("avx512vbmi")) GTEST_SKIP() << "no byte permutes on this processor";
  const TGammaInfo& t = GammaTables[csSRGB];
  for (uint32_t base = 0; base < 65536; base += 64) {
    uint8_t out[64];
    EncodeSixtyFourWide(Encode16Buckets(t), base, out);
    for (uint32_t p = 0; p < 64; ++p) {
      const uint32_t q = p / 16, j = p % 16;
      const uint32_t l = base + (j < 8 ? 8 * q + j : 32 + 8 * q + j - 8);
      ASSERT_EQ(out[p], t.LTD16[l] >> 8) << "l " << l;
    }
  }
}

G32_AVX512_VBMI void DivideSixteen(uint32_t x, uint32_t b, uint32_t* out) {
  const __m512i v = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(x)),
                                     _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  _mm512_storeu_si512(out, g32::encode512::DivideExact(v, _mm512_set1_ps(1.0f / static_cast<float>(b)),
                                                       _mm512_set1_epi32(static_cast<int>(b))));
}

// The box filter's division of 16-bit sums by its cell size, for every sum
// and every size up to 256.
TEST(G32GammaPairs, ComputedDivisionIsExactForEverySumAndSize) {
  if (!__builtin_cpu_supports("avx512vbmi")) GTEST_SKIP() << "no byte permutes on this processor";
  for (uint32_t b = 1; b <= 256; ++b)
    for (uint32_t x = 0; x < 65536; x += 16) {
      alignas(64) uint32_t out[16];
      DivideSixteen(x, b, out);
      for (uint32_t k = 0; k < 16; ++k) ASSERT_EQ(out[k], (x + k) / b) << x + k << " / " << b;
    }
}

namespace {

// The factors as first built: every start of an interval tried against
// every alpha's interval, one by one.
bool PremultFactorsOneByOne(const TGammaInfo& t, TPremultFactors& f) {
  int fixes = 0;
  f = {};
  for (int64_t v = 0; v < 256; ++v) {
    int64_t lo[256], hi[256];
    for (int64_t a = 1; a < 256; ++a) {
      const int64_t r = t.DisplayToLinear[a][v];
      const int64_t low = r * 65536 - 0x8000, high = (r + 1) * 65536 - 0x8000 - 1;
      lo[a] = low <= 0 ? 0 : (low + a - 1) / a;
      hi[a] = high < 0 ? -1 : high / a;
    }
    int64_t best = 0, bestCount = -1;
    for (int64_t c = 1; c < 256; ++c) {
      const int64_t e = std::min<int64_t>(lo[c], 65535);
      int64_t count = 0;
      for (int64_t a = 1; a < 256; ++a) count += lo[a] <= e && e <= hi[a];
      if (count > bestCount) best = e, bestCount = count;
    }
    f.Lo[v] = static_cast<uint8_t>(best & 0xFF);
    f.Hi[v] = static_cast<uint8_t>(best >> 8);
    for (int64_t a = 0; a < 256; ++a) {
      const int64_t got = (best * a + 0x8000) >> 16, want = t.DisplayToLinear[a][v];
      if (got == want) continue;
      if (fixes == 2) return false;
      f.FixKey[fixes] = static_cast<uint16_t>(v | a << 8);
      f.FixDelta[fixes] = static_cast<int16_t>(want - got);
      ++fixes;
    }
  }
  return true;
}

}  // namespace

// The factors come from counting over sorted interval ends; they must be
// those the one-by-one search picks, byte for byte, for the sRGB tables,
// linear light, other power curves, and tables with noise in them (where
// intervals are empty and more fixes are needed than allowed).
TEST(G32GammaPairs, PremultFactorsAreThoseOfTheOneByOneSearch) {
  auto tables = std::make_unique<TGammaInfo>();
  const auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    TPremultFactors fast, slow;
    const bool fastHolds = BuildPremultFactors(*tables, fast), slowHolds = PremultFactorsOneByOne(*tables, slow);
    ASSERT_EQ(fastHolds, slowHolds);
    EXPECT_TRUE(std::equal(fast.Lo, fast.Lo + 256, slow.Lo));
    EXPECT_TRUE(std::equal(fast.Hi, fast.Hi + 256, slow.Hi));
    if (fastHolds) {
      EXPECT_TRUE(std::equal(fast.FixKey, fast.FixKey + 2, slow.FixKey));
      EXPECT_TRUE(std::equal(fast.FixDelta, fast.FixDelta + 2, slow.FixDelta));
    }
  };
  *tables = GammaTables[csSRGB];
  check("sRGB");
  *tables = GammaTables[csLinear];
  check("linear");
  uint32_t seed = 12345;
  for (const double gamma : {1.8, 2.2, 2.6}) {
    for (const bool noisy : {false, true}) {
      for (int a = 0; a < 256; ++a)
        for (int v = 0; v < 256; ++v) {
          double x = std::pow(v / 255.0, gamma) * 255.0 * a / 255.0;
          if (noisy) {
            seed = seed * 1103515245u + 12345u;
            x += static_cast<double>((seed >> 16) % 5) - 2.0;
          }
          tables->DisplayToLinear[a][v] = static_cast<uint8_t>(std::clamp(std::lround(x), 0L, 255L));
        }
      check(noisy ? "noisy power curve" : "power curve");
    }
  }
}
