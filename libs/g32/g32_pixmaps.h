// TG32Pixmap: a block of 32-bit ARGB pixels with its render context, in
// memory of its own, in a DIB section of its own (drawable with GDI through
// DC) or over a caller's memory or DIB. The drawing methods forward to the
// render-context operations.
#pragma once

#include <cstdint>
#include <memory>

#include "libs/g32/g32_types.h"

namespace g32 {

enum TG32PixmapFlag : uint8_t { pfOwnsMemory = 0, pfOwnsDC = 1, pfOwnsBitmapHandle = 2, pfDIBSection = 3 };
using TG32PixmapFlags = uint8_t;  // bit set over TG32PixmapFlag

class TG32Pixmap {
 public:
  // Plain memory of its own; a negative size becomes 0, and no memory is
  // made when either size is 0. The pixels are not initialised.
  TG32Pixmap(int32_t Width, int32_t Height);
  // With DibSection: a top-down 32-bit DIB section whose bits are the
  // pixels; the pixmap is empty when it cannot be made.
  TG32Pixmap(int32_t Width, int32_t Height, bool DibSection);
  // Over caller memory, owning nothing; empty when a size is negative,
  // RowStride < Width or Bits is null.
  TG32Pixmap(int32_t Width, int32_t Height, int32_t RowStride, PARGBColor Bits);
  // Over an existing top-down 32-bit DIB, owning nothing. With BitmapDC (the
  // DC holding the DIB) the origin and clip follow that DC's viewport origin
  // and clip box.
  TG32Pixmap(const platform::win::BITMAPINFO* BMI, platform::win::HDC BitmapDC, PARGBColor Bits);
  ~TG32Pixmap();
  TG32Pixmap(const TG32Pixmap&) = delete;
  TG32Pixmap& operator=(const TG32Pixmap&) = delete;

  TRenderContext RC;

  bool Empty() const { return RC.DataBits == nullptr; }
  TG32PixmapFlags Flags() const { return FFlags; }
  int32_t Width() const { return RC.Width; }
  int32_t Height() const { return RC.Height; }

  TColorSpace GetColorSpace() const { return RC.ColorSpace; }
  void SetColorSpace(TColorSpace Value);  // ignored when empty
  TBlendMode GetBlendMode() const { return Empty() ? bmATOP_XRGB : RC.BlendMode; }
  void SetBlendMode(TBlendMode Value);  // ignored when empty
  TPoint GetOrigin() const { return Empty() ? TPoint{0, 0} : RC.Origin; }
  void SetOrigin(TPoint Value);

  // A memory DC with the DIB section selected, made on first use when the
  // pixmap owns one; otherwise the caller's DC or null.
  platform::win::HDC GetDC();
  platform::win::HDC DC() { return GetDC(); }
  // Deletes an owned DC; the next GetDC makes it again.
  void ReleaseDC();
  bool DCAllocated() const { return RC.DC != nullptr; }
  platform::win::HBITMAP BitmapHandle() const { return FBitmapHandle; }

  TRect GetContentRect() const;
  TRect ClipRect() const { return RC.ClipRect; }
  bool IntersectClipRect(const TRect& R);
  void ResetClipRect();
  bool RectVisible(const TRect& R) const;

  // True and the stored value when (X, Y) lies in ClipRect.
  bool GetPixel(int32_t X, int32_t Y, TARGBColor& ARGB) const;
  bool SetPixel(int32_t X, int32_t Y, TARGBColor ARGB);
  void SetRect(const TRect& R, TARGBColor ARGB);
  void SetLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TARGBColor ARGB);
  void ClearARGB(TARGBColor ARGB) { SetRect(RC.ClipRect, ARGB); }

  void DrawPixel(int32_t X, int32_t Y, TARGBColor ARGB);
  void DrawLineHorz(int32_t X, int32_t Y, int32_t Count, TARGBColor ARGB);
  void DrawLineVert(int32_t X, int32_t Y, int32_t Count, TARGBColor ARGB);
  void DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TARGBColor ARGB);
  void FillRect(const TRect& R, TARGBColor ARGB);
  void FrameRect(const TRect& R, TARGBColor ARGB);

  // A plain-memory copy of the content with origin (0, 0); null when empty.
  std::unique_ptr<TG32Pixmap> Clone() const;
  // No range check: the caller guarantees that the pixel exists.
  PARGBColor PixelPtr(int32_t X, int32_t Y) const;

 private:
  TG32PixmapFlags FFlags = 0;
  platform::win::HBITMAP FBitmapHandle = nullptr;
};

}  // namespace g32
