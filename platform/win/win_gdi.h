// The part of GDI that the window manager itself needs: regions (update,
// clip and window regions), device contexts on a window's surface with their
// origin, clip region and saved states, solid brushes and filling. Drawing
// of lines, text and images builds on these.
#pragma once

#include <cstddef>

#include "platform/win/win_defs.h"

namespace platform::win {

// Regions.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
int OffsetRgn(HRGN rgn, int dx, int dy);
int GetRgnBox(HRGN rgn, RECT* rect);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL RectInRegion(HRGN rgn, const RECT* rect);
BOOL EqualRgn(HRGN a, HRGN b);

// Brushes.
HBRUSH CreateSolidBrush(COLORREF color);
BOOL DeleteObject(HGDIOBJ object);

// Device contexts.
int SaveDC(HDC hdc);
BOOL RestoreDC(HDC hdc, int savedDC);
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL GetWindowOrgEx(HDC hdc, POINT* org);
BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, POINT* old);
// Pattern brushes and the dots of DrawFocusRect start at the brush origin
// (device units; 0, 0 is the DC's top-left corner).
BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL GetBrushOrgEx(HDC hdc, POINT* org);
int SelectClipRgn(HDC hdc, HRGN rgn);
int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
int OffsetClipRgn(HDC hdc, int dx, int dy);
int GetClipBox(HDC hdc, RECT* rect);
int GetClipRgn(HDC hdc, HRGN rgn);
// The DC's system region (SYSRGN, the only kind): the window's visible part
// in screen coordinates, less the parts under top-level windows in front of
// it, and for a paint DC only what is being painted. 1 when copied into
// rgn, 0 for a DC of no window, -1 on error.
constexpr int SYSRGN = 4;
int GetRandomRgn(HDC hdc, HRGN rgn, int which);
// A region as a list of rectangles: the size the data needs (data null or
// too small: nothing is written when too small, and 0 is answered then).
constexpr DWORD RDH_RECTANGLES = 1;
struct RGNDATAHEADER {
  DWORD dwSize = sizeof(RGNDATAHEADER);
  DWORD iType = RDH_RECTANGLES;
  DWORD nCount = 0;
  DWORD nRgnSize = 0;
  RECT rcBound{};
};
struct RGNDATA {
  RGNDATAHEADER rdh;
  char Buffer[1];
};
DWORD GetRegionData(HRGN rgn, DWORD count, RGNDATA* data);
HWND WindowFromDC(HDC hdc);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
COLORREF GetPixel(HDC hdc, int x, int y);

// A device context on a plain 32-bit ARGB pixel block owned by the caller
// (used to print a window into memory); the block must outlive the DC.
HDC CreateMemoryDC(uint32_t* pixels, int width, int height);
BOOL DeleteDC(HDC hdc);

}  // namespace platform::win

// ==================================================================== drawing objects, bitmaps, blits
// Pens, brushes, fonts and bitmaps with stock objects; drawing with GDI's
// pixel rules: no anti-aliasing, right and bottom edges of rectangles
// excluded, lines without their end pixel. On a bitmap, drawing writes the
// colour with alpha 0 (as GDI does on a 32-bit DIB section) and copies keep
// the source's alpha; on a window surface every pixel is opaque.

namespace platform::win {

struct HPEN__;
struct HFONT__;
struct HBITMAP__;
using HPEN = HPEN__*;
using HFONT = HFONT__*;
using HBITMAP = HBITMAP__*;

// Pens.
constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_NULL = 5, PS_INSIDEFRAME = 6;
HPEN CreatePen(int style, int width, COLORREF color);
struct LOGPEN {
  UINT lopnStyle = 0;
  POINT lopnWidth;
  COLORREF lopnColor = 0;
};

// Brushes.
constexpr UINT BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_PATTERN = 3;
struct LOGBRUSH {
  UINT lbStyle = 0;
  COLORREF lbColor = 0;
  ULONG_PTR lbHatch = 0;
};
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
// An 8x8 pattern from the bitmap's top-left corner; a 1-bit bitmap paints
// its 0 bits in the text colour and its 1 bits in the background colour.
HBRUSH CreatePatternBrush(HBITMAP bitmap);

// Fonts.
constexpr LONG FW_DONTCARE = 0, FW_THIN = 100, FW_LIGHT = 300, FW_NORMAL = 400, FW_MEDIUM = 500, FW_SEMIBOLD = 600,
               FW_BOLD = 700, FW_HEAVY = 900;
constexpr BYTE DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_QUALITY = 0, NONANTIALIASED_QUALITY = 3, ANTIALIASED_QUALITY = 4, CLEARTYPE_QUALITY = 5;
HFONT CreateFontIndirectW(const LOGFONTW* lf);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, const WCHAR* faceName);

// Stock objects.
constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4, NULL_BRUSH = 5,
              HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8, OEM_FIXED_FONT = 10, ANSI_FIXED_FONT = 11,
              ANSI_VAR_FONT = 12, SYSTEM_FONT = 13, DEFAULT_GUI_FONT = 17, DC_BRUSH = 18, DC_PEN = 19;
HGDIOBJ GetStockObject(int index);

// Bitmaps.
constexpr DWORD BI_RGB = 0, BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0;
struct BITMAP {
  LONG bmType = 0, bmWidth = 0, bmHeight = 0, bmWidthBytes = 0;
  WORD bmPlanes = 0, bmBitsPixel = 0;
  void* bmBits = nullptr;
};
struct BITMAPINFOHEADER {
  DWORD biSize = sizeof(BITMAPINFOHEADER);
  LONG biWidth = 0, biHeight = 0;
  WORD biPlanes = 1, biBitCount = 0;
  DWORD biCompression = 0, biSizeImage = 0;
  LONG biXPelsPerMeter = 0, biYPelsPerMeter = 0;
  DWORD biClrUsed = 0, biClrImportant = 0;
};
struct RGBQUAD {
  BYTE rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3] = {};
  HANDLE dshSection = nullptr;
  DWORD dsOffset = 0;
};
// A 32-bit DIB section with a negative height (rows top-down); *bits gets the
// pixel memory, which the caller may write to directly. Other formats and
// bottom-up sections are not made (null).
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// A bitmap of the DC's format (32 bits; 1 bit for a memory DC that holds a 1-bit bitmap).
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// 1 or 32 bits per pixel; 1-bit rows are padded to 16 bits, as monochrome bitmaps are given.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPixel, const void* bits);
// GetObject of a bitmap fills BITMAP or, for a DIB section, DIBSECTION; of a
// pen LOGPEN, of a brush LOGBRUSH, of a font LOGFONTW.
int GetObjectW(HGDIOBJ object, int size, void* buffer);
// Rows of a bitmap as 32-bit pixels (the header's height sign chooses the row
// order); with bits null only the header is filled.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
constexpr DWORD OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_REGION = 8, OBJ_FONT = 6, OBJ_BITMAP = 7, OBJ_MEMDC = 10;
DWORD GetObjectType(HGDIOBJ object);

// Device contexts.
HDC CreateCompatibleDC(HDC hdc);  // a memory DC holding a 1x1 1-bit bitmap
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
constexpr int TRANSPARENT = 1, OPAQUE = 2;
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);
constexpr int R2_BLACK = 1, R2_NOT = 6, R2_XORPEN = 7, R2_COPYPEN = 13, R2_WHITE = 16;
int SetROP2(HDC hdc, int mode);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL GetViewportOrgEx(HDC hdc, POINT* org);
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* old);
BOOL RectVisible(HDC hdc, const RECT* rect);
constexpr int LOGPIXELSX = 88, LOGPIXELSY = 90, BITSPIXEL = 12, PLANES = 14, HORZRES = 8, VERTRES = 10;
int GetDeviceCaps(HDC hdc, int index);

// Visual themes: none is active, so classic drawing is used.
BOOL IsThemeActive();

// Colours with the system-colour flag: a value with the flag set names the
// system colour in its low byte.
constexpr COLORREF clSystemColor = 0xFF000000;
constexpr COLORREF CLR_NONE = 0xFFFFFFFF, CLR_DEFAULT = 0xFF000000;
constexpr COLORREF clDefault = 0x20000000, clNone = 0x1FFFFFFF;
// The plain RGB value: system colours resolved, the top byte cleared.
COLORREF ColorToRGB(COLORREF color);

// Region objects.
BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush);
// The region's outline, width x height pixels thick, inside the region.
BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int width, int height);

// Drawing.
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
constexpr DWORD SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6, MERGECOPY = 0x00C000CA,
                MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049,
                DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;
BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC hdc, int x, int y, POINT* old);
BOOL LineTo(HDC hdc, int x, int y);
BOOL Polyline(HDC hdc, const POINT* points, int count);
BOOL Polygon(HDC hdc, const POINT* points, int count);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh, DWORD rop);
// Source bits of 32 bits per pixel (BI_RGB), top-down or bottom-up by the header's height sign.
int StretchDIBits(HDC hdc, int x, int y, int width, int height, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop);
constexpr BYTE AC_SRC_OVER = 0x00, AC_SRC_ALPHA = 0x01;
struct BLENDFUNCTION {
  BYTE BlendOp = AC_SRC_OVER, BlendFlags = 0, SourceConstantAlpha = 255, AlphaFormat = 0;
};
// Source colours premultiplied when AC_SRC_ALPHA is given; the result's alpha
// is As + Ad x (1 - As).
BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh,
                BLENDFUNCTION blend);
struct TRIVERTEX {
  LONG x = 0, y = 0;
  uint16_t Red = 0, Green = 0, Blue = 0, Alpha = 0;
};
struct GRADIENT_RECT {
  ULONG_PTR UpperLeft = 0, LowerRight = 0;
};
constexpr DWORD GRADIENT_FILL_RECT_H = 0, GRADIENT_FILL_RECT_V = 1;
BOOL GradientFill(HDC hdc, const TRIVERTEX* vertices, ULONG_PTR nVertices, const void* mesh, ULONG_PTR nMesh,
                  DWORD mode);

// Edges and frame controls, in the classic look.
constexpr UINT BDR_RAISEDOUTER = 0x0001, BDR_SUNKENOUTER = 0x0002, BDR_RAISEDINNER = 0x0004, BDR_SUNKENINNER = 0x0008,
               BDR_OUTER = 0x0003, BDR_INNER = 0x000C, BDR_RAISED = 0x0005, BDR_SUNKEN = 0x000A, EDGE_RAISED = 0x0005,
               EDGE_SUNKEN = 0x000A, EDGE_ETCHED = 0x0006, EDGE_BUMP = 0x0009;
constexpr UINT BF_LEFT = 0x0001, BF_TOP = 0x0002, BF_RIGHT = 0x0004, BF_BOTTOM = 0x0008, BF_TOPLEFT = 0x0003,
               BF_BOTTOMRIGHT = 0x000C, BF_RECT = 0x000F, BF_MIDDLE = 0x0800, BF_SOFT = 0x1000, BF_ADJUST = 0x2000,
               BF_FLAT = 0x4000, BF_MONO = 0x8000;
BOOL DrawEdge(HDC hdc, RECT* rect, UINT edge, UINT flags);
constexpr UINT DFC_CAPTION = 1, DFC_MENU = 2, DFC_SCROLL = 3, DFC_BUTTON = 4;
constexpr UINT DFCS_BUTTONCHECK = 0x0000, DFCS_BUTTONRADIO = 0x0004, DFCS_BUTTON3STATE = 0x0008,
               DFCS_BUTTONPUSH = 0x0010, DFCS_CAPTIONCLOSE = 0x0000, DFCS_MENUARROW = 0x0000, DFCS_MENUCHECK = 0x0001,
               DFCS_MENUBULLET = 0x0002, DFCS_SCROLLUP = 0x0000, DFCS_SCROLLDOWN = 0x0001, DFCS_SCROLLLEFT = 0x0002,
               DFCS_SCROLLRIGHT = 0x0003, DFCS_SCROLLCOMBOBOX = 0x0005, DFCS_INACTIVE = 0x0100, DFCS_PUSHED = 0x0200,
               DFCS_CHECKED = 0x0400, DFCS_TRANSPARENT = 0x0800, DFCS_HOT = 0x1000, DFCS_ADJUSTRECT = 0x2000,
               DFCS_FLAT = 0x4000, DFCS_MONO = 0x8000;
BOOL DrawFrameControl(HDC hdc, RECT* rect, UINT type, UINT state);
BOOL DrawFocusRect(HDC hdc, const RECT* rect);

}  // namespace platform::win

// ==================================================================== text
// Text is measured and drawn with the fonts of the desktop (through Qt),
// without anti-aliasing. A font whose face is "Marlett" draws its arrow,
// check and bullet glyphs from the layer's own shapes.

namespace platform::win {

struct TEXTMETRICW {
  LONG tmHeight = 0, tmAscent = 0, tmDescent = 0, tmInternalLeading = 0, tmExternalLeading = 0, tmAveCharWidth = 0,
       tmMaxCharWidth = 0, tmWeight = 0, tmOverhang = 0, tmDigitizedAspectX = 96, tmDigitizedAspectY = 96;
  WCHAR tmFirstChar = 0x20, tmLastChar = 0xFFFC, tmDefaultChar = 0x20, tmBreakChar = 0x20;
  BYTE tmItalic = 0, tmUnderlined = 0, tmStruckOut = 0, tmPitchAndFamily = 0, tmCharSet = 0;
};
BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* tm);
BOOL GetTextExtentPoint32W(HDC hdc, const WCHAR* text, int count, SIZE* size);
// The number of characters that fit into maxExtent and, optionally, the extent after each character.
BOOL GetTextExtentExPointW(HDC hdc, const WCHAR* text, int count, int maxExtent, int* fit, int* dx, SIZE* size);
// Whether the selected font, or a face the text engine takes for what it
// lacks, has a glyph for every character of the text: false when one would
// be drawn blank or as the box of a missing glyph. Not a Win32 call (none
// answers it across the faces a text falls back on).
BOOL TextHasGlyphsW(HDC hdc, const WCHAR* text, int count);

constexpr UINT TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0, TA_BOTTOM = 8,
               TA_BASELINE = 24;
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
constexpr UINT ETO_OPAQUE = 0x0002, ETO_CLIPPED = 0x0004;
BOOL TextOutW(HDC hdc, int x, int y, const WCHAR* text, int count);
// dx, when given, holds the advance of each character.
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, const WCHAR* text, UINT count, const int* dx);

constexpr UINT DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
               DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_TABSTOP = 0x80, DT_NOCLIP = 0x100,
               DT_EXTERNALLEADING = 0x200, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_INTERNAL = 0x1000,
               DT_EDITCONTROL = 0x2000, DT_PATH_ELLIPSIS = 0x4000, DT_END_ELLIPSIS = 0x8000, DT_MODIFYSTRING = 0x10000,
               DT_RTLREADING = 0x20000, DT_WORD_ELLIPSIS = 0x40000, DT_NOFULLWIDTHCHARBREAK = 0x80000,
               DT_HIDEPREFIX = 0x100000, DT_PREFIXONLY = 0x200000;
// count -1: the text ends at its first null. With DT_MODIFYSTRING and an
// ellipsis the buffer receives the shortened text (it must have room for
// count + 4 units), as the Windows call writes it.
int DrawTextW(HDC hdc, const WCHAR* text, int count, RECT* rect, UINT format);

}  // namespace platform::win

// ==================================================================== bitmap files, themes, composition

namespace platform::win {

constexpr UINT IMAGE_BITMAP = 0, IMAGE_ICON = 1, IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTCOLOR = 0x0000, LR_LOADFROMFILE = 0x0010, LR_CREATEDIBSECTION = 0x2000, LR_SHARED = 0x8000;
// A bitmap from a BMP file (LR_LOADFROMFILE: name is a path) or from the
// program's resource `name` of type "BITMAP": whatever DecodeBmp reads (see
// win_bmp.h). The result is a 32-bit top-down DIB section (alpha 255 for
// files without alpha). Null for anything else; IMAGE_BITMAP only.
HANDLE LoadImageW(HINSTANCE instance, const WCHAR* name, UINT type, int cx, int cy, UINT flags);
// The same from the bytes of a BMP file or of a packed bitmap (no file header).
HBITMAP LoadBitmapFromBytes(const uint8_t* data, size_t size);

// Visual styles are never active: OpenThemeData gives null, so callers draw
// the classic way; desktop composition is reported off.
using HTHEME = HANDLE;
HTHEME OpenThemeData(HWND hwnd, const WCHAR* classList);
int CloseThemeData(HTHEME theme);
int DwmIsCompositionEnabled(BOOL* enabled);

}  // namespace platform::win
