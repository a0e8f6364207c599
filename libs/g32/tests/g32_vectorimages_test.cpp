#include "libs/g32/g32_vectorimages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_pixmaps.h"
#include "platform/rtl/rtl_string.h"

using namespace g32;

namespace {

// A square of side 10 at (3, 3) in a 16 x 16 image, a curved, stroked shape
// with a gradient, and hints on the square.
std::unique_ptr<TVectorImage> SampleImage() {
  auto img = std::make_unique<TVectorImage>(16.0f, 16.0f);
  img->Name = "sample";
  TVectorShape square;
  square.Fill = 0xFF2040C0;
  square.Commands = {PathCommand_MoveTo, PathCommand_LineTo, PathCommand_LineTo, PathCommand_LineTo,
                     PathCommand_LineToC};
  square.Vertices = {{3, 3}, {13, 3}, {13, 13}, {3, 13}};
  img->Shapes.push_back(square);
  TVectorShape curve;
  curve.Fill = 1;
  curve.Stroke = 0xC0FF0000;
  curve.StrokeWidth = 1.5f;
  curve.StrokeLineCap = lcRound;
  curve.StrokeLineJoin = ljMiter;
  curve.StrokeMiterLimit = 3;
  curve.FillRule = FillRule_EvenOdd;
  curve.Commands = {PathCommand_MoveTo, PathCommand_CurveTo, PathCommand_CurveToC};
  curve.Vertices = {{2, 8}, {2, 0}, {14, 0}, {14, 8}, {14, 16}, {2, 16}};
  img->Shapes.push_back(curve);
  TVectorGradient lin;
  lin.Kind = GradientKind_Linear;
  lin.V1 = {0, 0};
  lin.V2 = {16, 16};
  lin.Stops = {{0, 0xFFFFFF00}, {1, 0xFF00FFFF}};
  img->Gradients.push_back(lin);
  TVectorGradient rad;
  rad.Kind = GradientKind_Radial;
  rad.C = {8, 8};
  rad.R = 6;
  rad.Stops = {{0.5f, 0x80000000}};
  img->Gradients.push_back(rad);
  img->HorzHints.push_back({1, 0x00000000, NoCommandReference, NoCommandReference});
  img->VertHints.push_back({8, 0x00000002, 0x00000000, 7});
  return img;
}

std::unique_ptr<TVectorImage> Read(const std::vector<uint8_t>& Bytes, bool& Ok) {
  auto img = std::make_unique<TVectorImage>(0.0f, 0.0f);
  Ok = img->Deserialize(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  return img;
}

void PutU32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) B[At + i] = uint8_t(V >> (8 * i));
}

std::unique_ptr<TG32Pixmap> Canvas(int W, int H) {
  auto pm = std::make_unique<TG32Pixmap>(W, H);
  pm->SetColorSpace(csSRGB);
  pm->SetBlendMode(bmOVER_ARGB);
  pm->ClearARGB(0);
  return pm;
}

}  // namespace

TEST(VectorImage, SerializeRoundTrip) {
  const auto img = SampleImage();
  const auto bytes = img->Serialize();
  bool ok;
  const auto back = Read(bytes, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(back->Serialize(), bytes);
  EXPECT_EQ(back->Shapes.size(), 2u);
  const uint32_t ref3 = back->VertHints[0].CmdRef3;  // a copy: the hint is packed
  EXPECT_EQ(ref3, 7u);
  EXPECT_EQ(back->Gradients[1].R, 6.0f);
  // Without hints there is no hints chunk at all.
  auto plain = img->Clone();
  plain->HorzHints.clear();
  plain->VertHints.clear();
  EXPECT_EQ(plain->Serialize().size(), bytes.size() - 20 - 26);
  EXPECT_EQ(img->Clone()->Serialize(), bytes);

  auto bad = img->Clone();
  bad->Gradients[0].Kind = static_cast<TGradientKind>(5);
  EXPECT_THROW(bad->Serialize(), EVectorImageError);
}

TEST(VectorImage, RefusesMalformedData) {
  const auto bytes = SampleImage()->Serialize();
  bool ok;
  {
    // Cut before the end tag: false, the shapes read so far stay.
    const auto img = Read({bytes.begin(), bytes.end() - 4}, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(img->Shapes.size(), 2u);
    EXPECT_EQ(img->Shapes[1].Vertices.size(), 6u);
  }
  {
    auto b = bytes;
    PutU32(b, 16, 4097);  // shape count
    const auto img = Read(b, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(img->Shapes.size(), 0u);
    EXPECT_EQ(img->Width, 0.0f);  // rejected before anything was taken
  }
  {
    auto b = bytes;
    PutU32(b, 24 + 46, 65536);  // first shape's command count
    EXPECT_FALSE(Read(b, ok)->Validate() && ok);
  }
  {
    // An unknown command, and commands that want more vertices than stored:
    // such shapes are never accepted, so drawing cannot read past them.
    for (uint8_t cmd : {uint8_t(7), uint8_t(PathCommand_CurveTo)}) {
      auto b = bytes;
      b[24 + 54 + 1] = cmd;  // second command of the square
      const auto img = Read(b, ok);
      EXPECT_FALSE(ok);
      EXPECT_TRUE(img->Validate());
      EXPECT_TRUE(img->Shapes[0].Commands.empty());
      auto pmp = Canvas(16, 16);
      TG32Pixmap& pm = *pmp;
      img->Render(pm.RC, 0, 0);
    }
  }
  {
    auto b = bytes;
    PutU32(b, 24 + 8, 1u << 30);  // payload length past the buffer
    EXPECT_FALSE(Read(b, ok)->Shapes[0].Commands.size());
    EXPECT_FALSE(ok);
  }
  EXPECT_FALSE(TVectorImage(1, 1).Deserialize(nullptr, 10));
  EXPECT_FALSE(TVectorImage(1, 1).Deserialize(bytes.data(), 0));

  // A reserved chunk before the end tag is passed over.
  auto b = bytes;
  const std::vector<uint8_t> reserved = {0x05, 0x00, 0x02, 0x04, 12, 0, 0, 0, 3, 0, 0, 0, 9, 9, 9};
  b.insert(b.end() - 4, reserved.begin(), reserved.end());
  Read(b, ok);
  EXPECT_TRUE(ok);
}

TEST(VectorImage, GetVertexAndBoundingBox) {
  const auto img = SampleImage();
  int32_t s, c, v;
  EXPECT_TRUE(img->GetVertex((1u << 16) | 2, s, c, v));
  EXPECT_EQ(s, 1);
  EXPECT_EQ(c, 2);
  EXPECT_EQ(v, 4);
  EXPECT_FALSE(img->GetVertex(NoCommandReference, s, c, v));
  EXPECT_FALSE(img->GetVertex(2u << 16, s, c, v));
  EXPECT_FALSE(img->GetVertex(5, s, c, v));
  TFloatRect bb;
  ASSERT_TRUE(img->GetBoundingBox({}, bb));
  EXPECT_LT(bb.Left, 2.0f);  // the stroke widens the curve
  EXPECT_LE(bb.Top, 2.0f);
  EXPECT_FALSE(TVectorImage(4, 4).GetBoundingBox({}, bb));
}

TEST(VectorImage, PaintValues) {
  for (uint32_t fill : {3u, 0x00FFFFFFu, 0u, 65535u}) {
    auto img = SampleImage();
    img->Shapes.resize(1);
    img->Shapes[0].Fill = fill;
    auto pmp = Canvas(16, 16);
    TG32Pixmap& pm = *pmp;
    img->Render(pm.RC, 0, 0);
    EXPECT_EQ(*pm.PixelPtr(8, 8), 0u) << fill;
  }
  auto img = SampleImage();
  img->Shapes.resize(1);
  img->Shapes[0].Fill = 2;  // the radial gradient
  auto pmp = Canvas(16, 16);
  TG32Pixmap& pm = *pmp;
  img->Render(pm.RC, 0, 0);
  EXPECT_EQ(*pm.PixelPtr(8, 8) >> 24, 0x80u);
  // Image coordinates address pixel edges: the square covers pixels 3..12.
  img->Shapes[0].Fill = 0xFF000000;
  auto sqp = Canvas(16, 16);
  TG32Pixmap& sq = *sqp;
  img->Render(sq.RC, 0, 0);
  EXPECT_EQ(*sq.PixelPtr(3, 3), 0xFF000000u);
  EXPECT_EQ(*sq.PixelPtr(12, 12), 0xFF000000u);
  EXPECT_EQ(*sq.PixelPtr(2, 3), 0u);
  EXPECT_EQ(*sq.PixelPtr(13, 12), 0u);
}

TEST(VectorImage, ThinStrokesFadeInsteadOfVanishing) {
  auto render = [](float Width, TARGBColor Color) {
    TVectorImage img(20, 20);
    TVectorShape s;
    s.Stroke = Color;
    s.StrokeWidth = Width;
    s.Commands = {PathCommand_MoveTo, PathCommand_LineTo};
    s.Vertices = {{2, 10.5f}, {18, 10.5f}};
    img.Shapes.push_back(s);
    auto pmp = Canvas(20, 20);
    TG32Pixmap& pm = *pmp;
    img.Render(pm.RC, 0, 0);
    return std::vector<TARGBColor>(pm.RC.DataBits, pm.RC.DataBits + 400);
  };
  // 0.5 wide is drawn 0.75 wide at two thirds of the alpha.
  EXPECT_EQ(render(0.5f, 0xFF000000), render(0.75f, 0xAA000000));
  EXPECT_NE(render(0.5f, 0xFF000000), render(0.75f, 0xFF000000));
}

TEST(VectorImage, RefusesNonFiniteNumbers) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::function<void(TVectorImage&)> cases[] = {
      [&](TVectorImage& I) { I.Width = inf; },
      [&](TVectorImage& I) { I.Height = nan; },
      [&](TVectorImage& I) { I.Shapes[0].Vertices[2].Y = nan; },
      [&](TVectorImage& I) { I.Shapes[1].Vertices[5].X = -inf; },
      [&](TVectorImage& I) { I.Shapes[1].StrokeWidth = inf; },
      [&](TVectorImage& I) { I.Shapes[1].StrokeMiterLimit = nan; },
      [&](TVectorImage& I) { I.Shapes[0].FilterF = -inf; },
      [&](TVectorImage& I) { I.Gradients[0].V2.X = nan; },
      [&](TVectorImage& I) { I.Gradients[1].C.Y = inf; },
      [&](TVectorImage& I) { I.Gradients[1].R = inf; },
      [&](TVectorImage& I) { I.Gradients[0].Stops[1].Offset = nan; },
  };
  int index = 0;
  for (const auto& spoil : cases) {
    SCOPED_TRACE(index++);
    auto bad = SampleImage();
    for (auto& shape : bad->Shapes) shape.Opacity = 128;  // drawn through a layer
    spoil(*bad);
    bool ok;
    const auto img = Read(bad->Serialize(), ok);
    EXPECT_FALSE(ok);
    // Nothing non-finite is left behind to be drawn.
    for (const TVectorShape& s : img->Shapes) {
      EXPECT_TRUE(std::isfinite(s.StrokeWidth) && std::isfinite(s.StrokeMiterLimit) && std::isfinite(s.FilterF));
      for (const TFloatPoint& v : s.Vertices) EXPECT_TRUE(std::isfinite(v.X) && std::isfinite(v.Y));
    }
    for (const TVectorGradient& g : img->Gradients) {
      EXPECT_TRUE(std::isfinite(g.V1.X) && std::isfinite(g.V2.X) && std::isfinite(g.C.Y) && std::isfinite(g.R));
      for (const auto& stop : g.Stops) EXPECT_TRUE(std::isfinite(stop.Offset));
    }
    auto pm = Canvas(16, 16);
    img->Render(pm->RC, 0, 0);
  }
}

TEST(VectorImage, LayerBoundsStaySafeForNonFiniteCoordinates) {
  // Images built in code are not checked: a NaN vertex draws nothing, and a
  // path scaled past the float range is limited to the target.
  for (const float far : {std::numeric_limits<float>::quiet_NaN(), 3e38f}) {
    TVectorImage img(10, 10);
    TVectorShape s;
    s.Fill = 0xFF000000;
    s.Opacity = 128;
    s.Commands = {PathCommand_MoveTo, PathCommand_LineTo, PathCommand_LineTo, PathCommand_LineToC};
    s.Vertices = {{0, 0}, {far, 0}, {10, 10}};
    img.Shapes = {s};
    img.Scale(10);
    auto pm = Canvas(10, 10);
    img.Render(pm->RC, 0, 0);
    EXPECT_EQ(*pm->PixelPtr(0, 9) >> 24, 0u);
  }
}

TEST(VectorImage, TranslucentShapesBlendAsALayer) {
  TVectorImage img(10, 10);
  TVectorShape s;
  s.Fill = 0xFF000000;
  s.Opacity = 128;
  s.Commands = {PathCommand_MoveTo, PathCommand_LineTo, PathCommand_LineTo, PathCommand_LineToC};
  s.Vertices = {{0, 0}, {10, 0}, {10, 10}};
  img.Shapes = {s, s};
  auto pmp = Canvas(10, 10);
  TG32Pixmap& pm = *pmp;
  img.Render(pm.RC, 0, 0);
  const uint32_t a = *pm.PixelPtr(8, 2) >> 24;
  EXPECT_NEAR(a, 192, 2);  // two half-opaque layers
}

// A 20 x 20 image holding one square covering pixels 2..17 in Color.
TVectorImage FilteredSquare(TARGBColor Color, TShapeFilter Filter, float FilterF, TARGBColor FilterLW = 0) {
  TVectorImage img(20, 20);
  TVectorShape s;
  s.Fill = Color;
  s.Filter = Filter;
  s.FilterF = FilterF;
  s.FilterLW = FilterLW;
  s.Commands = {PathCommand_MoveTo, PathCommand_LineTo, PathCommand_LineTo, PathCommand_LineTo, PathCommand_LineToC};
  s.Vertices = {{2, 2}, {18, 2}, {18, 18}, {2, 18}};
  img.Shapes.push_back(s);
  return img;
}

// Alpha along row 10 of the square, pixels 0..10.
std::vector<int> AlphaRow(const TVectorImage& Img, float FilterScale = 1) {
  auto pm = Canvas(20, 20);
  TVectorImageRenderParameters p;
  p.XForm.Translate(-0.5f, -0.5f);
  p.FilterScale = FilterScale;
  Img.Render(pm->RC, p);
  std::vector<int> row;
  for (int x = 0; x <= 10; ++x) row.push_back(int(*pm->PixelPtr(x, 10) >> 24));
  return row;
}

TEST(VectorImage, FeatherSoftensTheEdgeInwards) {
  const std::vector<int> hard = {0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(AlphaRow(FilteredSquare(0xFF000000, ShapeFilter_None, 3)), hard);
  // Radius 3: eroded to 5..14, then a 7-wide box blur ramps 2..7 in sevenths;
  // the outer size stays that of the shape.
  const std::vector<int> soft = {0, 0, 36, 72, 109, 145, 182, 218, 255, 255, 255};
  const auto three = AlphaRow(FilteredSquare(0xFF000000, ShapeFilter_Feather, 3));
  ASSERT_EQ(three.size(), soft.size());
  for (size_t i = 0; i < soft.size(); ++i) EXPECT_NEAR(three[i], soft[i], 1) << i;
  // The radius follows the filter scale.
  EXPECT_EQ(AlphaRow(FilteredSquare(0xFF000000, ShapeFilter_Feather, 1.5f), 2), three);
  // Below one pixel the fraction weighs a one-pixel filter: a narrow edge,
  // the half-weighted blur reaching one pixel past the shape.
  const auto half = AlphaRow(FilteredSquare(0xFF000000, ShapeFilter_Feather, 0.5f));
  EXPECT_EQ(half[0], 0);
  EXPECT_GT(half[1], 0);
  EXPECT_LT(half[1], half[2]);
  EXPECT_LT(half[2], 255);
  EXPECT_GT(half[2], three[2]);
  EXPECT_EQ(half[5], 255);
  // No radius, no feather.
  EXPECT_EQ(AlphaRow(FilteredSquare(0xFF000000, ShapeFilter_Feather, 0)), hard);
}

TEST(VectorImage, InnerGlowLightensInsideTheEdgeOnly) {
  // Radius r: the mask is eroded by r then blurred by r, so the glow reaches
  // 2r - 1 pixels in from the edge (pixel 2) and the rest stays untouched.
  for (const auto& [filterF, radius] : {std::pair{2.0f, 2}, {0.0f, 1}}) {
    auto pm = Canvas(20, 20);
    FilteredSquare(0xFF000000, ShapeFilter_InnerGlow, filterF, 0xFFFFFFFF).Render(pm->RC, 0, 0);
    const TARGBColor edge = *pm->PixelPtr(2, 10);
    EXPECT_EQ(edge >> 24, 0xFFu) << filterF;  // alpha kept
    EXPECT_GT((edge >> 16) & 0xFF, 0x80u) << filterF;
    EXPECT_NE(*pm->PixelPtr(2 + 2 * radius - 1, 10), 0xFF000000u) << filterF;
    EXPECT_EQ(*pm->PixelPtr(2 + 2 * radius, 10), 0xFF000000u) << filterF;
    EXPECT_EQ(*pm->PixelPtr(10, 10), 0xFF000000u) << filterF;
    EXPECT_EQ(*pm->PixelPtr(1, 10), 0u) << filterF;
  }
  // A dark glow darkens a light shape the same way.
  auto pm = Canvas(20, 20);
  FilteredSquare(0xFFFFFFFF, ShapeFilter_InnerGlow, 2, 0xFF000000).Render(pm->RC, 0, 0);
  EXPECT_LT((*pm->PixelPtr(2, 10) >> 16) & 0xFF, 0x80u);
  EXPECT_EQ(*pm->PixelPtr(10, 10), 0xFFFFFFFFu);
}

TEST(VectorImage, ScaleAndTransformColors) {
  auto img = SampleImage();
  img->Scale(2, 3, 4);
  EXPECT_EQ(img->Width, 32);
  EXPECT_EQ(img->Shapes[0].Vertices[2], TFloatPoint(26, 26));
  EXPECT_EQ(img->Shapes[1].StrokeWidth, 4.5f);
  EXPECT_EQ(img->Gradients[1].R, 12);
  EXPECT_EQ(img->Gradients[0].V2, TFloatPoint(32, 32));
  TColorMatrix cm;
  cm.aa = 0;  // everything transparent
  img->TransformColors(cm);
  EXPECT_EQ(img->Shapes[0].Fill, 0u);
  EXPECT_EQ(img->Shapes[1].Fill, 1u);  // a gradient index is no colour
  EXPECT_EQ(img->Shapes[1].Stroke, 0u);
  EXPECT_EQ(img->Gradients[0].Stops[0].ARGB, 0u);
}

TEST(VectorImage, GridFit) {
  auto shape = [](std::vector<TFloatPoint> V, bool Closed) {
    TVectorShape s;
    s.Fill = 0xFF000000;
    s.Commands.assign(V.size(), PathCommand_LineTo);
    s.Commands[0] = PathCommand_MoveTo;
    if (Closed) s.Commands.push_back(PathCommand_LineToC);
    s.Vertices = std::move(V);
    return s;
  };
  {
    // One fitted vertex shifts the whole subpath; a subpath without one stays.
    TVectorImage img(20, 20);
    img.Shapes = {shape({{1.3f, 1.3f}, {5.3f, 1.3f}, {5.3f, 5.3f}}, true), shape({{7.3f, 7.3f}, {9.3f, 9.3f}}, false)};
    img.HorzHints.push_back({1, 0, NoCommandReference, NoCommandReference});
    img.GridFit();
    EXPECT_FLOAT_EQ(img.Shapes[0].Vertices[0].X, 1);
    EXPECT_FLOAT_EQ(img.Shapes[0].Vertices[1].X, 5);
    EXPECT_FLOAT_EQ(img.Shapes[0].Vertices[2].X, 5);
    EXPECT_FLOAT_EQ(img.Shapes[0].Vertices[2].Y, 5.3f);
    EXPECT_FLOAT_EQ(img.Shapes[1].Vertices[0].X, 7.3f);
  }
  {
    // Two fitted vertices: those between follow linearly; distance and
    // half-pixel rounding; open ends move with the nearest fitted vertex.
    TVectorImage img(20, 20);
    img.Shapes = {shape({{0.2f, 0}, {1.4f, 0}, {2.6f, 0}, {3.8f, 0}, {5.0f, 0}, {7.1f, 0}}, false)};
    img.Shapes[0].Stroke = 0xFF000000;
    img.Shapes[0].StrokeWidth = 1.2f;
    img.Shapes[0].StrokeRounding = StrokeRounding_Grid;
    img.HorzHints = {{3, 1, NoCommandReference, NoCommandReference},
                     {9, 4, 1, NoCommandReference},
                     {7, 5, NoCommandReference, NoCommandReference}};
    img.GridFit();
    const auto& v = img.Shapes[0].Vertices;
    EXPECT_FLOAT_EQ(v[1].X, 1);            // Floor
    EXPECT_FLOAT_EQ(v[4].X, 1 + 3.5f);     // distance 3.6 to half pixels
    EXPECT_FLOAT_EQ(v[5].X, 7.5f);         // stroked, width 1: Floor + 0.5
    EXPECT_FLOAT_EQ(v[0].X, 0.2f - 0.4f);  // before the first: its displacement
    EXPECT_NEAR(v[2].X, 2.6f + (-0.4f + (-0.5f + 0.4f) * (1.2f / 3.6f)), 1e-5);
    EXPECT_EQ(img.Shapes[0].StrokeWidth, 1.0f);
  }
}

TEST(VectorCatalog, SaveLoadAndFind) {
  TVectorImageCatalog cat;
  const auto a = SampleImage()->Serialize();
  auto* e1 = new TVectorImageCatalogEntry(&cat, "Home");
  e1->SetRawData(a);
  (new TVectorImageCatalogEntry(&cat, "home"))->SetRawData(TVectorImage(8, 8).Serialize());
  (new TVectorImageCatalogEntry(&cat, "Home"))->SetRawData({1, 2, 3});
  (new TVectorImageCatalogEntry(&cat, "\xC3\xA9toile"))->SetRawData(a);
  ASSERT_TRUE(cat.CanSave());
  TG32DynMemoryStream ms;
  ASSERT_TRUE(cat.Save(ms));

  TVectorImageCatalog back;
  ms.SetPosition(0);
  ASSERT_TRUE(back.LoadTOC(ms));
  ASSERT_EQ(back.Entries.size(), 4u);
  EXPECT_FALSE(back.CanSave());
  EXPECT_EQ(back.Entries[0]->LoadImage(), nullptr);  // nothing loaded yet
  ASSERT_TRUE(back.LoadRaw(ms, *back.Entries[3]));
  EXPECT_EQ(back.Entries[3]->RawData, a);
  ASSERT_TRUE(back.LoadRawAll(ms));
  EXPECT_EQ(back.FindEntry("Home"), back.Entries[0]);
  EXPECT_EQ(back.FindEntry("HOME"), nullptr);
  EXPECT_EQ(back.Entries[2]->LoadImage(), nullptr);  // bad bytes
  EXPECT_EQ(back.Entries[0]->LoadImage()->Serialize(), a);
  delete back.Entries[1];  // an entry leaves its catalog when freed
  EXPECT_EQ(back.Entries.size(), 3u);

  // A name of 256 bytes stops the table of contents.
  std::vector<uint8_t> b(static_cast<uint8_t*>(ms.Memory()), static_cast<uint8_t*>(ms.Memory()) + ms.Size());
  PutU32(b, 12 + 4, 256);
  TG32BufferStream bs(b.data(), static_cast<int32_t>(b.size()));
  EXPECT_FALSE(back.LoadTOC(bs));
  EXPECT_TRUE(back.Entries.empty());
}

TEST(VectorImageList, LoadsCatalogsAndCachesRenderings) {
  TVectorImageCatalog cat;
  auto square = SampleImage();
  square->Shapes.resize(1);
  (new TVectorImageCatalogEntry(&cat, "square"))->SetRawData(square->Serialize());
  auto cut = SampleImage()->Serialize();
  cut.resize(cut.size() - 4);
  (new TVectorImageCatalogEntry(&cat, "cut"))->SetRawData(cut);
  (new TVectorImageCatalogEntry(&cat, "square"))->SetRawData({});
  const auto file = std::filesystem::temp_directory_path() / "g32_vectorimages_test.cat";
  {
    TG32FileStream out(platform::rtl::Utf8ToString(file.string()), 'w');
    ASSERT_TRUE(cat.Save(out));
  }
  TVectorImageList list;
  list.LoadFromFile(platform::rtl::Utf8ToString(file.string()));
  std::filesystem::remove(file);
  ASSERT_EQ(list.Images.size(), 3u);  // in catalog order, whatever each read gave
  EXPECT_EQ(list.FindImage("square"), 0);
  EXPECT_EQ(list.FindImage("Square"), -1);
  EXPECT_EQ(list.Images[1]->Shapes.size(), 2u);
  EXPECT_EQ(list.Images[2]->Width, 1024);
  float w, h;
  ASSERT_TRUE(list.GetImageNativeDimensions(0, w, h));
  EXPECT_EQ(w, 16);
  EXPECT_FALSE(list.GetImageNativeDimensions(3, w, h));

  TG32Pixmap pm(40, 40);
  pm.SetColorSpace(csSRGB);
  pm.ClearARGB(0xFFFFFFFF);
  list.DrawImage(pm.RC, {4, 4, 36, 36}, 0, 255);  // twice the native size
  // The square from 6 to 26; blending passes through 8-bit linear light.
  auto near = [](TARGBColor A, TARGBColor B) {
    for (int sh = 0; sh < 32; sh += 8) {
      if (std::abs(int((A >> sh) & 0xFF) - int((B >> sh) & 0xFF)) > 3) return false;
    }
    return true;
  };
  EXPECT_TRUE(near(*pm.PixelPtr(4 + 6, 4 + 6), 0xFF2040C0u));
  EXPECT_TRUE(near(*pm.PixelPtr(4 + 25, 4 + 25), 0xFF2040C0u));
  EXPECT_EQ(*pm.PixelPtr(4 + 5, 4 + 16), 0xFFFFFFFFu);
  EXPECT_EQ(*pm.PixelPtr(4 + 26, 4 + 16), 0xFFFFFFFFu);
  const TG32Pixmap* cached = list.Cache[0].Pixmap.get();
  list.DrawImage(pm.RC, {0, 0, 32, 32}, 0, 255);
  EXPECT_EQ(list.Cache[0].Pixmap.get(), cached);  // same size: reused
  TVectorImageEffect fx;
  fx.ShadowColor = 0x80000000;
  fx.ShadowOffset = {-3, 2};
  fx.ShadowFeather = 2;
  list.DrawImage(pm.RC, {0, 0, 32, 32}, 0, 255, fx);
  // The shadow rectangle (-5, 0, 29, 36) joins the content's.
  EXPECT_EQ(list.Cache[0].Pixmap->Width(), 37);
  EXPECT_EQ(list.Cache[0].Pixmap->Height(), 36);
  EXPECT_EQ(list.Cache[0].ContentOffset, (TPoint{5, 0}));
  list.DrawImage(pm.RC, {0, 0, 32, 32}, 7, 255);  // out of range: nothing
  list.DrawImage(pm.RC, {5, 5, 5, 9}, 0, 255);    // empty: nothing

  // The device-context form blends the same cached picture onto a DC.
  TG32Pixmap target(40, 40, true);
  target.ClearARGB(0xFFFFFFFF);
  list.DrawImage(target.DC(), {4, 4, 36, 36}, 0, 255);
  EXPECT_EQ(*target.PixelPtr(4 + 5, 4 + 16) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_TRUE(near(*target.PixelPtr(4 + 16, 4 + 16) | 0xFF000000, 0xFF2040C0u));

  TVectorImageList none;
  std::vector<uint8_t> junk = {1, 0, 2, 4, 1, 0, 0, 0, 9};
  TG32BufferStream js(junk.data(), static_cast<int32_t>(junk.size()));
  none.LoadFromStream(js);
  EXPECT_TRUE(none.Images.empty());
}

TEST(VectorImageList, DrawsADropShadowUnderTheContent) {
  // The square of the sample covers pixels 3..12 at the native size.
  TVectorImageList list;
  auto img = SampleImage();
  img->Shapes.resize(1);
  list.Images.push_back(std::move(img));
  auto cached = [&](const TVectorImageEffect& Fx) {
    auto pm = Canvas(40, 40);
    list.DrawImage(pm->RC, {10, 10, 26, 26}, 0, 255, Fx);
    return list.Cache[0].Pixmap.get();
  };
  const auto near = [](TARGBColor A, TARGBColor B) {
    for (int sh = 0; sh < 32; sh += 8) {
      if (std::abs(int((A >> sh) & 0xFF) - int((B >> sh) & 0xFF)) > 3) return false;
    }
    return true;
  };

  // Without a colour there is no shadow, whatever the other fields say.
  const TG32Pixmap* plain = cached({});
  const std::vector<TARGBColor> bare(plain->RC.DataBits, plain->RC.DataBits + 16 * 16);
  TVectorImageEffect off;
  off.ShadowOffset = {5, 5};
  off.ShadowFeather = 3;
  const TG32Pixmap* same = cached(off);
  ASSERT_EQ(same->Width(), 16);
  EXPECT_EQ(std::vector<TARGBColor>(same->RC.DataBits, same->RC.DataBits + 16 * 16), bare);

  // A sharp shadow 6 pixels down and right: pixels 9..18, under the content.
  TVectorImageEffect fx;
  fx.ShadowColor = 0xFFFF0000;
  fx.ShadowOffset = {6, 6};
  const TG32Pixmap* s = cached(fx);
  ASSERT_EQ(s->Width(), 22);
  EXPECT_TRUE(near(*s->PixelPtr(10, 10), 0xFF2040C0u));  // content on top
  EXPECT_TRUE(near(*s->PixelPtr(15, 15), 0xFFFF0000u));
  EXPECT_TRUE(near(*s->PixelPtr(18, 14), 0xFFFF0000u));
  EXPECT_EQ(*s->PixelPtr(19, 14), 0u);
  EXPECT_EQ(*s->PixelPtr(14, 4), 0u);

  // Grown by one pixel, then feathered over two: row 14 ramps down in fifths
  // across the (grown) edge at 18 (19).
  struct {
    int32_t Grow, Feather;
    std::vector<int> Alpha;  // pixels 17..22 of row 14
  } cases[] = {{0, 2, {204, 153, 102, 51, 0, 0}}, {1, 2, {255, 204, 153, 102, 51, 0}}};
  for (const auto& c : cases) {
    fx.ShadowGrow = c.Grow;
    fx.ShadowFeather = c.Feather;
    const TG32Pixmap* f = cached(fx);
    for (int i = 0; i < 6; ++i) {
      const TARGBColor p = *f->PixelPtr(list.Cache[0].ContentOffset.X + 17 + i, list.Cache[0].ContentOffset.Y + 14);
      EXPECT_NEAR(int(p >> 24), c.Alpha[i], 2) << c.Grow << " " << i;
      if (p >> 24) {
        EXPECT_EQ(p & 0xFFFFFF, 0xFF0000u) << c.Grow << " " << i;
      }
    }
  }

  // Up and left of the content: the content moves right inside the pixmap.
  fx = {};
  fx.ShadowColor = 0xFFFF0000;
  fx.ShadowOffset = {-3, 2};
  const TG32Pixmap* l = cached(fx);
  EXPECT_EQ(list.Cache[0].ContentOffset, (TPoint{3, 0}));
  EXPECT_TRUE(near(*l->PixelPtr(3, 13), 0xFFFF0000u));  // shadow only
  EXPECT_TRUE(near(*l->PixelPtr(6, 3), 0xFF2040C0u));   // content only
  EXPECT_EQ(*l->PixelPtr(3, 4), 0u);
}
