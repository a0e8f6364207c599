// Scratch pixmaps for temporary off-screen drawing, lent from a small cache
// so that the common cases do not make and free a pixmap every time: one
// 512 x 512 pixmap for small drawings, a wide strip, a tall strip and a
// large buffer, each with some slack. Used on the user-interface thread only.
#pragma once

#include <cstdint>

#include "libs/g32/g32_pixmaps.h"

namespace g32 {

// Lends a DIB-section pixmap of at least Width x Height pixels, its clip the
// requested rectangle (0, 0, Width, Height), origin (0, 0), csLinear,
// bmATOP_XRGB; its DC is made on first use of DC().
TG32Pixmap* AcquireBitmapBuffer(int32_t Width, int32_t Height);
// Gives a lent pixmap back; one that is not cached is freed. A null pixmap
// and one of the cache that is not lent are assertion failures.
void ReleaseBitmapBuffer(TG32Pixmap* Pixmap);
// Frees the cached pixmaps (at program end); one still lent is an assertion
// failure "Unreleased bitmap buffer detected".
void FinalizeBitmapBuffers();

}  // namespace g32
