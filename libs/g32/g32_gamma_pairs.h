// Tables that look two channels of an opaque pixel up at once, for the
// vector kernels of colour spaces whose tables are not the identity: the
// index is the pixel's green and blue bytes, (g << 8) | b, so one gather
// serves two channels. Built on first use from the process-wide tables;
// null for tables that need none (linear light) or that are not the
// process-wide ones. Each has spare entries at its end, as gathers read four
// bytes from an entry on.
#pragma once

#include <cstdint>

#include "libs/g32/g32_types.h"

namespace g32 {

// DisplayToLinear[255][g] << 8 | DisplayToLinear[255][b].
const uint16_t* OpaqueDecodePairs(const TGammaInfo& Tables);
// LinearToDisplay[255][g] << 8 | LinearToDisplay[255][b].
const uint16_t* OpaqueEncodePairs(const TGammaInfo& Tables);
// DTL16[g * 257] << 16 | DTL16[b * 257].
const uint32_t* Decode16Pairs(const TGammaInfo& Tables);
// Not a pair: LTD16[i] >> 8 for every 16-bit i, half the cache of LTD16.
const uint8_t* Encode16Bytes(const TGammaInfo& Tables);

// Neither are these, but small enough to stay in the first-level cache or in
// registers. DTL16[v * 257] for every byte v, as 256 low bytes followed by
// 256 high bytes: two byte tables that vector permutes look up in registers.
const uint8_t* Decode16Split(const TGammaInfo& Tables);
// DTL16[v * 257] for every byte v, compact (one gather reads 256 entries that
// share 512 bytes instead of 256 cache lines of DTL16). This one and the next
// are built apart from the rest, cheaply, as the per-pixel blenders use them
// too.
const uint16_t* Decode16Compact(const TGammaInfo& Tables);
// LTD16[i] >> 8 in steps of sixteen: entry i >> 4 holds the result b of
// i & ~15 in its low byte and, in its high byte, the first k of the sixteen
// from which the result is b + 1 (16 if none). LTD16 rises by less than one
// byte step per sixteen entries, so (i & 15) >= k adds the one: 8 KB in place
// of 64 KB. Null where that does not hold.
const uint16_t* Encode16Steps(const TGammaInfo& Tables);
// The first 16-bit linear value whose LTD16 >> 8 reaches k, for every byte
// k (0 for k = 0), as 256 low bytes followed by 256 high bytes: the
// correction step after an estimate of the encoding that may be one short.
const uint8_t* Encode16Thresholds(const TGammaInfo& Tables);
// The encoding LTD16[l] >> 8 in buckets, for an estimate that takes no
// floating point: five byte tables of 256. The first three hold the result
// at the start of the buckets of 256, 64 and 16 values (l >> 8, l >> 6 and
// l >> 4); each is a lower bound of the result, and the finest bucket that
// l fits in holds at most one step of it, so the largest of the three is
// the result or one below. The last two hold, for every result k, the last
// value whose result is still k (low bytes, then high bytes; 65535 for 255).
const uint8_t* Encode16Buckets(const TGammaInfo& Tables);

// The premultiplied decoding of DisplayToLinear[a][v] as a product: for
// every byte v a 16-bit factor E (low bytes, then high bytes) with
// (E * a + 0x8000) >> 16 = DisplayToLinear[a][v] for every alpha a, but
// for the few (v, a) whose rounding no single factor meets: those add
// FixDelta where v | a << 8 equals FixKey (delta 0: no fix). Null where
// more than two would be needed.
struct TPremultFactors {
  uint8_t Lo[256];
  uint8_t Hi[256];
  uint16_t FixKey[2];
  int16_t FixDelta[2];
};
const TPremultFactors* PremultFactors(const TGammaInfo& Tables);
// The factors of PremultFactors for any tables; false when more than two
// fixes would be needed (what PremultFactors builds once for sRGB).
bool BuildPremultFactors(const TGammaInfo& Tables, TPremultFactors& Factors);
// Both lookups of ATOP's decoding of a source and a destination byte of
// one colour space: the factor of PremultFactors of source byte s in the
// high 16 bits, DisplayToLinear[255] of destination byte d in the low byte,
// at index s << 8 | d. Null where PremultFactors is.
const uint32_t* AtopDecodePairs(const TGammaInfo& Tables);

}  // namespace g32
