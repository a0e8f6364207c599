// Drawing operations on a render context. Coordinates are context
// coordinates, every write stays inside ClipRect, and an invalid context,
// an empty rectangle or a transparent colour draws nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libs/g32/g32_blend.h"
#include "libs/g32/g32_types.h"

namespace g32 {

inline bool RenderContextValid(const TRenderContext& Ctx) { return Ctx.DataBits != nullptr; }
inline PGammaInfo RenderContextGamma(const TRenderContext& Ctx) { return GammaOf(Ctx.ColorSpace); }
// No range check: the caller guarantees that the pixel exists.
inline PARGBColor RenderContextPixelPtr(const TRenderContext& Ctx, int32_t X, int32_t Y) {
  return Ctx.DataBits + static_cast<ptrdiff_t>(Y - Ctx.Origin.Y) * Ctx.RowStride + (X - Ctx.Origin.X);
}

void RenderContextSetOrigin(TRenderContext& Ctx, int32_t X, int32_t Y, TPoint& OldOrigin);
void RenderContextSetOriginPoint(TRenderContext& Ctx, TPoint P, TPoint& OldOrigin);
void RenderContextOffsetOrigin(TRenderContext& Ctx, int32_t dX, int32_t dY, TPoint& OldOrigin);
bool RenderContextIntersectClipRect(TRenderContext& Ctx, const TRect& R);
void RenderContextResetClipRect(TRenderContext& Ctx);
TRect RenderContextGetContentRect(const TRenderContext& Ctx);

bool RenderContextSetPixel(TRenderContext& Ctx, int32_t X, int32_t Y, TARGBColor ARGB);
void RenderContextDrawPixel(TRenderContext& Ctx, int32_t X, int32_t Y, TARGBColor ARGB);
void RenderContextDrawPixelCached(TRenderContext& Ctx, int32_t X, int32_t Y, TBlendCache& Cache, TARGBColor ARGB);

void RenderContextSetRect(TRenderContext& Ctx, const TRect& R, TARGBColor ARGB);
void RenderContextFillRect(TRenderContext& Ctx, const TRect& R, TARGBColor ARGB);
void RenderContextFrameRect(TRenderContext& Ctx, const TRect& R, TARGBColor ARGB);

void RenderContextSetLineHorz(TRenderContext& Ctx, int32_t X, int32_t Y, int32_t Count, TARGBColor ARGB);
void RenderContextSetLineVert(TRenderContext& Ctx, int32_t X, int32_t Y, int32_t Count, TARGBColor ARGB);
void RenderContextDrawLineHorz(TRenderContext& Ctx, int32_t X, int32_t Y, int32_t Count, TARGBColor ARGB);
void RenderContextDrawLineVert(TRenderContext& Ctx, int32_t X, int32_t Y, int32_t Count, TARGBColor ARGB);
void RenderContextDrawLineHorzCached(TRenderContext& Ctx, int32_t X, int32_t Y, int32_t Count, TARGBColor ARGB,
                                     TBlendCache& Cache);
void RenderContextDrawLineVertCached(TRenderContext& Ctx, int32_t X, int32_t Y, int32_t Count, TARGBColor ARGB,
                                     TBlendCache& Cache);

void RenderContextSetAlpha(TRenderContext& Ctx, const TRect& R, uint8_t Alpha);
// Transparent pixels become Background, translucent ones are blended over it.
void RenderContextFlatten(TRenderContext& Ctx, const TRect& R, TARGBColor Background);
bool RenderContextHasTransparency(const TRenderContext& Ctx, const TRect& R);
// Unchanged pixels, clipped to both content rectangles (not Dst's ClipRect).
void RenderContextCopyRect(TRenderContext& Dst, int32_t X, int32_t Y, const TRect& SrcRect, const TRenderContext& Src);

}  // namespace g32
