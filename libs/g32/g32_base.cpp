/*
 * Draws, fills, tests and copies 32-bit ARGB pixels through a TRenderContext, and keeps its origin
 * and clip rectangle in step with an attached GDI device context. Coordinates are relative to
 * Ctx.Origin, which names the top-left pixel, so ClipRect has to move whenever the origin does.
 * Drawing first checks the context and cuts the request to ClipRect, and only then takes a pixel
 * pointer; RenderContextCopyRect goes by the content rectangles instead. Set functions for pixels,
 * lines and rectangles overwrite, whereas their Draw, Fill and Frame counterparts skip a zero
 * alpha and take the destination into account through a TBlendCache prepared for the context's
 * gamma.
 */
#include "libs/g32/g32_base.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "libs/g32/g32_utils.h"
#include "platform/win/win_gdi.h"

namespace g32 {

namespace {

// The part of R that may be written, or false when there is none.
bool ClipToContext(const TRenderContext& Ctx, const TRect& R, TRect& Out) {
  return RenderContextValid(Ctx) && RectIntersect(Out, R, Ctx.ClipRect);
}

// Right and Bottom are exclusive. The context itself is not checked here, so callers test
// RenderContextValid first.
inline bool InClip(const TRenderContext& Ctx, int32_t X, int32_t Y) {
  const TRect& c = Ctx.ClipRect;
  return X >= c.Left && X < c.Right && Y >= c.Top && Y < c.Bottom;
}

// A horizontal run clipped to ClipRect: false when nothing is left.
bool ClipRun(const TRenderContext& Ctx, int32_t& X, int32_t Y, int32_t& Count) {
  const TRect& c = Ctx.ClipRect;
  if (!RenderContextValid(Ctx) || Count <= 0 || Y < c.Top || Y >= c.Bottom) return false;
  // The end is computed in 64 bits because X + Count may exceed int32_t. With a clip of 0 to 10, X
  // = -5 and Count = 20 give start 0 and end 10, so X becomes 0 and Count 10. Both arguments keep
  // their values when the result is false.
  int64_t start = X, end = int64_t{X} + Count;
  start = std::max<int64_t>(start, c.Left);
  end = std::min<int64_t>(end, c.Right);
  if (start >= end) return false;
  X = static_cast<int32_t>(start);
  Count = static_cast<int32_t>(end - start);
  return true;
}

// The vertical twin of ClipRun: X is only tested, Y and Count are cut to Top and Bottom.
bool ClipColumn(const TRenderContext& Ctx, int32_t X, int32_t& Y, int32_t& Count) {
  const TRect& c = Ctx.ClipRect;
  if (!RenderContextValid(Ctx) || Count <= 0 || X < c.Left || X >= c.Right) return false;
  int64_t start = Y, end = int64_t{Y} + Count;
  start = std::max<int64_t>(start, c.Top);
  end = std::min<int64_t>(end, c.Bottom);
  if (start >= end) return false;
  Y = static_cast<int32_t>(start);
  Count = static_cast<int32_t>(end - start);
  return true;
}

}  // namespace

// OldOrigin is filled in even when nothing changes, so a caller can always pass it back to restore
// the origin. ClipRect is shifted by the same distance and goes on covering the same pixels:
// moving the origin from 0 to 10 turns a clip of 0 to 100 into 10 to 110. The viewport gets the
// negated origin, so that logical 10 lands on device column 0 as well.
void RenderContextSetOrigin(TRenderContext& Ctx, int32_t X, int32_t Y, TPoint& OldOrigin) {
  OldOrigin = Ctx.Origin;
  if (!RenderContextValid(Ctx) || (Ctx.Origin.X == X && Ctx.Origin.Y == Y)) return;
  RectOffset(Ctx.ClipRect, X - Ctx.Origin.X, Y - Ctx.Origin.Y);
  Ctx.Origin = {X, Y};
  if (Ctx.DC) platform::win::SetViewportOrgEx(Ctx.DC, -X, -Y, nullptr);
}

void RenderContextSetOriginPoint(TRenderContext& Ctx, TPoint P, TPoint& OldOrigin) {
  RenderContextSetOrigin(Ctx, P.X, P.Y, OldOrigin);
}

void RenderContextOffsetOrigin(TRenderContext& Ctx, int32_t dX, int32_t dY, TPoint& OldOrigin) {
  RenderContextSetOrigin(Ctx, Ctx.Origin.X + dX, Ctx.Origin.Y + dY, OldOrigin);
}

// Can only narrow the clip; widening it again takes RenderContextResetClipRect. An empty
// intersection is stored as a zero rectangle, which every later clip test rejects. The result
// tells whether anything can still be drawn.
bool RenderContextIntersectClipRect(TRenderContext& Ctx, const TRect& R) {
  if (!RenderContextValid(Ctx)) return false;
  if (!RectIntersect(Ctx.ClipRect, Ctx.ClipRect, R)) Ctx.ClipRect = {0, 0, 0, 0};
  if (Ctx.DC) platform::win::IntersectClipRect(Ctx.DC, R.Left, R.Top, R.Right, R.Bottom);
  return !RectIsEmpty(Ctx.ClipRect);
}

// The full area is taken at the current origin, and a null region removes the clipping of the
// device context to match.
void RenderContextResetClipRect(TRenderContext& Ctx) {
  if (!RenderContextValid(Ctx)) return;
  Ctx.ClipRect = RenderContextGetContentRect(Ctx);
  if (Ctx.DC) platform::win::SelectClipRgn(Ctx.DC, nullptr);
}

TRect RenderContextGetContentRect(const TRenderContext& Ctx) {
  if (!RenderContextValid(Ctx)) return {0, 0, 0, 0};
  return {Ctx.Origin.X, Ctx.Origin.Y, Ctx.Origin.X + Ctx.Width, Ctx.Origin.Y + Ctx.Height};
}

// Stores the colour unblended, alpha included; the result tells whether the pixel was inside the
// clip.
bool RenderContextSetPixel(TRenderContext& Ctx, int32_t X, int32_t Y, TARGBColor ARGB) {
  if (!RenderContextValid(Ctx) || !InClip(Ctx, X, Y)) return false;
  *RenderContextPixelPtr(Ctx, X, Y) = ARGB;
  return true;
}

// Prepares a blend cache for a single pixel. Loops should prepare one themselves and call
// RenderContextDrawPixelCached.
void RenderContextDrawPixel(TRenderContext& Ctx, int32_t X, int32_t Y, TARGBColor ARGB) {
  TBlendCache cache;
  BlendCacheInitSingle(cache, RenderContextGamma(Ctx));
  RenderContextDrawPixelCached(Ctx, X, Y, cache, ARGB);
}

void RenderContextDrawPixelCached(TRenderContext& Ctx, int32_t X, int32_t Y, TBlendCache& Cache, TARGBColor ARGB) {
  if (ARGB >> 24 == 0 || !RenderContextValid(Ctx) || !InClip(Ctx, X, Y)) return;
  // The mask keeps the table index at 0 or 1 whatever other bits BlendMode has.
  BlendPixelProcs[Ctx.BlendMode & 1](ARGB, *RenderContextPixelPtr(Ctx, X, Y), Cache);
}

// Overwrites without blending, so a colour with alpha 0 clears the area, whereas
// RenderContextFillRect would leave it untouched.
void RenderContextSetRect(TRenderContext& Ctx, const TRect& R, TARGBColor ARGB) {
  TRect r;
  if (!ClipToContext(Ctx, R, r)) return;
  FillLongwordRect(RenderContextPixelPtr(Ctx, r.Left, r.Top), Ctx.RowStride, r.Width(), ARGB, r.Height());
}

void RenderContextFillRect(TRenderContext& Ctx, const TRect& R, TARGBColor ARGB) {
  TRect r;
  if (ARGB >> 24 == 0 || !ClipToContext(Ctx, R, r)) return;
  // An opaque colour is stored directly, which spares reading and blending the destination.
  if (ARGB >> 24 == 255) {
    FillLongwordRect(RenderContextPixelPtr(Ctx, r.Left, r.Top), Ctx.RowStride, r.Width(), ARGB, r.Height());
    return;
  }
  TBlendCache cache;
  BlendCacheInitSingle(cache, RenderContextGamma(Ctx));
  // The colour is the same for the whole rectangle, so it is converted once and not per row.
  const TARGBColor premult = ColorToPremultLinear(ARGB, *cache.DestGamma);
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    BlendSpan(RenderContextPixelPtr(Ctx, r.Left, y), 1, r.Width(), Ctx.BlendMode, cache, premult);
}

void RenderContextFrameRect(TRenderContext& Ctx, const TRect& R, TARGBColor ARGB) {
  TRect overlap;
  if (ARGB >> 24 == 0 || RectIsEmpty(R) || !ClipToContext(Ctx, R, overlap)) return;
  TBlendCache cache;
  BlendCacheInitSingle(cache, RenderContextGamma(Ctx));
  // Runs given by their ends (exclusive), cut to the overlap first so that
  // rectangles of any extent stay in range.
  auto row = [&](int32_t y, int64_t x0, int64_t x1) {
    x0 = std::max<int64_t>(x0, overlap.Left), x1 = std::min<int64_t>(x1, overlap.Right);
    if (x0 < x1)
      RenderContextDrawLineHorzCached(Ctx, static_cast<int32_t>(x0), y, static_cast<int32_t>(x1 - x0), ARGB, cache);
  };
  auto column = [&](int32_t x, int64_t y0, int64_t y1) {
    y0 = std::max<int64_t>(y0, overlap.Top), y1 = std::min<int64_t>(y1, overlap.Bottom);
    if (y0 < y1)
      RenderContextDrawLineVertCached(Ctx, x, static_cast<int32_t>(y0), static_cast<int32_t>(y1 - y0), ARGB, cache);
  };
  const int64_t w = int64_t{R.Right} - R.Left, h = int64_t{R.Bottom} - R.Top;
  // A frame one pixel high or wide is a single run. Drawing both opposite edges would blend a
  // translucent colour twice onto the same pixels.
  if (h == 1) return row(R.Top, R.Left, R.Right);
  if (w == 1) return column(R.Left, R.Top, R.Bottom);
  row(R.Top, R.Left, R.Right);
  row(R.Bottom - 1, R.Left, R.Right);
  // The rows already cover the corners, so the columns leave out the first and last line. For Top
  // = 0 and Bottom = 5 they run from 1 to 4 (exclusive); at a height of 2 they are empty.
  column(R.Left, int64_t{R.Top} + 1, int64_t{R.Bottom} - 1);
  column(R.Right - 1, int64_t{R.Top} + 1, int64_t{R.Bottom} - 1);
}

void RenderContextSetLineHorz(TRenderContext& Ctx, int32_t X, int32_t Y, int32_t Count, TARGBColor ARGB) {
  if (ClipRun(Ctx, X, Y, Count)) FillLongword(RenderContextPixelPtr(Ctx, X, Y), Count, ARGB);
}

void RenderContextSetLineVert(TRenderContext& Ctx, int32_t X, int32_t Y, int32_t Count, TARGBColor ARGB) {
  if (ClipColumn(Ctx, X, Y, Count)) FillLongwordStep(RenderContextPixelPtr(Ctx, X, Y), Ctx.RowStride, Count, ARGB);
}

void RenderContextDrawLineHorz(TRenderContext& Ctx, int32_t X, int32_t Y, int32_t Count, TARGBColor ARGB) {
  TBlendCache cache;
  BlendCacheInitSingle(cache, RenderContextGamma(Ctx));
  RenderContextDrawLineHorzCached(Ctx, X, Y, Count, ARGB, cache);
}

void RenderContextDrawLineVert(TRenderContext& Ctx, int32_t X, int32_t Y, int32_t Count, TARGBColor ARGB) {
  TBlendCache cache;
  BlendCacheInitSingle(cache, RenderContextGamma(Ctx));
  RenderContextDrawLineVertCached(Ctx, X, Y, Count, ARGB, cache);
}

// Cache must have been initialised with this context's gamma, because the colour is converted with
// that same gamma here.
void RenderContextDrawLineHorzCached(TRenderContext& Ctx, int32_t X, int32_t Y, int32_t Count, TARGBColor ARGB,
                                     TBlendCache& Cache) {
  if (ARGB >> 24 == 0 || !ClipRun(Ctx, X, Y, Count)) return;
  BlendSpan(RenderContextPixelPtr(Ctx, X, Y), 1, Count, Ctx.BlendMode, Cache,
            ColorToPremultLinear(ARGB, *RenderContextGamma(Ctx)));
}

void RenderContextDrawLineVertCached(TRenderContext& Ctx, int32_t X, int32_t Y, int32_t Count, TARGBColor ARGB,
                                     TBlendCache& Cache) {
  if (ARGB >> 24 == 0 || !ClipColumn(Ctx, X, Y, Count)) return;
  // The step between pixels is RowStride where a horizontal run uses 1, so one span routine serves
  // both directions.
  BlendSpan(RenderContextPixelPtr(Ctx, X, Y), Ctx.RowStride, Count, Ctx.BlendMode, Cache,
            ColorToPremultLinear(ARGB, *RenderContextGamma(Ctx)));
}

// Replaces the alpha byte and leaves the colour bits as they are, with no rescaling to the new
// alpha.
void RenderContextSetAlpha(TRenderContext& Ctx, const TRect& R, uint8_t Alpha) {
  TRect r;
  if (!ClipToContext(Ctx, R, r)) return;
  const uint32_t alpha = uint32_t{Alpha} << 24;
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    PARGBColor p = RenderContextPixelPtr(Ctx, r.Left, y);
    for (int32_t x = 0; x < r.Width(); ++x) p[x] = (p[x] & 0x00FFFFFF) | alpha;
  }
}

void RenderContextFlatten(TRenderContext& Ctx, const TRect& R, TARGBColor Background) {
  TRect r;
  if (!ClipToContext(Ctx, R, r)) return;
  TBlendCache cache;
  BlendCacheInitSingle(cache, RenderContextGamma(Ctx));
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    PARGBColor p = RenderContextPixelPtr(Ctx, r.Left, y);
    for (int32_t x = 0; x < r.Width(); ++x) {
      const uint32_t a = p[x] >> 24;
      if (a == 255) continue;
      if (a == 0) {
        p[x] = Background;
      } else {
        // BlendOver writes into its second argument, so the pixel is blended onto a copy of
        // Background and the result then replaces it. Opaque and fully transparent pixels were
        // settled above without blending.
        TARGBColor result = Background;
        BlendOver(p[x], result, cache);
        p[x] = result;
      }
    }
  }
}

// Looks only at the part of R inside ClipRect and stops at the first pixel whose alpha is below
// 255. An invalid context or an empty overlap counts as having no transparency.
bool RenderContextHasTransparency(const TRenderContext& Ctx, const TRect& R) {
  TRect r;
  if (!ClipToContext(Ctx, R, r)) return false;
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    const PARGBColor p = RenderContextPixelPtr(Ctx, r.Left, y);
    for (int32_t x = 0; x < r.Width(); ++x)
      if (p[x] >> 24 != 255) return true;
  }
  return false;
}

// Copies pixels unblended, alpha included. Both sides are bounded by their content rectangles, not
// by ClipRect.
void RenderContextCopyRect(TRenderContext& Dst, int32_t X, int32_t Y, const TRect& SrcRect, const TRenderContext& Src) {
  if (!RenderContextValid(Dst) || !RenderContextValid(Src)) return;
  TRect s;
  if (!RectIntersect(s, SrcRect, RenderContextGetContentRect(Src))) return;
  // Cutting the source on its left or top moves the target equally: with SrcRect.Left = -3, source
  // content starting at 0 and X = 10, copying starts at column 13. The sums are 64-bit so that
  // extreme positions do not overflow.
  const int64_t dx = int64_t{X} + s.Left - SrcRect.Left, dy = int64_t{Y} + s.Top - SrcRect.Top;
  const TRect content = RenderContextGetContentRect(Dst);
  const int64_t l = std::max<int64_t>(dx, content.Left), t = std::max<int64_t>(dy, content.Top);
  const int64_t r = std::min<int64_t>(dx + s.Width(), content.Right),
                b = std::min<int64_t>(dy + s.Height(), content.Bottom);
  if (l >= r || t >= b) return;
  const TRect dc{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r), static_cast<int32_t>(b)};
  // Whatever the destination cut off is skipped in the source too: dx = -5 with content starting
  // at 0 gives l = 0, and reading begins 5 pixels further right.
  const int32_t sx = s.Left + static_cast<int32_t>(l - dx), sy = s.Top + static_cast<int32_t>(t - dy);
  const size_t bytes = static_cast<size_t>(dc.Width()) * sizeof(TARGBColor);
  // Bottom-up when the destination lies after the source in shared memory.
  const bool backwards = RenderContextPixelPtr(Dst, dc.Left, dc.Top) > RenderContextPixelPtr(Src, sx, sy);
  for (int32_t i = 0; i < dc.Height(); ++i) {
    const int32_t row = backwards ? dc.Height() - 1 - i : i;
    // memmove is needed because source and target may overlap within one row, which the order of
    // the rows cannot resolve.
    std::memmove(RenderContextPixelPtr(Dst, dc.Left, dc.Top + row), RenderContextPixelPtr(Src, sx, sy + row), bytes);
  }
}

}  // namespace g32
