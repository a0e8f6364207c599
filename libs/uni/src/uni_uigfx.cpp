// Colour arithmetic and drawing routines (see uni_uigfx.h).
#include "libs/uni/src/uni_uigfx.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "platform/vcl/vcl_graphics.h"
#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;

namespace {

// A COLORREF keeps red in its low byte, then green, then blue, so 0x00FF8000 is red 0, green 128,
// blue 255. The top byte is masked away here, and a colour rebuilt with Rgb3 has it zero.
inline int R(COLORREF c) { return c & 0xFF; }
inline int G(COLORREF c) { return (c >> 8) & 0xFF; }
inline int B(COLORREF c) { return (c >> 16) & 0xFF; }
// No channel is masked or clamped, so callers must pass values from 0 to 255; a larger one would
// spill into the next channel.
inline COLORREF Rgb3(int r, int g, int b) {
  return static_cast<COLORREF>(r) | static_cast<COLORREF>(g) << 8 | static_cast<COLORREF>(b) << 16;
}
inline int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Keeps a DC's pen and brush selection and puts them back on destruction.
struct TSelection {
  HDC DC;
  HGDIOBJ OldPen = nullptr, OldBrush = nullptr;
  bool PenSet = false, BrushSet = false;
  explicit TSelection(HDC dc) : DC(dc) {}
  void Pen(HGDIOBJ pen) {
    HGDIOBJ old = SelectObject(DC, pen);
    // The object found by the first call is the one that belongs to the DC. Later calls get back
    // objects selected by this class, which must not overwrite it.
    if (!PenSet) OldPen = old;
    PenSet = true;
  }
  void Brush(HGDIOBJ brush) {
    HGDIOBJ old = SelectObject(DC, brush);
    if (!BrushSet) OldBrush = old;
    BrushSet = true;
  }
  // Declare a TSelection after the TOwned objects it selects: locals are destroyed in reverse
  // order, so the DC lets go of the pen or brush before DeleteObject is called on it.
  ~TSelection() {
    if (PenSet && OldPen) SelectObject(DC, OldPen);
    if (BrushSet && OldBrush) SelectObject(DC, OldBrush);
  }
};

// A GDI object deleted when the scope ends.
struct TOwned {
  HGDIOBJ Object;
  explicit TOwned(HGDIOBJ o) : Object(o) {}
  ~TOwned() {
    // Null stands for a creation call that failed, so owners can be built straight from the result
    // and tested afterwards.
    if (Object) DeleteObject(Object);
  }
  // A copy would delete the same handle a second time.
  TOwned(const TOwned&) = delete;
  TOwned& operator=(const TOwned&) = delete;
};

// Fills p with the eight corners of an octagon, clockwise from the left end of the top edge. Right
// and Bottom are exclusive, hence the - 1. For the rectangle 0, 0, 10, 10 with cuts of 2 the
// points are (2,0), (7,0), (9,2), (9,7), (7,9), (2,9), (0,7), (0,2). A cut of 0 makes two
// neighbouring points coincide, giving a square corner. Cuts are not limited to the size of the
// rectangle.
void CutCornerPoints(int Left, int Top, int Right, int Bottom, int tl, int tr, int bl, int br, POINT* p) {
  tl = std::max(0, tl);
  tr = std::max(0, tr);
  bl = std::max(0, bl);
  br = std::max(0, br);
  p[0] = {Left + tl, Top};
  p[1] = {Right - 1 - tr, Top};
  p[2] = {Right - 1, Top + tr};
  p[3] = {Right - 1, Bottom - 1 - br};
  p[4] = {Right - 1 - br, Bottom - 1};
  p[5] = {Left + bl, Bottom - 1};
  p[6] = {Left, Bottom - 1 - bl};
  p[7] = {Left, Top + tl};
}

void GradientFillMode(HDC DC, int Left, int Top, int Right, int Bottom, COLORREF C1, COLORREF C2, DWORD Mode) {
  TRIVERTEX v[2];
  v[0].x = Left;
  v[0].y = Top;
  // The channels of a TRIVERTEX are 16 bits wide, so the 8-bit value goes into the high byte: 255
  // becomes 0xFF00.
  v[0].Red = static_cast<uint16_t>(R(C1) << 8);
  v[0].Green = static_cast<uint16_t>(G(C1) << 8);
  v[0].Blue = static_cast<uint16_t>(B(C1) << 8);
  v[1].x = Right;
  v[1].y = Bottom;
  v[1].Red = static_cast<uint16_t>(R(C2) << 8);
  v[1].Green = static_cast<uint16_t>(G(C2) << 8);
  v[1].Blue = static_cast<uint16_t>(B(C2) << 8);
  GRADIENT_RECT r;
  // Indexes into v: the first vertex is the upper left corner, the second the lower right one.
  r.UpperLeft = 0;
  r.LowerRight = 1;
  GradientFill(DC, v, 2, &r, 1, Mode);
}

// One recipe pixel of a smooth corner: how its colour is made.
enum TCornerInk : uint8_t { ciOuter, ciBorderOuter, ciFaceBorder, ciFace };
struct TCornerPixel {
  // Distances from the corner pixel along the two edges. The tables hold just the half with A >=
  // B; DrawSmoothCorner mirrors it over the diagonal.
  uint8_t A, B;
  TCornerInk Ink;
  // The share, out of 255, of the first colour named by the ink: the border over the outer colour
  // for ciBorderOuter, the face over the border for ciFaceBorder. The plain inks ignore it.
  uint8_t Weight;
};
struct TCornerRecipe {
  const TCornerPixel* Pixels;
  int Count;
};

// A corner of radius n needs n * (n + 1) / 2 entries, the diagonal included: 1, 3, 6, 10, 15 and
// 21 for the six tables. An entry left out would leave its pixel, and the mirrored one, undrawn.
constexpr TCornerPixel kCorner1[] = {{0, 0, ciBorderOuter, 206}};
constexpr TCornerPixel kCorner2[] = {{0, 0, ciBorderOuter, 84}, {1, 0, ciBorderOuter, 228}, {1, 1, ciFaceBorder, 206}};
constexpr TCornerPixel kCorner3[] = {{0, 0, ciBorderOuter, 8},   {1, 0, ciBorderOuter, 152}, {2, 0, ciBorderOuter, 240},
                                     {1, 1, ciFaceBorder, 84},   {2, 1, ciFaceBorder, 228},  {2, 2, ciFace, 0}};
constexpr TCornerPixel kCorner4[] = {{0, 0, ciOuter, 0},         {1, 0, ciBorderOuter, 40},  {2, 0, ciBorderOuter, 184},
                                     {3, 0, ciBorderOuter, 240}, {1, 1, ciBorderOuter, 240}, {2, 1, ciFaceBorder, 152},
                                     {3, 1, ciFaceBorder, 240},  {2, 2, ciFace, 0},          {3, 2, ciFace, 0},
                                     {3, 3, ciFace, 0}};
constexpr TCornerPixel kCorner5[] = {
    {0, 0, ciOuter, 0},        {1, 0, ciOuter, 0},        {2, 0, ciBorderOuter, 80}, {3, 0, ciBorderOuter, 196},
    {4, 0, ciBorderOuter, 248}, {1, 1, ciBorderOuter, 129}, {2, 1, ciFaceBorder, 40}, {3, 1, ciFaceBorder, 180},
    {4, 1, ciFaceBorder, 240}, {2, 2, ciFaceBorder, 240}, {3, 2, ciFace, 0},         {4, 2, ciFace, 0},
    {3, 3, ciFace, 0},         {4, 3, ciFace, 0},         {4, 4, ciFace, 0}};
constexpr TCornerPixel kCorner6[] = {
    {0, 0, ciOuter, 0},         {1, 0, ciOuter, 0},         {2, 0, ciBorderOuter, 10},  {3, 0, ciBorderOuter, 116},
    {4, 0, ciBorderOuter, 208}, {5, 0, ciBorderOuter, 250}, {1, 1, ciBorderOuter, 32},  {2, 1, ciBorderOuter, 212},
    {3, 1, ciFaceBorder, 80},   {4, 1, ciFaceBorder, 180},  {5, 1, ciFaceBorder, 240},  {2, 2, ciFaceBorder, 130},
    {3, 2, ciFace, 0},          {4, 2, ciFace, 0},          {5, 2, ciFace, 0},          {3, 3, ciFace, 0},
    {4, 3, ciFace, 0},          {5, 3, ciFace, 0},          {4, 4, ciFace, 0},          {5, 4, ciFace, 0},
    {5, 5, ciFace, 0}};

template <size_t N>
constexpr TCornerRecipe Recipe(const TCornerPixel (&p)[N]) {
  // The count comes from the array type, so it follows when a table is edited.
  return {p, static_cast<int>(N)};
}
// Indexed by radius - 1; DrawSmoothCorner rejects radii outside 1 to 6 before it looks here.
constexpr TCornerRecipe kCornerRecipes[6] = {Recipe(kCorner1), Recipe(kCorner2), Recipe(kCorner3),
                                             Recipe(kCorner4), Recipe(kCorner5), Recipe(kCorner6)};

// An offset copy of an effect: where and in which colour.
struct TEffectCopy {
  int DX, DY;
  COLORREF Color;
};

// The copies of an effect, in drawing order; `text` selects the text column.
int EffectCopies(const TUniTextAttributes& a, bool text, TEffectCopy* out) {
  // Writes at most three entries and returns their number, 0 for a style without copies. Callers
  // that append the main drawing as one more entry therefore need room for four.
  const COLORREF e = a.EffectColor;
  switch (a.Effect) {
    case uteShadow:
      out[0] = {1, 1, e};
      return 1;
    case uteRecessed: {
      // The copies above are darker than the effect colour, the middle one most. With a grey of
      // 128 the sides become 120 and the middle 112 for text, 112 and 104 for shapes.
      COLORREF side = OffsetColor(e, text ? -8 : -16), mid = OffsetColor(e, text ? -16 : -24);
      out[0] = {1, -1, side};
      out[1] = {-1, -1, side};
      out[2] = {0, -1, mid};
      return 3;
    }
    case uteRecessedBottom: {
      // The mirror image of the case above: lighter copies below the shape. Here the middle offset
      // is the same for text and shapes.
      COLORREF side = OffsetColor(e, text ? 8 : 16), mid = OffsetColor(e, 24);
      out[0] = {1, 1, side};
      out[1] = {-1, 1, side};
      out[2] = {0, 1, mid};
      return 3;
    }
    default: return 0;
  }
}

}  // namespace

// 255 x (i / 255) ^ 2.2 and ^ (1 / 2.2), halves rounded up.
const uint8_t GammaDecodeTable[256] = {
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,
      1,   1,   1,   1,   1,   1,   1,   1,   1,   2,   2,   2,   2,   2,   2,   2,
      3,   3,   3,   3,   3,   4,   4,   4,   4,   5,   5,   5,   5,   6,   6,   6,
      6,   7,   7,   7,   8,   8,   8,   9,   9,   9,  10,  10,  11,  11,  11,  12,
     12,  13,  13,  13,  14,  14,  15,  15,  16,  16,  17,  17,  18,  18,  19,  19,
     20,  20,  21,  22,  22,  23,  23,  24,  25,  25,  26,  26,  27,  28,  28,  29,
     30,  30,  31,  32,  33,  33,  34,  35,  35,  36,  37,  38,  39,  39,  40,  41,
     42,  43,  43,  44,  45,  46,  47,  48,  49,  49,  50,  51,  52,  53,  54,  55,
     56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,
     73,  74,  75,  76,  77,  78,  79,  81,  82,  83,  84,  85,  87,  88,  89,  90,
     91,  93,  94,  95,  97,  98,  99, 100, 102, 103, 105, 106, 107, 109, 110, 111,
    113, 114, 116, 117, 119, 120, 121, 123, 124, 126, 127, 129, 130, 132, 133, 135,
    137, 138, 140, 141, 143, 145, 146, 148, 149, 151, 153, 154, 156, 158, 159, 161,
    163, 165, 166, 168, 170, 172, 173, 175, 177, 179, 181, 182, 184, 186, 188, 190,
    192, 194, 196, 197, 199, 201, 203, 205, 207, 209, 211, 213, 215, 217, 219, 221,
    223, 225, 227, 229, 231, 234, 236, 238, 240, 242, 244, 246, 248, 251, 253, 255,
};

// The way back from GammaDecodeTable, though not an exact one, because dark values share entries:
// 20 decodes to 1, which encodes to 21, and 0 to 14 all end at 0.
const uint8_t GammaEncodeTable[256] = {
      0,  21,  28,  34,  39,  43,  46,  50,  53,  56,  59,  61,  64,  66,  68,  70,
     72,  74,  76,  78,  80,  82,  84,  85,  87,  89,  90,  92,  93,  95,  96,  98,
     99, 101, 102, 103, 105, 106, 107, 109, 110, 111, 112, 114, 115, 116, 117, 118,
    119, 120, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135,
    136, 137, 138, 139, 140, 141, 142, 143, 144, 144, 145, 146, 147, 148, 149, 150,
    151, 151, 152, 153, 154, 155, 156, 156, 157, 158, 159, 160, 160, 161, 162, 163,
    164, 164, 165, 166, 167, 167, 168, 169, 170, 170, 171, 172, 173, 173, 174, 175,
    175, 176, 177, 178, 178, 179, 180, 180, 181, 182, 182, 183, 184, 184, 185, 186,
    186, 187, 188, 188, 189, 190, 190, 191, 192, 192, 193, 194, 194, 195, 195, 196,
    197, 197, 198, 199, 199, 200, 200, 201, 202, 202, 203, 203, 204, 205, 205, 206,
    206, 207, 207, 208, 209, 209, 210, 210, 211, 212, 212, 213, 213, 214, 214, 215,
    215, 216, 217, 217, 218, 218, 219, 219, 220, 220, 221, 221, 222, 223, 223, 224,
    224, 225, 225, 226, 226, 227, 227, 228, 228, 229, 229, 230, 230, 231, 231, 232,
    232, 233, 233, 234, 234, 235, 235, 236, 236, 237, 237, 238, 238, 239, 239, 240,
    240, 241, 241, 242, 242, 243, 243, 244, 244, 245, 245, 246, 246, 247, 247, 248,
    248, 249, 249, 249, 250, 250, 251, 251, 252, 252, 253, 253, 254, 254, 255, 255,
};

// One 16-bit word per row, since CreateBitmap expects rows padded to whole words even though the
// pattern is 8 pixels wide.
const uint16_t DitherPattern[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};

// ------------------------------------------------------------------ colour arithmetic

COLORREF BlendColors(COLORREF X, COLORREF Y, int Weight) {
  Weight = std::clamp(Weight, 0, 255);
  // Weight is the share of X. Stretching 128..255 to 129..256 lets the shift by 8 be exact at both
  // ends: 0 returns Y and 255 returns X. White over black at 128 gives (129 * 255 + 127) >> 8 =
  // 128.
  const int w = Weight >= 128 ? Weight + 1 : Weight;
  auto mix = [w](int x, int y) { return (w * x + (256 - w) * y + 127) >> 8; };
  return Rgb3(mix(R(X), R(Y)), mix(G(X), G(Y)), mix(B(X), B(Y)));
}

COLORREF OffsetColor(COLORREF C, int Delta) {
  if (Delta == 0) return C;
  // Channels stop at 0 and 255 instead of wrapping: 250 moved by 16 gives 255. A channel that
  // stops early changes the hue a little.
  auto move = [Delta](int x) { return Delta > 0 ? std::min(x + Delta, 255) : std::max(x + Delta, 0); };
  return Rgb3(move(R(C)), move(G(C)), move(B(C)));
}

COLORREF DesaturateColor(COLORREF C, int Amount) {
  if (Amount <= 0) return C;
  // A cheap grey that counts green twice; the + 2 rounds. Pure red gives (255 + 2) >> 2 = 64.
  const int g = (R(C) + 2 * G(C) + B(C) + 2) >> 2;
  if (Amount >= 255) return Rgb3(g, g, g);
  // The two weights add up to 255 while the shift divides by 256, so the ends of the range are
  // handled by the early returns above and not by this formula.
  auto move = [Amount, g](int x) { return (Amount * g + (255 - Amount) * x + 128) >> 8; };
  return Rgb3(move(R(C)), move(G(C)), move(B(C)));
}

COLORREF ShadeColor(COLORREF C, int Amount) {
  const int a = std::min(Amount, 255);
  // The lower bound keeps std::abs away from the most negative int, whose absolute value does not
  // fit.
  const int k = std::min(std::abs(std::max(a, -100000)), 255);
  const int d = a > 0 ? 255 * k : 0;
  // The channel is first scaled towards white (positive Amount) or black (negative), then Amount
  // is added on top. For a channel of 100, an Amount of 16 gives 16 + ((4080 + 23900 + 128) >> 8)
  // = 125, and -16 gives -16 + ((23900 + 128) >> 8) = 77. The sum can leave the byte range, hence
  // the clamp.
  auto shade = [a, k, d](int x) { return Clamp255(a + ((d + (255 - k) * x + 128) >> 8)); };
  // Unlike the blending functions, this one carries the top byte of C over to the result.
  return Rgb3(shade(R(C)), shade(G(C)), shade(B(C))) | (C & 0xFF000000u);
}

namespace {

// Light as the eye weighs it, in millionths (sRGB decoded to linear light).
int LinearChannel(int V) {
  // Built once, on the first call, so that the power function is not evaluated for every colour.
  static const std::array<int, 256> table = [] {
    std::array<int, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double s = i / 255.0;
      t[size_t(i)] = static_cast<int>(std::lround(1e6 * (s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4))));
    }
    return t;
  }();
  return table[size_t(V & 0xFF)];
}

}  // namespace

int RelativeLuminance(COLORREF C) {
  // The weights are ten-thousandths and add up to 10000, so the result runs from 0 for black to
  // 1000000 for white; the + 5000 rounds. The sum needs 64 bits: 7152 times a million is already
  // beyond an int.
  return static_cast<int>((2126LL * LinearChannel(R(C)) + 7152LL * LinearChannel(G(C)) + 722LL * LinearChannel(B(C)) +
                           5000) / 10000);
}

double ContrastRatio(COLORREF X, COLORREF Y) {
  const int a = RelativeLuminance(X), b = RelativeLuminance(Y);
  // The 50000 is the 0.05 of the usual contrast formula in millionths. It keeps the divisor above
  // zero and bounds the result: 1 for equal colours, 1050000 / 50000 = 21 for black and white. The
  // order of the arguments does not matter.
  return (std::max(a, b) + 50000.0) / (std::min(a, b) + 50000.0);
}

// Whichever of white and black stands out more: a mid grey takes black, as
// white on it reads at little more than 2:1; either reads at 4.5:1 or more.
COLORREF ContrastingTextColor(COLORREF C) {
  // White contrasts by 1050000 / l and black by l / 50000; white wins while the first is not
  // smaller, which multiplied out is the test below. It avoids a division and a root, and the
  // square needs 64 bits. The switch lies at a luminance of about 179000, and a tie goes to white.
  const long long l = RelativeLuminance(C) + 50000;
  return l * l <= 1050000LL * 50000LL ? 0xFFFFFFu : 0u;
}

COLORREF SofterTextColor(COLORREF Back, int Weight) {
  const COLORREF ink = ContrastingTextColor(Back);
  // Softened only as far as it still reads: a mid grey leaves little room.
  for (int w = std::clamp(Weight, 0, 255); w < 255; w += 8) {
    // w is the share of ink in the mix. It starts at Weight and grows by 8, so the first colour
    // that passes is the softest one among these steps. When none passes, or Weight is 255 or
    // more, the pure ink is returned.
    const COLORREF c = BlendColors(ink, Back, w);
    if (ContrastRatio(c, Back) >= 4.5) return c;
  }
  return ink;
}

COLORREF GetSelectionColor() {
  const COLORREF c = GetSysColor(COLOR_HIGHLIGHT);
  // The same quick grey as in DesaturateColor. The tests below run from the lightest down, so
  // their order matters: light highlights are darkened the more the lighter they are, those below
  // 60 are lightened, and 60 to 100 stay as they are. RGB(0, 120, 215) gives 114 and is shaded by
  // -20.
  const int l = (R(c) + 2 * G(c) + B(c) + 2) >> 2;
  if (l > 170) return ShadeColor(c, -40);
  if (l > 120) return ShadeColor(c, -30);
  if (l > 100) return ShadeColor(c, -20);
  if (l < 60) return ShadeColor(c, 20);
  return c;
}

COLORREF GammaBlendColors(COLORREF X, COLORREF Y, int Weight) {
  Weight = std::clamp(Weight, 0, 255);
  auto mix = [Weight](int x, int y) {
    // Mixes in linear light and converts back, which keeps antialiased edges from looking too
    // dark. White over black at weight 128 gives 127 in linear light and 186 after encoding, where
    // BlendColors gives 128. Weight is the share of X, as there.
    return GammaEncodeTable[(Weight * GammaDecodeTable[x] + (255 - Weight) * GammaDecodeTable[y] + 127) >> 8];
  };
  return Rgb3(mix(R(X), R(Y)), mix(G(X), G(Y)), mix(B(X), B(Y)));
}

// ------------------------------------------------------------------ fills, frames and shapes

void FrameRectColor(HDC DC, const RECT& Rect, COLORREF Color) {
  TOwned brush(CreateSolidBrush(Color));
  if (brush.Object) FrameRect(DC, &Rect, static_cast<HBRUSH>(brush.Object));
}

// The platform::vcl qualification in these three wrappers is needed: the bare name would find the
// function of the same name in this namespace and call itself.
int FocusFrameWidth(int PixelsPerInch) { return platform::vcl::FocusFrameWidth(PixelsPerInch); }

void DrawFocusFrame(HDC DC, const RECT& Rect, COLORREF Back, int PixelsPerInch) {
  platform::vcl::DrawFocusFrame(DC, Rect, Back, PixelsPerInch);
}

void DrawItemFocusFrame(HDC DC, const RECT& Rect, COLORREF Back, int PixelsPerInch) {
  platform::vcl::DrawItemFocusFrame(DC, Rect, Back, PixelsPerInch);
}

void FillRectCoords(HDC DC, int Left, int Top, int Right, int Bottom, COLORREF Color) {
  // Right and Bottom are exclusive, so rectangles that share an edge coordinate neither overlap
  // nor leave a gap.
  RECT r{Left, Top, Right, Bottom};
  FillRectColor(DC, r, Color);
}

void FillRectColor(HDC DC, const RECT& Rect, COLORREF Color) {
  TOwned brush(CreateSolidBrush(Color));
  // If the brush cannot be created nothing is painted; there is no error for the caller.
  if (brush.Object) FillRect(DC, &Rect, static_cast<HBRUSH>(brush.Object));
}

void RoundRectOutline(HDC DC, int Left, int Top, int Right, int Bottom, int TopLeftRadius, int TopRightRadius,
                      int BottomLeftRadius, int BottomRightRadius, COLORREF Color) {
  POINT p[9];
  CutCornerPoints(Left, Top, Right, Bottom, TopLeftRadius, TopRightRadius, BottomLeftRadius, BottomRightRadius, p);
  // Polyline does not close a figure, so the first point is repeated. It draws with the pen alone
  // and leaves the inside untouched.
  p[8] = p[0];
  TOwned pen(CreatePen(PS_SOLID, 1, Color));
  TSelection sel(DC);
  if (pen.Object) sel.Pen(pen.Object);
  Polyline(DC, p, 9);
}

void RoundRectFill(HDC DC, int Left, int Top, int Right, int Bottom, int TopLeftRadius, int TopRightRadius,
                   int BottomLeftRadius, int BottomRightRadius, COLORREF OutlineColor, COLORREF FillColor) {
  POINT p[8];
  CutCornerPoints(Left, Top, Right, Bottom, TopLeftRadius, TopRightRadius, BottomLeftRadius, BottomRightRadius, p);
  TOwned pen(CreatePen(PS_SOLID, 1, OutlineColor));
  TOwned brush(CreateSolidBrush(FillColor));
  TSelection sel(DC);
  if (pen.Object) sel.Pen(pen.Object);
  if (brush.Object) sel.Brush(brush.Object);
  // Polygon joins the last point to the first, so eight points are enough here. It draws the
  // outline with the pen and fills the inside with the brush in one call.
  Polygon(DC, p, 8);
}

void GradientFillVert(HDC DC, int Left, int Top, int Right, int Bottom, COLORREF TopColor, COLORREF BottomColor) {
  GradientFillMode(DC, Left, Top, Right, Bottom, TopColor, BottomColor, GRADIENT_FILL_RECT_V);
}

void GradientFillHorz(HDC DC, int Left, int Top, int Right, int Bottom, COLORREF LeftColor, COLORREF RightColor) {
  GradientFillMode(DC, Left, Top, Right, Bottom, LeftColor, RightColor, GRADIENT_FILL_RECT_H);
}

void GradientFillRectVert(HDC DC, const RECT& Rect, COLORREF TopColor, COLORREF BottomColor) {
  GradientFillVert(DC, Rect.left, Rect.top, Rect.right, Rect.bottom, TopColor, BottomColor);
}

void GradientFillRectHorz(HDC DC, const RECT& Rect, COLORREF LeftColor, COLORREF RightColor) {
  GradientFillHorz(DC, Rect.left, Rect.top, Rect.right, Rect.bottom, LeftColor, RightColor);
}

HBRUSH CreateDitherBrush() {
  TOwned bitmap(CreateBitmap(8, 8, 1, 1, DitherPattern));
  if (!bitmap.Object) return nullptr;
  // The brush keeps its own copy of the pattern, so the bitmap may go when this function returns.
  // The caller owns the brush and must delete it; null means that creation failed.
  return CreatePatternBrush(static_cast<HBITMAP>(bitmap.Object));
}

void DitherFillRect(HDC DC, const RECT& Rect, COLORREF Color1, COLORREF Color2) {
  if (!RectVisible(DC, &Rect)) return;
  TOwned brush(CreateDitherBrush());
  TSelection sel(DC);
  if (brush.Object) sel.Brush(brush.Object);
  // A monochrome pattern brush takes its colours from the DC when it is used: 0 bits are painted
  // in the text colour, 1 bits in the background colour. Both are put back after the fill.
  const COLORREF oldText = SetTextColor(DC, Color1);
  const COLORREF oldBk = SetBkColor(DC, Color2);
  PatBlt(DC, Rect.left, Rect.top, Rect.right - Rect.left, Rect.bottom - Rect.top, PATCOPY);
  SetTextColor(DC, oldText);
  SetBkColor(DC, oldBk);
}

void DitherFrameRgn(HDC DC, HRGN Region) {
  TOwned brush(CreateDitherBrush());
  // No colours are set here, so the frame appears in the text and background colours the DC has at
  // the time; callers choose them beforehand.
  if (brush.Object) FrameRgn(DC, Region, static_cast<HBRUSH>(brush.Object), 1, 1);
}

void DrawLineColor(HDC DC, int X1, int Y1, int X2, int Y2, COLORREF Color) {
  if (Color == clNoColor) return;
  TOwned pen(CreatePen(PS_SOLID, 0, Color));
  TSelection sel(DC);
  if (pen.Object) sel.Pen(pen.Object);
  MoveToEx(DC, X1, Y1, nullptr);
  // LineTo leaves out the end point, so X2, Y2 itself is not painted. The current position of the
  // DC stays there afterwards.
  LineTo(DC, X2, Y2);
}

void DrawPolygonColor(HDC DC, const POINT* Points, int Count, COLORREF OutlineColor, COLORREF FillColor) {
  // clNoColor is a marker and not a paintable colour, so it is swapped for a null pen and never
  // reaches CreatePen.
  TOwned pen(CreatePen(OutlineColor == clNoColor ? PS_NULL : PS_SOLID, 0, OutlineColor == clNoColor ? 0 : OutlineColor));
  TOwned brush(FillColor == clNoColor ? nullptr : CreateSolidBrush(FillColor));
  TSelection sel(DC);
  if (pen.Object) sel.Pen(pen.Object);
  // The stock brush is selected without going into a TOwned, because stock objects are not ours to
  // delete.
  sel.Brush(FillColor == clNoColor ? GetStockObject(NULL_BRUSH) : brush.Object);
  Polygon(DC, Points, Count);
}

void DrawSmoothCorner(HDC DC, int X, int Y, int Radius, int Corner, COLORREF OuterColor, COLORREF BorderColor,
                      COLORREF FaceColor) {
  if (Radius < 1 || Radius > 6) return;
  // Directions from the corner pixel into the shape: 0 is top right, 1 top left, 2 bottom left, 3
  // bottom right. X and Y name the outermost pixel, so right and bottom corners are passed as
  // Right - 1 and Bottom - 1.
  static constexpr int kSignX[4] = {-1, 1, 1, -1}, kSignY[4] = {1, 1, -1, -1};
  if (Corner < 0 || Corner > 3) return;
  const TCornerRecipe& recipe = kCornerRecipes[Radius - 1];
  for (int i = 0; i < recipe.Count; ++i) {
    const TCornerPixel& p = recipe.Pixels[i];
    COLORREF c;
    switch (p.Ink) {
      case ciOuter: c = OuterColor; break;
      case ciBorderOuter: c = GammaBlendColors(BorderColor, OuterColor, p.Weight); break;
      case ciFaceBorder: c = GammaBlendColors(FaceColor, BorderColor, p.Weight); break;
      default: c = FaceColor; break;
    }
    SetPixel(DC, X + kSignX[Corner] * p.A, Y + kSignY[Corner] * p.B, c);
    // The mirrored pixel; those on the diagonal are their own mirror image. With radius 3 the six
    // entries become nine pixels, the full 3 by 3 square.
    if (p.A != p.B) SetPixel(DC, X + kSignX[Corner] * p.B, Y + kSignY[Corner] * p.A, c);
  }
}

void DrawSmoothRoundRect(HDC DC, int Left, int Top, int Right, int Bottom, int Radius, COLORREF OuterColor,
                         COLORREF BorderColor, COLORREF FaceColor) {
  const int r = Radius;
  DrawSmoothCorner(DC, Left, Top, r, 1, OuterColor, BorderColor, FaceColor);
  DrawSmoothCorner(DC, Right - 1, Top, r, 0, OuterColor, BorderColor, FaceColor);
  DrawSmoothCorner(DC, Right - 1, Bottom - 1, r, 3, OuterColor, BorderColor, FaceColor);
  DrawSmoothCorner(DC, Left, Bottom - 1, r, 2, OuterColor, BorderColor, FaceColor);
  FillRectCoords(DC, Left + r, Top, Right - r, Top + 1, BorderColor);
  FillRectCoords(DC, Left + r, Top + 1, Right - r, Top + r, FaceColor);
  FillRectCoords(DC, Left + r, Bottom - r, Right - r, Bottom - 1, FaceColor);
  FillRectCoords(DC, Left + r, Bottom - 1, Right - r, Bottom, BorderColor);
  FillRectCoords(DC, Left, Top + r, Left + 1, Bottom - r, BorderColor);
  FillRectCoords(DC, Left + 1, Top + r, Right - 1, Bottom - r, FaceColor);
  FillRectCoords(DC, Right - 1, Top + r, Right, Bottom - r, BorderColor);
}

void DrawSmoothFrame(HDC DC, const RECT& Rect, COLORREF FaceColor, COLORREF OuterColor, int Style) {
  const COLORREF f = FaceColor, o = OuterColor;
  const RECT in{Rect.left + 1, Rect.top + 1, Rect.right - 1, Rect.bottom - 1};
  // Border and face colours at the top and at the bottom. Every style must set all four, since the
  // corner pixels after the switch are blended from them.
  COLORREF bt, bb, ft, fb;
  switch (Style) {
    case 1:
      bt = bb = ShadeColor(f, -16);
      FrameRectColor(DC, Rect, bt);
      FillRectColor(DC, in, f);
      ft = fb = f;
      break;
    case 2: {
      const COLORREF s = ShadeColor(f, -16);
      bt = ShadeColor(s, 8);
      bb = ShadeColor(s, -8);
      FillRectCoords(DC, Rect.left, Rect.top, Rect.right, Rect.top + 1, bt);
      FillRectCoords(DC, Rect.left, Rect.bottom - 1, Rect.right, Rect.bottom, bb);
      // Gradients one pixel wide for the left and right borders, running from the top border's
      // colour to the bottom one's so that the sides meet both.
      GradientFillVert(DC, Rect.left, Rect.top + 1, Rect.left + 1, Rect.bottom - 1, bt, bb);
      GradientFillVert(DC, Rect.right - 1, Rect.top + 1, Rect.right, Rect.bottom - 1, bt, bb);
      ft = ShadeColor(f, 16);
      fb = ShadeColor(f, -16);
      GradientFillRectVert(DC, in, ft, fb);
      break;
    }
    case 3:
      bt = bb = ShadeColor(f, -16);
      FrameRectColor(DC, Rect, bt);
      ft = ShadeColor(f, -4);
      fb = ShadeColor(f, 4);
      GradientFillRectVert(DC, in, ft, fb);
      break;
    default:
      FillRectColor(DC, Rect, f);
      bt = bb = ft = fb = f;
      break;
  }
  const int l = in.left, t = in.top, r = in.right, b = in.bottom;
  // In terms of the inner rectangle, l - 1 and r are the outermost columns and t - 1 and b the
  // outermost rows. These four pixels take the outer colour, which rounds the frame off; they must
  // come after the fills, which would paint over them.
  for (POINT p : {POINT{l - 1, t - 1}, POINT{r, t - 1}, POINT{l - 1, b}, POINT{r, b}}) SetPixel(DC, p.x, p.y, o);
  // The neighbours of each corner along both edges get 96 parts in 256 of the outer colour over
  // the border, separately for top and bottom because the border may be a gradient.
  const COLORREF ot = BlendColors(o, bt, 96), ob = BlendColors(o, bb, 96);
  for (POINT p : {POINT{l, t - 1}, POINT{l - 1, t}, POINT{r - 1, t - 1}, POINT{r, t}}) SetPixel(DC, p.x, p.y, ot);
  for (POINT p : {POINT{l, b}, POINT{l - 1, b - 1}, POINT{r - 1, b}, POINT{r, b - 1}}) SetPixel(DC, p.x, p.y, ob);
  // The innermost step of the rounding: the corner pixels of the face take the same share of the
  // border colour.
  const COLORREF it = BlendColors(bt, ft, 96), ib = BlendColors(bb, fb, 96);
  SetPixel(DC, l, t, it);
  SetPixel(DC, r - 1, t, it);
  SetPixel(DC, l, b - 1, ib);
  SetPixel(DC, r - 1, b - 1, ib);
}

// ------------------------------------------------------------------ effects

void FillRectWithEffect(HDC DC, const RECT& Rect, const TUniTextAttributes& Attributes) {
  // Three entries are enough, as the rectangle itself is filled separately at the end. It goes
  // last to cover the overlap, leaving the shifted copies visible along its edges; they reach one
  // pixel outside Rect.
  TEffectCopy copies[3];
  const int n = EffectCopies(Attributes, false, copies);
  for (int i = 0; i < n; ++i) {
    RECT r{Rect.left + copies[i].DX, Rect.top + copies[i].DY, Rect.right + copies[i].DX, Rect.bottom + copies[i].DY};
    FillRectColor(DC, r, copies[i].Color);
  }
  FillRectColor(DC, Rect, Attributes.TextColor);
}

void DrawMaskWithEffect(HDC DC, int X, int Y, int Width, int Height, const void* Bits,
                        const TUniTextAttributes& Attributes) {
  TOwned mask(CreateBitmap(Width, Height, 1, 1, Bits));
  if (!mask.Object) return;
  HDC mem = CreateCompatibleDC(DC);
  if (!mem) return;
  HGDIOBJ oldMask = SelectObject(mem, mask.Object);
  // A monochrome source takes the background colour (black) for its set
  // bits; the raster operation paints the brush where the source is black
  // and keeps the target where it is white.
  const COLORREF oldText = SetTextColor(DC, 0xFFFFFF);
  const COLORREF oldBk = SetBkColor(DC, 0);
  TEffectCopy copies[4];
  int n = EffectCopies(Attributes, false, copies);
  // The mask itself goes last, unshifted, so it lies on top of its copies.
  copies[n++] = {0, 0, Attributes.TextColor};
  {
    TSelection sel(DC);
    for (int i = 0; i < n; ++i) {
      TOwned brush(CreateSolidBrush(copies[i].Color));
      // A pass without a brush is skipped; otherwise the mask would be painted with whatever brush
      // is selected.
      if (!brush.Object) continue;
      sel.Brush(brush.Object);
      BitBlt(DC, X + copies[i].DX, Y + copies[i].DY, Width, Height, mem, 0, 0, 0xB8074A);
      sel.Brush(GetStockObject(NULL_BRUSH));  // so that the brush can be deleted
    }
  }
  SetTextColor(DC, oldText);
  SetBkColor(DC, oldBk);
  // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back before the
  // TOwned above releases the mask.
  SelectObject(mem, oldMask);
  DeleteDC(mem);
}

void DrawPolygonWithEffect(HDC DC, POINT* Points, int Count, const TUniTextAttributes& Attributes) {
  TEffectCopy copies[4];
  int n = EffectCopies(Attributes, false, copies);
  copies[n++] = {0, 0, Attributes.TextColor};
  TSelection sel(DC);
  for (int i = 0; i < n; ++i) {
    TOwned pen(CreatePen(PS_SOLID, 1, copies[i].Color));
    TOwned brush(CreateSolidBrush(copies[i].Color));
    if (pen.Object) sel.Pen(pen.Object);
    if (brush.Object) sel.Brush(brush.Object);
    for (int k = 0; k < Count; ++k) {
      // The caller's array is shifted in place and shifted back after the drawing. Without the
      // second loop the offsets would add up from pass to pass and the caller would get changed
      // points.
      Points[k].x += copies[i].DX;
      Points[k].y += copies[i].DY;
    }
    Polygon(DC, Points, Count);
    for (int k = 0; k < Count; ++k) {
      Points[k].x -= copies[i].DX;
      Points[k].y -= copies[i].DY;
    }
    // Deselect before the pen and brush of this pass are deleted.
    sel.Pen(GetStockObject(NULL_PEN));
    sel.Brush(GetStockObject(NULL_BRUSH));
  }
}

int DrawTextWithEffect(HDC DC, const WCHAR* Text, int Count, RECT& Rect, UINT Format,
                       const TUniTextAttributes& Attributes) {
  // Measuring ignores the effect: the rectangle returned has no room for the copies, which reach
  // one pixel outside it.
  if (Format & DT_CALCRECT) return DrawTextW(DC, Text, Count, &Rect, Format);
  const bool modify = Format & DT_MODIFYSTRING;
  // The copies must not shorten the caller's text, or the main pass would work on an already
  // changed string. The flag returns for the last pass alone, and the buffer must then be writable
  // despite the const.
  Format &= ~DT_MODIFYSTRING;
  // With an opaque background each pass would wipe out the copies drawn before it.
  const int oldMode = SetBkMode(DC, TRANSPARENT);
  const COLORREF oldText = GetTextColor(DC);
  TEffectCopy copies[3];
  const int n = EffectCopies(Attributes, true, copies);
  for (int i = 0; i < n; ++i) {
    SetTextColor(DC, copies[i].Color);
    // A fresh rectangle for each copy leaves the caller's Rect as it was for the main pass.
    RECT r{Rect.left + copies[i].DX, Rect.top + copies[i].DY, Rect.right + copies[i].DX, Rect.bottom + copies[i].DY};
    DrawTextW(DC, Text, Count, &r, Format);
  }
  if (modify) Format |= DT_MODIFYSTRING;
  SetTextColor(DC, Attributes.TextColor);
  const int result = DrawTextW(DC, Text, Count, &Rect, Format);
  SetTextColor(DC, oldText);
  SetBkMode(DC, oldMode);
  return result;
}

}  // namespace uni
