// Builds the program's artwork at build time:
//   velmora-artwork catalogs TABLE ICONS_DIR OUT_DIR
//     one catalog file OUT_DIR/<catalog in lower case>.vic per catalog of
//     the icon table.
//   velmora-artwork picture DESCRIPTION.svg SCALE OUT.png
//     the description drawn at SCALE pixels per unit, a 32-bit PNG.
//   velmora-artwork cursor GLYPH.svg SIZE HOTX HOTY OUT.cur
//     the glyph as a SIZE x SIZE cursor, white under black outlines.
// Any fault prints its message and fails the build.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/artwork/cursor_writer.h"
#include "tools/artwork/icon_catalogs.h"
#include "tools/artwork/picture_render.h"

namespace {

std::string LowerCase(std::string S) {
  for (char& c : S) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return S;
}

int Usage() {
  std::fprintf(stderr,
               "usage: velmora-artwork catalogs TABLE ICONS_DIR OUT_DIR\n"
               "       velmora-artwork picture DESCRIPTION.svg SCALE OUT.png\n"
               "       velmora-artwork cursor GLYPH.svg SIZE HOTX HOTY OUT.cur\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 4 && args[0] == "catalogs") {
      const artwork::TIconTable table = artwork::LoadIconTable(args[1]);
      for (const std::string& catalog : table.Catalogs())
        artwork::WriteCatalog(table, catalog, args[2], args[3] + "/" + LowerCase(catalog) + ".vic");
      return 0;
    }
    if (args.size() == 4 && args[0] == "picture") {
      const auto pm = artwork::RenderPicture(args[1], std::stoi(args[2]));
      artwork::WriteFile(args[3], artwork::EncodePng32(*pm));
      return 0;
    }
    if (args.size() == 6 && args[0] == "cursor") {
      const auto pm = artwork::RenderCursor(args[1], std::stoi(args[2]));
      artwork::WriteFile(args[5], artwork::EncodeCursor(*pm, std::stoi(args[3]), std::stoi(args[4])));
      return 0;
    }
    return Usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora-artwork: %s\n", e.what());
    return 1;
  }
}
