/*
 * Wraps GDI fonts, pens, brushes, device contexts and 32-bit bitmaps in objects that manage the
 * handles behind them. A tool's setter stores the value, discards the cached handle if the handle
 * depends on it, and notifies; the next call to Handle() builds a fresh one. Drawing methods first
 * run RequiredState, which loads the canvas's current tools into its device context. A bitmap owns
 * a pixel section that can be reached both as memory, through ScanLine, and as a drawing surface,
 * through Canvas. Loading replaces the pixels by way of SetPixels, and BMP data goes through the
 * codec wrappers near the end.
 */
#include "platform/vcl/vcl_graphics.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/win/win_backend.h"
#include "platform/win/win_user.h"

namespace platform::vcl {

using namespace platform::win;

RECT ToRECT(const TRect& r) { return RECT{r.Left, r.Top, r.Right, r.Bottom}; }
TRect ToTRect(const RECT& r) { return TRect{r.left, r.top, r.right, r.bottom}; }

void TGraphicsObject::Changed() {
  if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------- TFont

TFontData DefaultFontData{u"DejaVu Sans", -12};

TFont::TFont() : FName(DefaultFontData.Name), FHeight(DefaultFontData.Height) {}

TFont::~TFont() { Drop(); }

// A GDI font cannot be altered once made, so a changed property throws it away. The null left
// behind tells Handle() to build another and lets a second Drop do nothing.
void TFont::Drop() {
  if (FHandle) DeleteObject(FHandle);
  FHandle = nullptr;
}

// Writes the fields directly instead of calling the setters, so listeners hear one change and not
// one per field. OnChange is not copied: each font keeps its own listener.
void TFont::Assign(const TFont& other) {
  if (&other == this) return;
  FName = other.FName;
  FHeight = other.FHeight;
  FStyle = other.FStyle;
  FColor = other.FColor;
  PixelsPerInch = other.PixelsPerInch;
  Drop();
  Changed();
}

void TFont::SetName(const String& v) {
  if (v == FName) return;
  FName = v;
  Drop();
  Changed();
}

// A negative height is in pixels, and a point is 1/72 inch: -12 at 96 pixels per inch gives 12 *
// 72 / 96 = 9 points. A positive height comes out as a negative size.
int TFont::Size() const { return static_cast<int>(std::lround(-FHeight * 72.0 / PixelsPerInch)); }

// Only the rounded pixel height is stored: 10 points at 96 pixels per inch is 13.33, kept as -13,
// which Size() reads back as 9.75, rounded to 10.
void TFont::SetSize(int points) { SetHeight(-static_cast<int>(std::lround(points * PixelsPerInch / 72.0))); }

void TFont::SetHeight(int v) {
  if (v == FHeight) return;
  FHeight = v;
  Drop();
  Changed();
}

void TFont::SetStyle(TFontStyles v) {
  if (v == FStyle) return;
  FStyle = v;
  Drop();
  Changed();
}

// The colour is no part of a GDI font; RequiredState sets it on the device context, so the handle
// can stay.
void TFont::SetColor(TColor v) {
  if (v == FColor) return;
  FColor = v;
  Changed();
}

// The handle remains the font's own: callers must not delete it, nor keep it past the next change
// of name, height or style.
HFONT TFont::Handle() {
  if (!FHandle) {
    LOGFONTW lf;
    lf.lfHeight = FHeight;
    lf.lfWeight = (FStyle & fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (FStyle & fsItalic) ? 1 : 0;
    lf.lfUnderline = (FStyle & fsUnderline) ? 1 : 0;
    lf.lfStrikeOut = (FStyle & fsStrikeOut) ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    // The face name field holds 32 units with its terminator, so a longer name is cut to 31.
    size_t n = std::min<size_t>(FName.size(), 31);
    std::copy_n(FName.data(), n, lf.lfFaceName);
    lf.lfFaceName[n] = 0;
    FHandle = CreateFontIndirectW(&lf);
  }
  return FHandle;
}

// ---------------------------------------------------------------- TPen, TBrush

TPen::~TPen() { Drop(); }
void TPen::Drop() {
  if (FHandle) DeleteObject(FHandle);
  FHandle = nullptr;
}
// Unlike a font's, a pen's colour is built into the GDI object, so the handle has to go too.
void TPen::SetColor(TColor v) {
  if (v == FColor) return;
  FColor = v;
  Drop();
  Changed();
}
void TPen::SetWidth(int v) {
  if (v == FWidth) return;
  FWidth = v;
  Drop();
  Changed();
}
void TPen::SetStyle(TPenStyle v) {
  if (v == FStyle) return;
  FStyle = v;
  Drop();
  Changed();
}
HPEN TPen::Handle() {
  if (!FHandle) {
    // Indexed by the numeric value of TPenStyle, so the entries must keep the order of the enum,
    // and a new style needs its entry here.
    static constexpr int kStyles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_NULL, PS_INSIDEFRAME};
    FHandle = CreatePen(kStyles[static_cast<int>(FStyle)], FWidth, ColorToRGB(FColor));
  }
  return FHandle;
}

TBrush::~TBrush() { Drop(); }
void TBrush::Drop() {
  if (FHandle) DeleteObject(FHandle);
  FHandle = nullptr;
}
void TBrush::SetColor(TColor v) {
  // Both tests are needed: giving a clear brush the colour it already has must still turn it
  // solid.
  if (v == FColor && FStyle == TBrushStyle::bsSolid) return;
  FColor = v;
  FStyle = TBrushStyle::bsSolid;  // giving a colour makes the brush solid again
  Drop();
  Changed();
}
void TBrush::SetStyle(TBrushStyle v) {
  if (v == FStyle) return;
  FStyle = v;
  Drop();
  Changed();
}
HBRUSH TBrush::Handle() {
  if (!FHandle) {
    LOGBRUSH lb;
    // A null brush paints nothing, which is how bsClear leaves the interior of shapes untouched.
    lb.lbStyle = FStyle == TBrushStyle::bsClear ? BS_NULL : BS_SOLID;
    lb.lbColor = ColorToRGB(FColor);
    FHandle = CreateBrushIndirect(&lb);
  }
  return FHandle;
}

// ---------------------------------------------------------------- TCanvas

TCanvas::TCanvas() = default;
TCanvas::~TCanvas() = default;

// The context is only borrowed: the canvas does not delete it, so whoever sets it must keep it
// alive while drawing goes on and release it afterwards.
void TCanvas::SetHandle(HDC dc) { FHandle = dc; }

// Selects the tools anew on each call, since any of them may have dropped its handle since the
// last one. CreateHandle gets one chance to supply a missing context before the exception.
void TCanvas::RequiredState() {
  if (!FHandle) CreateHandle();
  if (!FHandle) throw EInvalidOperation(u"Canvas does not allow drawing");
  SelectObject(FHandle, FFont.Handle());
  SelectObject(FHandle, FPen.Handle());
  SelectObject(FHandle, FBrush.Handle());
  SetTextColor(FHandle, ColorToRGB(FFont.Color()));
  // The brush also decides what lies behind text: a clear one lets the old pixels show between the
  // strokes, any other fills the text cells with its colour.
  if (FBrush.Style() == TBrushStyle::bsClear) {
    SetBkMode(FHandle, TRANSPARENT);
  } else {
    SetBkMode(FHandle, OPAQUE);
    SetBkColor(FHandle, ColorToRGB(FBrush.Color()));
  }
}

void TCanvas::FillRect(const TRect& r) {
  RequiredState();
  RECT rc = ToRECT(r);
  // The full name is needed because the method of the same name hides the GDI function.
  if (FBrush.Style() != TBrushStyle::bsClear) platform::win::FillRect(FHandle, &rc, FBrush.Handle());
}

// The border is drawn with the brush, not the pen, so the pen's width and style have no effect
// here.
void TCanvas::FrameRect(const TRect& r) {
  RequiredState();
  RECT rc = ToRECT(r);
  platform::win::FrameRect(FHandle, &rc, FBrush.Handle());
}

// The pen draws the outline and the brush fills the inside in the same call; both were selected by
// RequiredState.
void TCanvas::Rectangle(const TRect& r) {
  RequiredState();
  platform::win::Rectangle(FHandle, r.Left, r.Top, r.Right, r.Bottom);
}

// The position is kept by the device context, not by the canvas, so a new context forgets it.
// LineTo starts from it and moves it on.
void TCanvas::MoveTo(int x, int y) {
  RequiredState();
  MoveToEx(FHandle, x, y, nullptr);
}

void TCanvas::LineTo(int x, int y) {
  RequiredState();
  platform::win::LineTo(FHandle, x, y);
}

void TCanvas::TextOut(int x, int y, const String& text) {
  RequiredState();
  TextOutW(FHandle, x, y, text.data(), static_cast<int>(text.size()));
}

void TCanvas::TextRect(const TRect& r, int x, int y, const String& text) {
  RequiredState();
  RECT rc = ToRECT(r);
  // Text outside the rectangle is cut off in either case; the rectangle itself is filled only if
  // the brush is not clear.
  UINT options = ETO_CLIPPED | (FBrush.Style() == TBrushStyle::bsClear ? 0 : ETO_OPAQUE);
  ExtTextOutW(FHandle, x, y, options, &rc, text.data(), static_cast<UINT>(text.size()), nullptr);
}

// The rectangle is written back, so a format with DT_CALCRECT hands the caller the measured bounds
// in r, with the text height as the result.
int TCanvas::DrawText(const String& text, TRect& r, uint32_t format) {
  RequiredState();
  RECT rc = ToRECT(r);
  int h = DrawTextW(FHandle, text.data(), static_cast<int>(text.size()), &rc, format);
  r = ToTRect(rc);
  return h;
}

TPoint TCanvas::TextExtent(const String& text) {
  RequiredState();
  SIZE s;
  GetTextExtentPoint32W(FHandle, text.data(), static_cast<int>(text.size()), &s);
  return TPoint{s.cx, s.cy};
}

void TCanvas::DrawFocusRect(const TRect& r) {
  RequiredState();
  RECT rc = ToRECT(r);
  platform::win::DrawFocusRect(FHandle, &rc);
}

void TCanvas::DrawFocusFrame(const TRect& r, TColor Back, int PixelsPerInch) {
  RequiredState();
  platform::vcl::DrawFocusFrame(FHandle, ToRECT(r), ColorToRGB(Back), PixelsPerInch);
}

void TCanvas::DrawItemFocusFrame(const TRect& r, TColor Back, int PixelsPerInch) {
  RequiredState();
  platform::vcl::DrawItemFocusFrame(FHandle, ToRECT(r), ColorToRGB(Back), PixelsPerInch);
}

// Scales one pixel at 96 per inch, rounded to nearest: 120 gives 168 / 96 = 1, 144 gives 192 / 96
// = 2. Zero or a negative density counts as 96.
int FocusFrameWidth(int PixelsPerInch) { return std::max(1, ((PixelsPerInch > 0 ? PixelsPerInch : 96) + 48) / 96); }

namespace {
// Black on what is light (a mid grey too), white on the selection blues.
COLORREF FocusInk(COLORREF Back) {
  // Red sits in the low byte of a COLORREF, and green counts double, as the eye sees it brightest.
  // Grey 128 gives 128, so black ink; pure blue gives 255 / 4 = 63, so white.
  const int light = (int(Back & 0xFF) + 2 * int((Back >> 8) & 0xFF) + int((Back >> 16) & 0xFF)) / 4;
  return light >= 120 ? 0u : 0xFFFFFFu;
}
}  // namespace

void DrawFocusFrame(HDC DC, const RECT& Rect, COLORREF Back, int PixelsPerInch) {
  // The width is capped at half the shorter side, rounded up, so a tiny rectangle is filled and
  // not overrun: a side of 3 allows 2, a side of 1 allows 1, an empty one gives 0 and draws
  // nothing.
  const int w = std::min({FocusFrameWidth(PixelsPerInch), (int(Rect.right) - int(Rect.left) + 1) / 2,
                          (int(Rect.bottom) - int(Rect.top) + 1) / 2});
  if (w <= 0) return;
  HBRUSH ink = CreateSolidBrush(FocusInk(Back));
  if (!ink) return;
  // The upright strips run between the top and bottom ones, so they do not paint the corners
  // again.
  const RECT sides[4] = {{Rect.left, Rect.top, Rect.right, Rect.top + w},
                         {Rect.left, Rect.bottom - w, Rect.right, Rect.bottom},
                         {Rect.left, Rect.top + w, Rect.left + w, Rect.bottom - w},
                         {Rect.right - w, Rect.top + w, Rect.right, Rect.bottom - w}};
  for (const RECT& side : sides) FillRect(DC, &side, ink);
  DeleteObject(ink);
}

void DrawItemFocusFrame(HDC DC, const RECT& Rect, COLORREF Back, int PixelsPerInch) {
  // Each edge takes three strips of this width: Back, ink, Back. Two facing edges therefore need 6
  // * w, which is the limit tested below.
  const int w = FocusFrameWidth(PixelsPerInch);
  // Too small for the bands: the frame alone on the edge.
  if (Rect.right - Rect.left < 6 * w || Rect.bottom - Rect.top < 6 * w) {
    DrawFocusFrame(DC, Rect, Back, PixelsPerInch);
    return;
  }
  // The item's neighbours may be of the ink (white rows round a blue
  // selected one, a dark tree round a white one), and so may what the item
  // paints near its edge (a badge, a tile's rim): the ink between two bands
  // of Back stands apart on both sides whatever lies round it and in it.
  HBRUSH band = CreateSolidBrush(Back);
  if (!band) return;
  // What lies inside this rectangle is left as the item painted it. For a side from 0 to 20 with w
  // = 1 it runs from 3 to 17.
  const RECT inner{Rect.left + 3 * w, Rect.top + 3 * w, Rect.right - 3 * w, Rect.bottom - 3 * w};
  const RECT bands[4] = {{Rect.left, Rect.top, Rect.right, inner.top},
                         {Rect.left, inner.bottom, Rect.right, Rect.bottom},
                         {Rect.left, inner.top, inner.left, inner.bottom},
                         {inner.right, inner.top, Rect.right, inner.bottom}};
  for (const RECT& b : bands) FillRect(DC, &b, band);
  DeleteObject(band);
  // Must come after the bands, because it paints over their middle third: with w = 1 the ink
  // covers pixel 1, while 0 and 2 stay Back.
  DrawFocusFrame(DC, RECT{Rect.left + w, Rect.top + w, Rect.right - w, Rect.bottom - w}, Back, PixelsPerInch);
}

// Follows the outline of a region of any shape, with one width in both directions. The region
// stays the caller's and is not deleted.
void DrawFocusFrameRgn(HDC DC, HRGN Region, COLORREF Back, int PixelsPerInch) {
  if (!Region) return;
  HBRUSH ink = CreateSolidBrush(FocusInk(Back));
  if (!ink) return;
  const int w = FocusFrameWidth(PixelsPerInch);
  FrameRgn(DC, Region, ink, w, w);
  DeleteObject(ink);
}

TColor TCanvas::Pixels(int x, int y) {
  RequiredState();
  return GetPixel(FHandle, x, y);
}

void TCanvas::SetPixel(int x, int y, TColor c) {
  RequiredState();
  platform::win::SetPixel(FHandle, x, y, ColorToRGB(c));
}

void TCanvas::Draw(int x, int y, TBitmap& bitmap) {
  if (bitmap.Empty()) return;
  StretchDraw(TRect{x, y, x + bitmap.Width(), y + bitmap.Height()}, bitmap);
}

// Picks one of three ways by AlphaFormat: a plain copy when alpha is ignored, a converted copy
// when colours are not yet multiplied by alpha, and a direct blend when they are.
void TCanvas::StretchDraw(const TRect& r, TBitmap& bitmap) {
  if (bitmap.Empty()) return;
  RequiredState();
  HDC src = bitmap.Canvas().Handle();
  if (bitmap.AlphaFormat == TAlphaFormat::afIgnored) {
    StretchBlt(FHandle, r.Left, r.Top, r.Width(), r.Height(), src, 0, 0, bitmap.Width(), bitmap.Height(), SRCCOPY);
    return;
  }
  // Blending wants premultiplied colours: make a premultiplied copy when needed.
  if (bitmap.AlphaFormat == TAlphaFormat::afDefined) {
    // Works on a temporary, so the caller's bitmap keeps its own colours.
    TBitmap pre(bitmap.Width(), bitmap.Height());
    for (int yy = 0; yy < bitmap.Height(); ++yy) {
      const uint32_t* in = bitmap.ScanLine(yy);
      uint32_t* out = pre.ScanLine(yy);
      for (int xx = 0; xx < bitmap.Width(); ++xx) {
        uint32_t p = in[xx], a = p >> 24;
        // Adding 127 rounds the division to nearest: channel 200 at alpha 128 gives (25600 + 127)
        // / 255 = 100.
        auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
        out[xx] = (a << 24) | (mul((p >> 16) & 0xFF) << 16) | (mul((p >> 8) & 0xFF) << 8) | mul(p & 0xFF);
      }
    }
    // The new mark sends the nested call straight to the blend; without it the call would convert
    // again and never end.
    pre.AlphaFormat = TAlphaFormat::afPremultiplied;
    StretchDraw(r, pre);
    return;
  }
  BLENDFUNCTION bf;
  bf.AlphaFormat = AC_SRC_ALPHA;
  AlphaBlend(FHandle, r.Left, r.Top, r.Width(), r.Height(), src, 0, 0, bitmap.Width(), bitmap.Height(), bf);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& src) {
  RequiredState();
  // The source is prepared as well, so that its Handle() below yields a context, or the exception
  // comes before anything is copied.
  source.RequiredState();
  StretchBlt(FHandle, dest.Left, dest.Top, dest.Width(), dest.Height(), source.Handle(), src.Left, src.Top, src.Width(),
             src.Height(), SRCCOPY);
}

// ---------------------------------------------------------------- TBitmap

TBitmap::~TBitmap() { FreeImage(); }

// The order matters: the canvas goes first because it borrows FDC, and the old bitmap is selected
// back because GDI will not delete one still selected. FWidth and FHeight are left alone, so
// callers set them. References from Canvas() and pointers from ScanLine() are invalid afterwards.
void TBitmap::FreeImage() {
  FCanvas.reset();
  if (FDC) {
    SelectObject(FDC, FOldBitmap);
    DeleteDC(FDC);
    FDC = nullptr;
  }
  if (FHandle) DeleteObject(FHandle);
  FHandle = nullptr;
  FBits = nullptr;
}

// Keeps the picture's top left part and clears any added area to zero. Negative sizes count as
// zero. The limits are checked before anything is freed, so an oversized request leaves the bitmap
// as it was.
void TBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == FWidth && height == FHeight) return;
  if (width > MaxDimension || height > MaxDimension || int64_t{width} * height > MaxPixels)
    throw EInvalidGraphic(u"Bitmap is too large");
  std::vector<uint32_t> old;
  int ow = FWidth, oh = FHeight;
  // The pixels live in memory that goes away with the section, so they must be copied out before
  // FreeImage.
  if (FBits) old.assign(FBits, FBits + static_cast<size_t>(ow) * oh);
  FreeImage();
  FWidth = width;
  FHeight = height;
  if (Empty()) return;
  BITMAPINFO bi;
  bi.bmiHeader.biWidth = width;
  // A negative height puts the top row first in memory, which ScanLine and the row copies rely on.
  // At 32 bits a row needs no padding, so rows lie exactly width pixels apart.
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  FHandle = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!FHandle) {
    // The former image is already gone, so the size must not go on describing it.
    FWidth = FHeight = 0;
    throw EOutOfResources(u"Out of memory for a bitmap");
  }
  FBits = static_cast<uint32_t*>(bits);
  std::fill_n(FBits, static_cast<size_t>(width) * height, 0u);
  // Rows are copied singly because their spacing changes: growing 2 x 2 to 4 x 3 moves row 1 from
  // offset 2 to offset 4.
  for (int y = 0; y < std::min(oh, height); ++y)
    std::copy_n(old.data() + static_cast<size_t>(y) * ow, std::min(ow, width), FBits + static_cast<size_t>(y) * width);
}

// Expects at least width * height pixels, top row first; the length is not checked here.
void TBitmap::SetPixels(const std::vector<uint32_t>& argb, int width, int height) {
  FreeImage();
  // Without this, SetSize would see an unchanged size, return at once and leave no memory to copy
  // into.
  FWidth = FHeight = 0;
  SetSize(width, height);
  if (!Empty()) std::copy_n(argb.data(), static_cast<size_t>(width) * height, FBits);
}

uint32_t* TBitmap::ScanLine(int y) {
  if (y < 0 || y >= FHeight) throw platform::rtl::EArgumentOutOfRangeException(u"Scan line index out of range");
  return FBits + static_cast<size_t>(y) * FWidth;
}

// Builds the memory context on first use and keeps it until FreeImage. The canvas of a bitmap with
// no image gets no context; a resize discards it, so ask for the canvas again afterwards.
TCanvas& TBitmap::Canvas() {
  if (!FCanvas) {
    FCanvas = std::make_unique<TCanvas>();
    if (FHandle) {
      FDC = CreateCompatibleDC(nullptr);
      FOldBitmap = SelectObject(FDC, FHandle);
      FCanvas->SetHandle(FDC);
    }
  }
  return *FCanvas;
}

// Makes an independent copy of the pixels. The size is zeroed first for the same reason as in
// SetPixels.
void TBitmap::Assign(TBitmap& other) {
  if (&other == this) return;
  FreeImage();
  FWidth = FHeight = 0;
  SetSize(other.Width(), other.Height());
  for (int y = 0; y < FHeight; ++y) std::copy_n(other.ScanLine(y), FWidth, ScanLine(y));
  PixelFormat = other.PixelFormat;
  AlphaFormat = other.AlphaFormat;
}

// Copies the pixels out and leaves the handle with the caller. Each check throws before SetPixels,
// so a failed load keeps the present image.
void TBitmap::LoadFromHandle(HBITMAP bitmap) {
  BITMAP bm;
  if (!bitmap || GetObjectType(bitmap) != OBJ_BITMAP || GetObjectW(bitmap, sizeof bm, &bm) == 0)
    throw EInvalidGraphic(u"The handle is not a bitmap");
  const int w = bm.bmWidth, h = std::abs(bm.bmHeight);
  if (w > MaxDimension || h > MaxDimension || int64_t{w} * h > MaxPixels) throw EInvalidGraphic(u"Bitmap is too large");
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  if (!px.empty()) {
    BITMAPINFO bi;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biBitCount = 32;
    HDC dc = CreateCompatibleDC(nullptr);
    int rows = GetDIBits(dc, bitmap, 0, static_cast<UINT>(h), px.data(), &bi, DIB_RGB_COLORS);
    DeleteDC(dc);
    // Fewer rows than asked for counts as failure; a half-read picture is not accepted.
    if (rows != h) throw EInvalidGraphic(u"The bitmap's pixels cannot be read");
  }
  SetPixels(px, w, h);
  // The pixels are held at 32 bits either way; the format merely records the depth that saving
  // will use.
  PixelFormat = bm.bmBitsPixel == 1 ? TPixelFormat::pf1bit : TPixelFormat::pf32bit;
}

namespace {

// Gives the depth to save in. pfDevice names no depth of its own and is written as 24 bits.
BmpDepth DepthOfFormat(TPixelFormat format) {
  switch (format) {
    case TPixelFormat::pf1bit: return BmpDepth::Bits1;
    case TPixelFormat::pf4bit: return BmpDepth::Bits4;
    case TPixelFormat::pf8bit: return BmpDepth::Bits8;
    case TPixelFormat::pf15bit: return BmpDepth::Bits15;
    case TPixelFormat::pf16bit: return BmpDepth::Bits16;
    case TPixelFormat::pf32bit: return BmpDepth::Bits32;
    case TPixelFormat::pf24bit:
    case TPixelFormat::pfDevice: break;
  }
  return BmpDepth::Bits24;
}

TPixelFormat FormatOfDepth(BmpDepth depth) {
  switch (depth) {
    case BmpDepth::Bits1: return TPixelFormat::pf1bit;
    case BmpDepth::Bits4: return TPixelFormat::pf4bit;
    case BmpDepth::Bits8: return TPixelFormat::pf8bit;
    case BmpDepth::Bits15: return TPixelFormat::pf15bit;
    case BmpDepth::Bits16: return TPixelFormat::pf16bit;
    case BmpDepth::Bits32: return TPixelFormat::pf32bit;
    case BmpDepth::Bits24: break;
  }
  return TPixelFormat::pf24bit;
}

}  // namespace

// The codec's errors are the forms library's graphic errors, with its texts.
TBmpImage DecodeBmp(const uint8_t* data, size_t size, bool fileHeader) {
  BmpImage img;
  // Translates EConvertError alone; other exceptions, such as running out of memory, pass through
  // unchanged.
  try {
    img = platform::win::DecodeBmp(data, size, fileHeader);
  } catch (const platform::rtl::EConvertError& e) {
    throw EInvalidGraphic(e.Message());
  }
  return {img.Width, img.Height, std::move(img.Pixels), FormatOfDepth(img.Depth)};
}

std::vector<uint8_t> EncodeBmp(const uint32_t* argb, int width, int height, TPixelFormat format) {
  try {
    return platform::win::EncodeBmp(argb, width, height, DepthOfFormat(format));
  } catch (const platform::rtl::EConvertError& e) {
    throw EInvalidGraphic(e.Message());
  }
}

void TBitmap::LoadFromStream(platform::rtl::TStream& stream) {
  // Nothing a bitmap within the limits needs can lie further than this.
  constexpr int64_t kMaxFile = MaxPixels * 4 + (int64_t{1} << 20);
  const int64_t at = stream.Position();
  // A position at or past the end gives zero or less and is refused below.
  const int64_t left = std::min(stream.Size() - at, kMaxFile);
  if (left <= 0) throw EInvalidGraphic(u"Bitmap image is not valid: no data");
  std::vector<uint8_t> bytes(static_cast<size_t>(left));
  // Read may return less than asked and takes a 32-bit count, hence the loop and the 1 << 30 cap.
  // If the stream ends early, the buffer is trimmed to what arrived.
  for (size_t done = 0; done < bytes.size();) {
    int32_t chunk = static_cast<int32_t>(std::min<size_t>(bytes.size() - done, 1 << 30));
    int32_t got = stream.Read(bytes.data() + done, chunk);
    if (got <= 0) {
      bytes.resize(done);
      break;
    }
    done += static_cast<size_t>(got);
  }
  // Decoding finishes before the bitmap is touched, so bad data leaves the old picture in place.
  TBmpImage img = DecodeBmp(bytes.data(), bytes.size());
  SetPixels(img.Pixels, img.Width, img.Height);
  PixelFormat = img.Format;
  // The stream is left after the file when its header tells its size.
  uint32_t fileSize = bytes.size() >= 6 ? bytes[2] | bytes[3] << 8 | bytes[4] << 16 | uint32_t{bytes[5]} << 24 : 0;
  // A size below 26 or beyond what was read is not believed; the stream then stands after the last
  // byte read.
  stream.SetPosition(at + (fileSize >= 26 && fileSize <= bytes.size() ? fileSize : bytes.size()));
}

// Encodes in full before the first write, so an encoding error puts nothing in the stream.
void TBitmap::SaveToStream(platform::rtl::TStream& stream) {
  std::vector<uint8_t> bytes = EncodeBmp(FBits, FWidth, FHeight, PixelFormat);
  for (size_t done = 0; done < bytes.size();) {
    int32_t chunk = static_cast<int32_t>(std::min<size_t>(bytes.size() - done, 1 << 30));
    stream.WriteBuffer(bytes.data() + done, chunk);
    done += static_cast<size_t>(chunk);
  }
}

// Failures to read are rethrown with the path in the text. Decoding lies outside the try block, so
// its errors keep the codec's own wording.
void TBitmap::LoadFromFile(const String& path) {
  platform::rtl::RawByteString bytes;
  try {
    bytes = platform::rtl::ReadAllBytes(path);
  } catch (const platform::rtl::EStreamError& e) {
    throw EInvalidGraphic(u"Cannot load the bitmap " + path + u": " + e.Message());
  }
  TBmpImage img = DecodeBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  SetPixels(img.Pixels, img.Width, img.Height);
  PixelFormat = img.Format;
}

void TBitmap::SaveToFile(const String& path) {
  std::vector<uint8_t> bytes = EncodeBmp(FBits, FWidth, FHeight, PixelFormat);
  // Written whole or not at all: a failed save leaves an older file intact.
  platform::rtl::WriteAllBytesAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace platform::vcl
