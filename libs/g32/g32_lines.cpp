#include "libs/g32/g32_lines.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <utility>

#include "libs/g32/g32_base.h"
#include "libs/g32/g32_blend.h"
#include "libs/g32/g32_utils.h"

namespace g32 {

namespace {

// Products of two 32-bit extents need more than 64 bits near the ends of the range.
using int128 = __int128;
int128 FloorDiv(int128 a, int128 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }
int128 CeilDiv(int128 a, int128 b) { return -FloorDiv(-a, b); }

// The Bresenham walk of a line whose dx and dy are both non-zero, restricted
// to ClipRect. Pixel k of the unclipped walk (0 <= k < major extent) lies at
// major = start + k and minor = start + (major extent div 2 + k * minor
// extent) div major extent; the clipped walk starts at the first k whose
// pixel is visible, with the error term it would have there, so it plots
// exactly the visible pixels of the unclipped walk.
template <typename TPlot>
void ClippedWalk(TRenderContext& Ctx, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TPlot Plot) {
  const TRect& c = Ctx.ClipRect;
  if (RectIsEmpty(c)) return;
  const int64_t dx = int64_t{X2} - X1, dy = int64_t{Y2} - Y1;
  const bool steep = std::llabs(dy) > std::llabs(dx);
  const int64_t u1 = steep ? Y1 : X1, v1 = steep ? X1 : Y1;
  const int64_t du = steep ? dy : dx, dv = steep ? dx : dy;
  const int64_t uMin = steep ? c.Top : c.Left, uMax = steep ? c.Bottom : c.Right;
  const int64_t vMin = steep ? c.Left : c.Top, vMax = steep ? c.Right : c.Bottom;
  const int64_t su = du > 0 ? 1 : -1, sv = dv > 0 ? 1 : -1;
  const int64_t adu = std::llabs(du), adv = std::llabs(dv), e0 = adu / 2;

  int64_t kLo = 0, kHi = adu - 1;
  if (su > 0) {
    kLo = std::max(kLo, uMin - u1);
    kHi = std::min(kHi, uMax - 1 - u1);
  } else {
    kLo = std::max(kLo, u1 - (uMax - 1));
    kHi = std::min(kHi, u1 - uMin);
  }
  // Minor steps q = (e0 + k * adv) div adu that keep the minor coordinate visible.
  const int64_t qLo = sv > 0 ? vMin - v1 : v1 - (vMax - 1);
  const int64_t qHi = sv > 0 ? vMax - 1 - v1 : v1 - vMin;
  if (qHi < 0) return;
  if (qLo > 0) kLo = std::max<int128>(kLo, CeilDiv(int128{qLo} * adu - e0, adv));
  kHi = std::min<int128>(kHi, FloorDiv(int128{qHi + 1} * adu - e0 - 1, adv));
  if (kLo > kHi) return;

  const int128 e = e0 + int128{kLo} * adv;
  int64_t err = static_cast<int64_t>(e % adu);
  const int64_t u = u1 + su * kLo, v = v1 + sv * static_cast<int64_t>(e / adu);
  PARGBColor p = steep ? RenderContextPixelPtr(Ctx, static_cast<int32_t>(v), static_cast<int32_t>(u))
                       : RenderContextPixelPtr(Ctx, static_cast<int32_t>(u), static_cast<int32_t>(v));
  const ptrdiff_t stride = Ctx.RowStride;
  const ptrdiff_t majorStep = steep ? su * stride : su, minorStep = steep ? sv : sv * stride;
  for (int64_t n = kHi - kLo + 1; n > 0; --n) {
    Plot(p);
    err += adv;
    p += majorStep;
    if (err >= adu) {
      err -= adu;
      p += minorStep;
    }
  }
}

}  // namespace

void RenderContextSetLine(TRenderContext& Ctx, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TARGBColor ARGB) {
  if (!RenderContextValid(Ctx)) return;
  if (X1 == X2) {
    if (Y1 < Y2) RenderContextSetLineVert(Ctx, X1, Y1, Y2 - Y1, ARGB);
    if (Y2 < Y1) RenderContextSetLineVert(Ctx, X1, Y2 + 1, Y1 - Y2, ARGB);
    return;
  }
  if (Y1 == Y2) {
    if (X1 < X2) RenderContextSetLineHorz(Ctx, X1, Y1, X2 - X1, ARGB);
    if (X2 < X1) RenderContextSetLineHorz(Ctx, X2 + 1, Y1, X1 - X2, ARGB);
    return;
  }
  ClippedWalk(Ctx, X1, Y1, X2, Y2, [ARGB](PARGBColor p) { *p = ARGB; });
}

void RenderContextDrawLine(TRenderContext& Ctx, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TARGBColor ARGB) {
  const uint32_t a = ARGB >> 24;
  if (a == 0 || !RenderContextValid(Ctx)) return;
  if (a == 255) return RenderContextSetLine(Ctx, X1, Y1, X2, Y2, ARGB);
  if (X1 == X2) {
    if (Y1 < Y2) RenderContextDrawLineVert(Ctx, X1, Y1, Y2 - Y1, ARGB);
    if (Y2 < Y1) RenderContextDrawLineVert(Ctx, X1, Y2 + 1, Y1 - Y2, ARGB);
    return;
  }
  if (Y1 == Y2) {
    if (X1 < X2) RenderContextDrawLineHorz(Ctx, X1, Y1, X2 - X1, ARGB);
    if (X2 < X1) RenderContextDrawLineHorz(Ctx, X2 + 1, Y1, X1 - X2, ARGB);
    return;
  }
  TBlendCache cache;
  BlendCacheInitSingle(cache, RenderContextGamma(Ctx));
  const TARGBColor premult = ColorToPremultLinear(ARGB, *cache.DestGamma);
  const TBlendProc proc = BlendSpanProcs[Ctx.BlendMode & 1];
  ClippedWalk(Ctx, X1, Y1, X2, Y2, [&](PARGBColor p) { proc(premult, *p, cache); });
}

void RenderContextFillRectAA(TRenderContext& Ctx, TARGBColor ARGB, int32_t Left, int32_t Top, int32_t Right,
                             int32_t Bottom) {
  const uint32_t a = ARGB >> 24;
  if (a == 0 || !RenderContextValid(Ctx)) return;
  const int32_t l = Left >> 8, t = Top >> 8, r = Right >> 8, b = Bottom >> 8;
  if (l > r || t > b) return;
  TRect overlap;
  if (!RectIntersect(overlap, TRect{l, t, r + 1, b + 1}, Ctx.ClipRect)) return;

  RenderContextFillRect(Ctx, {l + 1, t + 1, r, b}, ARGB);

  const uint32_t fL = Left & 255, fT = Top & 255, fR = Right & 255, fB = Bottom & 255;
  const uint32_t wL = 256 - fL - (fL > 128 ? 1 : 0), wT = 256 - fT - (fT > 128 ? 1 : 0);
  const uint32_t wR = fR + (fR > 128 ? 1 : 0), wB = fB + (fB > 128 ? 1 : 0);
  const uint32_t rgb = ARGB & 0x00FFFFFF;
  auto scaled = [&](uint64_t alpha) { return rgb | static_cast<uint32_t>(alpha) << 24; };
  // Within one pixel row (column) the covered share is what the far edge
  // covers minus what the near edge leaves out: wT + wB - 256.
  auto span = [](uint32_t near, uint32_t far) -> uint64_t { return near + far > 256 ? near + far - 256 : 0; };

  if (t == b) {
    const uint64_t k = span(wT, wB);
    if (l == r) {
      RenderContextDrawPixel(Ctx, l, t, scaled(a * k * span(wL, wR) >> 16));
      return;
    }
    RenderContextDrawLineHorz(Ctx, l + 1, t, r - l - 1, scaled(a * k >> 8));
    RenderContextDrawPixel(Ctx, l, t, scaled(a * k * wL >> 16));
    RenderContextDrawPixel(Ctx, r, t, scaled(a * k * wR >> 16));
    return;
  }
  if (l == r) {
    const uint64_t k = span(wL, wR);
    RenderContextDrawLineVert(Ctx, l, t + 1, b - t - 1, scaled(a * k >> 8));
    RenderContextDrawPixel(Ctx, l, t, scaled(a * k * wT >> 16));
    RenderContextDrawPixel(Ctx, l, b, scaled(a * k * wB >> 16));
    return;
  }
  if (wT) RenderContextDrawLineHorz(Ctx, l + 1, t, r - l - 1, scaled(uint64_t{a} * wT >> 8));
  if (wB) RenderContextDrawLineHorz(Ctx, l + 1, b, r - l - 1, scaled(uint64_t{a} * wB >> 8));
  if (wL) RenderContextDrawLineVert(Ctx, l, t + 1, b - t - 1, scaled(uint64_t{a} * wL >> 8));
  if (wR) RenderContextDrawLineVert(Ctx, r, t + 1, b - t - 1, scaled(uint64_t{a} * wR >> 8));
  RenderContextDrawPixel(Ctx, l, t, scaled(uint64_t{a} * wL * wT >> 16));
  RenderContextDrawPixel(Ctx, r, t, scaled(uint64_t{a} * wR * wT >> 16));
  RenderContextDrawPixel(Ctx, l, b, scaled(uint64_t{a} * wL * wB >> 16));
  RenderContextDrawPixel(Ctx, r, b, scaled(uint64_t{a} * wR * wB >> 16));
}

namespace {
// floor(v * 256), kept inside a range where the pixel arithmetic cannot overflow.
int32_t ToFixed(float v) {
  const double f = std::floor(static_cast<double>(v) * 256.0);
  return static_cast<int32_t>(std::clamp(f, -1073741824.0, 1073741823.0));
}
}  // namespace

void RenderContextFillRectAAF(TRenderContext& Ctx, TARGBColor ARGB, float Left, float Top, float Right, float Bottom) {
  if (std::isnan(Left) || std::isnan(Top) || std::isnan(Right) || std::isnan(Bottom)) return;
  RenderContextFillRectAA(Ctx, ARGB, ToFixed(Left), ToFixed(Top), ToFixed(Right), ToFixed(Bottom));
}

bool SegmentIntersectsRect(float XMin, float YMin, float XMax, float YMax, float X1, float Y1, float X2, float Y2) {
  constexpr uint32_t cLeft = 1, cRight = 2, cTop = 4, cBottom = 8;
  auto codeX = [&](float x) -> uint32_t { return x < XMin ? cLeft : x > XMax ? cRight : 0; };
  auto codeY = [&](float y) -> uint32_t { return y < YMin ? cTop : y > YMax ? cBottom : 0; };
  const uint32_t c1 = codeX(X1) | codeY(Y1), c2 = codeX(X2) | codeY(Y2);
  if (c1 == 0 && c2 == 0) return true;
  if (c1 & c2) return false;
  // Move each end that lies outside in x onto the rectangle's x edge.
  auto clipX = [&](float x, float y, float ox, float oy) -> uint32_t {
    const uint32_t cx = codeX(x);
    if (cx == 0) return codeY(y);
    const float edge = cx == cLeft ? XMin : XMax;
    return codeY(y + (oy - y) * (edge - x) / (ox - x));
  };
  const uint32_t n1 = clipX(X1, Y1, X2, Y2), n2 = clipX(X2, Y2, X1, Y1);
  return (n1 & n2) == 0;
}

namespace {

struct TVec {
  double U, V;
};

// Mean over the row band of clamp(x(t) - px, 0, 1) for an edge running
// linearly from a (band top) to b (band bottom), with px = 0: the share of
// the pixel that lies left of the edge.
double CoverLeftOf(double a, double b) {
  auto F = [](double x) { return x <= 0 ? 0.0 : x <= 1 ? x * x / 2 : x - 0.5; };  // integral of clamp(z, 0, 1)
  const double lo = std::min(a, b), hi = std::max(a, b);
  if (hi <= 0) return 0;
  if (lo >= 1) return 1;
  if (hi - lo < 1e-9) return std::clamp((a + b) / 2, 0.0, 1.0);
  return (F(hi) - F(lo)) / (hi - lo);
}

// Sutherland-Hodgman step: keeps the part where sign * (coordinate - bound) >= 0.
int ClipPolygon(const TVec* in, int n, TVec* out, bool onV, double bound, double sign) {
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const TVec& p = in[i];
    const TVec& q = in[(i + 1) % n];
    const double dp = sign * ((onV ? p.V : p.U) - bound), dq = sign * ((onV ? q.V : q.U) - bound);
    if (dp >= 0) out[m++] = p;
    if ((dp >= 0) != (dq >= 0)) {
      const double t = dp / (dp - dq);
      out[m++] = {p.U + (q.U - p.U) * t, p.V + (q.V - p.V) * t};
    }
  }
  return m;
}

double PolygonArea(const TVec* p, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) {
    const TVec& a = p[i];
    const TVec& b = p[(i + 1) % n];
    s += a.U * b.V - b.U * a.V;
  }
  return std::fabs(s) / 2;
}

}  // namespace

void RenderContextDrawWideLine(TRenderContext& Ctx, TARGBColor ARGB, float X1, float Y1, float X2, float Y2,
                               float Width) {
  constexpr double kTiny = 1.0 / 256;
  uint32_t a = ARGB >> 24;
  if (a == 0 || !RenderContextValid(Ctx) || !(Width >= kTiny)) return;
  double x1 = X1, y1 = Y1, x2 = X2, y2 = Y2, w = Width;
  double len = std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
  if (!(len >= kTiny) || !std::isfinite(len) || !std::isfinite(w)) return;
  if (w < 0.8) {
    a = static_cast<uint32_t>(std::floor(a * w / 0.8 + 0.5));
    if (a == 0) return;
    w = 0.8;
  }
  const TARGBColor color = (ARGB & 0x00FFFFFF) | a << 24;
  double h = w / 2;
  const TRect& clip = Ctx.ClipRect;
  if (RectIsEmpty(clip)) return;
  if (!SegmentIntersectsRect(static_cast<float>(clip.Left - 2 - h), static_cast<float>(clip.Top - 2 - h),
                             static_cast<float>(clip.Right + 1 + h), static_cast<float>(clip.Bottom + 1 + h),
                             static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                             static_cast<float>(y2)))
    return;
  if (w > len) {
    // Shorter than thick: the same rectangle as the segment turned about its midpoint.
    const double mx = (x1 + x2) / 2, my = (y1 + y2) / 2, nx = -(y2 - y1) / len, ny = (x2 - x1) / len;
    x1 = mx + nx * h, y1 = my + ny * h;
    x2 = mx - nx * h, y2 = my - ny * h;
    std::swap(w, len);
    h = w / 2;
  }
  if (std::fabs(x1 - x2) < kTiny) {
    if (std::fabs(y1 - y2) < kTiny) return;
    RenderContextFillRectAAF(Ctx, color, static_cast<float>(x1 - h), static_cast<float>(std::min(y1, y2)),
                             static_cast<float>(x1 + h), static_cast<float>(std::max(y1, y2)));
    return;
  }
  if (std::fabs(y1 - y2) < kTiny) {
    RenderContextFillRectAAF(Ctx, color, static_cast<float>(std::min(x1, x2)), static_cast<float>(y1 - h),
                             static_cast<float>(std::max(x1, x2)), static_cast<float>(y1 + h));
    return;
  }

  // Scan along the major axis: V is the scan axis (rows of a steep line,
  // columns of a flat one), U the other.
  const bool steep = std::fabs(y2 - y1) > std::fabs(x2 - x1);
  TVec p1 = steep ? TVec{x1, y1} : TVec{y1, x1};
  TVec p2 = steep ? TVec{x2, y2} : TVec{y2, x2};
  if (p1.V > p2.V) std::swap(p1, p2);
  const int64_t uMin = steep ? clip.Left : clip.Top, uMax = steep ? clip.Right : clip.Bottom;
  const int64_t vMin = steep ? clip.Top : clip.Left, vMax = steep ? clip.Bottom : clip.Right;
  const double du = p2.U - p1.U, dv = p2.V - p1.V;
  const double slope = du / dv;              // move of the centre line per scan line
  const double e = std::fabs(h * du / len);  // reach of the end edges beyond the end points
  const double halfW = h * len / dv;         // half width measured along a scan line
  const TVec n{dv / len * h, -du / len * h};
  const TVec quad[4] = {
      {p1.U + n.U, p1.V + n.V}, {p2.U + n.U, p2.V + n.V}, {p2.U - n.U, p2.V - n.V}, {p1.U - n.U, p1.V - n.V}};

  auto clampRow = [](double v, int64_t lo, int64_t hi) {
    return static_cast<int64_t>(std::clamp(std::floor(v), static_cast<double>(lo), static_cast<double>(hi)));
  };
  const int64_t rowFirst = clampRow(p1.V - e, vMin, vMax), rowLast = clampRow(p2.V + e, vMin - 1, vMax - 1);
  const double midFirst = std::floor(p1.V + e) + 1, midLast = std::floor(p2.V - e) - 1;

  TBlendCache cache;
  BlendCacheInitSingle(cache, RenderContextGamma(Ctx));
  const TBlendProc proc = BlendPixelProcs[Ctx.BlendMode & 1];
  auto plot = [&](int64_t u, int64_t v, double coverage) {
    const auto alpha = static_cast<uint32_t>(std::floor(a * std::min(coverage, 1.0) + 0.5));
    if (alpha == 0) return;
    const TARGBColor c = alpha >= a ? color : (color & 0x00FFFFFF) | alpha << 24;
    const auto x = static_cast<int32_t>(steep ? u : v), y = static_cast<int32_t>(steep ? v : u);
    proc(c, *RenderContextPixelPtr(Ctx, x, y), cache);
  };
  auto pixelRange = [&](double lo, double hi, int64_t& first, int64_t& last) {
    first = clampRow(lo, uMin, uMax);
    last = static_cast<int64_t>(
        std::clamp(std::ceil(hi) - 1, static_cast<double>(uMin - 1), static_cast<double>(uMax - 1)));
  };

  for (int64_t row = rowFirst; row <= rowLast; ++row) {
    const double top = static_cast<double>(row), bottom = top + 1;
    if (top >= midFirst && top <= midLast) {
      // No end edge crosses this band: the area between the two long edges.
      const double cTop = p1.U + (top - p1.V) * slope, cBottom = p1.U + (bottom - p1.V) * slope;
      const double lt = cTop - halfW, lb = cBottom - halfW, rt = cTop + halfW, rb = cBottom + halfW;
      int64_t first, last;
      pixelRange(std::min(lt, lb), std::max(rt, rb), first, last);
      const double fullFirst = std::ceil(std::max(lt, lb)), fullLast = std::floor(std::min(rt, rb)) - 1;
      for (int64_t px = first; px <= last; ++px) {
        const double x = static_cast<double>(px);
        if (x >= fullFirst && x <= fullLast)
          plot(px, row, 1.0);
        else
          plot(px, row, CoverLeftOf(rt - x, rb - x) - CoverLeftOf(lt - x, lb - x));
      }
      continue;
    }
    // A band that an end edge crosses: the exact area of the rectangle in each pixel.
    TVec band[8], tmp[8];
    int m = ClipPolygon(quad, 4, tmp, true, top, 1);
    m = ClipPolygon(tmp, m, band, true, bottom, -1);
    if (m < 3) continue;
    double lo = band[0].U, hi = band[0].U;
    for (int i = 1; i < m; ++i) lo = std::min(lo, band[i].U), hi = std::max(hi, band[i].U);
    int64_t first, last;
    pixelRange(lo, hi, first, last);
    for (int64_t px = first; px <= last; ++px) {
      const double x = static_cast<double>(px);
      TVec a1[12], a2[12];
      int k = ClipPolygon(band, m, a1, false, x, 1);
      k = ClipPolygon(a1, k, a2, false, x + 1, -1);
      if (k >= 3) plot(px, row, PolygonArea(a2, k));
    }
  }
}

}  // namespace g32
