// Path data from an SVG file: any text either is refused with EArtworkError
// or gives a shape that validates and whose vertices are finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/artwork/svg_pathdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 4096) return 0;
  try {
    artwork::TOutline o = artwork::ParsePathData(std::string_view(reinterpret_cast<const char*>(Data), Size));
    g32::TVectorShape shape;
    shape.Commands = std::move(o.Commands);
    shape.Vertices = std::move(o.Vertices);
    if (!g32::TVectorImage::ValidateShape(shape)) std::abort();
    for (const g32::TFloatPoint& v : shape.Vertices)
      if (!std::isfinite(v.X) || !std::isfinite(v.Y)) std::abort();
  } catch (const artwork::EArtworkError&) {
  }
  return 0;
}
