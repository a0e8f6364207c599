// Copying a picture buffer into another under one of the eight orientations
// of a rectangle (rotations by quarter turns and mirrorings). For the input
// of W x H elements, the element at (x, y) of the output comes from:
//
//   code 0  none                          W x H   (x, y)
//   code 1  rotate 90 degrees clockwise   H x W   (y, H-1-x)
//   code 2  rotate 180 degrees            W x H   (W-1-x, H-1-y)
//   code 3  rotate counterclockwise       H x W   (W-1-y, x)
//   code 4  mirror left to right          W x H   (W-1-x, y)
//   code 5  mirror top to bottom          W x H   (x, H-1-y)
//   code 6  mirror over the anti-diagonal H x W   (W-1-y, H-1-x)
//   code 7  mirror over the main diagonal H x W   (y, x)
//
// Every code reduces to one of two shapes: rows copied forwards or
// backwards (0, 2, 4, 5) and transposes whose source rows and columns may
// run backwards (1, 3, 6, 7). The fast path copies contiguous rows as one
// block, reverses 4-byte rows with vector shuffles and transposes 4-byte
// elements in 8 x 8 (AVX2) or 4 x 4 (SSE2) tiles, chosen at run time; the
// other element sizes go through tiled loops of fixed-size moves. The plain
// per-element loop is kept as the reference the tests compare with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rtl/rtl_cpu.h"

namespace velmora {

// Element sizes 1, 2, 3, 4, 6 or 8 bytes; strides in bytes (may exceed the
// row); Width and Height in elements of the source; codes 0 to 7. Buffers
// must not overlap. Other sizes or codes copy nothing.
void CopyOriented(int32_t ElementSize, const void* Src, ptrdiff_t SrcStride, void* Dst, ptrdiff_t DstStride,
                  int32_t Width, int32_t Height, int32_t Code);
// The same at a given dispatch level (never above what the processor runs).
void CopyOrientedAt(platform::rtl::TSimdLevel Level, int32_t ElementSize, const void* Src, ptrdiff_t SrcStride,
                    void* Dst, ptrdiff_t DstStride, int32_t Width, int32_t Height, int32_t Code);
// One element at a time, straight from the table above.
void CopyOrientedPlain(int32_t ElementSize, const void* Src, ptrdiff_t SrcStride, void* Dst, ptrdiff_t DstStride,
                       int32_t Width, int32_t Height, int32_t Code);

// True for the codes that exchange width and height.
inline bool OrientationSwapsSides(int32_t Code) { return Code == 1 || Code == 3 || Code == 6 || Code == 7; }

}  // namespace velmora
