/*
 * Turns gradient settings into tables of premultiplied linear colours, then answers pixels by
 * lookup. The two-colour descriptor fills its table in the constructor; the multi-stop ones
 * collect stops through AddStop and build theirs at the first lookup after a change. Linear and
 * radial descriptors each map a pixel to a table index, which CacheEntry rounds and clamps. The
 * rectangle fills lay a two-colour table over the full extent and blend one span per visible
 * column or row.
 */
#include "libs/g32/g32_gradients.h"

#include <algorithm>
#include <cmath>

#include "libs/g32/g32_base.h"
#include "libs/g32/g32_blend.h"
#include "libs/g32/g32_utils.h"

namespace g32 {

namespace {

// Round half to even, saturated so that wild geometry cannot overflow.
int32_t RoundClamped(float V) {
  // NaN compares unequal to itself; clamp would let it through, and converting it to an integer is
  // undefined.
  if (!(V == V)) return 0;
  // The bounds are 2^30, which a float holds exactly; INT32_MAX would round up to 2^31 and
  // overflow the cast.
  return static_cast<int32_t>(std::nearbyint(std::clamp(V, -1073741824.0f, 1073741824.0f)));
}

uint32_t PackUnit(float V) { return static_cast<uint32_t>(std::clamp(RoundClamped(V * 255.0f), 0, 255)); }

TARGBColor PackStop(const TGradientStop& S) {
  return PackUnit(S.A) << 24 | PackUnit(S.AR) << 16 | PackUnit(S.AG) << 8 | PackUnit(S.AB);
}

// Transparent stays transparent black.
TARGBColor PremultToDisplay(TARGBColor C, const TGammaInfo& GI) {
  if ((C >> 24) == 0) return 0;
  // Alpha picks the row because the components are premultiplied: the same byte means another
  // display value at another alpha.
  const uint8_t* row = GI.LinearToDisplay[C >> 24];
  return (C & 0xFF000000u) | uint32_t{row[(C >> 16) & 0xFF]} << 16 | uint32_t{row[(C >> 8) & 0xFF]} << 8 |
         row[C & 0xFF];
}

}  // namespace

// ---- two-colour gradient ----

TSimpleGradientDescriptor::TSimpleGradientDescriptor(PGammaInfo GI, TARGBColor C1, TARGBColor C2, int32_t Size)
    : FGammaInfo(GI ? GI : GammaOf(csLinear)) {
  const TARGBColor a = ColorToPremultLinear(C1, *FGammaInfo);
  const TARGBColor b = ColorToPremultLinear(C2, *FGammaInfo);
  if (Size < 0 || a == b) {
    FCache = {a};
  } else if (Size == 1) {
    FCache = {a, b};
  } else {
    // One entry for each position from 0 to Size inclusive. With Size 0 the loop is skipped and
    // the single entry is C2.
    FCache.resize(static_cast<size_t>(Size) + 1);
    for (int32_t k = 0; k < Size; ++k) {
      TARGBColor c = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const int64_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        // Size / 2 rounds to nearest, in 64 bits so that large sizes fit: from 0 to 255 with Size
        // 4, k = 1 gives (255 + 2) / 4 = 64.
        c |= static_cast<uint32_t>((ca * (Size - k) + cb * k + Size / 2) / Size) << shift;
      }
      FCache[k] = c;
    }
    FCache[Size] = b;
  }
}

TSimpleGradientDescriptor::TSimpleGradientDescriptor(TColorSpace ColorSpace, TARGBColor C1, TARGBColor C2, int32_t Size)
    : TSimpleGradientDescriptor(GammaOf(ColorSpace), C1, C2, Size) {}

TARGBColor TSimpleGradientDescriptor::GetPremultARGB(int32_t Position) {
  return FCache[std::clamp<int64_t>(Position, 0, static_cast<int64_t>(FCache.size()) - 1)];
}

TARGBColor TSimpleGradientDescriptor::GetARGB(int32_t Position) {
  return PremultToDisplay(GetPremultARGB(Position), *FGammaInfo);
}

// ---- multi-stop gradients ----

TGradientDescriptor::TGradientDescriptor(TColorSpace ColorSpace) : FGammaInfo(GammaOf(ColorSpace)) {}

void TGradientDescriptor::AddStop(float Offset, TARGBColor Color) {
  Cache.clear();
  auto it = Stops.begin();
  while (it != Stops.end() && it->Offset < Offset) ++it;
  if (it == Stops.end() || it->Offset != Offset) it = Stops.insert(it, TGradientStop{});
  TGradientStop& s = *it;
  s.Offset = Offset;
  const uint32_t a = Color >> 24, r = (Color >> 16) & 0xFF, g = (Color >> 8) & 0xFF, b = Color & 0xFF;
  s._A = a / 255.0f;
  s._R = r / 255.0f;
  s._G = g / 255.0f;
  s._B = b / 255.0f;
  // Stretches alpha to 0..65536 so that the shift by 16 is exact at full opacity: 255 becomes
  // 65536 and leaves the linear value unchanged.
  const uint64_t a16 = a * 257 + (a >= 128 ? 1 : 0);
  auto premult = [&](uint32_t v) {
    return static_cast<float>((a16 * FGammaInfo->DTL16[v * 257] + 32767) >> 16) / 65535.0f;
  };
  s.A = static_cast<float>(a * 257) / 65535.0f;
  s.AR = premult(r);
  s.AG = premult(g);
  s.AB = premult(b);
}

const std::vector<TARGBColor>& TGradientDescriptor::GetCache() {
  if (Cache.empty()) BuildCache();
  return Cache;
}

void TGradientDescriptor::BuildCache() {
  if (Stops.empty()) {
    Cache = {0};
    return;
  }
  if (Stops.size() == 1) {
    Cache = {PackStop(Stops[0])};
    return;
  }
  Cache.assign(static_cast<size_t>(std::max(CacheLength, 0)), 0);
  const int32_t L = CacheLength - 1;
  const float fl = static_cast<float>(L);
  const int32_t first = RoundClamped(fl * Stops.front().Offset);
  for (int32_t i = 0; i <= std::min(first, L); ++i) Cache[i] = PackStop(Stops.front());
  for (int32_t i = std::max(RoundClamped(fl * Stops.back().Offset), 0); i <= L; ++i) Cache[i] = PackStop(Stops.back());
  const uint16_t* dtl = FGammaInfo->DTL16;
  for (size_t k = 0; k + 1 < Stops.size(); ++k) {
    const TGradientStop& s0 = Stops[k];
    const TGradientStop& s1 = Stops[k + 1];
    const int32_t i0 = RoundClamped(fl * s0.Offset), i1 = RoundClamped(fl * s1.Offset);
    // Entry i1 is left to what follows, so two stops that round to the same index make a hard step
    // instead of a ramp.
    for (int32_t i = std::max(i0, 0); i <= std::min(i1 - 1, L); ++i) {
      // Far-off stops need the 64-bit difference: -2^30 to 2^30 does not fit in 32 bits. With i0 =
      // 0 and i1 = 255, t ends at 254 / 256.
      const float t = static_cast<float>(int64_t{i} - i0) / static_cast<float>(int64_t{i1} - i0 + 1);
      const float alpha = s0._A * (1 - t) + s1._A * t;
      if (alpha < 0.001f) {
        Cache[i] = 0;
        continue;
      }
      // Dividing by alpha undoes the weighting by opacity, so a transparent stop lends no colour:
      // halfway from opaque red to transparent blue, alpha is 0.5 and w0 is 1, so red stays 1 and
      // blue 0.
      const float w0 = (1 - t) / alpha, w1 = t / alpha;
      // The interpolated display value is decoded through the same table as
      // the stops, so the ramp meets the stop colours without a jump.
      auto linear = [&](float c0, float c1) {
        const float v = std::clamp(s0._A * c0 * w0 + s1._A * c1 * w1, 0.0f, 1.0f);
        return static_cast<float>(dtl[RoundClamped(v * 65535.0f)]) / 65535.0f;
      };
      Cache[i] = PackUnit(alpha) << 24 | PackUnit(alpha * linear(s0._R, s1._R)) << 16 |
                 PackUnit(alpha * linear(s0._G, s1._G)) << 8 | PackUnit(alpha * linear(s0._B, s1._B));
    }
  }
}

TARGBColor TGradientDescriptor::CacheEntry(float Index) {
  const std::vector<TARGBColor>& c = GetCache();
  if (c.empty()) return 0;
  return c[std::clamp<int32_t>(RoundClamped(Index), 0, static_cast<int32_t>(c.size()) - 1)];
}

TARGBColor TGradientDescriptor::ToDisplay(TARGBColor Premult) const { return PremultToDisplay(Premult, *FGammaInfo); }

TLinearGradientDescriptor::TLinearGradientDescriptor(TColorSpace ColorSpace, float X1, float Y1, float X2, float Y2)
    : TGradientDescriptor(ColorSpace), Xo(X1), Yo(Y1), Xm(X2 - X1), Ym(Y2 - Y1) {
  // Coinciding points get a tiny horizontal direction, so len2 is not zero and the gradient
  // becomes a step at X1.
  if (Xm == 0 && Ym == 0) Xm = 0.01f;
  const float len2 = Xm * Xm + Ym * Ym;
  // Even a gradient shorter than a pixel keeps its two ends: a step from the
  // first colour to the last instead of nothing at all.
  CacheLength = std::clamp(RoundClamped(2.0f * std::sqrt(len2)), 2, 256);
  // Projecting on the direction and dividing by len2 gives 0..1 along the line; CacheLength turns
  // that into an index. A horizontal 100-pixel line has 200 entries and Xm = 2, so 50 pixels in
  // reads entry 100.
  const float k = static_cast<float>(CacheLength) / len2;
  Xm *= k;
  Ym *= k;
}

TARGBColor TLinearGradientDescriptor::GetPremultARGB(int32_t X, int32_t Y) {
  return CacheEntry((static_cast<float>(X) - Xo) * Xm + (static_cast<float>(Y) - Yo) * Ym);
}

TRadialGradientDescriptor::TRadialGradientDescriptor(TColorSpace ColorSpace, float ACx, float ACy, float AR)
    : TGradientDescriptor(ColorSpace), Cx(ACx), Cy(ACy), R(AR) {
  CacheLength = std::min(RoundClamped(1.5f * std::max(R, 10.0f)), 256);
  // The floor of 0.1 avoids dividing by a zero radius. R = 100 gives 150 entries and a Scale of
  // 1.5; distance R falls just past the last entry and is clamped.
  Scale = static_cast<float>(CacheLength) / std::max(R, 0.1f);
}

TARGBColor TRadialGradientDescriptor::GetPremultARGB(int32_t X, int32_t Y) {
  return CacheEntry(std::hypot(static_cast<float>(X) - Cx, static_cast<float>(Y) - Cy) * Scale);
}

// ---- rectangle fills ----

namespace {

void FillRectGradient(TRenderContext& RC, const TRect& Rect, TARGBColor C1, TARGBColor C2, bool Horizontal) {
  if (!RenderContextValid(RC) || RectIsEmpty(Rect) || RectIsEmpty(RC.ClipRect)) return;
  TRect r;
  if (!RectIntersect(r, Rect, RC.ClipRect)) return;
  if (C1 == C2) {
    RenderContextFillRect(RC, Rect, C1);
    return;
  }
  // The size is that of the whole rectangle, not the clipped part. A width of 4 reads positions 0
  // to 3, so the entry at 4, which holds C2 exactly, is not drawn.
  TSimpleGradientDescriptor desc(RC.ColorSpace, C1, C2, Horizontal ? Rect.Width() : Rect.Height());
  TBlendCache cache;
  BlendCacheInitSingle(cache, RenderContextGamma(RC));
  if (Horizontal) {
    for (int32_t x = r.Left; x < r.Right; ++x) {
      BlendSpan(RenderContextPixelPtr(RC, x, r.Top), RC.RowStride, r.Height(), RC.BlendMode, cache,
                desc.GetPremultARGB(x - Rect.Left));
    }
  } else {
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      BlendSpan(RenderContextPixelPtr(RC, r.Left, y), 1, r.Width(), RC.BlendMode, cache,
                desc.GetPremultARGB(y - Rect.Top));
    }
  }
}

}  // namespace

void FillRectGradientHorz(TRenderContext& RC, const TRect& Rect, TARGBColor C1, TARGBColor C2) {
  FillRectGradient(RC, Rect, C1, C2, true);
}

void FillRectGradientVert(TRenderContext& RC, const TRect& Rect, TARGBColor C1, TARGBColor C2) {
  FillRectGradient(RC, Rect, C1, C2, false);
}

}  // namespace g32
