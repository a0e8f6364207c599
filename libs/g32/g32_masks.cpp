/*
 * Builds 8-bit coverage masks, filters them and blends them onto a render context in a single
 * colour. Alpha bytes are copied out of a context into a mask, filtered in place by rows and then
 * by columns, and then used as per-pixel opacity. One line filter serves blur, erode and dilate,
 * for masks and for the alpha channel of a context alike, because it takes a byte step between
 * samples. The shadow and the inner glow chain these steps, and both finish reading the source
 * alpha before they write a pixel.
 */
#include "libs/g32/g32_masks.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "libs/g32/g32_base.h"
#include "libs/g32/g32_blend.h"
#include "libs/g32/g32_utils.h"

namespace g32 {

// Negative sizes become 0, which leaves FData empty. The product is taken in size_t so that two
// large int32_t sizes do not overflow.
TG32Mask::TG32Mask(int32_t AWidth, int32_t AHeight) {
  FWidth = std::max(0, AWidth);
  FHeight = std::max(0, AHeight);
  FData.assign(static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight), 0);
}

void TG32Mask::Clear(uint8_t Clr) { std::fill(FData.begin(), FData.end(), Clr); }

// Starts from a 0 by 0 mask so that no buffer is zero-filled just to be replaced by the copy of
// FData.
std::unique_ptr<TG32Mask> TG32Mask::Clone() const {
  auto copy = std::make_unique<TG32Mask>(0, 0);
  copy->FOffsetX = FOffsetX;
  copy->FOffsetY = FOffsetY;
  copy->FWidth = FWidth;
  copy->FHeight = FHeight;
  copy->FData = FData;
  return copy;
}

TRect TG32Mask::GetContentRect() const { return {FOffsetX, FOffsetY, FOffsetX + FWidth, FOffsetY + FHeight}; }

// X and Y are in offset coordinates, like GetContentRect, and are not range-checked. With offset
// (10, 5) and width 4, pixel (12, 6) is byte 1 * 4 + 2 = 6.
uint8_t* TG32Mask::GetPixelPtr(int32_t X, int32_t Y) {
  if (FData.empty()) return nullptr;
  return FData.data() + static_cast<ptrdiff_t>(Y - FOffsetY) * FWidth + (X - FOffsetX);
}

// False means a null argument; having nothing to draw still returns true.
bool RenderContextDrawMask(TRenderContext* Ctx, const TG32Mask* Mask, TARGBColor ARGB) {
  if (Ctx == nullptr || Mask == nullptr) return false;
  const uint32_t a = ARGB >> 24;
  if (a == 0 || !RenderContextValid(*Ctx) || Mask->DataBits() == nullptr) return true;
  TRect r;
  if (!RectIntersect(r, Ctx->ClipRect, Mask->GetContentRect())) return true;
  // a * 66051 >> 16 maps 0..255 onto 0..257, so that full colour through a
  // full mask byte keeps alpha 255.
  const uint32_t a257 = ((a * 66051u) >> 16) & 0x1FF;
  const uint32_t rgb = ARGB & 0x00FFFFFF;
  TBlendCache cache;
  BlendCacheInitSingle(cache, RenderContextGamma(*Ctx));
  const TBlendProc blend = BlendPixelProcs[Ctx->BlendMode & 1];
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    const uint8_t* m =
        Mask->DataBits() + static_cast<ptrdiff_t>(y - Mask->OffsetY()) * Mask->Width() + (r.Left - Mask->OffsetX());
    PARGBColor p = RenderContextPixelPtr(*Ctx, r.Left, y);
    for (int32_t x = r.Left; x < r.Right; ++x, ++m, ++p) {
      if (*m == 0) continue;
      // With a = 128, a257 is 129: a mask byte of 255 gives 129 * 255 >> 8 = 128, and one of 128
      // gives 64.
      const uint32_t alpha = (a257 * *m) >> 8;
      blend(rgb | alpha << 24, *p, cache);
    }
  }
  return true;
}

// The mask covers R plus the margins even where R leaves the context; those bytes stay 0. Returns
// null for a negative margin, no overlap with the context, or a size beyond int32_t. Mind the
// margin order: left, bottom, right, top.
std::unique_ptr<TG32Mask> MaskFromAlpha(const TRenderContext& Ctx, const TRect& R, int32_t Left, int32_t Bottom,
                                        int32_t Right, int32_t Top) {
  if (Left < 0 || Bottom < 0 || Right < 0 || Top < 0) return nullptr;
  TRect src;
  if (!RectIntersect(src, R, RenderContextGetContentRect(Ctx))) return nullptr;
  const int64_t w = int64_t{R.Width()} + Left + Right, h = int64_t{R.Height()} + Top + Bottom;
  if (w > INT32_MAX || h > INT32_MAX) return nullptr;
  auto mask = std::make_unique<TG32Mask>(static_cast<int32_t>(w), static_cast<int32_t>(h));
  for (int32_t y = src.Top; y < src.Bottom; ++y) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(RenderContextPixelPtr(Ctx, src.Left, y)) + 3;
    uint8_t* m =
        mask->DataBits() + static_cast<ptrdiff_t>(y - R.Top + Top) * mask->Width() + (src.Left - R.Left + Left);
    for (int32_t x = src.Left; x < src.Right; ++x, p += 4) *m++ = *p;
  }
  return mask;
}

std::unique_ptr<TG32Mask> MaskFromAlphaMargin(const TRenderContext& Ctx, const TRect& R, int32_t Margin) {
  return MaskFromAlpha(Ctx, R, Margin, Margin, Margin, Margin);
}

// The line is copied to Scratch first, so Output may be Data itself; Scratch must hold Count
// bytes. Step applies to both Data and Output.
void FilterLine(uint8_t Mode, const uint8_t* Data, int32_t Step, int32_t Strength, int32_t Radius, int32_t Count,
                uint8_t* Scratch, uint8_t* Output) {
  if (Count <= 0) return;
  for (int32_t i = 0; i < Count; ++i) Scratch[i] = Data[static_cast<ptrdiff_t>(i) * Step];
  const auto put = [&](int32_t i, uint32_t v) { Output[static_cast<ptrdiff_t>(i) * Step] = static_cast<uint8_t>(v); };
  if (Radius <= 0 || Mode > mfDilate) {
    for (int32_t i = 0; i < Count; ++i) put(i, Scratch[i]);
    return;
  }
  const uint32_t s = static_cast<uint32_t>(std::clamp(Strength, 0, 256));
  // Strength is a share of 256: s = 64, filtered 200 and original 100 give (12800 + 19200) >> 8 =
  // 125. At 256 the filtered value passes through exactly.
  const auto mix = [&](uint32_t f, uint32_t v) { return (s * f + (256 - s) * v) >> 8; };
  const int64_t r = Radius;
  if (Mode == mfBoxBlur) {
    // Positions beyond the ends count as 0, so the divisor stays 2r + 1.
    const uint64_t divisor = 2 * static_cast<uint64_t>(r) + 1;
    uint64_t sum = 0;
    // The window of position 0 is 0..r; the loop then slides it by one. For 30, 60, 90 and r = 1
    // the sums are 90, 180, 150 and the results 30, 60, 50.
    for (int64_t i = 0; i <= std::min<int64_t>(r, Count - 1); ++i) sum += Scratch[i];
    for (int64_t j = 0; j < Count; ++j) {
      put(static_cast<int32_t>(j), mix(static_cast<uint32_t>(sum / divisor), Scratch[j]));
      if (j + r + 1 < Count) sum += Scratch[j + r + 1];
      if (j - r >= 0) sum -= Scratch[j - r];
    }
    return;
  }
  // Running extreme over the window clipped to the line; rescanned only when
  // the value leaving the window may have been the extreme.
  const bool isMin = Mode == mfErode;
  const auto better = [isMin](uint8_t a, uint8_t b) { return isMin ? std::min(a, b) : std::max(a, b); };
  const auto scan = [&](int64_t lo, int64_t hi) {
    uint8_t e = Scratch[lo];
    for (int64_t i = lo + 1; i <= hi; ++i) e = better(e, Scratch[i]);
    return e;
  };
  uint8_t ext = scan(0, std::min<int64_t>(r, Count - 1));
  for (int64_t j = 0; j < Count; ++j) {
    put(static_cast<int32_t>(j), mix(ext, Scratch[j]));
    if (j + 1 >= Count) break;
    const int64_t leaving = j - r, entering = j + 1 + r;
    const int64_t lo = std::max<int64_t>(0, j + 1 - r), hi = std::min<int64_t>(Count - 1, entering);
    // A rescan already includes the entering value, since hi reaches it. Eroding 5, 9, 7 with r =
    // 1 keeps 5 for two positions; then the 5 leaves and the scan of 9, 7 gives 7.
    if (leaving >= 0 && Scratch[leaving] == ext) {
      ext = scan(lo, hi);
    } else if (entering < Count) {
      ext = better(ext, Scratch[entering]);
    }
  }
}

namespace {

// Rows of Width bytes RowStep apart, each pixel PixelStep bytes apart.
void FilterPlane(uint8_t* Data, int32_t Width, int32_t Height, ptrdiff_t PixelStep, ptrdiff_t RowStep, uint8_t Mode,
                 int32_t RadiusX, int32_t StrengthX, int32_t RadiusY, int32_t StrengthY) {
  if (Data == nullptr || Width <= 0 || Height <= 0) return;
  // Both passes share this buffer, so it must fit the longer side.
  std::vector<uint8_t> scratch(static_cast<size_t>(std::max(Width, Height)));
  if (RadiusX > 0 && StrengthX > 0) {
    for (int32_t y = 0; y < Height; ++y) {
      uint8_t* line = Data + y * RowStep;
      FilterLine(Mode, line, static_cast<int32_t>(PixelStep), StrengthX, RadiusX, Width, scratch.data(), line);
    }
  }
  // Columns read what the row pass wrote, so together the passes cover a rectangular window.
  if (RadiusY > 0 && StrengthY > 0) {
    for (int32_t x = 0; x < Width; ++x) {
      uint8_t* line = Data + x * PixelStep;
      FilterLine(Mode, line, static_cast<int32_t>(RowStep), StrengthY, RadiusY, Height, scratch.data(), line);
    }
  }
}

}  // namespace

// Mind the parameter order: StrengthY comes before StrengthX, and RadiusY is last.
void MaskFilterEx(TG32Mask* Mask, uint8_t Mode, int32_t RadiusX, int32_t StrengthY, int32_t StrengthX,
                  int32_t RadiusY) {
  if (Mask == nullptr) return;
  FilterPlane(Mask->DataBits(), Mask->Width(), Mask->Height(), 1, Mask->RowStride(), Mode, RadiusX, StrengthX, RadiusY,
              StrengthY);
}

void MaskFilter(TG32Mask* Mask, uint8_t Mode, int32_t Radius, int32_t Strength) {
  MaskFilterEx(Mask, Mode, Radius, Strength, Strength, Radius);
}

// Changes alpha bytes alone, inside R and the clip. Pixels outside that area are not read: a blur
// counts them as 0, while erode and dilate ignore them.
void RenderContextFilterAlpha(TRenderContext& Ctx, const TRect& R, uint8_t Mode, int32_t StrengthY, int32_t StrengthX,
                              int32_t RadiusY, int32_t RadiusX) {
  TRect r;
  if (!RenderContextValid(Ctx) || !RectIntersect(r, R, Ctx.ClipRect)) return;
  // The alpha byte of a little-endian ARGB word is its fourth byte.
  uint8_t* alpha = reinterpret_cast<uint8_t*>(RenderContextPixelPtr(Ctx, r.Left, r.Top)) + 3;
  // RowStride counts pixels, hence the factor 4 to get bytes.
  FilterPlane(alpha, r.Width(), r.Height(), 4, static_cast<ptrdiff_t>(Ctx.RowStride) * 4, Mode, RadiusX, StrengthX,
              RadiusY, StrengthY);
}

void DrawAlphaShadow(TRenderContext& Dst, int32_t X, int32_t Y, TARGBColor ARGB, int32_t Spread, int32_t Blur,
                     const TRect& R, const TRenderContext& Src) {
  // Leaves room for both filters to grow the shape: Spread 2 and Blur 3 need 5 pixels on each
  // side, or the shadow would be cut off.
  const int32_t margin = Blur + std::max(0, Spread);
  auto mask = MaskFromAlphaMargin(Src, R, margin);
  if (!mask) return;
  if (Spread > 0) MaskFilter(mask.get(), mfDilate, Spread, 256);
  if (Blur > 0) MaskFilter(mask.get(), mfBoxBlur, Blur, 256);
  // The mask sits at (0, 0) with R's top-left at (margin, margin): move the
  // destination so that (X, Y) gets that coordinate while drawing.
  TPoint old;
  RenderContextOffsetOrigin(Dst, margin - X, margin - Y, old);
  RenderContextDrawMask(&Dst, mask.get(), ARGB);
  TPoint ignored;
  // Puts back the origin saved in old, so the caller's coordinates do not shift.
  RenderContextSetOriginPoint(Dst, old, ignored);
}

void DrawInnerGlow(TRenderContext& Ctx, const TRect& R, TARGBColor ARGB, int32_t Radius) {
  TRect r;
  if (ARGB == 0 || Radius <= 0 || !RectIntersect(r, R, RenderContextGetContentRect(Ctx))) return;
  auto mask = MaskFromAlpha(Ctx, r, 0, 0, 0, 0);
  if (!mask) return;
  // With this offset the mask shares the context's coordinates, as GetPixelPtr below expects.
  mask->SetOffset(r.Left, r.Top);
  MaskFilter(mask.get(), mfErode, Radius, 256);
  // The blur counts positions beyond r as 0, so the glow also appears along the edges of r where
  // the content is opaque right up to them.
  MaskFilter(mask.get(), mfBoxBlur, Radius, 256);
  TRect w;
  // Clipping waits until the mask is filtered over the whole of r, so a small clip crops the glow
  // without altering its shape.
  if (!RectIntersect(w, r, Ctx.ClipRect)) return;
  const uint32_t a = ARGB >> 24, rgb = ARGB & 0x00FFFFFF;
  TBlendCache cache;
  BlendCacheInitSingle(cache, RenderContextGamma(Ctx));
  for (int32_t y = w.Top; y < w.Bottom; ++y) {
    const uint8_t* m = mask->GetPixelPtr(w.Left, y);
    PARGBColor p = RenderContextPixelPtr(Ctx, w.Left, y);
    for (int32_t x = w.Left; x < w.Right; ++x, ++m, ++p) {
      if (*m == 255 || (*p >> 24) == 0) continue;
      // Glow strength is the inverse of the mask: a = 255 and a mask byte of 155 give (255 * 100 +
      // 128) >> 8 = 100.
      BlendAtop(rgb | ((a * (255u - *m) + 128) >> 8) << 24, *p, cache);
    }
  }
}

}  // namespace g32
