// Bitmaps from BMP files and resources, and image lists made from them.
#include <algorithm>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_resources.h"
#include "platform/win/win_bmp.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_gdi_internal.h"
#include "platform/win/win_imagelist.h"

namespace platform::win {

using namespace detail;

// Decodes BMP data into a new 32-bit DIB section, which the caller must free with DeleteObject.
// Null data or data that DecodeBmp rejects gives null.
HBITMAP LoadBitmapFromBytes(const uint8_t* d, size_t n) {
  if (!d) return nullptr;
  // The file header is optional: resources start at the information header.
  const bool fileHeader = n >= 14 && d[0] == 'B' && d[1] == 'M';
  BmpImage img;
  try {
    img = DecodeBmp(d, n, fileHeader);
  } catch (const platform::rtl::EConvertError&) {
    return nullptr;
  }
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = img.Width;
  // A negative height makes the rows top-down, the order DecodeBmp delivers. Rows of 32-bit pixels
  // need no padding either, so one straight copy fills the bitmap.
  bi.bmiHeader.biHeight = -img.Height;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bm) return nullptr;
  std::copy(img.Pixels.begin(), img.Pixels.end(), static_cast<uint32_t*>(bits));
  return bm;
}

// Loads bitmaps only, at their own size: the instance and the wanted width and height are ignored,
// and resources always come from HInstance. With LR_LOADFROMFILE `name` is a path, and a file that
// cannot be read gives null.
HANDLE LoadImageW(HINSTANCE, const WCHAR* name, UINT type, int, int, UINT flags) {
  using namespace platform::rtl;
  if (!name || type != IMAGE_BITMAP) return nullptr;
  if (flags & LR_LOADFROMFILE) {
    RawByteString bytes;
    try {
      bytes = ReadAllBytes(StringView(name));
    } catch (const Exception&) {
      return nullptr;
    }
    return LoadBitmapFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  HRSRC res = FindResourceW(HInstance, StringView(name), u"BITMAP");
  if (!res) return nullptr;
  return LoadBitmapFromBytes(static_cast<const uint8_t*>(LockResource(LoadResource(HInstance, res))),
                             SizeofResource(HInstance, res));
}

HIMAGELIST ImageList_LoadImageW(HINSTANCE instance, const WCHAR* name, int cx, int grow, COLORREF maskColor, UINT type,
                                UINT flags) {
  auto bm = static_cast<HBITMAP>(LoadImageW(instance, name, type, 0, 0, flags));
  BitmapObject* b = Bmp(bm);
  // Also keeps a zero `cx` from reaching the division below.
  if (!b || cx <= 0) {
    if (bm) DeleteObject(bm);
    return nullptr;
  }
  // The bitmap is a strip of images `cx` wide: 64 pixels at a `cx` of 16 give an initial size of
  // 4. CLR_NONE means no mask, both here and in the choice of the add call.
  HIMAGELIST l =
      ImageList_Create(cx, b->height, ILC_COLOR32 | (maskColor != CLR_NONE ? ILC_MASK : 0), b->width / cx, grow);
  if (l) {
    if (maskColor != CLR_NONE)
      ImageList_AddMasked(l, bm, maskColor);
    else
      ImageList_Add(l, bm, nullptr);
  }
  // The list holds its own copy of the pixels, so the bitmap is freed whether or not the list
  // could be made.
  DeleteObject(bm);
  return l;
}

// A null theme is the normal answer for "no visual style", on which callers draw the classic way.
HTHEME OpenThemeData(HWND, const WCHAR*) { return nullptr; }
int CloseThemeData(HTHEME) { return 0; }

// Succeeds (0) while reporting composition as off; a null pointer is accepted.
int DwmIsCompositionEnabled(BOOL* enabled) {
  if (enabled) *enabled = FALSE;
  return 0;
}

}  // namespace platform::win
