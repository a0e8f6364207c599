/*
 * Does the arithmetic behind the float geometry, the affine transform and the colour matrix.
 * Rotate, Scale and Translate each build an elementary transform and pass it to Multiply, which
 * updates the object in place. The colour matrix mixes channels as floats and packs them through
 * UnitToByte.
 */
#include "libs/g32/g32_types.h"

#include <cmath>
#include <cstddef>

namespace g32 {

float TFloatPoint::Distance(const TFloatPoint& P2) const {
  // Widened before squaring: a difference of 1e30 would overflow a float once squared.
  const long double dx = static_cast<long double>(P2.X) - X, dy = static_cast<long double>(P2.Y) - Y;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

float TFloatPoint::Length() const {
  const long double x = X, y = Y;
  return static_cast<float>(std::sqrt(x * x + y * y));
}

float TFloatRange::constrain(float v) const {
  // The lower limit is applied last, so the range {5, 2} turns 3 into 5. A NaN fails this test and
  // counts as max.
  const float upper = v < max ? v : max;
  return min > upper ? min : upper;
}

void TXForm::Multiply(const TXForm& B) {
  // Copied because the assignments below overwrite members that later lines still read.
  const TXForm A = *this;
  eM11 = A.eM11 * B.eM11 + A.eM12 * B.eM21;
  eM12 = A.eM11 * B.eM12 + A.eM12 * B.eM22;
  eM21 = A.eM21 * B.eM11 + A.eM22 * B.eM21;
  eM22 = A.eM21 * B.eM12 + A.eM22 * B.eM22;
  eDx = A.eDx * B.eM11 + A.eDy * B.eM21 + B.eDx;
  eDy = A.eDx * B.eM12 + A.eDy * B.eM22 + B.eDy;
}

void TXForm::Rotate(float Angle) {
  const float c = std::cos(Angle), s = std::sin(Angle);
  Multiply({c, s, -s, c, 0, 0});
}

void TXForm::Scale(float Sx, float Sy) { Multiply({Sx, 0, 0, Sy, 0, 0}); }

void TXForm::Translate(float Dx, float Dy) { Multiply({1, 0, 0, 1, Dx, Dy}); }

namespace {
uint32_t UnitToByte(float f) {
  if (f <= 0) return 0;
  if (!(f < 1)) return 255;  // also NaN
  // In the default rounding mode halves go to the even number: 0.5 gives 127.5, stored as 128.
  return static_cast<uint32_t>(std::nearbyint(f * 255.0f));
}
}  // namespace

TARGBColor TColorMatrix::Transform(TARGBColor Color) const {
  const float a = static_cast<float>(Color >> 24) / 255.0f, r = static_cast<float>((Color >> 16) & 0xFF) / 255.0f,
              g = static_cast<float>((Color >> 8) & 0xFF) / 255.0f, b = static_cast<float>(Color & 0xFF) / 255.0f;
  const float oa = a * aa + r * ra + g * ga + b * ba + da;
  const float orr = a * ar + r * rr + g * gr + b * br + dr;
  const float og = a * ag + r * rg + g * gg + b * bg + dg;
  const float ob = a * ab + r * rb + g * gb + b * bb + db;
  return UnitToByte(oa) << 24 | UnitToByte(orr) << 16 | UnitToByte(og) << 8 | UnitToByte(ob);
}

}  // namespace g32
