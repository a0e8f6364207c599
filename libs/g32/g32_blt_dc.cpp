// Putting render contexts onto device contexts: windows, printers and
// GDI-drawn bitmaps get the pixels through the device's own DIB calls.
#include <vector>

#include "libs/g32/g32_base.h"
#include "libs/g32/g32_blend.h"
#include "libs/g32/g32_blt.h"
#include "libs/g32/g32_utils.h"
#include "platform/win/win_gdi.h"

namespace g32 {

namespace win = platform::win;

namespace {

win::BITMAPINFO TopDownHeader(int32_t Width, int32_t Height) {
  win::BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(win::BITMAPINFOHEADER);
  info.bmiHeader.biWidth = Width;
  info.bmiHeader.biHeight = -Height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = win::BI_RGB;
  return info;
}

// SrcRect within Src's content; false when nothing of it is there.
bool ClipSource(const TRenderContext& Src, const TRect& SrcRect, TRect& Clipped) {
  if (!RenderContextValid(Src)) return false;
  return RectIntersect(Clipped, SrcRect, RenderContextGetContentRect(Src)) && !RectIsEmpty(Clipped);
}

bool ClipBoxVisible(win::HDC DC) {
  win::RECT box;
  const int kind = win::GetClipBox(DC, &box);
  return kind != win::ERROR_REGION && kind != win::NULLREGION;
}

}  // namespace

void G32BltToDC(win::HDC DC, int32_t X, int32_t Y, const TRect& SrcRect, const TRenderContext& Src) {
  TRect r;
  if (!ClipBoxVisible(DC) || !ClipSource(Src, SrcRect, r)) return;
  // What was cut off at the left or top keeps its place, so the visible part
  // lands where it would have without the cut.
  X += r.Left - SrcRect.Left;
  Y += r.Top - SrcRect.Top;
  const win::BITMAPINFO info = TopDownHeader(Src.RowStride, r.Height());
  win::StretchDIBits(DC, X, Y, r.Width(), r.Height(), 0, 0, r.Width(), r.Height(),
                     RenderContextPixelPtr(Src, r.Left, r.Top), &info, win::DIB_RGB_COLORS, win::SRCCOPY);
}

void G32AlphaBltToDC(win::HDC DC, int32_t X, int32_t Y, uint8_t Alpha, const TRect& SrcRect,
                     const TRenderContext& Src) {
  TRect r;
  if (!ClipBoxVisible(DC) || !ClipSource(Src, SrcRect, r)) return;
  X += r.Left - SrcRect.Left;
  Y += r.Top - SrcRect.Top;
  const int32_t w = r.Width(), h = r.Height();
  const win::BITMAPINFO info = TopDownHeader(w, h);
  void* bits = nullptr;
  win::HBITMAP dib = win::CreateDIBSection(nullptr, &info, win::DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib || !bits) {
    if (dib) win::DeleteObject(dib);
    return;
  }
  // The device blends premultiplied colours; they are taken as linear
  // whatever the source's colour space, as the device knows no other.
  const auto& toLinear = GammaOf(csLinear)->DisplayToLinear;
  auto* out = static_cast<TARGBColor*>(bits);
  for (int32_t y = 0; y < h; ++y) {
    const TARGBColor* in = RenderContextPixelPtr(Src, r.Left, r.Top + y);
    for (int32_t x = 0; x < w; ++x) {
      const TARGBColor p = in[x];
      const uint32_t a = p >> 24;
      const auto& t = toLinear[a];
      *out++ = (a << 24) | (uint32_t{t[(p >> 16) & 0xFF]} << 16) | (uint32_t{t[(p >> 8) & 0xFF]} << 8) | t[p & 0xFF];
    }
  }
  win::HDC memory = win::CreateCompatibleDC(nullptr);
  if (memory) {
    win::HGDIOBJ old = win::SelectObject(memory, dib);
    win::BLENDFUNCTION blend;
    blend.BlendOp = win::AC_SRC_OVER;
    blend.BlendFlags = 0;
    blend.SourceConstantAlpha = Alpha;
    blend.AlphaFormat = win::AC_SRC_ALPHA;
    win::AlphaBlend(DC, X, Y, w, h, memory, 0, 0, w, h, blend);
    win::SelectObject(memory, old);
    win::DeleteDC(memory);
  }
  win::DeleteObject(dib);
}

void G32StretchBltToDC(win::HDC DC, const TRect& DstRect, const TRenderContext& Src, const TRect& SrcRect) {
  if (!RenderContextValid(Src)) return;
  const int old = win::SetStretchBltMode(DC, win::COLORONCOLOR);
  // The whole block as the device's DIB; the source rectangle is given in
  // its pixel coordinates.
  const win::BITMAPINFO info = TopDownHeader(Src.RowStride, Src.Height);
  win::StretchDIBits(DC, DstRect.Left, DstRect.Top, DstRect.Width(), DstRect.Height(), SrcRect.Left - Src.Origin.X,
                     SrcRect.Top - Src.Origin.Y, SrcRect.Width(), SrcRect.Height(), Src.DataBits, &info,
                     win::DIB_RGB_COLORS, win::SRCCOPY);
  if (old) win::SetStretchBltMode(DC, old);
}

}  // namespace g32
