// Anti-aliased interface shapes: rectangles with a radius of their own for
// each corner (filled, outlined, or both in two colours), checkerboards and
// dotted lines. Corner smoothing comes from a precomputed coverage table of
// quarter discs for radii 1 to 100; nothing is evaluated at drawing time.
//
// Coverage table: radius r has a block at offset (r - 1)^2 of at most 2r - 1
// bytes, r rows from the row farthest from the corner's centre to the row
// through it. Each byte is one partial pixel of coverage ((b & $7F) + 1) * 2
// on a 0..256 scale; the top bit marks the last byte of a row. The first row
// starts at the centre column; every later row starts with a fully covered
// run of the previous row's pixel count minus one.
#pragma once

#include <cstdint>

#include "libs/g32/g32_types.h"

namespace g32 {

// The largest corner radius drawn; larger radii are drawn as this one.
inline constexpr int32_t MaxCornerRadius = 100;
// The 10,000-byte coverage table.
const uint8_t* CornerCoverageTable();

// Radii below 1 become 0; pairs of radii that do not fit the height, then
// the width, are scaled down in proportion.
void FitRadii(const TRect& R, int32_t& TopLeft, int32_t& TopRight, int32_t& BottomRight, int32_t& BottomLeft);

void FillRoundRect(TRenderContext& Ctx, const TRect& R, int32_t TopLeft, TARGBColor ARGB, int32_t BottomRight,
                   int32_t BottomLeft, int32_t TopRight);
// A 1-pixel outline of the same shape.
void FrameRoundRect(TRenderContext& Ctx, const TRect& R, int32_t TopLeft, TARGBColor ARGB, int32_t BottomRight,
                    int32_t BottomLeft, int32_t TopRight);
// Outline and inside in two colours; corner pixels mix both.
void FillFrameRoundRect(TRenderContext& Ctx, const TRect& R, int32_t TopLeft, TARGBColor FrameARGB, TARGBColor FillARGB,
                        int32_t BottomRight, int32_t BottomLeft, int32_t TopRight);

// Pixel (x, y) of R gets ARGB1 when x + y is even, ARGB2 when odd; with
// RelativeParity (x, y) are taken relative to R's top-left corner.
void FillRectChecker(TRenderContext& Ctx, const TRect& R, TARGBColor ARGB1, bool RelativeParity, TARGBColor ARGB2);
// Count pixels alternating between the colours, rightwards / downwards.
void DrawDottedLineHorz(TRenderContext& Ctx, int32_t X, int32_t Y, bool RelativeParity, TARGBColor ARGB2,
                        TARGBColor ARGB1, int32_t Count);
void DrawDottedLineVert(TRenderContext& Ctx, int32_t X, int32_t Y, bool RelativeParity, TARGBColor ARGB2,
                        TARGBColor ARGB1, int32_t Count);

}  // namespace g32
