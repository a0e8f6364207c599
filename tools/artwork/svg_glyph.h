// One SVG drawing read into vector-image shapes. The subset that icon sets
// use is read: path, circle, ellipse, rect (with rx, ry), line, polyline and
// polygon inside svg and g; fill, fill-rule, stroke and its width, caps,
// joins and miter limit; linear gradients; presentation attributes and
// style declarations inherited from svg and g. The rest is flattened:
// transforms go into the vertices (stroke widths by the transform's mean
// scale), currentColor takes the caller's colour, opacities become the
// shape's Opacity or the paint's alpha, and shapes that paint nothing are
// dropped. What cannot be flattened (clip paths, masks, filters, text,
// images, use, dashes, other elements) is refused with an EArtworkError
// naming the file and the element.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/g32/g32_vectorimages.h"
#include "tools/artwork/svg_pathdata.h"

namespace artwork {

struct TPaintOptions {
  g32::TARGBColor CurrentColor = 0xFF000000;
  // Every colour paint becomes this colour (its alpha kept).
  std::optional<g32::TARGBColor> Recolor;
  // Every shape is filled with this colour, also those that were not.
  std::optional<g32::TARGBColor> ForceFill;
};

// Shapes in the coordinates of the root element's viewBox.
struct TGlyph {
  g32::TFloatRect ViewBox;
  std::vector<g32::TVectorShape> Shapes;
  std::vector<g32::TVectorGradient> Gradients;  // paint indexes are 1-based into these
};

// SourceName only names the file in messages.
TGlyph ReadSvgGlyph(std::string_view Text, const std::string& SourceName, const TPaintOptions& Options = {});
TGlyph LoadSvgGlyph(const std::string& FileName, const TPaintOptions& Options = {});

// "#rgb", "#rrggbb", "#aarrggbb" (an extension for the tables), rgb(...)
// and a few colour keywords; opaque unless given. Raises EArtworkError.
g32::TARGBColor ParseColor(std::string_view Text);

// Appends Glyph's shapes and gradients to Image, its viewBox scaled
// uniformly into Box and centred there.
void PlaceGlyph(g32::TVectorImage& Image, const TGlyph& Glyph, const g32::TFloatRect& Box);

}  // namespace artwork
