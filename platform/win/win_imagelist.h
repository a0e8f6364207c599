// Image lists: equally sized images kept side by side in one bitmap (a
// 32-bit top-down DIB section), with a 1-bit mask when the list is made with
// ILC_MASK, and drawn with the ILD_ styles, ILS_ states and CLR_ colours.
// 32-bit images are drawn with their per-pixel alpha.
#pragma once

#include "platform/win/win_gdi.h"

namespace platform::win {

struct HIMAGELIST__;
using HIMAGELIST = HIMAGELIST__*;

constexpr UINT ILC_MASK = 0x0001, ILC_COLOR = 0x0000, ILC_COLORDDB = 0x00FE, ILC_COLOR4 = 0x0004,
               ILC_COLOR8 = 0x0008, ILC_COLOR16 = 0x0010, ILC_COLOR24 = 0x0018, ILC_COLOR32 = 0x0020;
constexpr UINT ILD_NORMAL = 0x0000, ILD_TRANSPARENT = 0x0001, ILD_BLEND25 = 0x0002, ILD_FOCUS = 0x0002,
               ILD_BLEND50 = 0x0004, ILD_SELECTED = 0x0004, ILD_BLEND = 0x0004, ILD_MASK = 0x0010,
               ILD_IMAGE = 0x0020, ILD_ROP = 0x0040, ILD_PRESERVEALPHA = 0x1000;
constexpr DWORD ILS_NORMAL = 0x0, ILS_GLOW = 0x1, ILS_SHADOW = 0x2, ILS_SATURATE = 0x4, ILS_ALPHA = 0x8;

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
// Fewer images drop the last ones; more add black, transparent ones.
BOOL ImageList_SetImageCount(HIMAGELIST list, UINT count);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Adds the bitmap cut into images of the list's width; the index of the first, -1 on failure. A 32-bit image
// whose alpha bytes are all 0 (as GDI drawing leaves them) is taken as opaque where the mask (if any) is 0.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// As ImageList_Add with the pixels of maskColor transparent.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor);
BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask);
BOOL ImageList_Remove(HIMAGELIST list, int index);  // -1: every image
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color);
COLORREF ImageList_GetBkColor(HIMAGELIST list);

struct IMAGEINFO {
  HBITMAP hbmImage = nullptr;
  HBITMAP hbmMask = nullptr;
  int Unused1 = 0, Unused2 = 0;
  RECT rcImage;
};
// The list's bitmaps and the image's place in them; the bitmaps belong to the list.
BOOL ImageList_GetImageInfo(HIMAGELIST list, int index, IMAGEINFO* info);

struct IMAGELISTDRAWPARAMS {
  DWORD cbSize = sizeof(IMAGELISTDRAWPARAMS);
  HIMAGELIST himl = nullptr;
  int i = 0;
  HDC hdcDst = nullptr;
  int x = 0, y = 0, cx = 0, cy = 0, xBitmap = 0, yBitmap = 0;
  COLORREF rgbBk = CLR_DEFAULT, rgbFg = CLR_DEFAULT;
  UINT fStyle = 0;
  DWORD dwRop = 0, fState = 0, Frame = 0;
  COLORREF crEffect = 0;
};
BOOL ImageList_DrawIndirect(IMAGELISTDRAWPARAMS* params);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT style);
BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC hdc, int x, int y, int dx, int dy, COLORREF bk, COLORREF fg,
                      UINT style);

}  // namespace platform::win

namespace platform::win {

// A list of images of width cx cut from a bitmap (see LoadImageW), with
// maskColor (CLR_NONE: none) transparent; null when the bitmap cannot be read.
HIMAGELIST ImageList_LoadImageW(HINSTANCE instance, const WCHAR* name, int cx, int grow, COLORREF maskColor,
                                UINT type, UINT flags);

}  // namespace platform::win
