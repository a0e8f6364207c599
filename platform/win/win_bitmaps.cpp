// Bitmaps from BMP files and resources, and image lists made from them. The
// reader takes what bitmap resources and files of image strips hold:
// uncompressed rows of 1, 4, 8, 24 or 32 bits, or 16 and 32 bits with bit
// fields, bottom-up or top-down.
#include <cstring>
#include <vector>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_resources.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_gdi_internal.h"
#include "platform/win/win_imagelist.h"

namespace platform::win {

using namespace detail;

namespace {

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A channel under a bit-field mask, widened to 8 bits.
uint32_t Field(uint32_t v, uint32_t mask) {
  if (!mask) return 0;
  int shift = 0, bits = 0;
  while (!(mask >> shift & 1)) ++shift;
  while (shift + bits < 32 && (mask >> (shift + bits) & 1)) ++bits;
  uint32_t x = (v & mask) >> shift;
  if (bits >= 8) return x >> (bits - 8);
  uint32_t max = (1u << bits) - 1;
  return (x * 255 + max / 2) / max;
}

}  // namespace

HBITMAP LoadBitmapFromBytes(const uint8_t* d, size_t n) {
  if (!d) return nullptr;
  // The file header is optional: resources start at the information header.
  size_t base = 0, bitsAt = 0;
  if (n >= 14 && d[0] == 'B' && d[1] == 'M') {
    base = 14;
    bitsAt = U32(d + 10);
  }
  if (n < base + 40) return nullptr;
  const uint8_t* h = d + base;
  uint32_t hsize = U32(h);
  int32_t w = static_cast<int32_t>(U32(h + 4)), hh = static_cast<int32_t>(U32(h + 8));
  uint16_t planes = U16(h + 12), bpp = U16(h + 14);
  uint32_t comp = U32(h + 16), used = U32(h + 32);
  if (hsize < 40 || hsize > n - base || planes != 1 || w <= 0 || hh == 0 || hh == INT32_MIN) return nullptr;
  int height = hh < 0 ? -hh : hh;
  if (w > 16384 || height > 16384) return nullptr;
  if (!(comp == 0 && (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32)) &&
      !(comp == 3 && (bpp == 16 || bpp == 32)))
    return nullptr;
  uint32_t masks[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0};
  size_t after = base + hsize;
  if (comp == 3) {
    if (hsize >= 52) {
      for (int i = 0; i < 3; ++i) masks[i] = U32(h + 40 + 4 * i);
      if (hsize >= 56) masks[3] = U32(h + 52);
    } else {
      if (n < after + 12) return nullptr;
      for (int i = 0; i < 3; ++i) masks[i] = U32(d + after + 4 * i);
      after += 12;
    }
  }
  size_t colours = bpp <= 8 ? (used && used <= (1u << bpp) ? used : (1u << bpp)) : 0;
  if (n < after + colours * 4) return nullptr;
  const uint8_t* pal = d + after;
  size_t stride = (static_cast<size_t>(w) * bpp + 31) / 32 * 4;
  size_t start = bitsAt ? bitsAt : after + colours * 4;
  if (start > n || stride * height > n - start) return nullptr;
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bm) return nullptr;
  auto* out = static_cast<uint32_t*>(bits);
  const bool hasAlpha = (bpp == 32 && comp == 0) || masks[3];
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = d + start + stride * (hh > 0 ? height - 1 - y : y);
    for (int x = 0; x < w; ++x) {
      uint32_t c;
      if (bpp <= 8) {
        size_t bit = static_cast<size_t>(x) * bpp;
        unsigned idx = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        c = idx < colours ? (0xFF000000u | pal[idx * 4 + 2] << 16 | pal[idx * 4 + 1] << 8 | pal[idx * 4]) : 0xFF000000u;
      } else if (bpp == 24) {
        c = 0xFF000000u | row[x * 3 + 2] << 16 | row[x * 3 + 1] << 8 | row[x * 3];
      } else {
        uint32_t v = bpp == 16 ? U16(row + x * 2) : U32(row + x * 4);
        uint32_t a = comp == 0 ? v >> 24 : masks[3] ? Field(v, masks[3]) : 255;
        c = comp == 0 ? v : (a << 24 | Field(v, masks[0]) << 16 | Field(v, masks[1]) << 8 | Field(v, masks[2]));
        anyAlpha |= (c >> 24) != 0;
      }
      out[static_cast<size_t>(y) * w + x] = c;
    }
  }
  // A 32-bit file whose alpha bytes are all 0 holds no alpha: it is opaque.
  if (hasAlpha && !anyAlpha)
    for (size_t i = 0; i < static_cast<size_t>(w) * height; ++i) out[i] |= 0xFF000000u;
  return bm;
}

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

HIMAGELIST ImageList_LoadImageW(HINSTANCE instance, const WCHAR* name, int cx, int grow, COLORREF maskColor,
                                UINT type, UINT flags) {
  auto bm = static_cast<HBITMAP>(LoadImageW(instance, name, type, 0, 0, flags));
  BitmapObject* b = Bmp(bm);
  if (!b || cx <= 0) {
    if (bm) DeleteObject(bm);
    return nullptr;
  }
  HIMAGELIST l = ImageList_Create(cx, b->height, ILC_COLOR32 | (maskColor != CLR_NONE ? ILC_MASK : 0),
                                  b->width / cx, grow);
  if (l) {
    if (maskColor != CLR_NONE)
      ImageList_AddMasked(l, bm, maskColor);
    else
      ImageList_Add(l, bm, nullptr);
  }
  DeleteObject(bm);
  return l;
}

HTHEME OpenThemeData(HWND, const WCHAR*) { return nullptr; }
int CloseThemeData(HTHEME) { return 0; }

int DwmIsCompositionEnabled(BOOL* enabled) {
  if (enabled) *enabled = FALSE;
  return 0;
}

}  // namespace platform::win
