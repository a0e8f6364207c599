// Vector icons: filled and stroked shapes of move, line and cubic commands,
// linear and radial gradients as paint, and grid hints that snap chosen
// vertices to the pixel grid at small sizes. Images are stored in a chunked
// little-endian format; catalogs collect many under UTF-8 names; an image
// list renders each icon on demand at the asked size and caches the pixels.
//
// Every image that Deserialize accepts has passed Validate shape by shape,
// so drawing never reads past a shape's vertices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_pixmaps.h"
#include "libs/g32/g32_stroker.h"
#include "libs/g32/g32_types.h"
#include "platform/rtl/rtl_exception.h"

namespace g32 {

enum TPathCommand : uint8_t {
  PathCommand_MoveTo = 0,    // one vertex
  PathCommand_LineTo = 1,    // one vertex
  PathCommand_CurveTo = 2,   // control 1, control 2, end
  PathCommand_LineToC = 3,   // no vertex: back to the subpath's start, closed
  PathCommand_CurveToC = 4,  // two control points, the curve ends at the subpath's start
};
enum TFillRule : uint8_t { FillRule_NonZero = 0, FillRule_EvenOdd = 1 };
enum TStrokeRounding : uint8_t {
  StrokeRounding_None,
  StrokeRounding_HalfPixel,
  StrokeRounding_OnePixel,
  StrokeRounding_TwoPixel,
  StrokeRounding_ThreePixel,
  StrokeRounding_HalfGrid,
  StrokeRounding_Grid,
  StrokeRounding_DoubleGrid,
};
enum TShapeFilter : uint8_t { ShapeFilter_None = 0, ShapeFilter_Feather = 1, ShapeFilter_InnerGlow = 2 };
enum TGradientKind : uint8_t { GradientKind_Linear = 0, GradientKind_Radial = 1 };

// Paint values: alpha non-zero is an ARGB colour, 1..65534 a 1-based gradient
// index, anything else no paint.
struct TVectorShape {
  uint32_t Fill = 0;
  TFillRule FillRule = FillRule_NonZero;
  uint32_t Stroke = 0;
  float StrokeWidth = 0;  // pixels at the image's own size
  TStrokeRounding StrokeRounding = StrokeRounding_None;
  TLineCap StrokeLineCap = lcButt;  // both ends
  TLineJoin StrokeLineJoin = ljBevel;
  float StrokeMiterLimit = 2;
  uint8_t Opacity = 255;
  TShapeFilter Filter = ShapeFilter_None;
  uint32_t FilterLW = 0;  // inner-glow colour
  float FilterF = 0;      // filter radius in pixels
  uint32_t Reserved = 0;
  std::vector<TPathCommand> Commands;
  std::vector<TFloatPoint> Vertices;
};

struct TVectorGradientStop {
  float Offset = 0;
  uint32_t ARGB = 0;
};
using TVectorGradientStops = std::vector<TVectorGradientStop>;

struct TVectorGradient {
  TGradientKind Kind = GradientKind_Linear;
  TVectorGradientStops Stops;
  TFloatPoint V1, V2;  // linear: start and end
  TFloatPoint C;       // radial: centre and radius
  float R = 0;
};

// A command reference is (shape index shl 16) or command index.
constexpr uint32_t NoCommandReference = 0xFFFFFFFF;

#pragma pack(push, 1)
struct TVertexHint {
  uint8_t Cmd = 0;
  uint32_t CmdRef1 = NoCommandReference;
  uint32_t CmdRef2 = NoCommandReference;
  uint32_t CmdRef3 = NoCommandReference;  // stored and copied, not used
};
#pragma pack(pop)
static_assert(sizeof(TVertexHint) == 13);

struct TVectorImageRenderParameters {
  TXForm XForm;
  float StrokeScale = 1;
  float FilterScale = 1;
};

class TVectorImage {
 public:
  TVectorImage(float AWidth, float AHeight) { Init(AWidth, AHeight); }
  void Init(float AWidth, float AHeight);
  std::unique_ptr<TVectorImage> Clone() const { return std::make_unique<TVectorImage>(*this); }

  // False for bad data; what was read before the fault stays, and a shape
  // that fails Validate is left empty.
  bool Deserialize(const uint8_t* Buf, int32_t BufferLength);
  // Raises EVectorImageError "Unsupported gradient type" for another kind.
  std::vector<uint8_t> Serialize() const;
  // Every command 0..4 and every shape's vertex count matching its commands.
  bool Validate() const;
  static bool ValidateShape(const TVectorShape& Shape);
  bool GetVertex(uint32_t CommandReference, int32_t& ShapeIndex, int32_t& CommandIndex, int32_t& VertexIndex) const;
  // False when there are no shapes.
  bool GetBoundingBox(const TVectorImageRenderParameters& Parameters, TFloatRect& BBox) const;
  void Scale(float VertexScale, float StrokeScale, float FilterScale);
  void Scale(float Factor) { Scale(Factor, Factor, Factor); }
  void TransformColors(const TColorMatrix& CM);
  // Snaps hinted vertices and stroke widths; on a copy scaled to its size.
  void GridFit();
  void Render(TRenderContext& RC, const TVectorImageRenderParameters& Parameters) const;
  // Image coordinates address pixel edges, (0, 0) lands on pixel (X, Y).
  void Render(TRenderContext& RC, int32_t X, int32_t Y) const;

  float Width = 0;
  float Height = 0;
  std::vector<TVectorShape> Shapes;
  std::vector<TVectorGradient> Gradients;
  std::vector<TVertexHint> HorzHints;  // act on x
  std::vector<TVertexHint> VertHints;  // act on y
  std::string Name;                    // UTF-8
};

class EVectorImageError : public platform::rtl::Exception {
 public:
  using Exception::Exception;
};

class TVectorImageCatalog;

enum TCatalogLoadState : uint8_t { lsNone, lsRawLoaded };

class TVectorImageCatalogEntry {
 public:
  // Appends itself to ACatalog, which owns it from then on.
  TVectorImageCatalogEntry(TVectorImageCatalog* ACatalog, std::string AName);
  // Removes itself from its catalog.
  ~TVectorImageCatalogEntry();
  TVectorImageCatalogEntry(const TVectorImageCatalogEntry&) = delete;
  TVectorImageCatalogEntry& operator=(const TVectorImageCatalogEntry&) = delete;

  // A new image; null unless raw data is loaded and reads successfully.
  std::unique_ptr<TVectorImage> LoadImage() const;
  void SetRawData(std::vector<uint8_t> Bytes);

  TVectorImageCatalog* FCatalog;
  int32_t DataOffset = -1;  // in the catalog stream; -1 when set from memory
  TCatalogLoadState LoadState = lsNone;
  std::vector<uint8_t> RawData;
  std::string Name;  // UTF-8
};

class TVectorImageCatalog {
 public:
  TVectorImageCatalog() = default;
  ~TVectorImageCatalog() { Clear(); }
  TVectorImageCatalog(const TVectorImageCatalog&) = delete;
  TVectorImageCatalog& operator=(const TVectorImageCatalog&) = delete;

  void Clear();
  // True when the header and every entry were read; entries read before a
  // fault are kept.
  bool LoadTOC(TG32Stream& Stream);
  bool LoadRaw(TG32Stream& Stream, TVectorImageCatalogEntry& Entry);
  bool LoadRawAll(TG32Stream& Stream);
  // Exact byte comparison, first match; null when absent.
  TVectorImageCatalogEntry* FindEntry(const std::string& Name) const;
  bool CanSave() const;
  bool Save(TG32Stream& Stream) const;

  std::vector<TVectorImageCatalogEntry*> Entries;  // owned
};

struct TVectorImageEffect {
  TARGBColor ShadowColor = 0;  // 0: no shadow
  TPoint ShadowOffset;
  int32_t ShadowGrow = 0;
  int32_t ShadowFeather = 0;
  friend bool operator==(const TVectorImageEffect&, const TVectorImageEffect&) = default;
};

class TVectorImageList {
 public:
  struct TCacheEntry {
    std::unique_ptr<TG32Pixmap> Pixmap;
    TPoint ContentSize;
    TPoint ContentOffset;
    TVectorImageEffect Effect;
  };

  // Nothing is loaded when the table of contents or the data cannot be read.
  void LoadFromStream(TG32Stream& Stream);
  void LoadFromFile(platform::rtl::StringView FileName);
  void Clear();
  void ClearCache();
  int32_t FindImage(const std::string& ImageName) const;
  bool GetImageNativeDimensions(int32_t ImageIndex, float& W, float& H) const;
  // Renders the image to R's size once per size and effect, then blends the
  // cached pixels at R with the master alpha (255 = opaque).
  void DrawImage(TRenderContext& RC, const TRect& R, int32_t ImageIndex, uint8_t Alpha);
  void DrawImage(TRenderContext& RC, const TRect& R, int32_t ImageIndex, uint8_t Alpha,
                 const TVectorImageEffect& Effect);
  // The same onto a device context.
  void DrawImage(platform::win::HDC DC, const TRect& R, int32_t ImageIndex, uint8_t Alpha);
  void DrawImage(platform::win::HDC DC, const TRect& R, int32_t ImageIndex, uint8_t Alpha,
                 const TVectorImageEffect& Effect);

  std::vector<std::unique_ptr<TVectorImage>> Images;
  std::vector<TCacheEntry> Cache;

 private:
  // The image rendered for R's size and the effect, from the cache when it
  // is there; null when there is nothing to draw.
  const TCacheEntry* CachedImage(const TRect& R, int32_t ImageIndex, const TVectorImageEffect& Effect);

  std::unique_ptr<TVectorImage> FWork;  // the image being rendered, scaled and fitted
};

}  // namespace g32
