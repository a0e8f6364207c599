// Scanline coverage rasterizer and the path fills.
//
// Points become 24.8 fixed point with G = Floor(v * 256 + 128), so integer
// coordinates address pixel centres: pixel column k spans G 256k..256k+255.
// Each edge is cut into pixel rows; within a row the edge's signed height is
// spread over the cells that a box one pixel wider than the edge's horizontal
// extent overlaps, and each cell stores the change of coverage from the
// column before it. Summing a row's cells left to right gives the winding
// coverage of each pixel (256 = full), folded by the nonzero or even-odd
// rule. Edges left of the clip fold into the row's first cell, edges right
// of it into a last, never reported, sentinel cell; rows above and below are
// dropped. Curves are flattened on an explicit stack (no recursion).
//
// A rasterizer serves one fill: create it with the clip, feed commands, Run.
// Run may be repeated and reports the same rows again.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/g32/g32_gradients.h"
#include "libs/g32/g32_path.h"
#include "libs/g32/g32_types.h"

namespace g32 {

// One run of pixels of equal coverage (0..256).
struct TRLEScanLine {
  uint32_t Length;
  uint32_t Opacity;
};
using PRLEScanLine = TRLEScanLine*;
// Runs follow one another without gaps from (X, Y); coverage-0 runs included.
using TRLEScanLineProc = void (*)(void* AppData, int32_t X, int32_t Y, PRLEScanLine Item, int32_t Count);

// One pixel row: coverage deltas from column X on; the last cell is the sentinel.
struct TEdgeLine {
  int32_t X = 0;
  std::vector<int32_t> Op;
};

// Flags of Run and the fills.
enum : uint32_t { frNonZero = 0, frEvenOdd = 1 };

class TPathRasterizer : public TPathCommandAcceptor {
 public:
  explicit TPathRasterizer(const TRect& AClipRect);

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
  void AddLineG(TPoint To);
  void GrowRows(int32_t First, int32_t Last);
  static void GrowCells(TEdgeLine& E, int32_t First, int32_t Last);
  static void Accumulate(TEdgeLine& E, int32_t XL, int32_t XR, int32_t D, int32_t H);

  TRect FClipRect;
  TRect FGClipRect;
  TPoint FLastPosG;
  TPoint FSubpathStartG;
  TPoint BezierBuffer[97];
  std::vector<TEdgeLine> EdgeLines;
  int32_t ContentTop = 0;
  int32_t ContentBottom = 0;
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
