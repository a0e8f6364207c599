#include "tools/artwork/icon_catalogs.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include "libs/g32/g32_commonclasses.h"
#include "platform/rtl/rtl_files.h"

namespace artwork {

using g32::TARGBColor;
using platform::rtl::Str;
using platform::rtl::StringToUtf8;
using platform::rtl::Utf8ToString;

namespace {

std::vector<std::string> Split(const std::string& S, char Delimiter) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : S) {
    if (c == Delimiter) {
      out.push_back(cur);
      cur.clear();
    } else if (c != '\r') {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

[[noreturn]] void RowError(const TIconRow& Row, const std::string& What) {
  throw EArtworkError(Str("icon table line " + std::to_string(Row.Line) + " (" + Row.Catalog + " \"" + Row.Name +
                          "\"): " + What));
}

TARGBColor ColourOf(const TIconTable& Table, const TIconRow& Row, const std::string& Text) {
  const auto it = Table.Palette.find(Text);
  if (it != Table.Palette.end()) return it->second;
  try {
    return ParseColor(Text);
  } catch (const EArtworkError& e) {
    RowError(Row, StringToUtf8(e.Message()));
  }
}

struct TColours {
  TPaintOptions Paint;
  std::optional<TARGBColor> Contour;
};

TColours ParseColours(const TIconTable& Table, const TIconRow& Row, const std::string& Text) {
  TColours c;
  std::istringstream in(Text);
  std::string item;
  while (in >> item) {
    if (item.starts_with("contour=")) {
      c.Contour = ColourOf(Table, Row, item.substr(8));
    } else if (item.starts_with("fill=")) {
      c.Paint.ForceFill = ColourOf(Table, Row, item.substr(5));
    } else {
      const TARGBColor ink = ColourOf(Table, Row, item);
      c.Paint.CurrentColor = ink;
      c.Paint.Recolor = ink;
    }
  }
  return c;
}

std::string GlyphFile(const std::string& IconsDir, const TIconRow& Row, const std::string& Glyph) {
  return IconsDir + "/" + Row.Set + "/" + Glyph + ".svg";
}

// Contours first, under every shape, so that one shape's contour never
// crosses another shape's paint. Fills get a two-pixel stroke of which the
// pixel outside shows; stroked shapes one that is wider by as much.
void AddContours(g32::TVectorImage& Image, TARGBColor Colour) {
  std::vector<g32::TVectorShape> contours;
  for (const g32::TVectorShape& s : Image.Shapes) {
    g32::TVectorShape c = s;
    c.Fill = 0;
    c.Stroke = Colour;
    c.Opacity = 255;
    if (s.Stroke != 0) {
      c.StrokeWidth = s.StrokeWidth + 2 * IconMargin;
    } else {
      c.StrokeWidth = 2 * IconMargin;
      c.StrokeRounding = g32::StrokeRounding_TwoPixel;
      c.StrokeLineJoin = g32::ljRound;
    }
    contours.push_back(std::move(c));
  }
  Image.Shapes.insert(Image.Shapes.begin(), contours.begin(), contours.end());
}

// Shrinks the image about its centre when its bounds (control points and
// stroke outlines included) leave the square.
void FitIntoSquare(g32::TVectorImage& Image) {
  g32::TFloatRect box;
  if (!Image.GetBoundingBox({}, box)) return;
  const float c = IconUnits / 2;
  const float reach = std::max({c - box.Left, box.Right - c, c - box.Top, box.Bottom - c});
  if (reach <= c) return;
  const float f = c / reach * 0.999f;
  auto map = [&](g32::TFloatPoint p) { return g32::TFloatPoint{c + (p.X - c) * f, c + (p.Y - c) * f}; };
  for (g32::TVectorShape& s : Image.Shapes) {
    for (g32::TFloatPoint& v : s.Vertices) v = map(v);
    s.StrokeWidth *= f;
  }
  for (g32::TVectorGradient& g : Image.Gradients) {
    g.V1 = map(g.V1);
    g.V2 = map(g.V2);
    g.C = map(g.C);
    g.R *= f;
  }
}

// Grid hints on the ends of horizontal and vertical straight edges: drawn
// small, those edges land on pixel boundaries (or, for an odd-width stroke,
// on pixel centres) and the rest of each outline follows them. Grid fitting
// moves the other vertices of a subpath linearly between fitted ones, also
// beyond them, so hints that would throw vertices far off (two fitted
// vertices close together with the rest of the outline far away) are
// dropped: each subpath's hints on each axis are kept only when fitting
// them at every size the program draws moves no vertex by more than a
// little over half a pixel, and only when no two edges at least half a
// pixel apart come closer than that or move apart by more: a one-pixel bar
// of a glyph cut out of a disc would otherwise close, both its edges fitted
// to one boundary, and thin strokes would thicken.
void AddGridHints(g32::TVectorImage& Image) {
  constexpr float eps = IconUnits / 4096;
  struct TCandidate {
    size_t Shape;
    bool Horz;  // acts on x
    size_t FirstVertex, EndVertex;
    std::set<uint32_t> Refs;
  };
  std::vector<TCandidate> candidates;
  for (size_t si = 0; si < Image.Shapes.size() && si < 0xFFFF; ++si) {
    const g32::TVectorShape& s = Image.Shapes[si];
    size_t v = 0;
    uint32_t prevCmd = 0, startCmd = 0;
    g32::TFloatPoint prev, start;
    TCandidate horz{si, true, 0, 0, {}}, vert{si, false, 0, 0, {}};
    auto flush = [&] {
      horz.EndVertex = vert.EndVertex = v;
      if (!horz.Refs.empty()) candidates.push_back(horz);
      if (!vert.Refs.empty()) candidates.push_back(vert);
      horz.Refs.clear();
      vert.Refs.clear();
      horz.FirstVertex = vert.FirstVertex = v;
    };
    auto ref = [&](size_t ci) { return static_cast<uint32_t>(si) << 16 | static_cast<uint32_t>(ci); };
    auto edge = [&](g32::TFloatPoint a, uint32_t ca, g32::TFloatPoint b, uint32_t cb) {
      if (std::fabs(a.X - b.X) + std::fabs(a.Y - b.Y) < eps) return;  // no edge
      if (std::fabs(a.X - b.X) < eps) horz.Refs.insert(ca), horz.Refs.insert(cb);
      if (std::fabs(a.Y - b.Y) < eps) vert.Refs.insert(ca), vert.Refs.insert(cb);
    };
    for (size_t ci = 0; ci < s.Commands.size() && ci < 0xFFFF; ++ci) {
      switch (s.Commands[ci]) {
        case g32::PathCommand_MoveTo:
          flush();
          start = prev = s.Vertices[v++];
          startCmd = prevCmd = ref(ci);
          break;
        case g32::PathCommand_LineTo:
          edge(prev, prevCmd, s.Vertices[v], ref(ci));
          prev = s.Vertices[v++];
          prevCmd = ref(ci);
          break;
        case g32::PathCommand_CurveTo:
          v += 3;
          prev = s.Vertices[v - 1];
          prevCmd = ref(ci);
          break;
        case g32::PathCommand_LineToC:
          edge(prev, prevCmd, start, startCmd);
          prev = start;
          prevCmd = startCmd;
          break;
        case g32::PathCommand_CurveToC:
          v += 2;
          prev = start;
          prevCmd = startCmd;
          break;
      }
    }
    flush();
  }
  // The sizes the program draws: small, medium and large for text heights
  // 14 to 16, and the lock's.
  static const float kSizes[] = {16, 17, 18, 28, 30, 32, 56, 60, 64, 128};
  for (const TCandidate& c : candidates) {
    g32::TVectorImage trial = Image;
    trial.HorzHints.clear();
    trial.VertHints.clear();
    for (uint32_t r : c.Refs)
      (c.Horz ? trial.HorzHints : trial.VertHints).push_back({7, r, g32::NoCommandReference, g32::NoCommandReference});
    bool keep = true;
    for (float size : kSizes) {
      auto fitted = trial.Clone();
      fitted->Scale(size / IconUnits);
      const std::vector<g32::TFloatPoint> before = fitted->Shapes[c.Shape].Vertices;
      fitted->GridFit();
      const std::vector<g32::TFloatPoint>& after = fitted->Shapes[c.Shape].Vertices;
      auto along = [&](const g32::TFloatPoint& p) { return c.Horz ? p.X : p.Y; };
      for (size_t i = c.FirstVertex; i < c.EndVertex && keep; ++i)
        keep = std::fabs(along(after[i]) - along(before[i])) <= 0.6f;
      for (size_t i = c.FirstVertex; i < c.EndVertex && keep; ++i)
        for (size_t j = i + 1; j < c.EndVertex && keep; ++j) {
          const float was = along(before[j]) - along(before[i]), is = along(after[j]) - along(after[i]);
          keep = std::fabs(was) < 0.5f ||
                 (std::fabs(is) >= 0.5f && (was > 0) == (is > 0) && std::fabs(is - was) <= 0.6f);
        }
      if (!keep) break;
    }
    if (!keep) continue;
    for (uint32_t r : c.Refs)
      (c.Horz ? Image.HorzHints : Image.VertHints).push_back({7, r, g32::NoCommandReference, g32::NoCommandReference});
  }
}

}  // namespace

std::vector<std::string> TIconTable::Catalogs() const {
  std::vector<std::string> out;
  for (const TIconRow& r : Rows)
    if (std::find(out.begin(), out.end(), r.Catalog) == out.end()) out.push_back(r.Catalog);
  return out;
}

TIconTable ParseIconTable(const std::string& Text, const std::string& SourceName) {
  TIconTable t;
  std::map<std::string, int> next;
  std::map<std::string, std::set<std::string>> names;
  int line = 0;
  for (const std::string& raw : Split(Text, '\n')) {
    ++line;
    if (raw.empty() || raw[0] == '#') continue;
    std::vector<std::string> f = Split(raw, '\t');
    auto fail = [&](const std::string& what) {
      throw EArtworkError(Str(SourceName + " line " + std::to_string(line) + ": " + what));
    };
    if (f[0] == "palette") {
      if (f.size() != 3) fail("a palette line has a name and a colour");
      try {
        t.Palette[f[1]] = ParseColor(f[2]);
      } catch (const EArtworkError& e) {
        fail(StringToUtf8(e.Message()));
      }
      continue;
    }
    if (f[0] == "catalog") continue;  // the header
    if (f.size() < 6 || f.size() > 7) fail("a row has 6 or 7 fields");
    f.resize(7);
    TIconRow r{f[0], 0, f[2], f[3], f[4], f[5], f[6], line};
    try {
      r.Index = std::stoi(f[1]);
    } catch (const std::exception&) {
      fail("bad index \"" + f[1] + "\"");
    }
    if (r.Index != next[r.Catalog]) fail("index " + f[1] + " out of order in " + r.Catalog);
    ++next[r.Catalog];
    if (!names[r.Catalog].insert(r.Name).second) fail("\"" + r.Name + "\" named twice in " + r.Catalog);
    if (r.Set.empty() || r.Glyph.empty() || r.Set.find('/') != std::string::npos ||
        r.Glyph.find('/') != std::string::npos)
      fail("bad set or glyph");
    t.Rows.push_back(std::move(r));
  }
  return t;
}

TIconTable LoadIconTable(const std::string& FileName) {
  try {
    return ParseIconTable(platform::rtl::ReadAllBytes(Utf8ToString(FileName)), FileName);
  } catch (const EArtworkError&) {
    throw;
  } catch (const platform::rtl::Exception& e) {
    throw EArtworkError(Str(FileName + ": ") + e.Message());
  }
}

std::vector<uint8_t> SerializeChecked(const g32::TVectorImage& Image, const std::string& What) {
  auto fail = [&](const std::string& why) { throw EArtworkError(Str(What + ": " + why)); };
  if (Image.Shapes.size() > 4096 || Image.Gradients.size() > 4096) fail("too many shapes or gradients");
  for (const g32::TVectorShape& s : Image.Shapes)
    if (s.Commands.size() > 65535 || s.Vertices.size() > 65535) fail("a shape with too many commands");
  if (!Image.Validate()) fail("the image does not validate");
  std::vector<uint8_t> bytes = Image.Serialize();
  g32::TVectorImage back(0, 0);
  if (!back.Deserialize(bytes.data(), static_cast<int32_t>(bytes.size())) || !back.Validate())
    fail("the image does not read back");
  back.Name = Image.Name;
  if (back.Serialize() != bytes) fail("the image reads back differently");
  return bytes;
}

std::unique_ptr<g32::TVectorImage> BuildIcon(const TIconTable& Table, const TIconRow& Row,
                                             const std::string& IconsDir) {
  auto image = std::make_unique<g32::TVectorImage>(IconUnits, IconUnits);
  image->Name = Row.Name;
  const TColours colours = ParseColours(Table, Row, Row.Colours);
  // Glyphs and badges are placed in the square less the margin.
  const float m = IconMargin, inner = IconUnits - 2 * IconMargin;
  if (Row.Glyph != "-")
    PlaceGlyph(*image, LoadSvgGlyph(GlyphFile(IconsDir, Row, Row.Glyph), colours.Paint), {m, m, m + inner, m + inner});
  if (!Row.Badge.empty()) {
    for (const std::string& item : Split(Row.Badge, ';')) {
      const size_t at = item.find('@'), eq = item.find('=');
      if (at == std::string::npos || eq == std::string::npos || eq < at) RowError(Row, "bad badge \"" + item + "\"");
      std::vector<double> v;
      try {
        v = ParseNumberList(std::string(item.substr(at + 1, eq - at - 1)));
      } catch (const EArtworkError&) {
      }
      if (v.size() != 3 || !(v[0] > 0)) RowError(Row, "bad badge placement \"" + item + "\"");
      TPaintOptions paint = colours.Paint;
      paint.CurrentColor = ColourOf(Table, Row, item.substr(eq + 1));
      paint.Recolor = paint.CurrentColor;
      const std::string glyph = item.substr(0, at);
      const float x = m + float(v[1]) * inner, y = m + float(v[2]) * inner, s = float(v[0]) * inner;
      PlaceGlyph(*image, LoadSvgGlyph(GlyphFile(IconsDir, Row, glyph), paint), {x, y, x + s, y + s});
    }
  }
  if (image->Shapes.empty()) RowError(Row, "the glyph draws nothing");
  if (colours.Contour) AddContours(*image, *colours.Contour);
  FitIntoSquare(*image);
  AddGridHints(*image);
  SerializeChecked(*image, "icon table line " + std::to_string(Row.Line) + " (\"" + Row.Name + "\")");
  return image;
}

void WriteCatalog(const TIconTable& Table, const std::string& Catalog, const std::string& IconsDir,
                  const std::string& FileName) {
  g32::TVectorImageCatalog cat;
  for (const TIconRow& row : Table.Rows) {
    if (row.Catalog != Catalog) continue;
    const std::unique_ptr<g32::TVectorImage> image = BuildIcon(Table, row, IconsDir);
    // The catalog owns its entries from their creation on.
    auto* entry = new g32::TVectorImageCatalogEntry(&cat, row.Name);
    entry->SetRawData(image->Serialize());
  }
  if (cat.Entries.empty()) throw EArtworkError(Str("no rows for catalog " + Catalog));
  g32::TG32FileStream out(Utf8ToString(FileName), 'w');
  if (out.Handle() == platform::rtl::INVALID_HANDLE_VALUE || !cat.Save(out))
    throw EArtworkError(Str("cannot write " + FileName));
}

}  // namespace artwork
