/*
 * Draws rounded rectangles, checkerboards and dotted lines into a render context. The rounded
 * shapes share one path: Prepare rejects empty work and fits the radii, Corners places four
 * quarter discs, the corner painters decode their rows from a coverage table, and straight runs
 * cover what lies between. These pieces do not overlap, so a translucent colour is blended once
 * per pixel. A checkerboard of two colours is clipped first and then written straight into the
 * pixel rows, and a two-coloured dotted line is such a checkerboard one pixel thick.
 */
#include "libs/g32/g32_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "libs/g32/g32_base.h"
#include "libs/g32/g32_blend.h"
#include "libs/g32/g32_utils.h"

namespace g32 {

namespace {

// ---------------------------------------------------------------------------
// The coverage table

// Area of the pixel [i, i + 1] x [j, j + 1] inside the disc x^2 + y^2 <= r^2.
double PixelArea(double r, double i, double j) {
  // Antiderivative of sqrt(r^2 - x^2), so F(hi) - F(lo) is the area under the arc between two
  // columns. The max keeps a rounding error at x = r from reaching the square root as a negative
  // number.
  const auto F = [r](double x) {
    return 0.5 * (x * std::sqrt(std::max(0.0, r * r - x * x)) + r * r * std::asin(x / r));
  };
  const double a0 = j < r ? std::sqrt(r * r - j * j) : 0;                  // where the arc leaves the row
  const double a1 = j + 1 < r ? std::sqrt(r * r - (j + 1) * (j + 1)) : 0;  // up to here the row is full
  double area = std::max(0.0, std::min(i + 1, a1) - i);
  const double lo = std::max(i, a1), hi = std::min(i + 1, a0);
  // Adds the part where the arc crosses the pixel, less the j rows below it. For r = 4, i = 0, j =
  // 3 no column is full, and F(1) - F(0) - 3 gives about 0.958.
  if (hi > lo) area += F(hi) - F(lo) - j * (hi - lo);
  return area;
}

// Radius r fills exactly 2r - 1 bytes, so the blocks before it add up to (r - 1)^2 and radii 1 to
// 100 fill the 10,000 bytes without gaps. Raising MaxCornerRadius means enlarging this array to
// its square.
struct TCoverageTable {
  uint8_t Bytes[10000];
  TCoverageTable() {
    // The three smallest radii as the interface has always drawn them.
    static const uint8_t small[9] = {101 | 0x80, 117, 39 | 0x80, 117 | 0x80, 120, 73, 2 | 0x80, 73 | 0x80, 120 | 0x80};
    // Blocks of 1, 3 and 5 bytes for radii 1 to 3 take offsets 0 to 8; the computed blocks begin
    // at offset 9 with radius 4.
    std::memcpy(Bytes, small, sizeof small);
    for (int r = 4; r <= MaxCornerRadius; ++r) {
      uint8_t* p = Bytes + (r - 1) * (r - 1);
      int prevTotal = 0;
      for (int k = 0; k < r; ++k) {
        const int j = r - 1 - k;
        // Columns the arc touches in this row. The 1e-9 keeps a tiny error above a whole number
        // from adding an empty column: r = 5, j = 3 must give 4. For r = 4 the rows have totals 3,
        // 4, 4, 4.
        const int total = static_cast<int>(std::ceil(std::sqrt(double(r) * r - double(j) * j) - 1e-9));
        // The arc enters this row beyond column prevTotal - 1, so the columns before that are full
        // and need no bytes. With r = 4 the rows store 3, 2, 1 and 1 bytes, 7 in all.
        const int solid = k == 0 ? 0 : prevTotal - 1;
        for (int i = solid; i < total; ++i) {
          // Coverage is kept in 128 steps and stored less one to fit seven bits beside the end
          // marker. Zero cannot be stored, so a barely touched pixel counts as 1; the 0.958 above
          // becomes 123 and is stored as 122.
          const int v = std::clamp(static_cast<int>(std::lround(PixelArea(r, i, j) * 128)), 1, 128);
          *p++ = static_cast<uint8_t>((v - 1) | (i == total - 1 ? 0x80 : 0));
        }
        prevTotal = total;
      }
    }
  }
};

// Built on first use rather than at load: filling it costs a few million
// instructions that a program showing no rounded shape should not pay at
// start. A function-local static is initialised once even when several
// threads draw their first corner together.
const TCoverageTable& ShapesCoverage() {
  static const TCoverageTable table;
  return table;
}

// One row of a quarter disc: a fully covered run, then partial pixels.
struct TCornerRow {
  int32_t Solid = 0;
  int32_t Count = 0;  // partial pixels
  const uint8_t* Bytes = nullptr;
  int32_t Total() const { return Solid + Count; }
  // Coverage 0..256 of column i (0 = the centre column).
  int32_t At(int32_t i) const {
    if (i < Solid) return 256;
    // A stored 122 gives 246 and the largest value, 127, gives 256, the same as a solid pixel.
    if (i < Solid + Count) return ((Bytes[i - Solid] & 0x7F) + 1) * 2;
    return 0;
  }
};

// The r rows of radius r, farthest from the centre first.
void DecodeRows(int32_t r, TCornerRow* Rows) {
  // r must be 1 to MaxCornerRadius, and Rows must have room for r entries. The rows point into the
  // static table, so they stay valid after the call.
  const uint8_t* p = ShapesCoverage().Bytes + (r - 1) * (r - 1);
  int32_t prevTotal = 0;
  for (int32_t k = 0; k < r; ++k) {
    TCornerRow& row = Rows[k];
    row.Solid = k == 0 ? 0 : prevTotal - 1;
    row.Bytes = p;
    row.Count = 0;
    // Counts up to and including the byte with the top bit set, so a row has at least one partial
    // pixel. Row starts are not stored, which is why the rows must be decoded in order from the
    // first.
    while (!(p[row.Count++] & 0x80)) {
    }
    p += row.Count;
    prevTotal = row.Total();
  }
}

// ---------------------------------------------------------------------------
// Drawing

// One call's drawing state: the context and one blend cache on its tables.
struct TPainter {
  explicit TPainter(TRenderContext& C) : Ctx(C) { BlendCacheInitSingle(Cache, RenderContextGamma(C)); }
  void Pixel(int32_t X, int32_t Y, TARGBColor C) { RenderContextDrawPixelCached(Ctx, X, Y, Cache, C); }
  void Run(int32_t X, int32_t Y, int32_t Count, TARGBColor C) {
    RenderContextDrawLineHorzCached(Ctx, X, Y, Count, C, Cache);
  }
  void Column(int32_t X, int32_t Y, int32_t Count, TARGBColor C) {
    RenderContextDrawLineVertCached(Ctx, X, Y, Count, C, Cache);
  }
  TRenderContext& Ctx;
  TBlendCache Cache;
};

inline TARGBColor WithAlpha(TARGBColor C, uint32_t Coverage) {
  // Scales only the alpha and leaves the colour channels as they are. Coverage 256 returns the
  // alpha unchanged; alpha 255 at coverage 128 gives (32640 + 128) >> 8 = 128.
  return (C & 0x00FFFFFF) | (((C >> 24) * Coverage + 128) >> 8) << 24;
}

// A corner addressed by its centre pixel and quadrant: 3 top-left, 2 top-right,
// 1 bottom-left, 0 bottom-right.
struct TCorner {
  int32_t CX, CY, Radius, Quadrant;
  bool Leftward() const { return Quadrant == 3 || Quadrant == 1; }
  // Row 0 is the outermost one, as in the table, so the top corners count downwards and the bottom
  // corners upwards; row Radius - 1 lands on CY.
  int32_t RowY(int32_t k) const { return Quadrant >= 2 ? CY - Radius + 1 + k : CY + Radius - 1 - k; }
  int32_t ColX(int32_t i) const { return Leftward() ? CX - i : CX + i; }
  // The first x of the columns [0, n).
  int32_t RunX(int32_t n) const { return Leftward() ? CX - n + 1 : CX; }
};

void FillCorner(TPainter& P, const TCorner& C, TARGBColor ARGB) {
  // A square corner has no block in the table and must not reach DecodeRows.
  if (C.Radius <= 0) return;
  TCornerRow rows[MaxCornerRadius];
  DecodeRows(C.Radius, rows);
  for (int32_t k = 0; k < C.Radius; ++k) {
    const TCornerRow& row = rows[k];
    const int32_t y = C.RowY(k);
    if (row.Solid > 0) P.Run(C.RunX(row.Solid), y, row.Solid, ARGB);
    for (int32_t i = row.Solid; i < row.Total(); ++i) P.Pixel(C.ColX(i), y, WithAlpha(ARGB, row.At(i)));
  }
}

// The ring between the disc of the corner's radius and the one a pixel
// smaller. Visit(x, y, outer, inner) gets every pixel the outer disc touches.
template <typename TVisit>
void WalkRing(const TCorner& C, TVisit Visit) {
  TCornerRow outer[MaxCornerRadius], inner[MaxCornerRadius];
  DecodeRows(C.Radius, outer);
  // With radius 1 there is no inner disc. The inner array then stays undecoded, which is fine
  // because the only row, k = 0, uses the empty one.
  if (C.Radius > 1) DecodeRows(C.Radius - 1, inner);
  for (int32_t k = 0; k < C.Radius; ++k) {
    const TCornerRow& o = outer[k];
    const TCornerRow none;
    // Both discs share a centre, but the smaller one has one row less, so outer row k lies level
    // with inner row k - 1. Visit is called once per row and walks the columns itself.
    const TCornerRow& in = k == 0 ? none : inner[k - 1];
    Visit(C, k, o, in);
  }
}

void FrameCorner(TPainter& P, const TCorner& C, TARGBColor ARGB) {
  if (C.Radius <= 0) return;
  WalkRing(C, [&](const TCorner& c, int32_t k, const TCornerRow& o, const TCornerRow& in) {
    const int32_t y = c.RowY(k);
    for (int32_t i = 0; i < o.Total(); ++i) {
      // The ring's coverage is the outer disc less the inner one. Pixels solid in both come to 0
      // and are skipped, which leaves the inside untouched.
      const int32_t d = o.At(i) - in.At(i);
      if (d > 0) P.Pixel(c.ColX(i), y, WithAlpha(ARGB, static_cast<uint32_t>(d)));
    }
  });
}

void MixedCorner(TPainter& P, const TCorner& C, TARGBColor Frame, TARGBColor Fill) {
  if (C.Radius <= 0) return;
  const TGammaInfo& g = *RenderContextGamma(P.Ctx);
  TLinear16 frame, fill;
  // The two colours are mixed as linear values and converted back for each pixel, so the mixing is
  // not done on gamma-encoded channels.
  ColorToLinear16(Frame, g, frame);
  ColorToLinear16(Fill, g, fill);
  WalkRing(C, [&](const TCorner& c, int32_t k, const TCornerRow& o, const TCornerRow& in) {
    const int32_t y = c.RowY(k);
    // Inside both discs: plain fill.
    const int32_t both = std::min(o.Solid, in.Solid);
    if (both > 0) P.Run(c.RunX(both), y, both, Fill);
    for (int32_t i = both; i < o.Total(); ++i) {
      // Inner is capped at outer because the subtraction below is unsigned and would wrap.
      const uint32_t outer = static_cast<uint32_t>(o.At(i)), inner = static_cast<uint32_t>(std::min(in.At(i), o.At(i)));
      // The frame weighs outer - inner, the fill weighs inner, and the rest up to 256 stays
      // transparent. Outer 256 and inner 64 give three quarters frame and one quarter fill.
      const auto mix = [&](uint32_t f, uint32_t l) { return (f * (outer - inner) + l * inner + 128) >> 8; };
      const TLinear16 m{mix(frame.A, fill.A), mix(frame.R, fill.R), mix(frame.G, fill.G), mix(frame.B, fill.B)};
      P.Pixel(c.ColX(i), y, Linear16ToColor(m, g));
    }
  });
}

// The common preamble of the three round rectangles: false when nothing is
// drawn; otherwise the radii fitted and R made inclusive.
bool Prepare(TRenderContext& Ctx, const TRect& R, TRect& Inc, int32_t& TL, int32_t& TR, int32_t& BR, int32_t& BL) {
  TRect visible;
  if (!RenderContextValid(Ctx) || RectIsEmpty(R) || RectIsEmpty(Ctx.ClipRect) ||
      !RectIntersect(visible, R, Ctx.ClipRect))
    return false;
  // The table ends at radius 100: larger corners are drawn as that.
  for (int32_t* r : {&TL, &TR, &BR, &BL}) *r = std::min(*r, MaxCornerRadius);
  FitRadii(R, TL, TR, BR, BL);
  Inc = {R.Left, R.Top, R.Right - 1, R.Bottom - 1};
  return true;
}

// Rows Top..Bottom of the inclusive rectangle between the corner squares.
void FillBetweenCorners(TPainter& P, const TRect& Inc, int32_t X0, int32_t X1, int32_t Top, int32_t Bottom, int32_t TL,
                        int32_t TR, int32_t BR, int32_t BL, TARGBColor ARGB) {
  const TRect& clip = P.Ctx.ClipRect;
  // Only the rows are clipped here, which saves walking a tall shape outside the clip; the x range
  // is handed on as it is.
  for (int32_t y = std::max(Top, clip.Top); y <= std::min(Bottom, clip.Bottom - 1); ++y) {
    int32_t x0 = X0, x1 = X1;
    // A row beside a corner starts after its square: TL = 4 moves rows 0 to 3 to column 4. The max
    // also keeps a caller's inset X0 when the radius is 0.
    if (y < Inc.Top + TL) x0 = std::max(x0, Inc.Left + TL);
    if (y > Inc.Bottom - BL) x0 = std::max(x0, Inc.Left + BL);
    if (y < Inc.Top + TR) x1 = std::min(x1, Inc.Right - TR);
    if (y > Inc.Bottom - BR) x1 = std::min(x1, Inc.Right - BR);
    // Two corners that use up the whole width leave x1 = x0 - 1, and nothing is drawn.
    if (x1 >= x0) P.Run(x0, y, x1 - x0 + 1, ARGB);
  }
}

void Corners(const TRect& Inc, int32_t TL, int32_t TR, int32_t BR, int32_t BL, TCorner Out[4]) {
  // The centre pixel belongs to the disc, hence the one-pixel shift: Left = 0 and TL = 4 give CX =
  // 3, so the corner covers columns 0 to 3. Radius 0 gives a centre outside the rectangle, which
  // the corner painters skip.
  Out[0] = {Inc.Left + TL - 1, Inc.Top + TL - 1, TL, 3};
  Out[1] = {Inc.Right - TR + 1, Inc.Top + TR - 1, TR, 2};
  Out[2] = {Inc.Left + BL - 1, Inc.Bottom - BL + 1, BL, 1};
  Out[3] = {Inc.Right - BR + 1, Inc.Bottom - BR + 1, BR, 0};
}

// The straight parts of the outline between the corners.
void FrameEdges(TPainter& P, const TRect& Inc, int32_t TL, int32_t TR, int32_t BR, int32_t BL, TARGBColor ARGB,
                bool Bottom, bool Right) {
  P.Run(Inc.Left + TL, Inc.Top, Inc.Right - Inc.Left - TL - TR + 1, ARGB);
  if (Bottom) P.Run(Inc.Left + BL, Inc.Bottom, Inc.Right - Inc.Left - BL - BR + 1, ARGB);
  const auto side = [&](int32_t x, int32_t top, int32_t bottom) {
    // Where a corner is square, the horizontal edge has already drawn its pixel, so the side
    // starts one row lower and, at the bottom, ends one row higher. On ten rows, radii 0 and 0
    // give rows 1 to 8; radii 4 and 4 give rows 4 and 5.
    const int32_t y = Inc.Top + (top > 0 ? top : 1);
    const int32_t n = Inc.Bottom - Inc.Top - top - bottom + (top > 0 ? 1 : 0) - (bottom == 0 ? 1 : 0);
    P.Column(x, y, n, ARGB);
  };
  side(Inc.Left, TL, BL);
  if (Right) side(Inc.Right, TR, BR);
}

void CheckerRow(TRenderContext& Ctx, TBlendCache& Cache, int32_t X, int32_t Y, int32_t W, bool FirstIsOne,
                TARGBColor P1, TARGBColor P2) {
  // The row is written as two interleaved spans of step 2: W = 5 gives three pixels of the first
  // colour and two of the second. Nothing is clipped here, so the caller must pass a row inside
  // the context, with colours already premultiplied.
  const int32_t even = (W + 1) / 2, odd = W / 2;
  PARGBColor p = RenderContextPixelPtr(Ctx, X, Y);
  const TARGBColor first = FirstIsOne ? P1 : P2, second = FirstIsOne ? P2 : P1;
  if ((first >> 24) != 0) BlendSpan(p, 2, even, Ctx.BlendMode, Cache, first);
  if ((second >> 24) != 0 && odd > 0) BlendSpan(p + 1, 2, odd, Ctx.BlendMode, Cache, second);
}

}  // namespace

const uint8_t* CornerCoverageTable() { return ShapesCoverage().Bytes; }

void FitRadii(const TRect& R, int32_t& TopLeft, int32_t& TopRight, int32_t& BottomRight, int32_t& BottomLeft) {
  // Negative radii must go first, or they would lower the sums below and let the other radius of a
  // pair grow too large.
  for (int32_t* r : {&TopLeft, &TopRight, &BottomRight, &BottomLeft})
    if (*r < 1) *r = 0;
  const auto fit = [](int32_t& a, int32_t& b, int64_t size) {
    // Both radii use the sum taken before either changes, in 64 bits so that the products cannot
    // overflow: 30 and 90 on 100 become 25 and 75. An empty size turns both to 0, and a zero sum
    // never divides.
    const int64_t sum = int64_t{a} + b;
    if (sum > size) {
      a = static_cast<int32_t>(a * size / sum);
      b = static_cast<int32_t>(b * size / sum);
    }
  };
  const int64_t h = std::max(0, R.Height()), w = std::max(0, R.Width());
  // Diagonal pairs are fitted as well as neighbours, which keeps all four corner squares apart.
  // Later steps only shrink radii, so a pair that fits once goes on fitting.
  fit(TopLeft, BottomLeft, h);
  fit(TopRight, BottomRight, h);
  fit(TopLeft, BottomRight, h);
  fit(TopRight, BottomLeft, h);
  fit(TopLeft, TopRight, w);
  fit(BottomLeft, BottomRight, w);
  fit(TopLeft, BottomRight, w);
  fit(BottomLeft, TopRight, w);
}

// The radii come in the order top-left, bottom-right, bottom-left, top-right, with the colour in
// between, while the helpers take them clockwise. Swapped arguments would still compile.
void FillRoundRect(TRenderContext& Ctx, const TRect& R, int32_t TopLeft, TARGBColor ARGB, int32_t BottomRight,
                   int32_t BottomLeft, int32_t TopRight) {
  TRect inc;
  if ((ARGB >> 24) == 0 || !Prepare(Ctx, R, inc, TopLeft, TopRight, BottomRight, BottomLeft)) return;
  TPainter p(Ctx);
  TCorner corners[4];
  Corners(inc, TopLeft, TopRight, BottomRight, BottomLeft, corners);
  for (const TCorner& c : corners) FillCorner(p, c, ARGB);
  FillBetweenCorners(p, inc, inc.Left, inc.Right, inc.Top, inc.Bottom, TopLeft, TopRight, BottomRight, BottomLeft,
                     ARGB);
}

void FrameRoundRect(TRenderContext& Ctx, const TRect& R, int32_t TopLeft, TARGBColor ARGB, int32_t BottomRight,
                    int32_t BottomLeft, int32_t TopRight) {
  TRect inc;
  if ((ARGB >> 24) == 0 || !Prepare(Ctx, R, inc, TopLeft, TopRight, BottomRight, BottomLeft)) return;
  // On a single row or column the opposite edges would coincide and blend twice, so a plain line
  // is drawn and the radii are ignored.
  if (R.Height() == 1) {
    RenderContextDrawLineHorz(Ctx, R.Left, R.Top, R.Width(), ARGB);
    return;
  }
  if (R.Width() == 1) {
    RenderContextDrawLineVert(Ctx, R.Left, R.Top, R.Height(), ARGB);
    return;
  }
  TPainter p(Ctx);
  TCorner corners[4];
  Corners(inc, TopLeft, TopRight, BottomRight, BottomLeft, corners);
  for (const TCorner& c : corners) FrameCorner(p, c, ARGB);
  FrameEdges(p, inc, TopLeft, TopRight, BottomRight, BottomLeft, ARGB, true, true);
}

void FillFrameRoundRect(TRenderContext& Ctx, const TRect& R, int32_t TopLeft, TARGBColor FrameARGB, TARGBColor FillARGB,
                        int32_t BottomRight, int32_t BottomLeft, int32_t TopRight) {
  TRect inc;
  // There is no early exit on alpha, as either colour may be the visible one.
  if (!Prepare(Ctx, R, inc, TopLeft, TopRight, BottomRight, BottomLeft)) return;
  TPainter p(Ctx);
  TCorner corners[4];
  Corners(inc, TopLeft, TopRight, BottomRight, BottomLeft, corners);
  for (const TCorner& c : corners) MixedCorner(p, c, FrameARGB, FillARGB);
  FrameEdges(p, inc, TopLeft, TopRight, BottomRight, BottomLeft, FrameARGB, R.Height() > 1, R.Width() > 1);
  // The inside is inset by the one-pixel frame; a rectangle less than three pixels wide or high
  // has none.
  FillBetweenCorners(p, inc, inc.Left + 1, inc.Right - 1, inc.Top + 1, inc.Bottom - 1, TopLeft, TopRight, BottomRight,
                     BottomLeft, FillARGB);
}

void FillRectChecker(TRenderContext& Ctx, const TRect& R, TARGBColor ARGB1, bool RelativeParity, TARGBColor ARGB2) {
  if (!RenderContextValid(Ctx) || ((ARGB1 >> 24) == 0 && (ARGB2 >> 24) == 0)) return;
  if (ARGB1 == ARGB2) {
    RenderContextFillRect(Ctx, R, ARGB1);
    return;
  }
  TRect r;
  if (!RectIntersect(r, R, Ctx.ClipRect)) return;
  const TGammaInfo& g = *RenderContextGamma(Ctx);
  const TARGBColor p1 = ColorToPremultLinear(ARGB1, g), p2 = ColorToPremultLinear(ARGB2, g);
  TBlendCache cache;
  BlendCacheInitSingle(cache, RenderContextGamma(Ctx));
  // Parity is measured from R and not from the clipped r, so clipping does not shift the pattern.
  // With R at (3, 2) and the clip starting at x = 4, 4 + 2 - 5 = 1 is odd, and the row starts with
  // ARGB2.
  const int64_t base = RelativeParity ? int64_t{R.Left} + R.Top : 0;
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    const bool firstIsOne = ((int64_t{r.Left} + y - base) & 1) == 0;
    CheckerRow(Ctx, cache, r.Left, y, r.Width(), firstIsOne, p1, p2);
  }
}

void DrawDottedLineHorz(TRenderContext& Ctx, int32_t X, int32_t Y, bool RelativeParity, TARGBColor ARGB2,
                        TARGBColor ARGB1, int32_t Count) {
  if (ARGB1 == ARGB2) {
    RenderContextDrawLineHorz(Ctx, X, Y, Count, ARGB1);
    return;
  }
  // With RelativeParity the first pixel is ARGB1; otherwise X + Y decides, so neighbouring lines
  // line up. Note that ARGB2 comes before ARGB1 in the parameters.
  if (Count > 0) FillRectChecker(Ctx, {X, Y, X + Count, Y + 1}, ARGB1, RelativeParity, ARGB2);
}

void DrawDottedLineVert(TRenderContext& Ctx, int32_t X, int32_t Y, bool RelativeParity, TARGBColor ARGB2,
                        TARGBColor ARGB1, int32_t Count) {
  if (ARGB1 == ARGB2) {
    RenderContextDrawLineVert(Ctx, X, Y, Count, ARGB1);
    return;
  }
  if (Count > 0) FillRectChecker(Ctx, {X, Y, X + 1, Y + Count}, ARGB1, RelativeParity, ARGB2);
}

}  // namespace g32
