// The toolkit's colour arithmetic and small drawing routines on a device
// context. Every hand-painted control takes its derived colours (lighter,
// darker, mixed, greyed, contrasting text, selection) and its stock shapes
// from here, so that the whole interface shades colours the same way.
//
// Colours are COLORREF values (red in the low byte); each colour routine says
// what it does with the top byte. The drawing routines create what they need
// and restore the DC's pen, brush, text colour, background colour and mode
// before they return. None reports failure: a piece whose pen or brush cannot
// be made is simply missing.
#pragma once

#include <cstdint>

#include "platform/win/win_gdi.h"

namespace uni {

using platform::win::COLORREF;
using platform::win::HBRUSH;
using platform::win::HDC;
using platform::win::HRGN;
using platform::win::POINT;
using platform::win::RECT;
using platform::win::UINT;

// "No colour" for DrawLineColor and DrawPolygonColor.
constexpr COLORREF clNoColor = 0xFFFFFFFFu;

enum TUniTextEffect : uint8_t { uteNone = 0, uteShadow = 1, uteRecessed = 2, uteRecessedBottom = 3 };

#pragma pack(push, 1)
struct TUniTextAttributes {
  COLORREF TextColor = 0;       // the face
  TUniTextEffect Effect = uteNone;
  COLORREF EffectColor = 0;     // base colour of the offset copies
  uint8_t Reserved[16] = {};    // not read here
};
#pragma pack(pop)
static_assert(sizeof(TUniTextAttributes) == 25);

// Gamma tables: decoding raises to 2.2, encoding to 1/2.2 (both 0..255).
extern const uint8_t GammaDecodeTable[256];
extern const uint8_t GammaEncodeTable[256];
// An 8 x 8 one-pixel checkerboard, rows of 16-bit words, first row 0x55.
extern const uint16_t DitherPattern[8];

// Colour arithmetic: integer only.
COLORREF BlendColors(COLORREF X, COLORREF Y, int Weight);  // Weight 0-255 on X; top byte 0
COLORREF OffsetColor(COLORREF C, int Delta);               // Delta 0 returns C as it is
COLORREF DesaturateColor(COLORREF C, int Amount);          // toward the grey by Amount/255
COLORREF ShadeColor(COLORREF C, int Amount);               // > 0 lighter, < 0 darker; keeps the top byte
COLORREF ContrastingTextColor(COLORREF C);                 // white or black
int RelativeLuminance(COLORREF C);                         // 0 (black) to 1000000 (white), as the eye weighs light
double ContrastRatio(COLORREF X, COLORREF Y);              // 1 (the same) to 21 (black on white)
COLORREF SofterTextColor(COLORREF Back, int Weight);       // the contrasting colour, Weight/255 of it, still 4.5:1
COLORREF GetSelectionColor();                              // from the system highlight colour
COLORREF GammaBlendColors(COLORREF X, COLORREF Y, int Weight);  // mixed in linear light

// Fills and frames; rectangles have exclusive right and bottom.
void FrameRectColor(HDC DC, const RECT& Rect, COLORREF Color);
void FillRectCoords(HDC DC, int Left, int Top, int Right, int Bottom, COLORREF Color);
void FillRectColor(HDC DC, const RECT& Rect, COLORREF Color);
// Straight diagonal cuts at the corners (not arcs); negative radii count as 0.
void RoundRectOutline(HDC DC, int Left, int Top, int Right, int Bottom, int TopLeftRadius, int TopRightRadius,
                      int BottomLeftRadius, int BottomRightRadius, COLORREF Color);
void RoundRectFill(HDC DC, int Left, int Top, int Right, int Bottom, int TopLeftRadius, int TopRightRadius,
                   int BottomLeftRadius, int BottomRightRadius, COLORREF OutlineColor, COLORREF FillColor);
void GradientFillVert(HDC DC, int Left, int Top, int Right, int Bottom, COLORREF TopColor, COLORREF BottomColor);
void GradientFillHorz(HDC DC, int Left, int Top, int Right, int Bottom, COLORREF LeftColor, COLORREF RightColor);
void GradientFillRectVert(HDC DC, const RECT& Rect, COLORREF TopColor, COLORREF BottomColor);
void GradientFillRectHorz(HDC DC, const RECT& Rect, COLORREF LeftColor, COLORREF RightColor);
// A new pattern brush of the checkerboard; the caller deletes it.
HBRUSH CreateDitherBrush();
// Checkerboard of Color1 (pattern bits 0) and Color2 (bits 1); nothing when Rect is clipped away.
void DitherFillRect(HDC DC, const RECT& Rect, COLORREF Color1, COLORREF Color2);
// The focus frame: a 1-pixel checkerboard around a region in the DC's text and background colours.
void DitherFrameRgn(HDC DC, HRGN Region);
// Where the keys are: a solid frame just inside Rect, one pixel at 96 DPI
// and as many more as the density grows (PixelsPerInch; 0 reads as 96), in
// black or white, whichever stands out more from Back, the colour under it.
int FocusFrameWidth(int PixelsPerInch);
void DrawFocusFrame(HDC DC, const RECT& Rect, COLORREF Back, int PixelsPerInch);
// The same frame for an item filled with Back to its edge among others, set
// in between two bands of Back so that it reads whatever lies round it.
void DrawItemFocusFrame(HDC DC, const RECT& Rect, COLORREF Back, int PixelsPerInch);
void DrawLineColor(HDC DC, int X1, int Y1, int X2, int Y2, COLORREF Color);  // clNoColor: nothing
void DrawPolygonColor(HDC DC, const POINT* Points, int Count, COLORREF OutlineColor, COLORREF FillColor);
// The blended pixels of one corner of radius 1-6 at the corner pixel (X, Y);
// Corner 0 top-right, 1 top-left, 2 bottom-left, 3 bottom-right.
void DrawSmoothCorner(HDC DC, int X, int Y, int Radius, int Corner, COLORREF OuterColor, COLORREF BorderColor,
                      COLORREF FaceColor);
void DrawSmoothRoundRect(HDC DC, int Left, int Top, int Right, int Bottom, int Radius, COLORREF OuterColor,
                         COLORREF BorderColor, COLORREF FaceColor);
// A button-like face: Style 1 flat, 2 raised, 3 soft, other values a plain fill.
void DrawSmoothFrame(HDC DC, const RECT& Rect, COLORREF FaceColor, COLORREF OuterColor, int Style);

// Shapes with their effect copies drawn first, the face in TextColor last.
void FillRectWithEffect(HDC DC, const RECT& Rect, const TUniTextAttributes& Attributes);
// Bits: Width x Height, one bit per pixel, rows from the top padded to 16
// bits; the set bits are painted.
void DrawMaskWithEffect(HDC DC, int X, int Y, int Width, int Height, const void* Bits,
                        const TUniTextAttributes& Attributes);
// A triangle (Count 3); the caller's points are left as they were.
void DrawPolygonWithEffect(HDC DC, POINT* Points, int Count, const TUniTextAttributes& Attributes);
// DrawTextW with the copies; gives the result of the last DrawTextW. Only
// the face pass may modify the text (DT_MODIFYSTRING); DT_CALCRECT only measures.
int DrawTextWithEffect(HDC DC, const platform::win::WCHAR* Text, int Count, RECT& Rect, UINT Format,
                       const TUniTextAttributes& Attributes);

}  // namespace uni
