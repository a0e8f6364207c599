// Straight lines: one-pixel lines by a clipped Bresenham walk, anti-aliased
// rectangles with edges in 24.8 fixed point, and wide anti-aliased lines of
// any float width with exact area coverage.
#pragma once

#include <cstdint>

#include "libs/g32/g32_types.h"

namespace g32 {

// The start pixel is drawn, the end pixel is not.
void RenderContextSetLine(TRenderContext& Ctx, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TARGBColor ARGB);
// The same pixels, blended (an opaque colour is written exactly).
void RenderContextDrawLine(TRenderContext& Ctx, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TARGBColor ARGB);

// Edges in 24.8 fixed point (coordinate * 256).
void RenderContextFillRectAA(TRenderContext& Ctx, TARGBColor ARGB, int32_t Left, int32_t Top, int32_t Right,
                             int32_t Bottom);
// Float edges, each converted with floor(v * 256).
void RenderContextFillRectAAF(TRenderContext& Ctx, TARGBColor ARGB, float Left, float Top, float Right, float Bottom);

// True when the segment touches the rectangle (edges inclusive).
bool SegmentIntersectsRect(float XMin, float YMin, float XMax, float YMax, float X1, float Y1, float X2, float Y2);

// The rectangle of the given width centred on the segment, with butt ends.
void RenderContextDrawWideLine(TRenderContext& Ctx, TARGBColor ARGB, float X1, float Y1, float X2, float Y2,
                               float Width);

}  // namespace g32
