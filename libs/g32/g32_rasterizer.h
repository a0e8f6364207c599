// Scanline coverage rasterizer and the path fills.
//
// Points become 24.8 fixed point with G = Floor(v * 256 + 128), so integer
// coordinates address pixel centres: pixel column k spans G 256k..256k+255.
// Each edge is cut into pixel rows; within a row the edge's signed height is
// spread over the cells that a box one pixel wider than the edge's horizontal
// extent overlaps, and each cell stores the change of coverage from the
// column before it. Summing a row's cells left to right gives the winding
// coverage of each pixel (256 = full), folded by the nonzero or even-odd
// rule. Changes left of the clip fold into its first column, changes right
// of it are dropped; rows above and below are dropped. Curves are flattened
// on an explicit stack (no recursion).
//
// Where the changes are kept: a clip narrow enough (icons, glyphs) has one
// row of cells per pixel row, zero beyond the columns its edges reach (a
// fill clears what it reached when it hands the cells on);
// a wider clip records each change as a (row, column, change) cell, and Run
// sorts them by row once and sums each row in a scratch row. Either way the
// cells are buffers the thread reuses from fill to fill, so a fill does not
// allocate, and the sums do not depend on the order the changes came in.
//
// A rasterizer serves one fill: create it with the clip, feed commands, Run.
// Run may be repeated and reports the same rows again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "libs/g32/g32_gradients.h"
#include "libs/g32/g32_path.h"
#include "libs/g32/g32_types.h"
#include "platform/rtl/rtl_cpu.h"

namespace g32 {

// One run of pixels of equal coverage (0..256).
struct TRLEScanLine {
  uint32_t Length;
  uint32_t Opacity;
};
using PRLEScanLine = TRLEScanLine*;
// Runs follow one another without gaps from (X, Y); coverage-0 runs included.
using TRLEScanLineProc = void (*)(void* AppData, int32_t X, int32_t Y, PRLEScanLine Item, int32_t Count);

// Flags of Run and the fills.
enum : uint32_t { frNonZero = 0, frEvenOdd = 1 };

// A cell's share of an edge piece is a quotient N / W, W the width of the
// piece's box in G. For the usual narrow piece (W below 2048, N below 2^18)
// it is a multiply by W's reciprocal, rounded up at 29 bits, and a shift:
// the rounding adds less than 2^18 / 2^29 = 1/2048 < 1/W to N / W, whose
// fraction is at most 1 - 1/W, so every quotient is the division's (a test
// checks every multiple of every W and the number below it).
constexpr uint32_t kRasterReciprocalEnd = 2048;
constexpr uint32_t kRasterQuotientLimit = 1u << 18;
inline constexpr std::array<uint32_t, kRasterReciprocalEnd> RasterCellReciprocals = [] {
  std::array<uint32_t, kRasterReciprocalEnd> a{};
  for (uint32_t w = 1; w < kRasterReciprocalEnd; ++w) a[w] = static_cast<uint32_t>(((uint64_t{1} << 29) + w - 1) / w);
  return a;
}();
inline uint32_t RasterCellQuotient(uint32_t N, uint32_t W) {
  return static_cast<uint32_t>((uint64_t{N} * RasterCellReciprocals[W]) >> 29);
}

// A narrow clip's rows of cells as the pieces of a curve well inside it
// reach them: Width cells a row from column Left and row Top (two spare
// cells after the last row), and each row's reach (see TPathRasterizer).
struct TRasterRowCells {
  uint32_t* Grid;
  int32_t* RowFirst;
  int32_t* RowLast;
  int32_t Width, Left, Top;
  int32_t RowsFrom, RowsTo;  // the rows (from Top) pieces may reach
};

// Adds the cells of eight pieces, (FromX[i], FromY[i]) to (ToX[i], ToY[i])
// in G, at once (in vectors of Level), exactly as the rasterizer adds each by
// itself: a piece inside one pixel row, or across one row border, whose
// parts are narrow, reach at most three cells each and lie within the
// cells' columns and rows RowsFrom..RowsTo - 1, as most pieces of a
// flattened curve are. A level piece adds nothing. Returns the pieces left
// to the caller, bit i for piece i.
// Groups (1..kRasterShortGroups) of eight pieces each may go at once, the
// pieces one after another in the arrays; bit 8g + i is piece i of group g.
constexpr int32_t kRasterShortGroups = 4;
uint32_t RasterAddShortPieces(platform::rtl::TSimdLevel Level, const TRasterRowCells& Cells, const int32_t* FromX,
                              const int32_t* FromY, const int32_t* ToX, const int32_t* ToY, int32_t Groups = 1);

// Flattening halves a curve (q0, q1, q2, q3) until its flatness, the sum
// over both coordinates of |A| + |B| with A = 3 q1 - 2 q0 - q3 and
// B = 3 q2 - 2 q3 - q0, is at most 32 G. Exactly halved, the near half has
// A' = (3A - B) / 8 and B' = A / 4, the far half A' = B / 4 and
// B' = (3B - A) / 8; halving in integers moves A' and B' by at most 2.75
// and 4 G per coordinate. So both halves are surely flat when, over both
// coordinates, |3A - B| + 2|A| and |3B - A| + 2|B| each sum to at most
// 8 x (32 - 13.5) = 148 (which needs a flatness of at most 148), and
// the flattening can draw them without halving them (a test checks this
// against the halving itself).
constexpr int32_t kRasterHalvesFlatBound = 148;
inline bool RasterHalvesSurelyFlat(const int64_t A[2], const int64_t B[2]) {
  int64_t nearSum = 0, farSum = 0;
  for (int i = 0; i < 2; ++i) {
    nearSum += (3 * A[i] - B[i] < 0 ? B[i] - 3 * A[i] : 3 * A[i] - B[i]) + 2 * (A[i] < 0 ? -A[i] : A[i]);
    farSum += (3 * B[i] - A[i] < 0 ? A[i] - 3 * B[i] : 3 * B[i] - A[i]) + 2 * (B[i] < 0 ? -B[i] : B[i]);
  }
  return nearSum <= kRasterHalvesFlatBound && farSum <= kRasterHalvesFlatBound;
}

// A point as the rasterizer takes it: G of each coordinate, NaN as 0 and
// the rest clamped to +-2^29.
TPoint RasterPointToG(const TFloatPoint& P);

struct TRasterCells;

class TPathRasterizer : public TPathCommandAcceptor {
 public:
  explicit TPathRasterizer(const TRect& AClipRect);
  ~TPathRasterizer() override;
  TPathRasterizer(const TPathRasterizer&) = delete;
  TPathRasterizer& operator=(const TPathRasterizer&) = delete;

  void MoveTo(const TFloatPoint& Pt) override;
  void LineTo(const TFloatPoint& Pt) override;
  void CurveTo(const TFloatPoint& C1, const TFloatPoint& C2, const TFloatPoint& Pt) override;
  void Close() override;
  void Done() override { Close(); }

  // Closes the open subpath, then reports each row's runs top to bottom.
  // Flags 0: nonzero winding; any other value: even-odd.
  void Run(void* AppData, TRLEScanLineProc ScanLineProc, uint32_t Flags);

  const TRect& ClipRect() const { return FClipRect; }

 private:
  // An edge inside one pixel row of the content, or across one row border,
  // whose pieces are narrow enough for the rows of cells, as most pieces of
  // a flattened curve are, goes straight to its cells; any other edge goes
  // through AddLineGeneral, which cuts it into rows and gives such an edge
  // the very same cells.
  void AddLineG(TPoint To);
  void AddLineGeneral(TPoint From, TPoint To);
  // A piece that is not level waits for RasterAddShortPieces with others,
  // up to kRasterShortGroups groups of eight; AddPendingPieces adds those
  // waiting (the cells have them all once it has run).
  void AddPiece(TPoint From, TPoint To) {
    FPendingFromX[FPending] = From.X;
    FPendingFromY[FPending] = From.Y;
    FPendingToX[FPending] = To.X;
    FPendingToY[FPending] = To.Y;
    if (++FPending == 8 * kRasterShortGroups) AddPendingPieces();
  }
  void AddPendingPieces();
  // Flattens a curve in a narrow clip (control points within the lanes'
  // range): its pieces go to RasterAddShortPieces eight at a time, those it
  // leaves to AddLineGeneral. Positive: no control point is below zero.
  template <bool Positive>
  void FlattenDense(TPoint P0, TPoint C1, TPoint C2, TPoint P3);
  // Adds the cells of one edge piece in pixel row Row: G columns XL..XR,
  // direction D (+1 down, -1 up), height H in G units.
  void AddCells(int32_t Row, int32_t XL, int32_t XR, int32_t D, int32_t H);
  // The same for any piece: AddCells keeps the usual narrow piece in a
  // narrow clip to itself, without the registers this one saves.
  void AddCellsOfAnyPiece(int32_t Row, int32_t XL, int32_t XR, int32_t D, int32_t H);
  // Takes rows First..Last (clip rows) into the content.
  void GrowRows(int32_t First, int32_t Last);
  void SortCells();
  // Closes the open subpath, then calls Visit(Y, Cells, First, Last, Clear)
  // for each row with changes, top to bottom: Cells[First..Last] are the
  // row's changes by clip column (First <= Last); a Clear row is a scratch
  // row that Visit must leave cleared.
  template <class TVisit>
  void VisitRows(TVisit&& Visit);
  friend void FillRasterizer(TRenderContext& RC, TPathRasterizer& Rasterizer, TARGBColor ARGB, uint32_t Flags);

  TRect FClipRect;
  TRect FGClipRect;
  TPoint FLastPosG;
  TPoint FSubpathStartG;
  TPoint BezierBuffer[97];
  std::unique_ptr<TRasterCells> FCells;
  bool FDense = false;   // one row of cells per pixel row
  bool FSorted = false;  // recorded cells sorted by row (wide clips)
  int32_t ContentTop = 0;
  int32_t ContentBottom = 0;
  platform::rtl::TSimdLevel FSimd;
  int32_t FPending = 0;
  alignas(32) int32_t FPendingFromX[8 * kRasterShortGroups], FPendingFromY[8 * kRasterShortGroups],
      FPendingToX[8 * kRasterShortGroups], FPendingToY[8 * kRasterShortGroups];
};

// Blends ARGB under the coverage of Path over RC's clip; nothing for alpha 0.
void FillPath(TRenderContext& RC, const TPath& Path, TARGBColor ARGB, uint32_t Flags);
// The same with each pixel's colour from Descriptor (no alpha shortcut).
void FillPathGradient(TRenderContext& RC, const TPath& Path, TPaintDescriptor& Descriptor, uint32_t Flags);

// The fill procedures over a rasterizer that has been fed (the stroke entry
// points share them).
void FillRasterizer(TRenderContext& RC, TPathRasterizer& Rasterizer, TARGBColor ARGB, uint32_t Flags);
void FillRasterizerGradient(TRenderContext& RC, TPathRasterizer& Rasterizer, TPaintDescriptor& Descriptor,
                            uint32_t Flags);
// The clip a fill of RC rasterizes over: ClipRect within the content.
TRect RasterClipRect(const TRenderContext& RC);

}  // namespace g32
