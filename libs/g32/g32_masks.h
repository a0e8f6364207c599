// 8-bit coverage masks for soft effects: shadows and glows are made from the
// alpha of a rendered shape, reshaped by separable one-dimensional filters
// (rows, then columns) and blended into a render context through the mask.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "libs/g32/g32_types.h"

namespace g32 {

// Filter modes: 0 box blur, 1 erosion (running minimum), 2 dilation (running
// maximum); any other value leaves the data unchanged.
enum : uint8_t { mfBoxBlur = 0, mfErode = 1, mfDilate = 2 };

// Width x Height coverage bytes (0 none, 255 full), rows top-down, placed at
// (OffsetX, OffsetY) in context coordinates.
class TG32Mask {
 public:
  // Zero-filled; a negative size is taken as 0 (no bytes).
  TG32Mask(int32_t AWidth, int32_t AHeight);

  void Clear(uint8_t Clr);
  std::unique_ptr<TG32Mask> Clone() const;
  void SetOffset(int32_t X, int32_t Y) { FOffsetX = X, FOffsetY = Y; }
  // (OffsetX, OffsetY, OffsetX + Width, OffsetY + Height).
  TRect GetContentRect() const;
  // The byte of context coordinate (X, Y), unchecked; null without bytes.
  uint8_t* GetPixelPtr(int32_t X, int32_t Y);

  uint8_t* DataBits() { return FData.empty() ? nullptr : FData.data(); }
  const uint8_t* DataBits() const { return FData.empty() ? nullptr : FData.data(); }
  int32_t OffsetX() const { return FOffsetX; }
  int32_t OffsetY() const { return FOffsetY; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  int32_t RowStride() const { return FWidth; }

 private:
  int32_t FOffsetX = 0;
  int32_t FOffsetY = 0;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  std::vector<uint8_t> FData;
};

// Blends ARGB through the mask over ClipRect ∩ the mask's rectangle, the
// colour's alpha scaled by each mask byte. False only for a missing context
// or mask.
bool RenderContextDrawMask(TRenderContext* Ctx, const TG32Mask* Mask, TARGBColor ARGB);

// The alpha bytes of the context's pixels in R, with empty margins around
// them. Null when R does not meet the content rectangle or a margin is negative.
std::unique_ptr<TG32Mask> MaskFromAlpha(const TRenderContext& Ctx, const TRect& R, int32_t Left, int32_t Bottom,
                                        int32_t Right, int32_t Top);
std::unique_ptr<TG32Mask> MaskFromAlphaMargin(const TRenderContext& Ctx, const TRect& R, int32_t Margin);

// Filters Count bytes read Step bytes apart from Data (copied first into
// Scratch, which holds at least Count bytes) and writes them Step bytes apart
// to Output. Strength 0..256 mixes the unfiltered (0) and filtered (256) value.
void FilterLine(uint8_t Mode, const uint8_t* Data, int32_t Step, int32_t Strength, int32_t Radius, int32_t Count,
                uint8_t* Scratch, uint8_t* Output);

// Rows first (RadiusX > 0 and StrengthX > 0), then columns, in place.
void MaskFilterEx(TG32Mask* Mask, uint8_t Mode, int32_t RadiusX, int32_t StrengthY, int32_t StrengthX, int32_t RadiusY);
void MaskFilter(TG32Mask* Mask, uint8_t Mode, int32_t Radius, int32_t Strength);

// The same two passes over the alpha bytes of the pixels in R ∩ ClipRect.
void RenderContextFilterAlpha(TRenderContext& Ctx, const TRect& R, uint8_t Mode, int32_t StrengthY, int32_t StrengthX,
                              int32_t RadiusY, int32_t RadiusX);

// A soft copy of the alpha shape of R in Src, drawn in ARGB into Dst so that
// R's top-left lands at (X, Y): spread by dilation, then blurred.
void DrawAlphaShadow(TRenderContext& Dst, int32_t X, int32_t Y, TARGBColor ARGB, int32_t Spread, int32_t Blur,
                     const TRect& R, const TRenderContext& Src);

// A glow of ARGB along the inside edge of the shape in R, Radius pixels deep;
// pixel alphas never change.
void DrawInnerGlow(TRenderContext& Ctx, const TRect& R, TARGBColor ARGB, int32_t Radius);

}  // namespace g32
