// The SVG converter: small drawings rendered by us and by librsvg's
// rsvg-convert must cover the same pixels; what cannot be converted is
// refused with a message naming the file and the element; the icon table
// refuses rows out of order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_pixmaps.h"
#include "libs/g32/g32_streaming.h"
#include "tools/artwork/icon_catalogs.h"
#include "tools/artwork/svg_glyph.h"
#include "tools/artwork/svg_pathdata.h"

namespace {

using platform::rtl::StringToUtf8;
using platform::rtl::Utf8ToString;

constexpr int kSize = 64;

std::unique_ptr<g32::TG32Pixmap> OurRendering(const std::string& File) {
  g32::TVectorImage image(kSize, kSize);
  artwork::PlaceGlyph(image, artwork::LoadSvgGlyph(File), {0, 0, float(kSize), float(kSize)});
  auto pm = std::make_unique<g32::TG32Pixmap>(kSize, kSize);
  pm->SetColorSpace(g32::csSRGB);
  pm->SetBlendMode(g32::bmOVER_ARGB);
  pm->ClearARGB(0);
  image.Render(pm->RC, 0, 0);
  return pm;
}

// Null when rsvg-convert is not installed.
std::unique_ptr<g32::TG32Pixmap> PeerRendering(const std::string& File) {
  const std::string out = (std::filesystem::temp_directory_path() /
                           ("velmora-artwork-" + std::filesystem::path(File).stem().string() + ".png"))
                              .string();
  const std::string cmd = "rsvg-convert -w " + std::to_string(kSize) + " -h " + std::to_string(kSize) + " '" + File +
                          "' -o '" + out + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return nullptr;
  g32::TG32FileStream in(Utf8ToString(out), 'r');
  return g32::LoadPixmapFromStream(&in);
}

struct TDiff {
  double MeanAlpha = 0;  // mean |alpha difference| over all pixels, 0..255
  int Far = 0;           // pixels whose alpha differs by more than half
  int MaxColour = 0;     // largest channel difference where both are opaque
};

TDiff Compare(const g32::TG32Pixmap& A, const g32::TG32Pixmap& B) {
  TDiff d;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const uint32_t a = *A.PixelPtr(x, y), b = *B.PixelPtr(x, y);
      const int da = std::abs(int(a >> 24) - int(b >> 24));
      d.MeanAlpha += da;
      if (da > 128) ++d.Far;
      if ((a >> 24) == 255 && (b >> 24) == 255)
        for (int s : {0, 8, 16}) d.MaxColour = std::max(d.MaxColour, std::abs(int(a >> s & 255) - int(b >> s & 255)));
    }
  d.MeanAlpha /= kSize * kSize;
  return d;
}

TEST(SvgConverter, DrawsAsLibrsvgDoes) {
  for (const char* name : {"arc", "quadratic", "relative", "transform", "evenodd", "stroke", "gradient"}) {
    SCOPED_TRACE(name);
    const std::string file = std::string(VELMORA_TEST_DATA) + "/" + name + ".svg";
    const auto peer = PeerRendering(file);
    if (!peer) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
    ASSERT_EQ(peer->Width(), kSize);
    const TDiff d = Compare(*OurRendering(file), *peer);
    // Anti-aliasing differs along edges only: no pixel is inside for one
    // and outside for the other.
    EXPECT_LT(d.MeanAlpha, 2.0);
    EXPECT_EQ(d.Far, 0);
    // Gradient colours within a few steps (both interpolate display values).
    EXPECT_LE(d.MaxColour, 12);
  }
}

TEST(SvgConverter, RefusesWhatItCannotFlattenNamingFileAndElement) {
  const struct {
    const char* Body;
    const char* Message;
  } cases[] = {
      {R"x(<clipPath id="c"><rect width="4" height="4"/></clipPath>)x", "<clipPath> id \"c\""},
      {R"x(<rect width="4" height="4" clip-path="url(#c)"/>)x", "<rect>"},
      {R"x(<g mask="url(#m)"><rect width="4" height="4"/></g>)x", "mask is not supported"},
      {R"x(<rect width="4" height="4" filter="url(#f)"/>)x", "filter is not supported"},
      {R"x(<text x="1" y="1">A</text>)x", "<text>"},
      {R"x(<image href="a.png" width="4" height="4"/>)x", "<image>"},
      {R"x(<use href="#a"/>)x", "<use>"},
      {R"x(<path d="M0 0L4 4" stroke="#000" stroke-dasharray="1 1"/>)x", "dashed strokes"},
      {R"x(<path d="M0 0 L4"/>)x", "Number expected"},
      {R"x(<path d="L4 4"/>)x", "must start with a move"},
      {R"x(<path d="M0 0 X"/>)x", "Unknown path command at offset 5"},
      {R"x(<path d="M0 0 L1e999 0"/>)x", "out of range"},
      {R"x(<path d="M0 0h4v4z" fill="url(#none)"/>)x", "names no linear gradient"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    const std::string svg = std::string(R"x(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8">)x") + c.Body +
                            "</svg>";
    try {
      artwork::ReadSvgGlyph(svg, "sample.svg");
      ADD_FAILURE() << "not refused";
    } catch (const artwork::EArtworkError& e) {
      const std::string message = StringToUtf8(e.Message());
      EXPECT_EQ(message.rfind("sample.svg", 0), 0u) << message;
      EXPECT_NE(message.find(c.Message), std::string::npos) << message;
    }
  }
}

TEST(SvgConverter, FlattensPaintAndDropsWhatPaintsNothing) {
  // The bounding square of outline sets paints nothing; currentColor takes
  // the caller's ink; opacities become alpha, or Opacity with fill and stroke.
  const std::string svg = R"x(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none"
      stroke="currentColor" stroke-width="2" opacity="0.5">
    <path stroke="none" d="M0 0h24v24H0z" fill="none"/>
    <path d="M4 4h8"/>
    <g transform="scale(2)"><path d="M2 2h4v4z" fill="#00ff00" stroke-linecap="round"/></g>
  </svg>)x";
  artwork::TPaintOptions ink;
  ink.CurrentColor = 0xFF123456;
  const artwork::TGlyph g = artwork::ReadSvgGlyph(svg, "outline.svg", ink);
  ASSERT_EQ(g.Shapes.size(), 2u);
  EXPECT_EQ(g.Shapes[0].Fill, 0u);
  EXPECT_EQ(g.Shapes[0].Stroke, 0x80123456u);
  EXPECT_EQ(g.Shapes[0].Opacity, 255);
  EXPECT_EQ(g.Shapes[1].Fill, 0xFF00FF00u);
  EXPECT_EQ(g.Shapes[1].Stroke, 0xFF123456u);
  EXPECT_EQ(g.Shapes[1].Opacity, 128);
  EXPECT_FLOAT_EQ(g.Shapes[1].StrokeWidth, 4);  // by the transform's scale
  EXPECT_EQ(g.Shapes[1].StrokeLineCap, g32::lcRound);
  EXPECT_EQ(g.Shapes[1].Vertices[1].X, 12);
}

TEST(PathData, CurvesAreExactCubicsAndArcsStayInsideTheirEllipse) {
  // A quadratic's cubic has its control points two thirds of the way.
  artwork::TOutline q = artwork::ParsePathData("M0 0Q3 6 6 0");
  ASSERT_EQ(q.Commands.size(), 2u);
  EXPECT_FLOAT_EQ(q.Vertices[1].X, 2);
  EXPECT_FLOAT_EQ(q.Vertices[1].Y, 4);
  EXPECT_FLOAT_EQ(q.Vertices[2].X, 4);
  // A full circle from two half arcs: four quarter cubics whose control
  // points stay within the circle's bounds.
  artwork::TOutline c = artwork::ParsePathData("M16 8A8 8 0 1 1 0 8a8 8 0 0 1 16 0z");
  EXPECT_EQ(c.Commands.size(), 6u);
  for (const g32::TFloatPoint& v : c.Vertices) {
    EXPECT_GE(v.X, -1e-4);
    EXPECT_LE(v.X, 16 + 1e-4);
    EXPECT_GE(v.Y, -1e-4);
    EXPECT_LE(v.Y, 16 + 1e-4);
  }
  EXPECT_EQ(c.Vertices.back(), g32::TFloatPoint(16, 8));
  // After a close, a segment starts a new subpath at the closed one's start.
  artwork::TOutline z = artwork::ParsePathData("M1 1h2v2zl5 5");
  ASSERT_EQ(z.Commands.size(), 6u);
  EXPECT_EQ(z.Commands[4], g32::PathCommand_MoveTo);
  EXPECT_EQ(z.Vertices[3], g32::TFloatPoint(1, 1));
  EXPECT_EQ(z.Vertices[4], g32::TFloatPoint(6, 6));
}

TEST(IconTable, RefusesRowsOutOfOrderOrNamedTwice) {
  const std::string head = "palette\tink\t#112233\n";
  const struct {
    const char* Rows;
    const char* Message;
  } cases[] = {
      {"A\t1\tx\tset\tg\tink\n", "line 2: index 1 out of order in A"},
      {"A\t0\tx\tset\tg\tink\nA\t1\tx\tset\tg\tink\n", "line 3: \"x\" named twice"},
      {"A\t0\tx\tset\n", "line 2: a row has 6 or 7 fields"},
      {"A\t0\tx\t..\t../g\tink\n", "bad set or glyph"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Rows);
    try {
      artwork::ParseIconTable(head + c.Rows, "icons.tsv");
      ADD_FAILURE() << "not refused";
    } catch (const artwork::EArtworkError& e) {
      EXPECT_NE(StringToUtf8(e.Message()).find(c.Message), std::string::npos) << StringToUtf8(e.Message());
    }
  }
  const artwork::TIconTable t =
      artwork::ParseIconTable(head + "B\t0\tb\tset\tg\tink\nA\t0\ta\tset\tg\tink\tbadge@0.5,0,0=ink\n", "icons.tsv");
  EXPECT_EQ(t.Catalogs(), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(t.Rows[1].Badge, "badge@0.5,0,0=ink");
}

TEST(IconTable, WhiteTwinsGetTheirContourUnderEveryShape) {
  // The table's glyph folder is the test data: a glyph of two shapes.
  const artwork::TIconTable t = artwork::ParseIconTable(
      "palette\tc\t#80000000\nA\t0\tx-white\tdata\tevenodd\t#ffffff contour=c\n", "icons.tsv");
  const auto image =
      artwork::BuildIcon(t, t.Rows[0], std::filesystem::path(VELMORA_TEST_DATA).parent_path().string());
  ASSERT_EQ(image->Shapes.size(), 6u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(image->Shapes[i].Fill, 0u);
    EXPECT_EQ(image->Shapes[i].Stroke, 0x80000000u);
    EXPECT_EQ(image->Shapes[i].StrokeRounding, g32::StrokeRounding_TwoPixel);
    EXPECT_EQ(image->Shapes[i + 3].Fill, 0xFFFFFFFFu);
  }
  g32::TFloatRect box;
  ASSERT_TRUE(image->GetBoundingBox({}, box));
  EXPECT_GE(box.Left, 0);
  EXPECT_LE(box.Right, 1024);
}

}  // namespace
