#include "libs/common/ui_sys.h"

#include <algorithm>
#include <cstdlib>

#include "platform/rtl/rtl_exception.h"

namespace common {

using namespace platform::win;

COLORREF MixColors(COLORREF A, COLORREF B, int W) {
  VELMORA_ASSERT(W < 256, "ui_sys.MixColors");
  COLORREF r = 0;
  for (int sh = 0; sh < 24; sh += 8) {
    const int a = (A >> sh) & 0xFF, b = (B >> sh) & 0xFF;
    r |= static_cast<COLORREF>((a * W + b * (255 - W)) / 256) << sh;
  }
  return r;
}

COLORREF ShadeColorBy(COLORREF C, int S) {
  if (S == 0) return C;
  S = std::clamp(S, -255, 255);
  const int k = std::abs(S);
  COLORREF r = C & 0xFF000000u;
  for (int sh = 0; sh < 24; sh += 8) {
    const int ch = (C >> sh) & 0xFF;
    const int v = S + ((S > 0 ? 255 * k : 0) + ch * (255 - k) + 128) / 256;
    r |= static_cast<COLORREF>(std::clamp(v, 0, 255)) << sh;
  }
  return r;
}

COLORREF GetFocusColor() {
  const COLORREF c = GetSysColor(COLOR_HIGHLIGHT);
  const int L = (GetRValue(c) + 2 * GetGValue(c) + GetBValue(c) + 2) / 4;
  if (L > 170) return ShadeColorBy(c, -40);
  if (L > 120) return ShadeColorBy(c, -30);
  if (L > 100) return ShadeColorBy(c, -20);
  if (L < 60) return ShadeColorBy(c, 20);
  return c;
}

void FrameRectCoords(HDC DC, int Left, int Top, int Right, int Bottom, COLORREF Color) {
  HBRUSH b = CreateSolidBrush(Color);
  RECT r{Left, Top, Right, Bottom};
  FrameRect(DC, &r, b);
  DeleteObject(b);
}

namespace {
void FillCoords(HDC DC, int l, int t, int r, int b, COLORREF c) {
  HBRUSH br = CreateSolidBrush(c);
  RECT rc{l, t, r, b};
  FillRect(DC, &rc, br);
  DeleteObject(br);
}
void VerticalGradient(HDC DC, int x, int top, int bottom, COLORREF a, COLORREF b) {
  TRIVERTEX v[2];
  v[0].x = x;
  v[0].y = top;
  v[0].Red = static_cast<uint16_t>(GetRValue(a) << 8);
  v[0].Green = static_cast<uint16_t>(GetGValue(a) << 8);
  v[0].Blue = static_cast<uint16_t>(GetBValue(a) << 8);
  v[0].Alpha = 0xFF00;
  v[1].x = x + 1;
  v[1].y = bottom;
  v[1].Red = static_cast<uint16_t>(GetRValue(b) << 8);
  v[1].Green = static_cast<uint16_t>(GetGValue(b) << 8);
  v[1].Blue = static_cast<uint16_t>(GetBValue(b) << 8);
  v[1].Alpha = 0xFF00;
  GRADIENT_RECT g{0, 1};
  GradientFill(DC, v, 2, &g, 1, GRADIENT_FILL_RECT_V);
}
}  // namespace

void DrawGradientFrame(HDC DC, int Left, int Top, int Right, int Bottom, COLORREF TopColor, COLORREF BottomColor) {
  if (Top >= Bottom || Left >= Right) return;
  FillCoords(DC, Left, Top, Right, Top + 1, TopColor);
  if (Top + 1 < Bottom) FillCoords(DC, Left, Bottom - 1, Right, Bottom, BottomColor);
  if (Top + 2 < Bottom) {
    VerticalGradient(DC, Left, Top + 1, Bottom - 1, TopColor, BottomColor);
    VerticalGradient(DC, Right - 1, Top + 1, Bottom - 1, TopColor, BottomColor);
  }
}

}  // namespace common
