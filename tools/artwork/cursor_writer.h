// Cursors drawn from an outline glyph: every shape filled white under its
// black stroke, so that the cursor shows on dark and light backgrounds, and
// written as a Windows .cur file (32 bits per pixel with its AND mask).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/g32/g32_pixmaps.h"

namespace artwork {

// The glyph drawn into a Size x Size pixmap; the fills of all shapes lie
// under all strokes, so that no fill covers a neighbour's outline.
std::unique_ptr<g32::TG32Pixmap> RenderCursor(const std::string& SvgFile, int Size);

// The .cur file of a square pixmap of at most 256 pixels (straight alpha);
// the AND mask is set where alpha is below half. Raises EArtworkError when
// the hot spot lies outside the picture or on a pixel that is not opaque.
std::vector<uint8_t> EncodeCursor(const g32::TG32Pixmap& Pixmap, int HotX, int HotY);

}  // namespace artwork
