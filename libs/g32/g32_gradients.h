// Gradients. A two-colour gradient along one axis fills rectangles column by
// column or row by row; multi-stop linear and radial gradients are paint
// descriptors that answer the colour of any pixel for the path fills. Every
// descriptor caches premultiplied linear colours built in the colour space
// of the context it is made for, and answers either the cached value or the
// straight display colour converted back through that space's tables.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/g32/g32_types.h"

namespace g32 {

class TCustomGradientDescriptor {
 public:
  virtual ~TCustomGradientDescriptor() = default;
  virtual TARGBColor GetARGB(int32_t Position) = 0;
  virtual TARGBColor GetPremultARGB(int32_t Position) = 0;
};

// C1 at position 0 blending to C2 at position Size.
class TSimpleGradientDescriptor : public TCustomGradientDescriptor {
 public:
  // A null GI takes the tables of csLinear.
  TSimpleGradientDescriptor(PGammaInfo GI, TARGBColor C1, TARGBColor C2, int32_t Size);
  TSimpleGradientDescriptor(TColorSpace ColorSpace, TARGBColor C1, TARGBColor C2, int32_t Size);
  // Position is clamped to the cache.
  TARGBColor GetARGB(int32_t Position) override;
  TARGBColor GetPremultARGB(int32_t Position) override;
  const std::vector<TARGBColor>& Cache() const { return FCache; }

 private:
  PGammaInfo FGammaInfo;
  std::vector<TARGBColor> FCache;
};

// Gives each pixel's colour to the path fills; opaque black in this class.
class TPaintDescriptor {
 public:
  virtual ~TPaintDescriptor() = default;
  virtual TARGBColor GetARGB(int32_t X, int32_t Y) { return (void)X, (void)Y, 0xFF000000u; }
  virtual TARGBColor GetPremultARGB(int32_t X, int32_t Y) { return (void)X, (void)Y, 0xFF000000u; }
};

struct TGradientStop {
  float Offset = 0;
  float _A = 0, _R = 0, _G = 0, _B = 0;  // straight display components, byte / 255
  float A = 0, AR = 0, AG = 0, AB = 0;   // alpha and premultiplied linear, 16-bit / 65535
};

// Multi-stop gradient with the pad spread: the end colours continue beyond
// both ends. The cache is built on the first colour request after a change.
class TGradientDescriptor : public TPaintDescriptor {
 public:
  explicit TGradientDescriptor(TColorSpace ColorSpace);
  // Replaces the colour of a stop at an equal offset, else inserts in order.
  void AddStop(float Offset, TARGBColor Color);
  // Transparent in this class; subclasses map the pixel to a cache index.
  TARGBColor GetARGB(int32_t X, int32_t Y) override { return (void)X, (void)Y, 0; }
  TARGBColor GetPremultARGB(int32_t X, int32_t Y) override { return (void)X, (void)Y, 0; }

  int32_t GetCacheLength() const { return CacheLength; }
  const std::vector<TGradientStop>& GetStops() const { return Stops; }
  // Builds the cache when it is empty.
  const std::vector<TARGBColor>& GetCache();

 protected:
  // The cache entry for a fractional index (rounded, then clamped); 0 when empty.
  TARGBColor CacheEntry(float Index);
  TARGBColor ToDisplay(TARGBColor Premult) const;

  PGammaInfo FGammaInfo;
  int32_t CacheLength = 0;
  std::vector<TARGBColor> Cache;
  std::vector<TGradientStop> Stops;

 private:
  void BuildCache();
};

// Offset 0 at (X1, Y1), offset 1 at (X2, Y2).
class TLinearGradientDescriptor : public TGradientDescriptor {
 public:
  TLinearGradientDescriptor(TColorSpace ColorSpace, float X1, float Y1, float X2, float Y2);
  TARGBColor GetARGB(int32_t X, int32_t Y) override { return ToDisplay(GetPremultARGB(X, Y)); }
  TARGBColor GetPremultARGB(int32_t X, int32_t Y) override;

  float Xo, Yo;  // start point
  float Xm, Ym;  // direction scaled so that a pixel's projection is its cache index
};

// Offset 0 at the centre, offset 1 at distance R.
class TRadialGradientDescriptor : public TGradientDescriptor {
 public:
  TRadialGradientDescriptor(TColorSpace ColorSpace, float ACx, float ACy, float AR);
  TARGBColor GetARGB(int32_t X, int32_t Y) override { return ToDisplay(GetPremultARGB(X, Y)); }
  TARGBColor GetPremultARGB(int32_t X, int32_t Y) override;

  float Cx, Cy, R;
  float Scale;  // cache entries per pixel of distance
};

// C1 at the left column (top row) blending to C2 at the right (bottom) edge;
// clipped columns (rows) keep the colours they have in the whole rectangle.
void FillRectGradientHorz(TRenderContext& RC, const TRect& Rect, TARGBColor C1, TARGBColor C2);
void FillRectGradientVert(TRenderContext& RC, const TRect& Rect, TARGBColor C1, TARGBColor C2);

}  // namespace g32
