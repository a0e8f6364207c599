// Value types of the graphics library: ARGB colours, float geometry, the
// affine and colour transforms, and the render context that every drawing
// operation works on.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/rtl/rtl_types.h"

// The device-context types that contexts and pixmaps hand around, declared
// rather than included so that these headers mix with C libraries that
// define TRUE and FALSE as macros.
namespace platform::win {
struct HDC__;
struct HBITMAP__;
struct BITMAPINFO;
using HDC = HDC__*;
using HBITMAP = HBITMAP__*;
}  // namespace platform::win

namespace g32 {

using platform::rtl::TPoint;
using platform::rtl::TRect;

// $AARRGGBB, not premultiplied; channels are display values of the surface's
// colour space and become linear light only inside blending.
using TARGBColor = uint32_t;
using PARGBColor = TARGBColor*;
using TARGBColorDynArray = std::vector<TARGBColor>;

// Leaves elements that a resize adds uninitialised: for frame buffers a
// decoder writes in full, so a load does not first zero megabytes of memory.
template <class T>
struct TNoInitAllocator : std::allocator<T> {
  using std::allocator<T>::allocator;
  template <class U>
  void construct(U* P) noexcept {
    ::new (static_cast<void*>(P)) U;
  }
  template <class U, class... TArgs>
  void construct(U* P, TArgs&&... Args) {
    ::new (static_cast<void*>(P)) U(std::forward<TArgs>(Args)...);
  }
};
using TARGBColorFrame = std::vector<TARGBColor, TNoInitAllocator<TARGBColor>>;

enum TColorSpace : uint8_t { csLinear = 0, csSRGB = 1 };
enum TBlendMode : uint8_t { bmATOP_XRGB = 0, bmOVER_ARGB = 1 };

struct TFloatPoint {
  float X = 0;
  float Y = 0;

  TFloatPoint() = default;
  TFloatPoint(float AX, float AY) : X(AX), Y(AY) {}
  TFloatPoint(const TPoint& P) : X(static_cast<float>(P.X)), Y(static_cast<float>(P.Y)) {}  // NOLINT: implicit
  static TFloatPoint Create(const TFloatPoint& P) { return P; }
  static TFloatPoint Create(float AX, float AY) { return {AX, AY}; }

  float Distance(const TFloatPoint& P2) const;
  float Length() const;

  friend TFloatPoint operator+(TFloatPoint A, TFloatPoint B) { return {A.X + B.X, A.Y + B.Y}; }
  friend TFloatPoint operator-(TFloatPoint A, TFloatPoint B) { return {A.X - B.X, A.Y - B.Y}; }
  friend TFloatPoint operator*(TFloatPoint A, float S) { return {A.X * S, A.Y * S}; }
  friend TFloatPoint operator*(float S, TFloatPoint A) { return {A.X * S, A.Y * S}; }
  friend TFloatPoint operator*(TFloatPoint A, TFloatPoint B) { return {A.X * B.X, A.Y * B.Y}; }
  friend TFloatPoint operator/(TFloatPoint A, float S) { return {A.X / S, A.Y / S}; }
  friend bool operator==(TFloatPoint A, TFloatPoint B) { return A.X == B.X && A.Y == B.Y; }
};

struct TFloatRange {
  float min = 0;
  float max = 0;

  float size() const { return max - min; }
  // min wins when the range is inverted.
  float constrain(float v) const;

  friend TFloatRange operator+(TFloatRange R, float D) { return {R.min + D, R.max + D}; }
  friend TFloatRange operator-(TFloatRange R, float D) { return {R.min - D, R.max - D}; }
  friend TFloatRange operator*(TFloatRange R, float S) { return {R.min * S, R.max * S}; }
  friend TFloatRange operator*(float S, TFloatRange R) { return {R.min * S, R.max * S}; }
  friend bool operator==(TFloatRange A, TFloatRange B) { return A.min == B.min && A.max == B.max; }
};

struct TFloatRect {
  float Left = 0;
  float Top = 0;
  float Right = 0;
  float Bottom = 0;

  float Width() const { return Right - Left; }
  float Height() const { return Bottom - Top; }
  TFloatRange GetHorzRange() const { return {Left, Right}; }
  TFloatRange GetVertRange() const { return {Top, Bottom}; }
  void SetHorzRange(TFloatRange R) { Left = R.min, Right = R.max; }
  void SetVertRange(TFloatRange R) { Top = R.min, Bottom = R.max; }
  TFloatPoint GetTopLeft() const { return {Left, Top}; }
  TFloatPoint GetBottomRight() const { return {Right, Bottom}; }
  void SetTopLeft(TFloatPoint P) { Left = P.X, Top = P.Y; }
  void SetBottomRight(TFloatPoint P) { Right = P.X, Bottom = P.Y; }
  friend bool operator==(const TFloatRect& A, const TFloatRect& B) {
    return A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom;
  }
};

// 2x3 affine transform: X' = X*eM11 + Y*eM12 + eDx, Y' = X*eM21 + Y*eM22 + eDy.
struct TXForm {
  float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;

  void LoadIdentity() { *this = TXForm(); }
  TFloatPoint Transform(TFloatPoint Vector) const { return Transform(Vector.X, Vector.Y); }
  TFloatPoint Transform(float X, float Y) const { return {X * eM11 + Y * eM12 + eDx, X * eM21 + Y * eM22 + eDy}; }
  // Each replaces the transform by (this * elementary).
  void Rotate(float Angle);
  void Scale(float Sx, float Sy);
  void Translate(float Dx, float Dy);
  void Multiply(const TXForm& B);
};

// Colour matrix: the first letter names the input (a, r, g, b, d = constant),
// the second the output channel.
struct TColorMatrix {
  float aa = 1, ar = 0, ag = 0, ab = 0;
  float ra = 0, rr = 1, rg = 0, rb = 0;
  float ga = 0, gr = 0, gg = 1, gb = 0;
  float ba = 0, br = 0, bg = 0, bb = 1;
  float da = 0, dr = 0, dg = 0, db = 0;

  void LoadIdentity() { *this = TColorMatrix(); }
  TARGBColor Transform(TARGBColor Color) const;
};

// One block of 32-bit pixels. A null DataBits makes the context invalid:
// every operation on it does nothing.
struct TRenderContext {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t RowStride = 0;  // in pixels, at least Width
  PARGBColor DataBits = nullptr;
  TPoint Origin;   // context coordinate of the first pixel
  TRect ClipRect;  // context coordinates; the only area drawing writes
  TColorSpace ColorSpace = csLinear;
  TBlendMode BlendMode = bmATOP_XRGB;
  // A device context over the same pixels, or null; while present its
  // viewport origin is -Origin and its clip region follows ClipRect.
  platform::win::HDC DC = nullptr;
};
using PRenderContext = TRenderContext*;

// The lookup tables of one colour space; computed when the program is built.
struct TGammaInfo {
  uint8_t DisplayToLinear[256][256];  // [alpha][value]: decoded and premultiplied
  uint8_t LinearToDisplay[256][256];  // [alpha][value]: premultiplied linear back to display
  uint16_t DTL16[65536];
  uint16_t LTD16[65536];
  // DisplayToLinear[255][v] == v for every v: opaque pixels need no lookup.
  bool OpaqueIdentity;
  // Linear light: the 16-bit tables and LinearToDisplay[255] are the
  // identity and DisplayToLinear[a][v] is v * a / 255 rounded, so blending
  // needs plain arithmetic instead of lookups.
  bool LinearIdentity;
};
using PGammaInfo = TGammaInfo*;

}  // namespace g32
