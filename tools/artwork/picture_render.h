// Pictures drawn from an SVG description with our graphics library: the
// description's viewBox at Scale pixels per unit, written as a 32-bit PNG.
// Drawing and writing are deterministic, so every build gives the same bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/g32/g32_pixmaps.h"

namespace artwork {

// A pixmap of the viewBox's size times Scale (at least 1 x 1).
std::unique_ptr<g32::TG32Pixmap> RenderPicture(const std::string& SvgFile, int Scale);
// RGBA PNG bytes of the pixmap, without time or gamma chunks.
std::vector<uint8_t> EncodePng32(const g32::TG32Pixmap& Pixmap);
void WriteFile(const std::string& FileName, const std::vector<uint8_t>& Bytes);

}  // namespace artwork
