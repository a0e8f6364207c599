// Memory of large pixel buffers: window surfaces and large bitmaps.
//
// The first write to a fresh page costs a page fault, and a window's first
// frame writes every page of its surface and of a double buffer the size of
// a window: hundreds of faults each. Buffers of a few megabytes therefore
// ask the kernel for transparent huge pages (2 MB), one fault each; smaller
// ones come from the C heap. Either way the memory starts zeroed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::win::detail {

// Zeroed memory for `count` pixels (count > 0); throws std::bad_alloc.
uint32_t* AllocatePixels(size_t count);
// Gives back memory of AllocatePixels, with the same count; null is ignored.
void ReleasePixels(uint32_t* pixels, size_t count);
// Whether AllocatePixels maps `count` pixels in huge-page blocks of their own.
bool PixelsInHugePages(size_t count);

}  // namespace platform::win::detail
