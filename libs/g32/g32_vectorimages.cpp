/*
 * Decodes vector images from a chunked little-endian byte format, fits them to the pixel grid and
 * draws them into 32-bit pixel buffers. Bytes come from a catalog stream, whose table of contents
 * is read first and whose image data follows by offset; each entry's bytes are then decoded into
 * shapes, gradients and hints. Drawing assumes that a shape's commands and vertices match in
 * number, so decoding, fitting and rendering all go through the same shape check. The image list
 * keeps one rendered bitmap per image, and makes it by copying the image, scaling the copy,
 * fitting it and rendering it, in that order.
 */
#include "libs/g32/g32_vectorimages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "libs/g32/g32_assert.h"
#include "libs/g32/g32_base.h"
#include "libs/g32/g32_blt.h"
#include "libs/g32/g32_masks.h"
#include "libs/g32/g32_rasterizer.h"
#include "libs/g32/g32_utils.h"

namespace g32 {

namespace {

// The numeric order matters: after the gradients, Deserialize accepts kTagEnd and the range from
// kTagHints to kTagReservedLast, and rejects other tags. The catalog's table of contents reuses
// the image and shape tags for its own header and entries.
constexpr uint32_t kTagImage = 0x04020001;
constexpr uint32_t kTagShape = 0x04020002;
constexpr uint32_t kTagGradient = 0x04020003;
constexpr uint32_t kTagHints = 0x04020004;
constexpr uint32_t kTagEnd = 0x04020000;
constexpr uint32_t kTagReservedLast = 0x040200FF;

// Vertices that a path command consumes, indexed by the command's value. LineToC takes none and
// CurveToC only its two control points, because both end at the subpath's start. Unknown commands
// count as 0, so a range check has to be made separately.
int32_t CommandVertices(uint8_t Command) {
  static const int32_t counts[5] = {1, 1, 3, 0, 2};
  return Command < 5 ? counts[Command] : 0;
}

// ---- little-endian reading and writing ----

class TReader {
 public:
  // A bounds-checked cursor over a buffer that it borrows and does not copy. Pos is public so that
  // callers can jump to absolute chunk offsets; they must keep it at or below the size, or
  // Remaining() would wrap around.
  TReader(const uint8_t* Buf, size_t Size) : FBuf(Buf), FSize(Size) {}
  size_t Pos = 0;
  size_t Remaining() const { return FSize - Pos; }
  bool Skip(size_t N) {
    // Compared with what is left rather than by adding N to Pos, since that sum could overflow.
    if (N > Remaining()) return false;
    Pos += N;
    return true;
  }
  bool U8(uint8_t& V) {
    if (Remaining() < 1) return false;
    V = FBuf[Pos++];
    return true;
  }
  bool U32(uint32_t& V) {
    if (Remaining() < 4) return false;
    // Put together byte by byte, so neither the host's byte order nor the alignment of the buffer
    // matters.
    V = uint32_t{FBuf[Pos]} | uint32_t{FBuf[Pos + 1]} << 8 | uint32_t{FBuf[Pos + 2]} << 16 |
        uint32_t{FBuf[Pos + 3]} << 24;
    Pos += 4;
    return true;
  }
  bool I32(int32_t& V) {
    uint32_t u;
    if (!U32(u)) return false;
    V = static_cast<int32_t>(u);
    return true;
  }
  bool F32(float& V) {
    uint32_t u;
    if (!U32(u)) return false;
    std::memcpy(&V, &u, 4);
    return true;
  }
  bool Point(TFloatPoint& P) { return F32(P.X) && F32(P.Y); }
  template <typename E>
  bool Enum(E& V) {
    // One byte is read whatever the size of E, and it is cast without a range check; checking the
    // value is up to the caller.
    uint8_t b;
    if (!U8(b)) return false;
    V = static_cast<E>(b);
    return true;
  }

 private:
  const uint8_t* FBuf;
  size_t FSize;
};

// The counterpart of TReader: it appends the same little-endian encodings to a growing buffer.
class TWriter {
 public:
  std::vector<uint8_t> Out;
  void U8(uint8_t V) { Out.push_back(V); }
  void U32(uint32_t V) {
    for (int i = 0; i < 4; ++i) Out.push_back(static_cast<uint8_t>(V >> (8 * i)));
  }
  void F32(float V) {
    uint32_t u;
    std::memcpy(&u, &V, 4);
    U32(u);
  }
  void Point(const TFloatPoint& P) {
    F32(P.X);
    F32(P.Y);
  }
};

// Reads a chunk's header length (at least MinHeader, inside the buffer) and,
// when it has one, its payload length (inside the rest of the buffer). On
// success the reader stands after the fixed fields that the caller reads
// next; HeaderEnd and ChunkEnd are absolute.
bool ChunkBounds(TReader& R, size_t ChunkStart, uint32_t MinHeader, bool HasPayload, size_t& HeaderEnd,
                 size_t& ChunkEnd) {
  uint32_t headerLen, payloadLen = 0;
  if (!R.U32(headerLen) || headerLen < MinHeader) return false;
  // The second term adds back the bytes already read from this chunk, so the limit is everything
  // from ChunkStart to the buffer's end. With the tag and the length read, it is 8.
  if (headerLen > R.Remaining() + (R.Pos - ChunkStart)) return false;
  if (HasPayload && !R.U32(payloadLen)) return false;
  HeaderEnd = ChunkStart + headerLen;
  const size_t total = R.Pos + R.Remaining();
  // The header is known to fit by now, so the subtraction cannot wrap; adding the two lengths
  // first would put an unchecked sum in the comparison.
  if (payloadLen > total - HeaderEnd) return false;
  ChunkEnd = HeaderEnd + payloadLen;
  return true;
}

// Stored numbers are used as coordinates, sizes and positions: NaN and
// infinities would turn into undefined integer conversions when drawn.
bool Finite(float V) { return std::isfinite(V); }
bool Finite(const TFloatPoint& P) { return std::isfinite(P.X) && std::isfinite(P.Y); }

bool ShapeNumbersFinite(const TVectorShape& S) {
  return Finite(S.StrokeWidth) && Finite(S.StrokeMiterLimit) && Finite(S.FilterF) &&
         std::all_of(S.Vertices.begin(), S.Vertices.end(), [](const TFloatPoint& P) { return Finite(P); });
}

// Looks only at the geometry that the gradient's kind uses, which is also all that Deserialize
// fills in.
bool GradientNumbersFinite(const TVectorGradient& G) {
  const bool geometry = G.Kind == GradientKind_Linear ? Finite(G.V1) && Finite(G.V2) : Finite(G.C) && Finite(G.R);
  return geometry &&
         std::all_of(G.Stops.begin(), G.Stops.end(), [](const TVectorGradientStop& S) { return Finite(S.Offset); });
}

// Fill and stroke values share one number space: 0 paints nothing, small numbers are one-based
// gradient indices, and values with a non-zero alpha byte are ARGB colours. So 3 means
// Gradients[2], while 0xFF000003 is an opaque colour.
bool IsColor(uint32_t Paint) { return Paint >= 0x01000000u; }

// Multiplies only the alpha byte and rounds down: alpha 200 with factor 127 gives 25400 / 255 =
// 99. A factor outside 0 to 254 returns the colour unchanged, which is why callers pass -1 for no
// scaling.
TARGBColor ScaleAlpha(TARGBColor C, int32_t Factor) {
  if (Factor < 0 || Factor > 254) return C;
  return (C & 0x00FFFFFFu) | ((C >> 24) * static_cast<uint32_t>(Factor) / 255) << 24;
}

// Builds a shape's path through the transform; stops at a command whose
// vertices are missing (never for a validated shape).
void BuildPath(const TVectorShape& S, const TXForm& X, TPath& Path) {
  const size_t nv = S.Vertices.size();
  size_t v = 0;
  // The subpath's first point, kept already transformed, because the closing commands store no end
  // point of their own.
  TFloatPoint start;
  for (TPathCommand c : S.Commands) {
    if (v + static_cast<size_t>(CommandVertices(c)) > nv) return;
    switch (c) {
      case PathCommand_MoveTo:
        start = X.Transform(S.Vertices[v]);
        Path.MoveTo(start);
        break;
      case PathCommand_LineTo: Path.LineTo(X.Transform(S.Vertices[v])); break;
      case PathCommand_CurveTo:
        Path.CurveTo(X.Transform(S.Vertices[v]), X.Transform(S.Vertices[v + 1]), X.Transform(S.Vertices[v + 2]));
        break;
      case PathCommand_LineToC:
        Path.LineTo(start);
        Path.Close();
        break;
      case PathCommand_CurveToC: Path.CurveTo(X.Transform(S.Vertices[v]), X.Transform(S.Vertices[v + 1]), start); break;
      default: return;
    }
    // Advanced after the switch by the count that was tested before it, so the test and the reads
    // cannot drift apart.
    v += static_cast<size_t>(CommandVertices(c));
  }
}

// Turns a stored gradient into the rasterizer's form in target coordinates. AlphaFactor is applied
// to each stop as in ScaleAlpha, and kinds other than radial are treated as linear.
std::unique_ptr<TGradientDescriptor> MakeDescriptor(const TVectorGradient& G, const TXForm& X, TColorSpace CS,
                                                    int32_t AlphaFactor) {
  std::unique_ptr<TGradientDescriptor> d;
  if (G.Kind == GradientKind_Radial) {
    const TFloatPoint c = X.Transform(G.C);
    // Measuring between two transformed points cancels the translation, and the constant is 1 /
    // sqrt(2), which undoes the diagonal. With a uniform scale of 2 and R = 10 the distance is
    // 28.28 and the radius 20.
    const float r = X.Transform(0, 0).Distance(X.Transform(G.R, G.R)) * 0.7071067811865475f;
    d = std::make_unique<TRadialGradientDescriptor>(CS, c.X, c.Y, r);
  } else {
    const TFloatPoint a = X.Transform(G.V1), b = X.Transform(G.V2);
    d = std::make_unique<TLinearGradientDescriptor>(CS, a.X, a.Y, b.X, b.Y);
  }
  for (const auto& s : G.Stops) d->AddStop(s.Offset, ScaleAlpha(s.ARGB, AlphaFactor));
  return d;
}

// NaN gives 0, and the clamp keeps the value inside int32_t, since converting a float that is out
// of range is undefined. Halves go to the even neighbour in the default rounding mode: 2.5 gives 2
// and 3.5 gives 4.
int32_t RoundInt(float V) {
  if (!(V == V)) return 0;
  return static_cast<int32_t>(std::nearbyint(std::clamp(V, -1e9f, 1e9f)));
}

}  // namespace

// ---- the image ----

void TVectorImage::Init(float AWidth, float AHeight) {
  Width = AWidth;
  Height = AHeight;
  Shapes.clear();
  Gradients.clear();
  HorzHints.clear();
  VertHints.clear();
}

// The vertex count must match the commands exactly. MoveTo, LineTo, CurveTo, LineToC need 1 + 1 +
// 3 + 0 = 5 vertices; four or six are both refused. Unknown commands are rejected first because
// CommandVertices would count them as 0.
bool TVectorImage::ValidateShape(const TVectorShape& Shape) {
  size_t need = 0;
  for (TPathCommand c : Shape.Commands) {
    if (c > PathCommand_CurveToC) return false;
    need += static_cast<size_t>(CommandVertices(c));
  }
  return need == Shape.Vertices.size();
}

// Covers the shapes only, not gradients or hints; an image without shapes passes.
bool TVectorImage::Validate() const {
  return std::all_of(Shapes.begin(), Shapes.end(), [](const TVectorShape& s) { return ValidateShape(s); });
}

// Reads the image header, the shapes, the gradients and then optional chunks up to the end tag. A
// failure before Init leaves the image as it was; a later one leaves it partly filled, so the
// caller has to look at the result.
bool TVectorImage::Deserialize(const uint8_t* Buf, int32_t BufferLength) {
  if (!Buf || BufferLength <= 0) return false;
  TReader r(Buf, static_cast<size_t>(BufferLength));
  size_t headerEnd, chunkEnd;
  uint32_t tag;
  int32_t shapeCount, gradientCount;
  float w, h;
  if (!r.U32(tag) || tag != kTagImage || !ChunkBounds(r, 0, 24, false, headerEnd, chunkEnd)) return false;
  if (!r.F32(w) || !r.F32(h) || !r.I32(shapeCount) || !r.I32(gradientCount)) return false;
  // The counts are limited before the vectors are sized from them, so a few header bytes cannot
  // ask for a huge allocation.
  if (shapeCount < 0 || shapeCount > 4096 || gradientCount < 0 || gradientCount > 4096) return false;
  if (!Finite(w) || !Finite(h)) return false;
  Init(w, h);
  Shapes.resize(static_cast<size_t>(shapeCount));
  Gradients.resize(static_cast<size_t>(gradientCount));
  // Continues from the declared header end, not from the last field read, so a header longer than
  // 24 bytes is accepted and its extra fields are passed over.
  r.Pos = headerEnd;

  for (TVectorShape& s : Shapes) {
    const size_t start = r.Pos;
    uint32_t nc, nv;
    if (!r.U32(tag) || tag != kTagShape || !ChunkBounds(r, start, 54, true, headerEnd, chunkEnd)) return false;
    if (!r.U32(s.Fill) || !r.Enum(s.FillRule) || !r.U32(s.Stroke) || !r.F32(s.StrokeWidth) ||
        !r.Enum(s.StrokeRounding) || !r.Enum(s.StrokeLineCap) || !r.Enum(s.StrokeLineJoin) ||
        !r.F32(s.StrokeMiterLimit) || !r.U8(s.Opacity) || !r.Enum(s.Filter) || !r.U32(s.FilterLW) ||
        !r.F32(s.FilterF) || !r.U32(s.Reserved) || !r.U32(nc) || !r.U32(nv)) {
      return false;
    }
    // A command takes one byte and a vertex eight, so 4 commands and 5 vertices need 44 payload
    // bytes. This test is what lets the two loops below ignore the results of their reads. The
    // limit of 65535 commands also fits the 16-bit command index used in hint references.
    if (nc > 65535 || nv > 65535 || size_t{nc} + 8 * size_t{nv} > chunkEnd - headerEnd) return false;
    r.Pos = headerEnd;
    s.Commands.resize(nc);
    for (auto& c : s.Commands) r.Enum(c);
    s.Vertices.resize(nv);
    for (auto& v : s.Vertices) r.Point(v);
    // A shape is accepted only whole: drawing relies on its vertices
    // matching its commands, and on finite numbers.
    if (!ValidateShape(s) || !ShapeNumbersFinite(s)) {
      // Emptied, so that a rejected shape does not keep commands without their matching vertices.
      s = TVectorShape{};
      return false;
    }
    r.Pos = chunkEnd;
  }

  for (TVectorGradient& g : Gradients) {
    const size_t start = r.Pos;
    int32_t stops;
    if (!r.U32(tag) || tag != kTagGradient || !ChunkBounds(r, start, 13, true, headerEnd, chunkEnd)) return false;
    // Enum() casts any byte, so the range is checked here, before Kind decides which geometry is
    // read.
    if (!r.Enum(g.Kind) || g.Kind > GradientKind_Radial) return false;
    r.Pos = headerEnd;
    // A second reader that ends at this chunk, so a stop count too large for the payload fails
    // instead of reading into the next chunk. It starts at Buf as well, which keeps the offsets
    // absolute.
    TReader p(Buf, chunkEnd);
    p.Pos = headerEnd;
    const bool geometry = g.Kind == GradientKind_Linear ? p.Point(g.V1) && p.Point(g.V2) : p.Point(g.C) && p.F32(g.R);
    if (!geometry || !p.I32(stops) || stops < 0 || stops > 256) return false;
    g.Stops.resize(static_cast<size_t>(stops));
    for (auto& s : g.Stops) {
      if (!p.F32(s.Offset) || !p.U32(s.ARGB)) return false;
    }
    if (!GradientNumbersFinite(g)) {
      g = TVectorGradient{};
      return false;
    }
    r.Pos = chunkEnd;
  }

  // Only the end tag leads to success; running out of bytes before it falls through to the final
  // false. Bytes after the end tag are not looked at.
  while (r.Remaining() >= 4) {
    const size_t start = r.Pos;
    r.U32(tag);
    if (tag == kTagEnd) return true;
    // A further image, shape or gradient chunk is refused here, as the header's counts have
    // already been used up.
    if (tag < kTagHints || tag > kTagReservedLast) return false;
    if (tag != kTagHints) {
      // Reserved chunks carry both lengths, so a reader can pass over them.
      if (!ChunkBounds(r, start, 12, true, headerEnd, chunkEnd)) return false;
      r.Pos = chunkEnd;
      continue;
    }
    int32_t nh, nv;
    if (!ChunkBounds(r, start, 20, true, headerEnd, chunkEnd) || !r.I32(nh) || !r.I32(nv)) return false;
    if (nh < 0 || nh > 65535 || nv < 0 || nv > 65535) return false;
    TReader p(Buf, chunkEnd);
    p.Pos = headerEnd;
    // Each hint takes 13 bytes: a command byte and three 32-bit references. The vector is resized
    // and overwritten, so a second hints chunk would replace the first one's hints.
    auto readHints = [&](std::vector<TVertexHint>& Hints, int32_t N) {
      Hints.resize(static_cast<size_t>(N));
      for (auto& hint : Hints) {
        uint8_t cmd;
        uint32_t r1, r2, r3;  // the hint is packed: no references into it
        if (!p.U8(cmd) || !p.U32(r1) || !p.U32(r2) || !p.U32(r3)) return false;
        hint = {cmd, r1, r2, r3};
      }
      return true;
    };
    // Horizontal hints come first, in the order in which Serialize writes them.
    if (!readHints(HorzHints, nh) || !readHints(VertHints, nv)) return false;
    r.Pos = chunkEnd;
  }
  return false;
}

// Writes the layout that Deserialize reads, with the smallest header lengths it accepts. The
// Reserved field is written as 0 whatever was loaded, and a gradient of unknown kind throws.
std::vector<uint8_t> TVectorImage::Serialize() const {
  TWriter w;
  w.U32(kTagImage);
  w.U32(24);
  w.F32(Width);
  w.F32(Height);
  w.U32(static_cast<uint32_t>(Shapes.size()));
  w.U32(static_cast<uint32_t>(Gradients.size()));
  for (const TVectorShape& s : Shapes) {
    w.U32(kTagShape);
    w.U32(54);
    w.U32(static_cast<uint32_t>(s.Commands.size() + 8 * s.Vertices.size()));
    w.U32(s.Fill);
    w.U8(s.FillRule);
    w.U32(s.Stroke);
    w.F32(s.StrokeWidth);
    w.U8(s.StrokeRounding);
    w.U8(s.StrokeLineCap);
    w.U8(s.StrokeLineJoin);
    w.F32(s.StrokeMiterLimit);
    w.U8(s.Opacity);
    w.U8(s.Filter);
    w.U32(s.FilterLW);
    w.F32(s.FilterF);
    w.U32(0);
    w.U32(static_cast<uint32_t>(s.Commands.size()));
    w.U32(static_cast<uint32_t>(s.Vertices.size()));
    for (TPathCommand c : s.Commands) w.U8(c);
    for (const auto& v : s.Vertices) w.Point(v);
  }
  for (const TVectorGradient& g : Gradients) {
    if (g.Kind != GradientKind_Linear && g.Kind != GradientKind_Radial) {
      throw EVectorImageError(u"Unsupported gradient type");
    }
    w.U32(kTagGradient);
    w.U32(13);
    // The fixed part is two points and the stop count (16 + 4) for linear, or a point, the radius
    // and the count (8 + 4 + 4) for radial. A linear gradient with 2 stops gives 20 + 16 = 36.
    w.U32(static_cast<uint32_t>((g.Kind == GradientKind_Linear ? 20 : 16) + 8 * g.Stops.size()));
    w.U8(g.Kind);
    if (g.Kind == GradientKind_Linear) {
      w.Point(g.V1);
      w.Point(g.V2);
    } else {
      w.Point(g.C);
      w.F32(g.R);
    }
    w.U32(static_cast<uint32_t>(g.Stops.size()));
    for (const auto& s : g.Stops) {
      w.F32(s.Offset);
      w.U32(s.ARGB);
    }
  }
  // The chunk is optional and left out when there are no hints; the reader then goes straight to
  // the end tag.
  if (!HorzHints.empty() || !VertHints.empty()) {
    w.U32(kTagHints);
    w.U32(20);
    w.U32(static_cast<uint32_t>(13 * (HorzHints.size() + VertHints.size())));
    w.U32(static_cast<uint32_t>(HorzHints.size()));
    w.U32(static_cast<uint32_t>(VertHints.size()));
    for (const auto* hints : {&HorzHints, &VertHints}) {
      for (const TVertexHint& h : *hints) {
        w.U8(h.Cmd);
        w.U32(h.CmdRef1);
        w.U32(h.CmdRef2);
        w.U32(h.CmdRef3);
      }
    }
  }
  w.U32(kTagEnd);
  // Out is a member of a local object, so a plain return would copy it; the move hands over its
  // buffer.
  return std::move(w.Out);
}

// A reference packs the shape index in its high 16 bits and the command index in the low 16, so
// 0x00020005 is command 5 of shape 2. VertexIndex is found by adding up the vertices of the
// commands before it. The outputs may be written even when the result is false.
bool TVectorImage::GetVertex(uint32_t CommandReference, int32_t& ShapeIndex, int32_t& CommandIndex,
                             int32_t& VertexIndex) const {
  if (CommandReference == NoCommandReference) return false;
  ShapeIndex = static_cast<int32_t>(CommandReference >> 16);
  CommandIndex = static_cast<int32_t>(CommandReference & 0xFFFF);
  if (ShapeIndex >= static_cast<int32_t>(Shapes.size())) return false;
  const TVectorShape& s = Shapes[ShapeIndex];
  if (CommandIndex >= static_cast<int32_t>(s.Commands.size())) return false;
  VertexIndex = 0;
  for (int32_t i = 0; i < CommandIndex; ++i) VertexIndex += CommandVertices(s.Commands[i]);
  return true;
}

// Returns false only when there are no shapes. If there are shapes but none yields a path, the
// result is true with the inverted rectangle {0, 0, -1, -1}.
bool TVectorImage::GetBoundingBox(const TVectorImageRenderParameters& Parameters, TFloatRect& BBox) const {
  if (Shapes.empty()) return false;
  bool any = false;
  for (const TVectorShape& s : Shapes) {
    TPath path;
    BuildPath(s, Parameters.XForm, path);
    std::unique_ptr<TPath> outline;
    const TPath* bounds = &path;
    if (s.Stroke != 0) {
      outline = CreateStrokedPath(&path, std::max(s.StrokeWidth * Parameters.StrokeScale, 1.0f), s.StrokeLineCap,
                                  s.StrokeLineCap, s.StrokeLineJoin, s.StrokeMiterLimit);
      bounds = outline.get();
    }
    if (bounds->Count() == 0) continue;
    const TFloatRect& b = bounds->BoundingBox();
    // The first non-empty path sets the box instead of being merged with it, because BBox still
    // holds whatever the caller passed in.
    if (!any) {
      BBox = b;
      any = true;
    } else {
      BBox = {std::min(BBox.Left, b.Left), std::min(BBox.Top, b.Top), std::max(BBox.Right, b.Right),
              std::max(BBox.Bottom, b.Bottom)};
    }
  }
  if (!any) BBox = {0, 0, -1, -1};
  return true;
}

// Hints need no scaling, since they refer to vertices by number. Stroke widths and filter sizes
// have their own factors, so they can be scaled independently of the geometry.
void TVectorImage::Scale(float VertexScale, float StrokeScale, float FilterScale) {
  Width *= VertexScale;
  Height *= VertexScale;
  for (TVectorShape& s : Shapes) {
    for (auto& v : s.Vertices) v = v * VertexScale;
    s.StrokeWidth *= StrokeScale;
    s.FilterF *= FilterScale;
  }
  for (TVectorGradient& g : Gradients) {
    g.V1 = g.V1 * VertexScale;
    g.V2 = g.V2 * VertexScale;
    g.C = g.C * VertexScale;
    g.R *= VertexScale;
  }
}

void TVectorImage::TransformColors(const TColorMatrix& CM) {
  auto apply = [&](uint32_t& C) {
    C = CM.Transform(C);
    // A result with zero alpha must become 0: as a fill or stroke, 0x00000003 would otherwise be
    // taken for a reference to the third gradient.
    if ((C >> 24) == 0) C = 0;
  };
  for (TVectorShape& s : Shapes) {
    // The test leaves gradient references alone; their colours change through the stops below.
    if (IsColor(s.Fill)) apply(s.Fill);
    if (IsColor(s.Stroke)) apply(s.Stroke);
  }
  for (TVectorGradient& g : Gradients) {
    for (auto& st : g.Stops) apply(st.ARGB);
  }
}

// ---- grid fitting ----

void TVectorImage::GridFit() {
  // Works in stages: stroke widths are rounded, then absolute hints, rounded distances and plain
  // offsets place single vertices, and at last the remaining vertices follow the placed ones.
  // Horizontal hints change x and vertical hints y. The image must already have its final scale,
  // since the rounding is to whole units of its coordinates.
  const size_t n = Shapes.size();
  // Every shape's vertices as they were and which of their coordinates are
  // fitted (bit 0: x, bit 1: y), one after the other from Start[shape]; the
  // thread keeps the buffers from image to image.
  struct TGridFitScratch {
    std::vector<TFloatPoint> Saved;
    std::vector<uint8_t> Fitted;
    std::vector<size_t> Start;
    std::vector<uint8_t> Valid;
    std::vector<int32_t> Fixed;
  };
  static thread_local TGridFitScratch scratch;
  scratch.Saved.clear();
  scratch.Start.resize(n);
  scratch.Valid.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // Invalid shapes are saved too, so that Start stays right for the shapes after them. Fitting
    // changes no commands and no vertex counts, so the Valid flags hold until the end.
    scratch.Start[i] = scratch.Saved.size();
    scratch.Saved.insert(scratch.Saved.end(), Shapes[i].Vertices.begin(), Shapes[i].Vertices.end());
    scratch.Valid[i] = ValidateShape(Shapes[i]) ? 1 : 0;
  }
  // Clears the flags left by the previous image on this thread; stale ones would make hints look
  // already applied.
  scratch.Fitted.assign(scratch.Saved.size(), 0);
  auto saved = [&](size_t S, size_t V) -> TFloatPoint& { return scratch.Saved[scratch.Start[S] + V]; };
  auto fitted = [&](size_t S, size_t V) -> uint8_t& { return scratch.Fitted[scratch.Start[S] + V]; };
  const std::vector<uint8_t>& valid = scratch.Valid;
  // Widths are settled before the hints run, because hint command 7 chooses its rounding by the
  // stroke width.
  for (TVectorShape& s : Shapes) {
    const float w = s.StrokeWidth;
    switch (s.StrokeRounding) {
      case StrokeRounding_HalfPixel: s.StrokeWidth = 0.5f; break;
      case StrokeRounding_OnePixel: s.StrokeWidth = 1; break;
      case StrokeRounding_TwoPixel: s.StrokeWidth = 2; break;
      case StrokeRounding_ThreePixel: s.StrokeWidth = 3; break;
      // Rounds to the nearest half, but not below one half: 0.8 gives 2 / 2 = 1, and 0.1 gives 0,
      // raised to 1, so 0.5.
      case StrokeRounding_HalfGrid: s.StrokeWidth = float(std::max(RoundInt(2 * w), 1)) / 2; break;
      case StrokeRounding_Grid: s.StrokeWidth = float(std::max(RoundInt(w), 1)); break;
      // Rounds to an even width of at least 2: 2.6 is halved to 1.3, rounded to 1 and doubled to
      // 2.
      case StrokeRounding_DoubleGrid: s.StrokeWidth = 2.0f * float(std::max(RoundInt(w / 2), 1)); break;
      default: break;
    }
  }

  // The vertex a reference designates: a command's first vertex, a curve's end.
  auto resolve = [&](uint32_t Ref, int32_t& S, int32_t& V) {
    int32_t c;
    // GetVertex checks the shape index, so valid[S] may be read only after it has succeeded.
    if (!GetVertex(Ref, S, c, V) || !valid[S]) return false;
    const TPathCommand cmd = Shapes[S].Commands[c];
    // The closing commands have no end vertex of their own, so a hint cannot refer to them.
    if (cmd == PathCommand_LineToC || cmd == PathCommand_CurveToC) return false;
    if (cmd == PathCommand_CurveTo) V += 2;
    return V < static_cast<int32_t>(Shapes[S].Vertices.size());
  };
  auto coord = [](TFloatPoint& P, bool H) -> float& { return H ? P.X : P.Y; };
  auto pass = [&](auto&& Apply) {
    for (const bool h : {true, false}) {
      for (const TVertexHint& hint : h ? HorzHints : VertHints) Apply(hint, h);
    }
  };

  pass([&](const TVertexHint& Hint, bool H) {
    const uint8_t k = Hint.Cmd;
    // Commands 6, 8 and 9 depend on a second vertex and wait for the later passes; unknown
    // commands are ignored.
    if (k < 1 || k > 7 || k == 6) return;
    int32_t s, v;
    const uint8_t bit = H ? 1 : 2;
    // The first hint to place a coordinate wins; later ones for the same axis of that vertex are
    // skipped, in the relative passes too.
    if (!resolve(Hint.CmdRef1, s, v) || (fitted(s, v) & bit)) return;
    float& x = coord(Shapes[s].Vertices[v], H);
    int kind = k;
    if (kind == 7) {
      const float w = Shapes[s].StrokeWidth;
      // Command 7 goes to a whole number when there is no stroke or its width is even, and
      // otherwise to a half. So 10.3 becomes 10 with width 2 and 10.5 with width 1. The 1.5 limit
      // keeps hairlines, whose width rounds to 0, from counting as even.
      kind = Shapes[s].Stroke == 0 || (w >= 1.5f && RoundInt(w) % 2 == 0) ? 1 : 2;
    }
    switch (kind) {
      case 1: x = std::nearbyint(x); break;
      case 2: x = std::floor(x) + 0.5f; break;
      case 3: x = std::floor(x); break;
      case 4: x = std::ceil(x); break;
      // Nearest half: 3.3 becomes 6.6, then 7, then 3.5.
      case 5: x = std::nearbyint(2 * x) / 2; break;
    }
    fitted(s, v) |= bit;
  });
  // Places the first vertex at a distance from the second. The distance comes from the saved
  // positions but is added to the second vertex's current one, so hints can chain, and their order
  // in the list matters when they do.
  auto relative = [&](const TVertexHint& Hint, bool H, bool Distance) {
    int32_t s, v, s2, v2;
    const uint8_t bit = H ? 1 : 2;
    if (!resolve(Hint.CmdRef1, s, v) || (fitted(s, v) & bit) || !resolve(Hint.CmdRef2, s2, v2)) return;
    float d = coord(saved(s, v), H) - coord(saved(s2, v2), H);
    // Command 8 rounds the distance to a whole number, 4.7 to 5. Command 9 rounds it to a number
    // ending in one half: 4.3 becomes 4.8, then 5, then 4.5.
    if (Distance) d = Hint.Cmd == 8 ? std::nearbyint(d) : std::nearbyint(d + 0.5f) - 0.5f;
    coord(Shapes[s].Vertices[v], H) = coord(Shapes[s2].Vertices[v2], H) + d;
    fitted(s, v) |= bit;
  };
  pass([&](const TVertexHint& Hint, bool H) {
    if (Hint.Cmd == 8 || Hint.Cmd == 9) relative(Hint, H, true);
  });
  // Runs last, so that an unrounded offset can follow a vertex that one of the earlier passes has
  // moved.
  pass([&](const TVertexHint& Hint, bool H) {
    if (Hint.Cmd == 6) relative(Hint, H, false);
  });

  // Unhinted vertices follow their fitted neighbours along each subpath.
  for (size_t si = 0; si < n; ++si) {
    if (!valid[si]) continue;
    TVectorShape& shape = Shapes[si];
    const int32_t nv = static_cast<int32_t>(shape.Vertices.size());
    // The axes are handled separately; a vertex may be fitted in x and still have to follow its
    // neighbours in y.
    for (const bool h : {true, false}) {
      const uint8_t bit = h ? 1 : 2;
      // Read from the saved copy, so the result does not depend on which neighbours have already
      // been moved.
      auto orig = [&](int32_t j) { return coord(saved(si, j), h); };
      auto disp = [&](int32_t j) { return coord(shape.Vertices[j], h) - orig(j); };
      auto interpolate = [&](int32_t First, int32_t Last, bool Closed) {
        std::vector<int32_t>& f = scratch.Fixed;
        f.clear();
        for (int32_t j = First; j <= Last; ++j) {
          if (fitted(si, j) & bit) f.push_back(j);
        }
        // Without a fitted vertex there is nothing to follow, and the subpath keeps its place on
        // this axis.
        if (f.empty()) return;
        auto between = [&](int32_t a, int32_t b, int32_t j) {
          const float oa = orig(a), ob = orig(b);
          // Guards the division below; when the two ends lie this close together on the axis, the
          // vertex stays where it was.
          if (std::fabs(ob - oa) <= 0.01f) return;
          const float s = orig(j), da = disp(a), db = disp(b);
          // The displacement varies linearly with the original position. With ends at 10 and 20
          // moved by 0.4 and -0.2, a vertex at 15 moves by 0.1 to 15.1. A vertex outside the two
          // ends is extrapolated along the same line.
          coord(shape.Vertices[j], h) = s + da + (db - da) * (s - oa) / (ob - oa);
        };
        auto shift = [&](int32_t j, float d) { coord(shape.Vertices[j], h) = orig(j) + d; };
        // A single fitted vertex carries the whole subpath with it, which keeps the subpath's
        // shape on this axis.
        if (f.size() == 1) {
          const float d = disp(f[0]);
          for (int32_t j = First; j <= Last; ++j) {
            if (j != f[0]) shift(j, d);
          }
          return;
        }
        for (size_t k = 0; k + 1 < f.size(); ++k) {
          for (int32_t j = f[k] + 1; j < f[k + 1]; ++j) between(f[k], f[k + 1], j);
        }
        const int32_t a = f.back(), b = f.front();
        // In a closed subpath the last and first fitted vertices are neighbours across the start,
        // so both tails are interpolated between them. In an open one each tail shifts rigidly
        // with its nearest fitted vertex.
        if (Closed) {
          for (int32_t j = a + 1; j <= Last; ++j) between(a, b, j);
          for (int32_t j = First; j < b; ++j) between(a, b, j);
        } else {
          const float da = disp(b), db = disp(a);
          for (int32_t j = First; j < b; ++j) shift(j, da);
          for (int32_t j = a + 1; j <= Last; ++j) shift(j, db);
        }
      };
      const size_t nc = shape.Commands.size();
      int32_t vi = 0;
      for (size_t i = 0; i < nc;) {
        // Commands outside a subpath, such as those after a close and before the next MoveTo, are
        // not fitted, but their vertices must still be counted.
        if (shape.Commands[i] != PathCommand_MoveTo) {
          vi += CommandVertices(shape.Commands[i++]);
          continue;
        }
        const int32_t first = vi++;
        bool closed = false;
        // The subpath runs up to the next MoveTo or through a closing command, which is included
        // so that the control points of a CurveToC are fitted as well.
        for (++i; i < nc && shape.Commands[i] != PathCommand_MoveTo; ++i) {
          vi += CommandVertices(shape.Commands[i]);
          if (shape.Commands[i] == PathCommand_LineToC || shape.Commands[i] == PathCommand_CurveToC) {
            closed = true;
            ++i;
            break;
          }
        }
        const int32_t last = vi - 1;
        G32_ASSERT(first >= 0 && last < nv && first <= last);
        interpolate(first, last, closed);
      }
    }
  }
}

// ---- rendering ----

void TVectorImage::Render(TRenderContext& RC, const TVectorImageRenderParameters& Parameters) const {
  if (!RenderContextValid(RC)) return;
  const TXForm& xf = Parameters.XForm;
  // One path for every shape: it keeps its entries' memory from shape to shape.
  TPath path;
  for (const TVectorShape& s : Shapes) {
    // Shapes can also be filled in without Deserialize, so each is checked again before its
    // vertices are used.
    if (!ValidateShape(s)) continue;
    path.Clear();
    BuildPath(s, xf, path);
    if (path.Count() == 0) continue;
    TRenderContext* target = &RC;
    std::unique_ptr<TG32Pixmap> layer;
    TRect bounds;
    // Translucent and filtered shapes are drawn alone first, then blended.
    if (s.Opacity != 255 || s.Filter != ShapeFilter_None) {
      std::unique_ptr<TPath> outline;
      const TPath* b = &path;
      if (s.Stroke != 0) {
        outline = CreateStrokedPath(&path, std::max(s.StrokeWidth * Parameters.StrokeScale, 1.0f), s.StrokeLineCap,
                                    s.StrokeLineCap, s.StrokeLineJoin, s.StrokeMiterLimit);
        b = outline.get();
      }
      const TFloatRect& f = b->BoundingBox();
      // Bounds out of range (a path scaled past what a float holds) become
      // the clip's; NaN bounds give an empty layer.
      auto clampI = [](float v) { return v == v ? static_cast<int32_t>(std::clamp(v, -1e8f, 1e8f)) : 0; };
      // Widened by one pixel and rounded outwards, so that partly covered edge pixels fall inside
      // the layer.
      bounds = {clampI(std::floor(f.Left - 1)), clampI(std::floor(f.Top - 1)), clampI(std::ceil(f.Right + 1)),
                clampI(std::ceil(f.Bottom + 1))};
      // Only what the target can show is worth a layer.
      if (!RectIntersect(bounds, bounds, RC.ClipRect)) continue;
      layer = std::make_unique<TG32Pixmap>(bounds.Width(), bounds.Height());
      if (layer->Empty()) continue;
      layer->SetColorSpace(csSRGB);
      layer->SetBlendMode(bmOVER_ARGB);
      // The drawing below blends over what is there, so the layer has to start out fully
      // transparent.
      layer->ClearARGB(0);
      // With its origin at the bounds' corner, the layer accepts the same path coordinates as the
      // target, and the drawing code below need not know which of the two it has.
      layer->SetOrigin({bounds.Left, bounds.Top});
      target = &layer->RC;
    }

    const uint32_t rule = s.FillRule == FillRule_EvenOdd ? frEvenOdd : frNonZero;
    if (IsColor(s.Fill)) {
      FillPath(*target, path, s.Fill, rule);
    } else if (s.Fill >= 1 && s.Fill <= 65534 && s.Fill <= Gradients.size()) {
      // Paint numbers are one-based, hence the - 1. A number beyond the gradient list paints
      // nothing.
      auto d = MakeDescriptor(Gradients[s.Fill - 1], xf, target->ColorSpace, -1);
      FillPathGradient(*target, path, *d, rule);
    }

    float width = s.StrokeWidth * Parameters.StrokeScale;
    if (!(width == width)) width = 0;
    int32_t factor = -1;
    // Strokes thinner than 0.75 are drawn at 0.75 with less alpha instead. A width of 0.25 gives
    // factor 85, a third of the colour's alpha; a width of zero or less gives factor 0. Wider
    // strokes keep -1, which means no scaling.
    if (width < 0.75f) {
      factor = std::clamp(RoundInt(width * 255 / 0.75f), 0, 255);
      width = 0.75f;
    }
    if (IsColor(s.Stroke)) {
      StrokePath(*target, path, ScaleAlpha(s.Stroke, factor), width, s.StrokeLineCap, s.StrokeLineCap, s.StrokeLineJoin,
                 s.StrokeMiterLimit);
    } else if (s.Stroke >= 1 && s.Stroke <= 65534 && s.Stroke <= Gradients.size()) {
      auto d = MakeDescriptor(Gradients[s.Stroke - 1], xf, target->ColorSpace, factor);
      StrokePathGradient(*target, path, *d, width, s.StrokeLineCap, s.StrokeLineCap, s.StrokeLineJoin,
                         s.StrokeMiterLimit);
    }

    if (layer) {
      // Filters and the final blit address the layer from its own top left corner, so the origin
      // used for drawing must be undone first.
      layer->SetOrigin({0, 0});
      const TRect whole{0, 0, layer->Width(), layer->Height()};
      if (s.Filter == ShapeFilter_Feather) {
        // Erode, then blur: the edge softens inwards, so the shape keeps its
        // outer size. g is the radius in 1/256 pixels; below one pixel the
        // fraction becomes the weight of a one-pixel filter.
        const int32_t g = RoundInt(s.FilterF * 256 * Parameters.FilterScale);
        // A filter size of 2.5 at scale 1 gives g = 640, so radius 2 with full weight 256; a size
        // of 0.5 gives g = 128, so radius 1 with weight 128.
        const int32_t radius = g > 255 ? g / 256 : 1;
        const int32_t weight = g > 255 ? 256 : std::max(g, 0);
        RenderContextFilterAlpha(layer->RC, whole, mfErode, weight, weight, radius, radius);
        RenderContextFilterAlpha(layer->RC, whole, mfBoxBlur, weight, weight, radius, radius);
      } else if (s.Filter == ShapeFilter_InnerGlow) {
        DrawInnerGlow(layer->RC, whole, s.FilterLW, std::max(RoundInt(s.FilterF * Parameters.FilterScale), 1));
      }
      // Opacity is applied once to the finished layer, so the fill does not show through the
      // stroke where they overlap.
      G32AlphaBlt(RC, bounds.Left, bounds.Top, s.Opacity, {0, 0, bounds.Width(), bounds.Height()}, layer->RC);
    }
  }
}

void TVectorImage::Render(TRenderContext& RC, int32_t X, int32_t Y) const {
  TVectorImageRenderParameters p;
  // The half-pixel shift is part of the transform, so it moves gradient geometry together with the
  // paths.
  p.XForm.Translate(-0.5f, -0.5f);
  TPoint old;
  RenderContextOffsetOrigin(RC, -X, -Y, old);
  // Puts the caller's origin back on every way out, including an exception from the drawing.
  struct TRestore {
    TRenderContext& RC;
    TPoint Old;
    ~TRestore() {
      TPoint ignored;
      RenderContextSetOriginPoint(RC, Old, ignored);
    }
  } restore{RC, old};
  Render(RC, p);
}

// ---- catalogs ----

TVectorImageCatalogEntry::TVectorImageCatalogEntry(TVectorImageCatalog* ACatalog, std::string AName)
    : FCatalog(ACatalog), Name(std::move(AName)) {
  // An entry adds itself to its catalog here and takes itself out in its destructor, so the
  // catalog has to outlive it.
  G32_ASSERT(ACatalog != nullptr);
  FCatalog->Entries.push_back(this);
}

TVectorImageCatalogEntry::~TVectorImageCatalogEntry() {
  auto& e = FCatalog->Entries;
  e.erase(std::remove(e.begin(), e.end(), this), e.end());
}

// Decodes a fresh image for the caller to own. It gives null when the raw bytes are not loaded,
// are too many for the int32_t length that Deserialize takes, or fail to decode.
std::unique_ptr<TVectorImage> TVectorImageCatalogEntry::LoadImage() const {
  if (LoadState != lsRawLoaded || RawData.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return nullptr;
  }
  auto image = std::make_unique<TVectorImage>(0.0f, 0.0f);
  if (!image->Deserialize(RawData.data(), static_cast<int32_t>(RawData.size()))) return nullptr;
  image->Name = Name;
  return image;
}

void TVectorImageCatalogEntry::SetRawData(std::vector<uint8_t> Bytes) {
  RawData = std::move(Bytes);
  // The bytes no longer come from a stream, so the offset is marked as absent. LoadRaw returns at
  // once for such an entry because of its load state.
  DataOffset = -1;
  LoadState = lsRawLoaded;
}

// Deleting an entry changes Entries, so the loop takes the last one each time rather than
// iterating. Entry pointers obtained earlier are invalid afterwards.
void TVectorImageCatalog::Clear() {
  while (!Entries.empty()) delete Entries.back();  // each entry removes itself
}

namespace {

bool ReadU32(TG32Stream& S, uint32_t& V) {
  uint8_t b[4];
  if (S.Read(b, 4) != 4) return false;
  V = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  return true;
}

bool WriteU32(TG32Stream& S, uint32_t V) {
  const uint8_t b[4] = {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)};
  return S.Write(b, 4) == 4;
}

}  // namespace

// Reads names and offsets only; the image bytes come later through LoadRaw. The old entries are
// dropped even when reading fails, and entries read before a failure remain.
bool TVectorImageCatalog::LoadTOC(TG32Stream& Stream) {
  Clear();
  uint32_t tag, version, count;
  if (!ReadU32(Stream, tag) || tag != kTagImage || !ReadU32(Stream, version) || version != 1 ||
      !ReadU32(Stream, count)) {
    return false;
  }
  // Nothing is reserved from count: an overstated one simply ends at the first read that fails.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t etag, len, offset;
    if (!ReadU32(Stream, etag) || etag != kTagShape || !ReadU32(Stream, len) || len >= 256 ||
        !ReadU32(Stream, offset)) {
      return false;
    }
    std::string name(len, '\0');
    if (len > 0 && Stream.Read(name.data(), static_cast<int32_t>(len)) != static_cast<int32_t>(len)) return false;
    auto* entry = new TVectorImageCatalogEntry(this, std::move(name));  // owned by this catalog
    // An offset of 0x80000000 or more turns negative here, and LoadRaw refuses negative offsets.
    entry->DataOffset = static_cast<int32_t>(offset);
  }
  return true;
}

// Loads one entry's bytes from the stream that its table of contents came from. The offset leads
// to a 32-bit length followed by the data, and the entry is changed only once everything has
// arrived.
bool TVectorImageCatalog::LoadRaw(TG32Stream& Stream, TVectorImageCatalogEntry& Entry) {
  if (Entry.LoadState == lsRawLoaded) return true;
  uint32_t size;
  if (Entry.DataOffset < 0 || !Stream.Seek(Entry.DataOffset, 'b') || !ReadU32(Stream, size)) return false;
  if (size > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return false;
  // Grown as the bytes arrive, so a size that the stream cannot back costs
  // no more memory than the stream holds.
  std::vector<uint8_t> data;
  while (data.size() < size) {
    // At most 1 MiB per step, so 2.5 MiB arrive in three reads.
    const size_t chunk = std::min<size_t>(size - data.size(), 1 << 20);
    const size_t at = data.size();
    data.resize(at + chunk);
    if (Stream.Read(data.data() + at, static_cast<int32_t>(chunk)) != static_cast<int32_t>(chunk)) return false;
  }
  Entry.RawData = std::move(data);
  Entry.LoadState = lsRawLoaded;
  return true;
}

// Stops at the first failure; entries loaded up to then stay loaded and are passed over on the
// next call.
bool TVectorImageCatalog::LoadRawAll(TG32Stream& Stream) {
  for (TVectorImageCatalogEntry* e : Entries) {
    if (!LoadRaw(Stream, *e)) return false;
  }
  return true;
}

// Linear and exact; when names repeat, the first entry in catalog order is found.
TVectorImageCatalogEntry* TVectorImageCatalog::FindEntry(const std::string& Name) const {
  for (TVectorImageCatalogEntry* e : Entries) {
    if (e->Name == Name) return e;
  }
  return nullptr;
}

bool TVectorImageCatalog::CanSave() const {
  return std::all_of(Entries.begin(), Entries.end(),
                     [](const TVectorImageCatalogEntry* e) { return e->LoadState == lsRawLoaded; });
}

bool TVectorImageCatalog::Save(TG32Stream& Stream) const {
  if (!CanSave()) return false;
  if (!WriteU32(Stream, kTagImage) || !WriteU32(Stream, 1) || !WriteU32(Stream, uint32_t(Entries.size()))) {
    return false;
  }
  // The data starts after the 12-byte header and 12 bytes plus the name for each entry. With
  // entries named "a" and "bc" that is 12 + 13 + 14 = 39; if the first holds 100 bytes, the
  // second's offset is 39 + 4 + 100 = 143.
  uint64_t offset = 12;
  for (const auto* e : Entries) offset += 12 + e->Name.size();
  for (const auto* e : Entries) {
    if (!WriteU32(Stream, kTagShape) || !WriteU32(Stream, uint32_t(e->Name.size())) ||
        !WriteU32(Stream, uint32_t(offset))) {
      return false;
    }
    if (!e->Name.empty() && Stream.Write(e->Name.data(), int32_t(e->Name.size())) != int32_t(e->Name.size())) {
      return false;
    }
    offset += 4 + e->RawData.size();
  }
  // Must go through the entries in the same order as the loop that handed out the offsets.
  for (const auto* e : Entries) {
    if (!WriteU32(Stream, uint32_t(e->RawData.size()))) return false;
    if (!e->RawData.empty() &&
        Stream.Write(e->RawData.data(), int32_t(e->RawData.size())) != int32_t(e->RawData.size())) {
      return false;
    }
  }
  return true;
}

// ---- image list ----

void TVectorImageList::LoadFromStream(TG32Stream& Stream) {
  TVectorImageCatalog catalog;
  // All or nothing: no image is added unless the table and the bytes of every entry could be read.
  if (!catalog.LoadTOC(Stream) || !catalog.LoadRawAll(Stream)) return;
  for (const TVectorImageCatalogEntry* e : catalog.Entries) {
    // The size given here stands only if the image's header is refused; otherwise Deserialize
    // replaces it. One image is added per entry, so the new indices follow the catalog's order.
    auto image = std::make_unique<TVectorImage>(1024.0f, 1024.0f);
    image->Name = e->Name;
    image->Deserialize(e->RawData.data(), static_cast<int32_t>(e->RawData.size()));
    Images.push_back(std::move(image));
  }
}

void TVectorImageList::LoadFromFile(platform::rtl::StringView FileName) {
  TG32FileStream stream(FileName, 'r');
  LoadFromStream(stream);
}

// The cache is indexed like Images, so the two are emptied together.
void TVectorImageList::Clear() {
  Images.clear();
  Cache.clear();
}

// Needed after an image is changed in place: the cache test compares sizes and effects, not the
// image's contents.
void TVectorImageList::ClearCache() { Cache.clear(); }

int32_t TVectorImageList::FindImage(const std::string& ImageName) const {
  for (size_t i = 0; i < Images.size(); ++i) {
    if (Images[i]->Name == ImageName) return static_cast<int32_t>(i);
  }
  return -1;
}

bool TVectorImageList::GetImageNativeDimensions(int32_t ImageIndex, float& W, float& H) const {
  if (ImageIndex < 0 || ImageIndex >= static_cast<int32_t>(Images.size())) return false;
  W = Images[ImageIndex]->Width;
  H = Images[ImageIndex]->Height;
  return true;
}

void TVectorImageList::DrawImage(TRenderContext& RC, const TRect& R, int32_t ImageIndex, uint8_t Alpha) {
  DrawImage(RC, R, ImageIndex, Alpha, TVectorImageEffect{});
}

void TVectorImageList::DrawImage(TRenderContext& RC, const TRect& R, int32_t ImageIndex, uint8_t Alpha,
                                 const TVectorImageEffect& Effect) {
  // The bitmap may reach beyond R to hold a shadow; subtracting the offset puts the content, not
  // the bitmap's corner, at R's top left. Alpha is applied only here, so fading an image does not
  // render it again.
  if (const TCacheEntry* c = CachedImage(R, ImageIndex, Effect))
    G32AlphaBlt(RC, R.Left - c->ContentOffset.X, R.Top - c->ContentOffset.Y, Alpha,
                {0, 0, c->Pixmap->Width(), c->Pixmap->Height()}, c->Pixmap->RC);
}

void TVectorImageList::DrawImage(platform::win::HDC DC, const TRect& R, int32_t ImageIndex, uint8_t Alpha) {
  DrawImage(DC, R, ImageIndex, Alpha, TVectorImageEffect{});
}

void TVectorImageList::DrawImage(platform::win::HDC DC, const TRect& R, int32_t ImageIndex, uint8_t Alpha,
                                 const TVectorImageEffect& Effect) {
  if (const TCacheEntry* c = CachedImage(R, ImageIndex, Effect))
    G32AlphaBltToDC(DC, R.Left - c->ContentOffset.X, R.Top - c->ContentOffset.Y, Alpha,
                    {0, 0, c->Pixmap->Width(), c->Pixmap->Height()}, c->Pixmap->RC);
}

// Gives the rendered bitmap for this size and effect, rendering only when the stored one does not
// match. There is one entry per image, so alternating between two sizes renders on each call. The
// pointer refers into Cache and must not be kept across a change to it.
const TVectorImageList::TCacheEntry* TVectorImageList::CachedImage(const TRect& R, int32_t ImageIndex,
                                                                   const TVectorImageEffect& Effect) {
  if (ImageIndex < 0 || ImageIndex >= static_cast<int32_t>(Images.size()) || RectIsEmpty(R)) return nullptr;
  const TPoint content{R.Width(), R.Height()};
  TRect area{0, 0, content.X, content.Y};
  // Finds the area that holds both content and shadow, relative to the content's corner. With
  // feather 4, no grow and offset (2, 2), the shadow runs from -2 to the width plus 6, so the
  // bitmap is 8 pixels wider and the content sits at 2.
  if (Effect.ShadowColor != 0) {
    TRect shadow = area;
    if (Effect.ShadowGrow != 0) RectInflate(shadow, Effect.ShadowGrow, Effect.ShadowGrow);
    if (Effect.ShadowFeather > 0) RectInflate(shadow, Effect.ShadowFeather, Effect.ShadowFeather);
    RectOffset(shadow, Effect.ShadowOffset.X, Effect.ShadowOffset.Y);
    area = {std::min(area.Left, shadow.Left), std::min(area.Top, shadow.Top), std::max(area.Right, shadow.Right),
            std::max(area.Bottom, shadow.Bottom)};
  }
  // Entries match images by index alone, so when the counts differ the whole cache is dropped.
  if (Cache.size() != Images.size()) {
    Cache.clear();
    Cache.resize(Images.size());
  }
  TCacheEntry& c = Cache[ImageIndex];
  const TPoint offset{-area.Left, -area.Top};
  const bool fresh = c.Pixmap && c.Pixmap->Width() == area.Width() && c.Pixmap->Height() == area.Height() &&
                     c.ContentSize == content && c.Effect == Effect;
  if (!fresh) {
    // A bitmap of the right size is kept and drawn again, which is why it has to be cleared below.
    if (!c.Pixmap || c.Pixmap->Width() != area.Width() || c.Pixmap->Height() != area.Height()) {
      c.Pixmap = std::make_unique<TG32Pixmap>(area.Width(), area.Height());
    }
    c.ContentSize = content;
    c.ContentOffset = offset;
    c.Effect = Effect;
    TG32Pixmap& pm = *c.Pixmap;
    if (pm.Empty()) return nullptr;
    pm.SetColorSpace(csSRGB);
    pm.SetBlendMode(bmOVER_ARGB);
    pm.ClearARGB(0);
    const TVectorImage& source = *Images[ImageIndex];
    // The height is the divisor for the scale; without a positive one the entry stays a
    // transparent bitmap.
    if (source.Height > 0) {
      // A working copy to scale and fit: the list's own, whose buffers the
      // next image's copy reuses.
      if (FWork)
        *FWork = source;
      else
        FWork = source.Clone();
      TVectorImage* image = FWork.get();
      // The height alone sets the scale, which keeps the proportions: an image of height 24 drawn
      // into a height of 48 is doubled whatever the width of R. It must come before GridFit, which
      // rounds to the final pixels.
      image->Scale(static_cast<float>(content.Y) / source.Height);
      image->GridFit();
      if (Effect.ShadowColor == 0) {
        image->Render(pm.RC, offset.X, offset.Y);
      } else {
        // The shadow is made from the content's own alpha, so the content is
        // drawn alone first and laid over its shadow afterwards.
        TG32Pixmap content_pm(content.X, content.Y);
        if (!content_pm.Empty()) {
          content_pm.SetColorSpace(csSRGB);
          content_pm.SetBlendMode(bmOVER_ARGB);
          content_pm.ClearARGB(0);
          image->Render(content_pm.RC, 0, 0);
          const TRect whole{0, 0, content.X, content.Y};
          DrawAlphaShadow(pm.RC, offset.X + Effect.ShadowOffset.X, offset.Y + Effect.ShadowOffset.Y, Effect.ShadowColor,
                          Effect.ShadowGrow, Effect.ShadowFeather, whole, content_pm.RC);
          // Laid over the shadow at full alpha; the caller's Alpha then fades both together.
          G32AlphaBlt(pm.RC, offset.X, offset.Y, 255, whole, content_pm.RC);
        }
      }
    }
  }
  return &c;
}

}  // namespace g32
