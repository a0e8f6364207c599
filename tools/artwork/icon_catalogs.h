// The icon catalogs built from the mapping table: one vector-image catalog
// per catalog named in the table, its images in the table's order, each
// drawn from SVG glyphs of a permissive icon set.
//
// Table (tab-separated, '#' starts a comment line):
//   palette  NAME  #RRGGBB            a colour the rows name
//   catalog  index  name  set  glyph  colours  badge
// `index` counts from 0 within each catalog in row order. `colours` holds
// space-separated items: a palette name or #RRGGBB (the ink: currentColor
// and every colour of the glyph), "contour=C" (a thin contour of C round
// every shape, for white glyphs that must also show on white) and "fill=C"
// (every shape filled with C). A glyph "-" draws no main glyph, only the
// badges. `badge` stacks further glyphs of the same
// set on top, ';'-separated, each "glyph@scale,x,y=C": scaled to scale x the
// image, its box's top-left at (x, y) in fractions of the image, in ink C.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libs/g32/g32_vectorimages.h"
#include "tools/artwork/svg_glyph.h"

namespace artwork {

// Every icon is drawn in a square of this many units.
inline constexpr float IconUnits = 1024;
// Glyphs keep this much room on every side, where a contour goes (a
// thirty-second of the square: half a pixel at the small sizes).
inline constexpr float IconMargin = IconUnits / 32;

struct TIconRow {
  std::string Catalog;
  int Index = 0;
  std::string Name;
  std::string Set;
  std::string Glyph;
  std::string Colours;
  std::string Badge;
  int Line = 0;  // in the table, for messages
};

struct TIconTable {
  std::map<std::string, g32::TARGBColor> Palette;
  std::vector<TIconRow> Rows;
  // Catalog names in the order of their first row.
  std::vector<std::string> Catalogs() const;
};

// Raises EArtworkError naming the line of a bad row, a repeated name or an
// index out of order.
TIconTable ParseIconTable(const std::string& Text, const std::string& SourceName);
TIconTable LoadIconTable(const std::string& FileName);

// The row's image (1024 x 1024 units, named as the row), checked: it
// validates and reads back identically after serializing. IconsDir holds
// one folder per set with the glyphs as GLYPH.svg.
std::unique_ptr<g32::TVectorImage> BuildIcon(const TIconTable& Table, const TIconRow& Row,
                                             const std::string& IconsDir);

// Serialized, refusing an image that the format cannot hold or that does
// not read back as it was written.
std::vector<uint8_t> SerializeChecked(const g32::TVectorImage& Image, const std::string& What);

// Builds every image of Catalog and saves the catalog to FileName.
void WriteCatalog(const TIconTable& Table, const std::string& Catalog, const std::string& IconsDir,
                  const std::string& FileName);

}  // namespace artwork
