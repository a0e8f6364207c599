// Small anti-aliased rounded rectangles, flat or with a vertical gradient,
// drawn into a 32-bit off-screen buffer and copied to a window DC.
//
// Blending happens in linear light on premultiplied colours: ToLinear maps
// an sRGB channel at an alpha to its premultiplied linear value, FromLinear
// maps back. Corner arcs come from per-radius coverage runs (radii 1-100):
// for radius r a block of 2r - 1 bytes, rows from the corner's outer edge
// inwards, one byte per pixel; the low 7 bits b give coverage (b + 1) / 128
// and the top bit ends a row. Each row's run starts in the column where the
// previous row's run ended; everything between it and the centre is solid.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/rtl_types.h"
#include "platform/win/win_gdi.h"

namespace uni {

// Largest radius with coverage data; larger radii are drawn with it.
constexpr int MaxShapeRadius = 100;

extern const uint8_t (&ToLinear)[256][256];    // [alpha][value]
extern const uint8_t (&FromLinear)[256][256];  // [alpha][value]
// The coverage block of a radius (1..MaxShapeRadius): 2r - 1 bytes.
const uint8_t* CornerCoverage(int Radius);

// A BGR colour as ARGB with alpha 255.
uint32_t ColorToOpaqueARGB(platform::win::COLORREF Color);

struct TGradientNode {
  int32_t Pos = 0;               // a row
  uint32_t PremultARGB = 0;      // premultiplied linear
};

struct TGradient {
  std::vector<TGradientNode> Nodes;  // by Pos
  std::vector<uint32_t> Colors;      // one straight sRGB ARGB colour per row
  int32_t CachePos = 0;              // the row of Colors[0]
  bool CacheValid = false;

  void AddNode(int32_t Pos, uint32_t Color);
  void SetSolid(uint32_t Color);
  uint32_t GetARGB(int32_t Position);
  void Clear();

 private:
  void Rebuild();
};

struct TShapeBuffer {
  int32_t Width = 0, Height = 0;
  platform::win::HBITMAP Bitmap = nullptr;
  uint32_t* Bits = nullptr;  // Width x Height ARGB, rows top-down

  TShapeBuffer() = default;
  ~TShapeBuffer() { FreeBitmap(); }
  TShapeBuffer(const TShapeBuffer&) = delete;
  TShapeBuffer& operator=(const TShapeBuffer&) = delete;

  void SetSize(int W, int H);
  void FreeBitmap();
  void Fill(uint32_t ARGB);
  void FillRoundRect(const platform::rtl::TRect& R, int RadiusTopLeft, int RadiusTopRight, int RadiusBottomLeft,
                     int RadiusBottomRight, uint32_t ARGB);
  void FillRoundRectGradient(const platform::rtl::TRect& R, int RadiusTopLeft, int RadiusTopRight,
                             int RadiusBottomLeft, int RadiusBottomRight, uint32_t TopARGB, uint32_t BottomARGB);
  void DrawTo(platform::win::HDC DC, int X, int Y);

 private:
  void FillShape(platform::rtl::TRect R, int RTL, int RTR, int RBL, int RBR, TGradient& G);
};

}  // namespace uni
