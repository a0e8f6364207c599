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

}  // namespace g32
