// Colour and frame routines of the touch-friendly controls' borders.
// Colours are COLORREF values (red in the low byte).
#pragma once

#include "platform/win/win_gdi.h"
#include "platform/win/win_user.h"

namespace common {

using platform::win::COLORREF;
using platform::win::HDC;

// Each channel (A x W + B x (255 - W)) / 256: slightly darker than an exact
// mix, so W = 255 does not give A exactly. W must be below 256.
COLORREF MixColors(COLORREF A, COLORREF B, int W);
// Lighter (S > 0) or darker; S limited to -255..255; the top byte stays.
COLORREF ShadeColorBy(COLORREF C, int S);
// The system highlight colour, darkened when light and lightened when dark.
COLORREF GetFocusColor();
void FrameRectCoords(HDC DC, int Left, int Top, int Right, int Bottom, COLORREF Color);
// Top row in TopColor, bottom row in BottomColor, side columns as gradients.
void DrawGradientFrame(HDC DC, int Left, int Top, int Right, int Bottom, COLORREF TopColor, COLORREF BottomColor);

}  // namespace common
