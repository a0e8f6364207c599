/*
 * Blends ARGB colours in linear light: colours are decoded through gamma tables to premultiplied
 * linear values, combined with the destination, and encoded back. The single-pixel blenders share
 * a TBlendCache, which must be initialised first and whose LastKind says which operation its
 * stored conversions belong to. BlendRow needs no cache: it picks a vector kernel by CPU level and
 * gamma, then finishes the remaining pixels with scalar loops. BlendSpan applies one premultiplied
 * linear colour along a row or column. The 16-bit paths serve the raw-source over and atop blends,
 * the 8-bit table paths the others.
 */
#include "libs/g32/g32_blend.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "libs/g32/g32_gamma_pairs.h"
#include "libs/g32/g32_utils.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "libs/g32/g32_blend_gamma_colour512.h"
#include "libs/g32/g32_blend_gamma_over512.h"
#include "libs/g32/g32_gamma_encode512.h"
// Without this macro BlendRowAt runs no kernel and the scalar loops handle the whole row.
#define G32_BLEND_SIMD 1
#endif

namespace g32 {

// The cache keeps the gamma pointers themselves, so the tables must outlive it. The premultiplied
// blenders and BlendSpan use only DestGamma; the blenders that take a raw colour also dereference
// SourceGamma.
void BlendCacheInit(TBlendCache& Cache, PGammaInfo SourceGamma, PGammaInfo DestGamma) {
  std::memset(&Cache, 0, sizeof(Cache));
  Cache.SourceGamma = SourceGamma;
  Cache.DestGamma = DestGamma;
  if (SourceGamma) Cache.SourceDecode16 = Decode16Compact(*SourceGamma);
  if (DestGamma) {
    Cache.DestDecode16 = Decode16Compact(*DestGamma);
    Cache.DestEncodeSteps = Encode16Steps(*DestGamma);
  }
}

void BlendCacheInitSingle(TBlendCache& Cache, PGammaInfo Gamma) { BlendCacheInit(Cache, Gamma, Gamma); }

namespace {

// DTL16[v * 257], from the small copy when there is one.
inline uint64_t Decode16(const TGammaInfo& Tables, const uint16_t* Compact, uint32_t v) {
  // 257 spreads a byte over the 16-bit index range, 255 * 257 = 65535; the compact table is
  // indexed by the byte itself.
  return Compact ? Compact[v] : Tables.DTL16[v * 257];
}

// LTD16[x] >> 8, from the small steps when there are some.
inline uint32_t Encode16(const TGammaInfo& Tables, const uint16_t* Steps, uint32_t x) {
  if (!Steps) return Tables.LTD16[x] >> 8;
  // One entry covers 16 inputs: its low byte is the result at the start and its high byte the
  // offset from which the result is one higher. An entry of 0x0523 gives 0x23 for offsets 0 to 4
  // and 0x24 from 5 on.
  const uint32_t e = Steps[x >> 4];
  return (e & 0xFF) + ((x & 15) >= (e >> 8) ? 1 : 0);
}

// Inlined into the blenders; the exported routines forward to these with the
// full tables.
inline void ToLinear16(TARGBColor Color, const TGammaInfo& Tables, TLinear16& Linear16,
                       const uint16_t* Compact = nullptr) {
  const uint32_t a = Color >> 24;
  // Alpha on a scale of 0 to 65536 rather than 65535, so that alpha 255 multiplies by exactly
  // 65536 and the shift by 16 returns the decoded value unchanged.
  const uint64_t scale = a * 257 + (a >= 128 ? 1 : 0);
  Linear16.A = a * 257;
  Linear16.R = static_cast<uint32_t>((scale * Decode16(Tables, Compact, (Color >> 16) & 0xFF) + 0x7FFF) >> 16);
  Linear16.G = static_cast<uint32_t>((scale * Decode16(Tables, Compact, (Color >> 8) & 0xFF) + 0x7FFF) >> 16);
  Linear16.B = static_cast<uint32_t>((scale * Decode16(Tables, Compact, Color & 0xFF) + 0x7FFF) >> 16);
}

// Undoes the premultiplication by dividing each channel by alpha, then encodes it for display.
inline TARGBColor FromLinear16(const TLinear16& L, const TGammaInfo& Tables, const uint16_t* Steps = nullptr) {
  const uint32_t a16 = L.A;
  // With zero alpha there is nothing to divide by, so a fixed grey with alpha 0 stands for every
  // such pixel.
  if (a16 == 0) return 0x00808080;
  // At full alpha the division drops out; the clamp keeps rounding excess inside the 65536-entry
  // index range.
  if (a16 >= 0xFFFF) {
    auto ch = [&](uint32_t x) -> uint32_t { return Encode16(Tables, Steps, std::min<uint32_t>(x, 0xFFFF)); };
    return 0xFF000000u | ch(L.R) << 16 | ch(L.G) << 8 | ch(L.B);
  }
  // (x << 16) / a16 for x < a16 < 65535 by one multiply per channel with m =
  // ceil(2^48 / a16): x * m / 2^32 exceeds the quotient's exact value by
  // less than x / 2^32 < 2^-16, while that value's fraction is at most 1 -
  // 1 / a16 < 1 - 2^-16, so the floor is the quotient; x * m < 2^64. One
  // division per pixel instead of one per channel.
  const uint64_t m = ((uint64_t{1} << 48) + a16 - 1) / a16;
  auto ch = [&](uint32_t x) -> uint32_t {
    // A channel at or above alpha would give a quotient of 65536 or more, past the table, and
    // would break the bound x < a16 that the multiply relies on.
    if (x >= a16) return 255;
    return Encode16(Tables, Steps, static_cast<uint32_t>((x * m) >> 32));
  };
  return (a16 >> 8) << 24 | ch(L.R) << 16 | ch(L.G) << 8 | ch(L.B);
}

}  // namespace

void ColorToLinear16(TARGBColor Color, const TGammaInfo& Tables, TLinear16& Linear16) {
  ToLinear16(Color, Tables, Linear16);
}

TARGBColor Linear16ToColor(const TLinear16& L, const TGammaInfo& Tables) { return FromLinear16(L, Tables); }

// The table row is chosen by alpha, so one lookup per channel both decodes the gamma and
// multiplies by alpha.
TARGBColor ColorToPremultLinear(TARGBColor Color, const TGammaInfo& Tables) {
  const uint32_t a = Color >> 24;
  const uint8_t* row = Tables.DisplayToLinear[a];
  return a << 24 | uint32_t{row[(Color >> 16) & 0xFF]} << 16 | uint32_t{row[(Color >> 8) & 0xFF]} << 8 |
         row[Color & 0xFF];
}

// Ignores the alpha byte of Linear and reads the row for alpha 255, so channels are not divided by
// alpha and the result is opaque.
TARGBColor LinearToDisplayOpaque(TARGBColor Linear, const TGammaInfo& Tables) {
  const uint8_t* row = Tables.LinearToDisplay[255];
  return 0xFF000000u | uint32_t{row[(Linear >> 16) & 0xFF]} << 16 | uint32_t{row[(Linear >> 8) & 0xFF]} << 8 |
         row[Linear & 0xFF];
}

namespace {

// The share of the destination that remains, out of 256: alpha 0 gives 256, 127 gives 129, 128
// gives 127 and 255 gives 0. Both ends are exact, so a transparent source leaves the linear
// destination unchanged.
inline uint32_t Weight8(uint32_t alpha) { return 256 - alpha - (alpha >= 128 ? 1 : 0); }
// The same weight out of 65536: alpha 0 gives 65536 and 255 gives 0.
inline uint32_t Weight16(uint32_t alpha) { return 65535 - alpha * 257 + (alpha < 128 ? 1 : 0); }

// Every byte lane (lane * W + 128) shr 8, two lanes per multiply; W <= 256.
inline uint32_t ScaleLanes(uint32_t c, uint32_t w) {
  // The largest lane is 255 * 256 + 128 = 65408, below 65536, so no lane carries into its
  // neighbour. The odd lanes below need no shift back, as their results already lie in the high
  // bytes.
  const uint32_t lo = (((c & 0x00FF00FF) * w + 0x00800080) >> 8) & 0x00FF00FF;
  const uint32_t hi = (((c >> 8) & 0x00FF00FF) * w + 0x00800080) & 0xFF00FF00;
  return lo | hi;
}

// S + D * W per lane (both premultiplied linear), clamped so that a source
// whose channels exceed its alpha cannot index past the tables.
inline uint32_t CombineLanes(uint32_t s, uint32_t d) {
  // An opaque destination stays opaque: for source alpha 128 the weight is 127, (255 * 127 + 128)
  // >> 8 = 127, and 128 + 127 = 255.
  const uint32_t scaled = ScaleLanes(d, Weight8(s >> 24));
  auto lane = [&](int shift) { return std::min<uint32_t>(255, ((s >> shift) & 0xFF) + ((scaled >> shift) & 0xFF)); };
  return lane(24) << 24 | lane(16) << 16 | lane(8) << 8 | lane(0);
}

inline TARGBColor LinearToDisplay8(uint32_t c, const TGammaInfo& Tables) {
  const uint32_t a = c >> 24;
  const uint8_t* row = Tables.LinearToDisplay[a];
  return a << 24 | uint32_t{row[(c >> 16) & 0xFF]} << 16 | uint32_t{row[(c >> 8) & 0xFF]} << 8 | row[c & 0xFF];
}

// The destination as opaque premultiplied linear, whatever its alpha byte.
inline uint32_t OpaquePremult(uint32_t d, const TGammaInfo& Tables) {
  return ColorToPremultLinear(d | 0xFF000000u, Tables);
}

// The source is raised by 16 bits so that the sum is rounded once, after the weighted destination
// has been added.
inline TLinear16 OverLanes16(const uint32_t* s16, const uint32_t* d16, uint32_t w16) {
  auto lane = [&](int i) {
    return static_cast<uint32_t>(
        ((static_cast<uint64_t>(s16[i]) << 16) + static_cast<uint64_t>(d16[i]) * w16 + 0x8000) >> 16);
  };
  return {lane(0), lane(1), lane(2), lane(3)};
}

// Lane 0 is alpha, followed by red, green and blue; BlendAtop indexes the cached arrays by this
// order.
inline void Store16(uint32_t* dst, const TLinear16& l) { dst[0] = l.A, dst[1] = l.R, dst[2] = l.G, dst[3] = l.B; }
inline TLinear16 Load16(const uint32_t* src) { return {src[0], src[1], src[2], src[3]}; }
inline TLinear16 Convert16(TARGBColor c, const TGammaInfo& t, const uint16_t* Compact = nullptr) {
  TLinear16 l;
  ToLinear16(c, t, l, Compact);
  return l;
}

// Whatever path an operation takes, when it leaves its kind in the memo the
// memo's destination conversion belongs to LastDest: a path that does not
// need the destination still converts it when the kind changes.

}  // namespace

// S is premultiplied linear already, as ColorToPremultLinear returns it, so only the destination
// is converted.
void BlendPremultOver(TARGBColor S, TARGBColor& Pixel, TBlendCache& C) {
  const uint32_t d = Pixel;
  // The blenders reuse the same cache fields for different conversions, so a stored value counts
  // only if the previous operation was of this kind.
  const bool sameKind = C.LastKind == bkPremultOver;
  if (sameKind && S == C.LastSourceConverted && d == C.LastDest) {
    Pixel = C.LastResult;
    return;
  }
  // There is no raw colour here, so LastSourceConverted is the key of the memo and LastSource is
  // set to 0.
  C.LastSource = 0;
  C.LastSourceConverted = S;
  // An opaque S hides the destination, so within the same kind the conversion is skipped.
  // DestConverted and LastDest then both stay at the older pixel and still match each other, and
  // LastResult holds for any destination.
  if (!sameKind || (d != C.LastDest && S >> 24 != 255)) {
    C.DestConverted = ColorToPremultLinear(d, *C.DestGamma);
    C.LastDest = d;
  }
  uint32_t result;
  if (S >> 24 == 255)
    result = LinearToDisplayOpaque(S, *C.DestGamma);
  else
    result = LinearToDisplay8(CombineLanes(S, C.DestConverted), *C.DestGamma);
  Pixel = C.LastResult = result;
  C.LastKind = bkPremultOver;
}

void BlendOver(TARGBColor S, TARGBColor& Pixel, TBlendCache& C) {
  // Leaves both the pixel and the memo untouched.
  if (S >> 24 == 0) return;
  const uint32_t d = Pixel;
  const bool sameKind = C.LastKind == bkOver;
  if (sameKind && S == C.LastSource && d == C.LastDest) {
    Pixel = C.LastResult;
    return;
  }
  if (!sameKind || S != C.LastSource) {
    Store16(C.Source16, Convert16(S, *C.SourceGamma, C.SourceDecode16));
    C.LastSource = S;
  }
  if (!sameKind || (d != C.LastDest && S >> 24 != 255)) {
    Store16(C.Dest16, Convert16(d, *C.DestGamma, C.DestDecode16));
    C.LastDest = d;
  }
  uint32_t result;
  // An opaque source replaces the pixel. With one gamma on both sides it is stored as it is, which
  // avoids a decode and encode round trip; otherwise it is re-encoded for the destination.
  if (S >> 24 < 255)
    result = FromLinear16(OverLanes16(C.Source16, C.Dest16, Weight16(S >> 24)), *C.DestGamma, C.DestEncodeSteps);
  else if (C.SourceGamma == C.DestGamma)
    result = S;
  else
    result = FromLinear16(Load16(C.Source16), *C.DestGamma, C.DestEncodeSteps);
  Pixel = C.LastResult = result;
  C.LastKind = bkOver;
}

// The destination counts as opaque and the result gets alpha 255. There is no early return for a
// transparent S, because the alpha byte must still be set.
void BlendPremultAtopXRGB(TARGBColor S, TARGBColor& Pixel, TBlendCache& C) {
  const uint32_t d = Pixel;
  const bool sameKind = C.LastKind == bkPremultAtopXRGB;
  if (sameKind && S == C.LastSourceConverted && d == C.LastDest) {
    Pixel = C.LastResult;
    return;
  }
  C.LastSource = 0;
  C.LastSourceConverted = S;
  if (!sameKind || d != C.LastDest) {
    C.DestConverted = OpaquePremult(d, *C.DestGamma);
    C.LastDest = d;
  }
  Pixel = C.LastResult = LinearToDisplayOpaque(CombineLanes(S, C.DestConverted), *C.DestGamma);
  C.LastKind = bkPremultAtopXRGB;
}

// Unlike BlendOver this works in 8 bits: both colours pass through the premultiplying table, and
// the converted source is kept for the next pixel.
void BlendAtopXRGB(TARGBColor S, TARGBColor& Pixel, TBlendCache& C) {
  const uint32_t d = Pixel;
  const bool sameKind = C.LastKind == bkAtopXRGB;
  if (sameKind && S == C.LastSource && d == C.LastDest) {
    Pixel = C.LastResult;
    return;
  }
  if (!sameKind || S != C.LastSource) {
    C.LastSourceConverted = ColorToPremultLinear(S, *C.SourceGamma);
    C.LastSource = S;
  }
  if (!sameKind || d != C.LastDest) {
    C.DestConverted = OpaquePremult(d, *C.DestGamma);
    C.LastDest = d;
  }
  Pixel = C.LastResult = LinearToDisplayOpaque(CombineLanes(C.LastSourceConverted, C.DestConverted), *C.DestGamma);
  C.LastKind = bkAtopXRGB;
}

// Keeps the destination's alpha: the source is weighted by destination alpha and the destination
// by what the source leaves uncovered.
void BlendAtop(TARGBColor S, TARGBColor& Pixel, TBlendCache& C) {
  const uint32_t d = Pixel;
  const bool sameKind = C.LastKind == bkAtop;
  if (sameKind && S == C.LastSource && d == C.LastDest) {
    Pixel = C.LastResult;
    return;
  }
  if (!sameKind || S != C.LastSource) {
    Store16(C.Source16, Convert16(S, *C.SourceGamma, C.SourceDecode16));
    C.LastSource = S;
  }
  if (!sameKind || d != C.LastDest) {
    Store16(C.Dest16, Convert16(d, *C.DestGamma, C.DestDecode16));
    C.LastDest = d;
  }
  const uint32_t da = d >> 24;
  // Runs from 0 to 65536 like the scale in ToLinear16; for an opaque destination it is 65536, and
  // the lane formula equals that of OverLanes16.
  const uint64_t db = da * 257 + (da >= 128 ? 1 : 0);
  const uint64_t w16 = Weight16(S >> 24);
  auto lane = [&](int i) { return static_cast<uint32_t>((db * C.Source16[i] + C.Dest16[i] * w16 + 0x8000) >> 16); };
  const TLinear16 l{C.Dest16[0], lane(1), lane(2), lane(3)};
  Pixel = C.LastResult = FromLinear16(l, *C.DestGamma, C.DestEncodeSteps);
  C.LastKind = bkAtop;
}

namespace {

// The raw-source blenders of a whole row, per pixel and inlined; the memo is
// the last source, destination and result of this row only.
void OverPixels(const uint32_t* src, uint32_t* dst, int32_t n, const TGammaInfo& sg, const TGammaInfo& dg) {
  // Compares addresses, not contents: two equal tables at different places take the re-encoding
  // path.
  const bool same = &sg == &dg;
  uint32_t lastS = 0, lastD = 0, lastR = 0;
  bool memo = false;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t S = src[i], a = S >> 24;
    if (a == 0) continue;
    const uint32_t d = dst[i];
    if (a == 255) {
      dst[i] = same ? S : FromLinear16(Convert16(S, sg), dg);
      continue;
    }
    // Pays off on runs of equal pixels. Transparent and opaque sources leave through the branches
    // above and do not disturb the memo.
    if (memo && S == lastS && d == lastD) {
      dst[i] = lastR;
      continue;
    }
    const TLinear16 s16 = Convert16(S, sg), d16 = Convert16(d, dg);
    const uint32_t s4[4] = {s16.A, s16.R, s16.G, s16.B}, d4[4] = {d16.A, d16.R, d16.G, d16.B};
    dst[i] = lastR = FromLinear16(OverLanes16(s4, d4, Weight16(a)), dg);
    lastS = S, lastD = d, memo = true;
  }
}

// Transparent sources are not skipped, since each destination pixel must end up with alpha 255.
void AtopXRGBPixels(const uint32_t* src, uint32_t* dst, int32_t n, const TGammaInfo& sg, const TGammaInfo& dg) {
  for (int32_t i = 0; i < n; ++i)
    dst[i] = LinearToDisplayOpaque(CombineLanes(ColorToPremultLinear(src[i], sg), OpaquePremult(dst[i], dg)), dg);
}

#ifdef G32_BLEND_SIMD
namespace sse2 {
// These macros are the vocabulary of the included kernel code, which is compiled once per
// instruction set inside its own namespace. They are undefined afterwards so that the next set can
// define them anew. VN is the number of pixels in a vector.
#define VT __m128i
#define V(name) _mm_##name
#define VLOAD(p) _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
#define VSTORE(p, v) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v)
#define VAND _mm_and_si128
#define VOR _mm_or_si128
#define VXOR _mm_xor_si128
#define VANDNOT _mm_andnot_si128
#define VZERO _mm_setzero_si128
#define VN 4
#define VALL 0xFFFF
#define KERNEL_ATTR
// Selector 0xFF picks word 3 four times, so the top word of each 64-bit half fills that half.
#define VALPHA_LO(s, s257) _mm_shufflehi_epi16(_mm_shufflelo_epi16(s257, 0xFF), 0xFF)
#define VALPHA_HI(s, s257) _mm_shufflehi_epi16(_mm_shufflelo_epi16(s257, 0xFF), 0xFF)
// SSE2 has no whole-vector bit test, so the masked pixels are compared and the 16 byte signs
// collected; 0xFFFF means that every pixel matched.
#define VALL_CLEAR(v, m) (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, m), _mm_setzero_si128())) == 0xFFFF)
#define VALL_OPAQUE(v, m) (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, m), m)) == 0xFFFF)
#include "libs/g32/g32_blend_simd.inc"
#undef VT
#undef V
#undef VLOAD
#undef VSTORE
#undef VAND
#undef VOR
#undef VXOR
#undef VANDNOT
#undef VZERO
#undef VN
#undef VALL
#undef KERNEL_ATTR
#undef VALPHA_LO
#undef VALPHA_HI
#undef VALL_CLEAR
#undef VALL_OPAQUE
}  // namespace sse2

namespace avx2 {
#define VT __m256i
#define V(name) _mm256_##name
#define VLOAD(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
#define VSTORE(p, v) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v)
#define VAND _mm256_and_si256
#define VOR _mm256_or_si256
#define VXOR _mm256_xor_si256
#define VANDNOT _mm256_andnot_si256
#define VZERO _mm256_setzero_si256
#define VN 8
// The byte mask of a 256-bit vector has 32 bits, and all of them set read as an int is -1.
#define VALL -1
// Allows AVX2 instructions in these functions even when the rest of the file is built for a lower
// level, so they may be called only after the CPU check in BlendRowAt.
#define KERNEL_ATTR __attribute__((target("avx2")))
// Bytes b0..b3 of every pixel into its two 16-bit lanes, (b0, b1) and (b2, b3);
// -1 gives a zero byte.
#define VBYTE_AT(b, k) static_cast<char>((b) < 0 ? -1 : (b) + (k))
#define VBYTE_PIXEL(b0, b1, b2, b3, k) VBYTE_AT(b0, k), VBYTE_AT(b1, k), VBYTE_AT(b2, k), VBYTE_AT(b3, k)
// The shuffle works within each 128-bit half, so the same 16 indices are given twice. With bytes
// 2, -1, 0, -1 the second pixel (k = 4) takes byte 6, zero, byte 4, zero.
#define VBYTE_SHUFFLE(v, b0, b1, b2, b3)                                                                    \
  _mm256_shuffle_epi8(v, _mm256_setr_epi8(VBYTE_PIXEL(b0, b1, b2, b3, 0), VBYTE_PIXEL(b0, b1, b2, b3, 4),  \
                                          VBYTE_PIXEL(b0, b1, b2, b3, 8), VBYTE_PIXEL(b0, b1, b2, b3, 12), \
                                          VBYTE_PIXEL(b0, b1, b2, b3, 0), VBYTE_PIXEL(b0, b1, b2, b3, 4),  \
                                          VBYTE_PIXEL(b0, b1, b2, b3, 8), VBYTE_PIXEL(b0, b1, b2, b3, 12)))
// Bytes 0..7 and 8..15 of every 128 bits taken in turn.
#define VBYTE_INTERLEAVE(v)                                                                                        \
  _mm256_shuffle_epi8(v, _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2, 10, 3, \
                                          11, 4, 12, 5, 13, 6, 14, 7, 15))
// testz is 1 when v & m is all zero; testc below is 1 when every bit of m is also set in v.
#define VALL_CLEAR(v, m) _mm256_testz_si256(v, m)
#define VALL_OPAQUE(v, m) _mm256_testc_si256(v, m)
#include "libs/g32/g32_blend_simd.inc"
#undef VT
#undef V
#undef VLOAD
#undef VSTORE
#undef VAND
#undef VOR
#undef VXOR
#undef VANDNOT
#undef VZERO
#undef VN
#undef VALL
#undef KERNEL_ATTR
#undef VALL_CLEAR
#undef VALL_OPAQUE
#undef VBYTE_SHUFFLE
#undef VBYTE_PIXEL
#undef VBYTE_AT
#undef VBYTE_INTERLEAVE
}  // namespace avx2

// 512-bit vectors, sixteen pixels each, with mask registers. Measured against
// the same rows at 256 bits with mask registers (AVX-512VL): no slower on a
// picture in the cache, the same on one in memory.
namespace avx512 {
#define VT __m512i
// One bit per pixel, sixteen for a full vector.
#define VMASK __mmask16
#define V(name) _mm512_##name
#define VLOAD(p) _mm512_loadu_si512(p)
#define VSTORE(p, v) _mm512_storeu_si512(p, v)
#define VAND _mm512_and_si512
#define VOR _mm512_or_si512
#define VZERO _mm512_setzero_si512
#define VN 16
#define KERNEL_ATTR __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))
// Four shuffle indices in one 32-bit word, lowest first; -1 gives a zero byte.
constexpr int ShuffleWord(int b0, int b1, int b2, int b3) {
  // A set high bit makes the byte shuffle write zero. ShuffleWord(0, 8, 1, 9) is 0x09010800.
  auto at = [](int b) { return b < 0 ? 0x80u : static_cast<unsigned>(b); };
  return static_cast<int>(at(b0) | at(b1) << 8 | at(b2) << 16 | at(b3) << 24);
}
// The offset is not added to -1: -1 + 4 would be 3 and select a real byte instead of zero.
#define VBYTE_WORD(b0, b1, b2, b3, k)                                                             \
  ShuffleWord((b0) < 0 ? -1 : (b0) + (k), (b1) < 0 ? -1 : (b1) + (k), (b2) < 0 ? -1 : (b2) + (k), \
              (b3) < 0 ? -1 : (b3) + (k))
// set4 takes its highest word first, hence k from 12 down to 0, and repeats the four words in each
// 128-bit lane.
#define VBYTE_SHUFFLE(v, b0, b1, b2, b3)                                                                  \
  _mm512_shuffle_epi8(v, _mm512_set4_epi32(VBYTE_WORD(b0, b1, b2, b3, 12), VBYTE_WORD(b0, b1, b2, b3, 8), \
                                           VBYTE_WORD(b0, b1, b2, b3, 4), VBYTE_WORD(b0, b1, b2, b3, 0)))
#define VBYTE_INTERLEAVE(v)                                                                      \
  _mm512_shuffle_epi8(v, _mm512_set4_epi32(ShuffleWord(6, 14, 7, 15), ShuffleWord(4, 12, 5, 13), \
                                           ShuffleWord(2, 10, 3, 11), ShuffleWord(0, 8, 1, 9)))
#include "libs/g32/g32_blend_simd.inc"
// The rows, with mask registers, around the lane arithmetic above.
#include "libs/g32/g32_blend_masked.inc"
#undef VT
#undef VMASK
#undef V
#undef VLOAD
#undef VSTORE
#undef VAND
#undef VOR
#undef VZERO
#undef VN
#undef KERNEL_ATTR
#undef VBYTE_SHUFFLE
#undef VBYTE_WORD
#undef VBYTE_INTERLEAVE
}  // namespace avx512
#endif

#include "libs/g32/g32_blend_gamma.inc"

}  // namespace

// Level is a request, so a caller can force a lower instruction set than the CPU offers. The
// kernels return how many pixels they finished from the start of the row.
void BlendRowAt(platform::rtl::TSimdLevel Level, const TARGBColor* Src, TARGBColor* Dst, int32_t Count,
                TBlendMode BlendMode, const TGammaInfo& SourceGamma, const TGammaInfo& DestGamma) {
  if (Count <= 0) return;
  // Running a kernel above the supported level would execute instructions the CPU does not have.
  if (Level > platform::rtl::SimdLevelSupported()) Level = platform::rtl::SimdLevelSupported();
  // Only the lowest bit of BlendMode chooses the operation; the other bits are ignored.
  const bool over = (BlendMode & 1) == bmOVER_ARGB;
  int32_t done = 0;
#ifdef G32_BLEND_SIMD
  // The linear kernels take no gamma decoding into account, so both tables must be flagged as
  // identity; one that is not sends the row to BlendRowGamma.
  if (SourceGamma.LinearIdentity && DestGamma.LinearIdentity) {
    if (Level >= platform::rtl::simdAVX512)
      done = over ? avx512::OverRowLinear(Src, Dst, Count, SourceGamma, DestGamma)
                  : avx512::AtopXRGBRowLinear(Src, Dst, Count);
    else if (Level == platform::rtl::simdAVX2)
      done = over ? avx2::OverRowLinear(Src, Dst, Count, SourceGamma, DestGamma)
                  : avx2::AtopXRGBRowLinear(Src, Dst, Count);
    else if (Level == platform::rtl::simdSSE2)
      done = over ? sse2::OverRowLinear(Src, Dst, Count, SourceGamma, DestGamma)
                  : sse2::AtopXRGBRowLinear(Src, Dst, Count);
  } else {
    done = BlendRowGamma(Level, over, Src, Dst, Count, SourceGamma, DestGamma);
  }
#endif
  // Handles the pixels a kernel left over, or the full row when done is still 0.
  if (over)
    OverPixels(Src + done, Dst + done, Count - done, SourceGamma, DestGamma);
  else
    AtopXRGBPixels(Src + done, Dst + done, Count - done, SourceGamma, DestGamma);
}

void BlendRow(const TARGBColor* Src, TARGBColor* Dst, int32_t Count, TBlendMode BlendMode,
              const TGammaInfo& SourceGamma, const TGammaInfo& DestGamma) {
  BlendRowAt(platform::rtl::SimdLevel(), Src, Dst, Count, BlendMode, SourceGamma, DestGamma);
}

// In both tables the atop-XRGB blender comes first and the over blender second. This one takes raw
// colours, while BlendSpanProcs expects premultiplied linear ones.
const TBlendProc BlendPixelProcs[2] = {BlendAtopXRGB, BlendOver};
const TBlendProc BlendSpanProcs[2] = {BlendPremultAtopXRGB, BlendPremultOver};

// Step counts pixels, not bytes: 1 walks along a row, the row stride down a column. Cache only
// supplies DestGamma; its memo is neither read nor changed.
void BlendSpan(PARGBColor P, int32_t Step, int32_t Count, TBlendMode BlendMode, TBlendCache& Cache,
               TARGBColor PremultColor) {
  const uint32_t a = PremultColor >> 24;
  if (a == 0 || Count <= 0) return;
  // An opaque colour gives the same result in both modes whatever lies below, so it is encoded
  // once and filled.
  if (a == 255) {
    FillLongwordStep(P, Step, Count, LinearToDisplayOpaque(PremultColor, *Cache.DestGamma));
    return;
  }
  // One colour: the memo needs only the last destination and its result.
  const TGammaInfo& dg = *Cache.DestGamma;
  const bool over = (BlendMode & 1) == bmOVER_ARGB;
  uint32_t lastD = 0, lastR = 0;
  bool memo = false;
  for (const ptrdiff_t step = Step; Count > 0; --Count, P += step) {
    const uint32_t d = *P;
    // The memo flag is needed for the first pixel: a destination of 0 would otherwise match the
    // initial lastD and be given the initial lastR.
    if (!memo || d != lastD) {
      lastR = over ? LinearToDisplay8(CombineLanes(PremultColor, ColorToPremultLinear(d, dg)), dg)
                   : LinearToDisplayOpaque(CombineLanes(PremultColor, OpaquePremult(d, dg)), dg);
      lastD = d, memo = true;
    }
    *P = lastR;
  }
}

// Alpha is kept. The sum is formed in 64 bits, so an extreme Amount saturates at 0 or 255 instead
// of overflowing.
TARGBColor ColorAddBrightness(TARGBColor Color, int32_t Amount) {
  auto ch = [&](int shift) {
    return static_cast<uint32_t>(std::clamp<int64_t>(((Color >> shift) & 0xFF) + int64_t{Amount}, 0, 255)) << shift;
  };
  return (Color & 0xFF000000u) | ch(16) | ch(8) | ch(0);
}

// Reduces contrast and shifts brightness at once, keeping alpha: each channel is pulled towards
// 255 for a positive Amount or 0 for a negative one, then Amount is added.
TARGBColor ColorShade(TARGBColor Color, int32_t Amount) {
  const int64_t amount = std::min<int64_t>(Amount, 255);
  const int64_t c = std::min<int64_t>(amount < 0 ? -amount : amount, 255);
  const int64_t d = amount > 0 ? c * 255 : 0;
  auto ch = [&](int shift) {
    // For v = 100, Amount 51 gives (20400 + 13005 + 128) >> 8 = 130, plus 51 = 181; Amount -51
    // gives 20528 >> 8 = 80, less 51 = 29.
    const int64_t v = (Color >> shift) & 0xFF;
    return static_cast<uint32_t>(std::clamp<int64_t>(((v * (255 - c) + d + 128) >> 8) + amount, 0, 255)) << shift;
  };
  return (Color & 0xFF000000u) | ch(16) | ch(8) | ch(0);
}

TARGBColor ColorScaleAlpha(TARGBColor Color, int32_t Value) {
  if (Value <= 0) return Color & 0x00FFFFFF;
  if (Value >= 255) return Color;
  const uint32_t a = Color >> 24;
  // Multiplying by 0x10101 and shifting by 24 divides by 255 without a division. Value 128 with
  // alpha 200 gives 100, from 25600 / 255 = 100.4.
  const uint32_t scaled = static_cast<uint32_t>((static_cast<uint64_t>(Value) * 0x10101 * a + 0x808080) >> 24);
  return scaled << 24 | (Color & 0x00FFFFFF);
}

}  // namespace g32
