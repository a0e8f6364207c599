// Graphics objects of the forms library over the GDI layer: colours, TFont,
// TPen, TBrush and TCanvas. Each object makes its GDI handle when first
// asked for it and drops it when a property changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_types.h"
#include "platform/vcl/vcl_classes.h"
#include "platform/win/win_bmp.h"
#include "platform/win/win_gdi.h"

namespace platform::vcl {

using platform::rtl::TPoint;
using platform::rtl::TRect;

// A colour: 0x00BBGGRR, or a system colour (clSystemColor | COLOR_ index).
VELMORA_DECLARE_EXCEPTION(EInvalidGraphic, Exception)

using TColor = uint32_t;
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080, clNavy = 0x800000,
                 clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080, clSilver = 0xC0C0C0, clRed = 0x0000FF,
                 clLime = 0x00FF00, clYellow = 0x00FFFF, clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00,
                 clWhite = 0xFFFFFF;
constexpr TColor clNone = platform::win::clNone, clDefault = platform::win::clDefault;
constexpr TColor SysColor(int index) { return platform::win::clSystemColor | static_cast<uint32_t>(index); }
constexpr TColor clBtnFace = SysColor(platform::win::COLOR_BTNFACE), clBtnText = SysColor(platform::win::COLOR_BTNTEXT),
                 clBtnShadow = SysColor(platform::win::COLOR_BTNSHADOW),
                 clBtnHighlight = SysColor(platform::win::COLOR_BTNHIGHLIGHT),
                 clWindow = SysColor(platform::win::COLOR_WINDOW),
                 clWindowText = SysColor(platform::win::COLOR_WINDOWTEXT),
                 clWindowFrame = SysColor(platform::win::COLOR_WINDOWFRAME),
                 clHighlight = SysColor(platform::win::COLOR_HIGHLIGHT),
                 clHighlightText = SysColor(platform::win::COLOR_HIGHLIGHTTEXT),
                 clGrayText = SysColor(platform::win::COLOR_GRAYTEXT), clInfoBk = SysColor(platform::win::COLOR_INFOBK),
                 clInfoText = SysColor(platform::win::COLOR_INFOTEXT);
// The plain RGB value of a colour, system colours resolved.
inline uint32_t ColorToRGB(TColor color) { return platform::win::ColorToRGB(color); }

// A graphics object that tells its owner when it changed.
// The face and height that every new font starts from. The built-in
// default stays until the program takes the desktop's font at start-up.
struct TFontData {
  String Name;
  // As a logical font's height: negative, the character height in pixels
  // at 96 DPI.
  int32_t Height = 0;
};
extern TFontData DefaultFontData;

class TGraphicsObject : public TObject {
 public:
  TNotifyEvent OnChange;

 protected:
  void Changed();
};

using TFontStyles = uint32_t;
constexpr TFontStyles fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8;

class TFont : public TGraphicsObject {
 public:
  TFont();
  ~TFont() override;
  TFont(const TFont&) = delete;
  TFont& operator=(const TFont&) = delete;
  void Assign(const TFont& other);

  const String& Name() const { return FName; }
  void SetName(const String& v);
  // Points at PixelsPerInch; Height is the negative character height in pixels.
  int Size() const;
  void SetSize(int points);
  int Height() const { return FHeight; }
  void SetHeight(int v);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles v);
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  int PixelsPerInch = 96;
  platform::win::HFONT Handle();

 private:
  void Drop();
  String FName;
  int FHeight = -12;
  TFontStyles FStyle = 0;
  TColor FColor = clWindowText;
  platform::win::HFONT FHandle = nullptr;
};

enum class TPenStyle { psSolid, psDash, psDot, psClear, psInsideFrame };
class TPen : public TGraphicsObject {
 public:
  ~TPen() override;
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  int Width() const { return FWidth; }
  void SetWidth(int v);
  TPenStyle Style() const { return FStyle; }
  void SetStyle(TPenStyle v);
  platform::win::HPEN Handle();

 private:
  void Drop();
  TColor FColor = clBlack;
  int FWidth = 1;
  TPenStyle FStyle = TPenStyle::psSolid;
  platform::win::HPEN FHandle = nullptr;
};

enum class TBrushStyle { bsSolid, bsClear };
class TBrush : public TGraphicsObject {
 public:
  ~TBrush() override;
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle v);
  platform::win::HBRUSH Handle();

 private:
  void Drop();
  TColor FColor = clWhite;
  TBrushStyle FStyle = TBrushStyle::bsSolid;
  platform::win::HBRUSH FHandle = nullptr;
};

// Drawing on a device context with the canvas's font, pen and brush, which
// are selected into the context before each operation.
class TCanvas : public TObject {
 public:
  TCanvas();
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  platform::win::HDC Handle() const { return FHandle; }
  void SetHandle(platform::win::HDC dc);
  bool HandleAllocated() const { return FHandle != nullptr; }

  TFont& Font() { return FFont; }
  TPen& Pen() { return FPen; }
  TBrush& Brush() { return FBrush; }

  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);
  void Rectangle(const TRect& r);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void TextOut(int x, int y, const String& text);
  // Text clipped to `r`, drawn at (x, y).
  void TextRect(const TRect& r, int x, int y, const String& text);
  // DrawText with DT_ flags; returns the text height.
  int DrawText(const String& text, TRect& r, uint32_t format);
  platform::rtl::TPoint TextExtent(const String& text);
  int TextWidth(const String& text) { return TextExtent(text).X; }
  int TextHeight(const String& text) { return TextExtent(text).Y; }
  void DrawFocusRect(const TRect& r);
  // The solid frame of DrawFocusFrame just inside r, Back the colour under it.
  void DrawFocusFrame(const TRect& r, TColor Back, int PixelsPerInch);
  // The frame of DrawItemFocusFrame round the item r filled with Back.
  void DrawItemFocusFrame(const TRect& r, TColor Back, int PixelsPerInch);
  TColor Pixels(int x, int y);
  void SetPixel(int x, int y, TColor c);
  // Copies a bitmap's pixels (alpha blended when the bitmap has alpha).
  void Draw(int x, int y, class TBitmap& bitmap);
  void StretchDraw(const TRect& r, class TBitmap& bitmap);
  // Copies a rectangle of another canvas.
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& src);

 protected:
  // Asks for a context when none is set (a control's canvas gets one of its window).
  virtual void CreateHandle() {}
  void RequiredState();

 private:
  platform::win::HDC FHandle = nullptr;
  TFont FFont;
  TPen FPen;
  TBrush FBrush;
};

// What a bitmap is saved as: the pixels are always held as 32-bit ARGB; the
// format decides the depth of the BMP file that SaveToStream writes (pfDevice
// as 24 bits) and is set from the file's depth on loading.
enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };
enum class TAlphaFormat { afIgnored, afDefined, afPremultiplied };

// A 32-bit top-down bitmap with a canvas on it: rows reachable through
// ScanLine, BMP files in and out, drawing onto other canvases.
class TBitmap : public TObject {
 public:
  TBitmap() = default;
  TBitmap(int width, int height) { SetSize(width, height); }
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }
  // Keeps the top-left part of the old pixels; new pixels are black.
  // Raises EInvalidGraphic beyond MaxDimension or MaxPixels.
  void SetSize(int width, int height);
  void SetWidth(int w) { SetSize(w, FHeight); }
  void SetHeight(int h) { SetSize(FWidth, h); }
  // The largest bitmap made or loaded: each side, and the pixel count (256 MB of pixels).
  static constexpr int MaxDimension = platform::win::kBmpMaxDimension;
  static constexpr int64_t MaxPixels = platform::win::kBmpMaxPixels;
  TPixelFormat PixelFormat = TPixelFormat::pf32bit;
  // How Draw treats the alpha bytes: ignored (copied as opaque) or blended.
  TAlphaFormat AlphaFormat = TAlphaFormat::afIgnored;
  // Row `y` as 0xAARRGGBB pixels.
  uint32_t* ScanLine(int y);
  TCanvas& Canvas();
  platform::win::HBITMAP Handle() { return FHandle; }
  // Copies the pixels of a window-layer bitmap (any kind GetDIBits reads); the
  // handle stays the caller's. Raises EInvalidGraphic for a handle that is no bitmap.
  void LoadFromHandle(platform::win::HBITMAP bitmap);
  void Assign(TBitmap& other);

  // BMP files. Loading reads from the stream's position: bit depths 1, 4 and
  // 8 (with palettes, also run-length encoded), 16 and 32 (plain or with bit
  // fields) and 24, rows bottom-up or top-down; it raises EInvalidGraphic for
  // anything else, cut short or too large, and leaves the bitmap unchanged
  // then. Saving writes the depth PixelFormat asks for, rows bottom-up (at 32
  // bits alpha bytes that are all 0 are written opaque, as loading reads them).
  void LoadFromStream(platform::rtl::TStream& stream);
  void SaveToStream(platform::rtl::TStream& stream);
  // Raises EInvalidGraphic for a missing or unreadable file as well.
  void LoadFromFile(const String& path);
  void SaveToFile(const String& path);

 private:
  friend class TCanvas;
  void FreeImage();
  // Replaces the image with a copy of these pixels (top-down ARGB rows).
  void SetPixels(const std::vector<uint32_t>& argb, int width, int height);
  platform::win::HBITMAP FHandle = nullptr;
  uint32_t* FBits = nullptr;
  int FWidth = 0, FHeight = 0;
  platform::win::HDC FDC = nullptr;
  platform::win::HGDIOBJ FOldBitmap = nullptr;
  std::unique_ptr<TCanvas> FCanvas;
};

// The window layer's BMP codec (platform/win/win_bmp.h) in the terms of the
// forms library, for whoever holds pixels without a bitmap. Pixels are
// 0xAARRGGBB, rows top-down.
struct TBmpImage {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
  TPixelFormat Format = TPixelFormat::pf24bit;  // the file's depth
};
// A BMP file (with its file header) or, with fileHeader false, a packed
// device-independent bitmap (information header, palette, pixels). Raises
// EInvalidGraphic for what it cannot read.
TBmpImage DecodeBmp(const uint8_t* data, size_t size, bool fileHeader = true);
// A whole BMP file of the given depth.
std::vector<uint8_t> EncodeBmp(const uint32_t* argb, int width, int height, TPixelFormat format);

platform::win::RECT ToRECT(const TRect& r);
TRect ToTRect(const platform::win::RECT& r);

// Where the keys are: a solid frame just inside Rect, one pixel at 96 DPI
// and as many more as the density grows (PixelsPerInch; 0 reads as 96), in
// black or white, whichever stands out more from Back, the colour under it.
// A line of dots is lost at a high density and on a tinted face.
int FocusFrameWidth(int PixelsPerInch);
void DrawFocusFrame(platform::win::HDC DC, const platform::win::RECT& Rect, platform::win::COLORREF Back,
                    int PixelsPerInch);
// The same frame for an item filled with Back to its edge among others (a
// selected row, a chip, a tile): set in by its width, with a band of Back as
// wide on either side of it, so that it reads whatever its neighbours and
// its own content near the edge are. A Rect too small for the bands gets
// the frame alone.
void DrawItemFocusFrame(platform::win::HDC DC, const platform::win::RECT& Rect, platform::win::COLORREF Back,
                        int PixelsPerInch);
// The same frame round the outline of a region (a link's boxes over lines).
void DrawFocusFrameRgn(platform::win::HDC DC, platform::win::HRGN Region, platform::win::COLORREF Back,
                       int PixelsPerInch);

}  // namespace platform::vcl
