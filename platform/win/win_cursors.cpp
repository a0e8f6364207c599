// Cursors from .cur files (see win_cursors.h). The file holds a directory of
// images; the first is used: a BITMAPINFOHEADER with twice the height, the
// colour rows bottom-up, then the 1-bit AND mask (1: transparent).
#include "platform/win/win_cursors.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/rtl/rtl_resources.h"

namespace platform::win {

namespace {

// Decodes cursor and icon files into plain pixel pictures and keeps them in one table under
// numeric handles. Cursors and icons share that table, its counter and this lock, so an icon
// handle works wherever a cursor's picture is looked up. Resource loaders find the bytes, parse
// them and register the result; standard icons are rendered once per kind and size and then
// shared. Drawing and icon queries work on a copy taken under the lock, and the lock is not
// recursive, so code holding it must not call the functions that register or look up pictures.
std::mutex gLock;
std::map<uintptr_t, TCursorImage> gCursors;
// Standard icons are shared, as the system's are: one handle per kind and
// size, which DestroyIcon leaves alone (callers load them and never free them).
std::map<std::pair<int, int>, uintptr_t> gStandardIcons;
// Counts up only, so a destroyed handle's value is not given to a later picture.
uintptr_t gNext = 0x60000;

// The top byte is widened before its shift, since shifting it as an int could run into the sign
// bit. Bytes 28 00 00 00 (hex) give 40.
uint32_t CursorU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t CursorU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Checks the whole layout before touching `out`, which therefore stays unchanged on failure. The
// least accepted input is a 6-byte header plus one 16-byte directory entry.
bool Parse(const uint8_t* d, size_t n, TCursorImage& out) {
  if (!d || n < 6 + 16 || CursorU16(d) != 0 || (CursorU16(d + 2) != 1 && CursorU16(d + 2) != 2) || CursorU16(d + 4) == 0) return false;
  const uint8_t* e = d + 6;
  bool isCursor = CursorU16(d + 2) == 2;
  uint32_t size = CursorU32(e + 8), off = CursorU32(e + 12);
  // Comparing size with n - off avoids the overflow that off + size could have. At least 40 bytes
  // must follow, as the header fields are read next.
  if (off >= n || size > n - off || size < 40) return false;
  const uint8_t* b = d + off;
  uint32_t hsize = CursorU32(b);
  int32_t w = static_cast<int32_t>(CursorU32(b + 4)), h2 = static_cast<int32_t>(CursorU32(b + 8));
  uint16_t bpp = CursorU16(b + 14);
  uint32_t compression = CursorU32(b + 16), used = CursorU32(b + 32);
  // The stored height counts the colour rows and the mask rows, so it must be even: 64 means a
  // 32-pixel picture. The limits also keep the size sums below small.
  if (hsize < 40 || hsize > size || w <= 0 || w > 256 || h2 <= 0 || h2 > 512 || h2 % 2 || compression != 0)
    return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  int h = h2 / 2;
  // A colour count of 0 or one too large means the full palette: 4 bits with 0 gives 16 entries.
  size_t colours = bpp <= 8 ? (used && used <= (1u << bpp) ? used : (1u << bpp)) : 0;
  // Rows are padded to 4 bytes. A 17-pixel row at 4 bits has 68 bits and takes 12 bytes; its mask
  // row takes 4.
  size_t xorStride = (static_cast<size_t>(w) * bpp + 31) / 32 * 4, andStride = (static_cast<size_t>(w) + 31) / 32 * 4;
  size_t need = hsize + colours * 4 + xorStride * h + andStride * h;
  // From here on palette, colour rows and mask are known to lie inside the image's bytes, so the
  // loops need no further bounds checks.
  if (need > size) return false;
  const uint8_t* pal = b + hsize;
  const uint8_t* xr = pal + colours * 4;
  const uint8_t* an = xr + xorStride * h;
  out = TCursorImage();
  out.Width = w;
  out.Height = h;
  // In an icon's directory entry these fields hold other data, so only cursors read a hot spot,
  // held inside the picture.
  if (isCursor) {
    out.HotX = std::min<int>(CursorU16(e + 4), w - 1);
    out.HotY = std::min<int>(CursorU16(e + 6), h - 1);
  }
  out.Pixels.resize(static_cast<size_t>(w) * h);
  bool anyAlpha = false;
  for (int y = 0; y < h; ++y) {
    // Rows are stored bottom-up, so y 0 reads the last one.
    const uint8_t* row = xr + xorStride * (h - 1 - y);
    const uint8_t* mrow = an + andStride * (h - 1 - y);
    for (int x = 0; x < w; ++x) {
      uint32_t c = 0;
      if (bpp == 32) {
        c = CursorU32(row + x * 4);
        anyAlpha |= (c >> 24) != 0;
      } else if (bpp == 24) {
        c = row[x * 3] | row[x * 3 + 1] << 8 | row[x * 3 + 2] << 16;
      } else {
        size_t bit = static_cast<size_t>(x) * bpp;
        // The leftmost pixel sits in the highest bits. At 4 bits, x 3 starts at bit 12: byte 1,
        // shift 0, the low half.
        unsigned idx = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        // An index past a shortened palette stays black instead of reading beyond it.
        if (idx < colours) c = pal[idx * 4] | pal[idx * 4 + 1] << 8 | pal[idx * 4 + 2] << 16;
      }
      bool clear = (mrow[x / 8] >> (7 - x % 8)) & 1;
      // Up to 24 bits the mask alone decides between opaque and transparent. A 32-bit pixel keeps
      // its own alpha, and the mask only blanks colour left where alpha is 0.
      if (bpp != 32)
        c = (c & 0xFFFFFF) | (clear ? 0 : 0xFF000000u);
      else if (clear && !(c >> 24))
        c = 0;
      out.Pixels[static_cast<size_t>(y) * w + x] = c;
    }
  }
  // A 32-bit image without any alpha takes its transparency from the mask.
  if (bpp == 32 && !anyAlpha)
    for (int y = 0; y < h; ++y) {
      const uint8_t* mrow = an + andStride * (h - 1 - y);
      for (int x = 0; x < w; ++x) {
        uint32_t& c = out.Pixels[static_cast<size_t>(y) * w + x];
        c = ((mrow[x / 8] >> (7 - x % 8)) & 1) ? 0 : (c | 0xFF000000u);
      }
    }
  return true;
}

}  // namespace

HCURSOR CreateCursorFromFile(const uint8_t* data, size_t size) {
  TCursorImage img;
  // Parsing runs before the lock is taken, so a slow or bad file does not hold up other threads.
  if (!Parse(data, size, img)) return nullptr;
  std::lock_guard<std::mutex> g(gLock);
  uintptr_t h = gNext++;
  gCursors[h] = std::move(img);
  return reinterpret_cast<HCURSOR>(h);
}

HCURSOR LoadCursorW(HINSTANCE, const WCHAR* name) {
  if (!name) return nullptr;
  using namespace platform::rtl;
  HRSRC res = FindResourceW(HInstance, StringView(name), u"CURSOR");
  if (!res) return nullptr;
  const void* p = LockResource(LoadResource(HInstance, res));
  return CreateCursorFromFile(static_cast<const uint8_t*>(p), SizeofResource(HInstance, res));
}

BOOL DestroyCursor(HCURSOR cursor) {
  std::lock_guard<std::mutex> g(gLock);
  auto h = reinterpret_cast<uintptr_t>(cursor);
  // Shared standard icons report success but stay, since other callers hold the same handle.
  // DestroyIcon comes through here too.
  for (const auto& [key, shared] : gStandardIcons)
    if (shared == h) return TRUE;
  return gCursors.erase(h) ? TRUE : FALSE;
}

bool GetCursorImage(HCURSOR cursor, TCursorImage& image) {
  std::lock_guard<std::mutex> g(gLock);
  auto it = gCursors.find(reinterpret_cast<uintptr_t>(cursor));
  if (it == gCursors.end()) return false;
  // A copy, so the caller's picture outlives a DestroyCursor on another thread.
  image = it->second;
  return true;
}

}  // namespace platform::win

// ==================================================================== icons

#include <algorithm>

#include "platform/win/win_gdi_internal.h"

namespace platform::win {

using namespace detail;

namespace {

// Takes gLock itself, so it must be called without it.
HICON AddPicture(TCursorImage img) {
  std::lock_guard<std::mutex> g(gLock);
  uintptr_t h = gNext++;
  gCursors[h] = std::move(img);
  return reinterpret_cast<HICON>(h);
}

// Names below 0x10000 are numbers in pointer form, as MAKEINTRESOURCEW makes them; null counts as
// number 0.
bool IsNumber(const WCHAR* name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// Looks in the cache, draws without the lock, then tries to enter the result. If two threads draw
// the same icon, the later one drops its own and returns the first.
HICON StandardIcon(int id, int size) {
  {
    std::lock_guard<std::mutex> g(gLock);
    auto it = gStandardIcons.find({id, size});
    if (it != gStandardIcons.end()) return reinterpret_cast<HICON>(it->second);
  }
  TCursorImage img;
  if (!RenderStandardIcon(id, size, img.Pixels)) return nullptr;
  img.Width = img.Height = size;
  HICON icon = AddPicture(std::move(img));
  std::lock_guard<std::mutex> g(gLock);
  auto [it, added] = gStandardIcons.emplace(std::make_pair(id, size), reinterpret_cast<uintptr_t>(icon));
  if (!added) gCursors.erase(reinterpret_cast<uintptr_t>(icon));  // another thread made it first
  return reinterpret_cast<HICON>(it->second);
}

}  // namespace

HICON LoadIconW(HINSTANCE instance, const WCHAR* name) {
  // The standard icons are drawn from vectors at the screen's icon size.
  int size = GetSystemMetrics(SM_CXICON);
  return static_cast<HICON>(LoadImageIconW(instance, name, size, size));
}

HANDLE LoadImageIconW(HINSTANCE, const WCHAR* name, int cx, int cy) {
  // Standard icons are square, by the larger side: 24 x 16 gives 24. An icon from a resource keeps
  // its file's size.
  int size = std::max(cx, cy) > 0 ? std::max(cx, cy) : GetSystemMetrics(SM_CXICON);
  if (IsNumber(name)) return StandardIcon(static_cast<int>(reinterpret_cast<uintptr_t>(name)), size);
  using namespace platform::rtl;
  HRSRC res = FindResourceW(HInstance, StringView(name), u"ICON");
  if (!res) return nullptr;
  return CreateCursorFromFile(static_cast<const uint8_t*>(LockResource(LoadResource(HInstance, res))),
                              SizeofResource(HInstance, res));
}

HICON CreateIconFromPixels(const uint32_t* argb, int width, int height) {
  if (!argb || width <= 0 || height <= 0 || width > 256 || height > 256) return nullptr;
  TCursorImage img;
  img.Width = width;
  img.Height = height;
  img.Pixels.assign(argb, argb + static_cast<size_t>(width) * height);
  return AddPicture(std::move(img));
}

BOOL DestroyIcon(HICON icon) { return DestroyCursor(icon); }

// Builds two new bitmaps from a copy of the picture, so they stay valid after the icon is
// destroyed.
BOOL GetIconInfo(HICON icon, ICONINFO* info) {
  TCursorImage img;
  if (!info || !GetCursorImage(icon, img)) return FALSE;
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = img.Width;
  bi.bmiHeader.biHeight = -img.Height;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  info->hbmColor = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!info->hbmColor) return FALSE;
  std::memcpy(bits, img.Pixels.data(), img.Pixels.size() * 4);
  info->hbmMask = CreateBitmap(img.Width, img.Height, 1, 1, nullptr);
  // Any alpha above 0 counts as shown in the mask; half-transparent edges are therefore black.
  if (BitmapObject* m = Bmp(info->hbmMask))
    for (size_t i = 0; i < img.Pixels.size(); ++i) m->bits[i] = (img.Pixels[i] >> 24) ? 0u : 0xFFFFFFu;
  info->fIcon = TRUE;
  info->xHotspot = static_cast<DWORD>(img.HotX);
  info->yHotspot = static_cast<DWORD>(img.HotY);
  return TRUE;
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH background, UINT flags) {
  TCursorImage img;
  if (!DC(hdc) || !GetCursorImage(icon, img)) return FALSE;
  // A size of 0 or less means the picture's own. The background is filled over the same target
  // area before blending.
  int w = cx > 0 ? cx : img.Width, h = cy > 0 ? cy : img.Height;
  if (background) {
    RECT r{x, y, x + w, y + h};
    FillRect(hdc, &r, background);
  }
  // The picture premultiplied, or its mask (black where it shows), then blended.
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = img.Width;
  bi.bmiHeader.biHeight = -img.Height;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP tmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!tmp) return FALSE;
  auto* px = static_cast<uint32_t*>(bits);
  bool maskOnly = (flags & DI_NORMAL) == DI_MASK;
  for (size_t i = 0; i < img.Pixels.size(); ++i) {
    uint32_t p = img.Pixels[i], a = p >> 24;
    if (maskOnly) {
      px[i] = a ? 0xFF000000u : 0;
      continue;
    }
    // AlphaBlend expects colours already multiplied by alpha. Adding 127 rounds to nearest: 200 at
    // alpha 128 gives 25727 / 255 = 100.
    uint32_t r = ((p >> 16 & 0xFF) * a + 127) / 255, g = ((p >> 8 & 0xFF) * a + 127) / 255,
             b = ((p & 0xFF) * a + 127) / 255;
    px[i] = a << 24 | r << 16 | g << 8 | b;
  }
  HDC mdc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mdc, tmp);
  DCObject* target = DC(hdc);
  int mode = target->st.stretchMode;
  BLENDFUNCTION bf;
  bf.AlphaFormat = AC_SRC_ALPHA;
  BOOL ok = AlphaBlend(hdc, x, y, w, h, mdc, 0, 0, img.Width, img.Height, bf);
  // Put back so that the caller's DC leaves with the stretch mode it came with.
  target->st.stretchMode = mode;
  // The bitmap must leave the DC before deletion, as GDI does not delete a selected one.
  SelectObject(mdc, old);
  DeleteDC(mdc);
  DeleteObject(tmp);
  return ok;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) { return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }

int32_t SHGetStockIconInfo(int id, UINT flags, SHSTOCKICONINFO* info) {
  constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057);
  if (!info || info->cbSize < sizeof(SHSTOCKICONINFO)) return kInvalidArg;
  int idi = id == SIID_WARNING ? IDI_WARNING
            : id == SIID_ERROR ? IDI_ERROR
            : id == SIID_INFO  ? IDI_INFORMATION
            : id == SIID_HELP  ? IDI_QUESTION
                               : 0;
  if (!idi) return kInvalidArg;
  info->hIcon = nullptr;
  // Without SHGSI_ICON the call succeeds for a known id and leaves the handle null.
  if (flags & SHGSI_ICON) {
    info->hIcon = StandardIcon(idi, GetSystemMetrics((flags & SHGSI_SMALLICON) ? SM_CXSMICON : SM_CXICON));
    if (!info->hIcon) return kInvalidArg;
  }
  return 0;
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
  ICONINFO ii;
  int cx = 0, cy = 0;
  if (!ImageList_GetIconSize(list, &cx, &cy) || !GetIconInfo(icon, &ii)) return -1;
  // The picture is scaled to the list's size first.
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = cx;
  bi.bmiHeader.biHeight = -cy;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP fitted = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  int result = -1;
  if (fitted) {
    BitmapObject* src = Bmp(ii.hbmColor);
    auto* out = static_cast<uint32_t*>(bits);
    // Nearest-pixel scaling: from 32 to 16 pixels wide, target x 5 reads source x 10. Alpha is
    // carried along unchanged.
    for (int y = 0; y < cy; ++y)
      for (int x = 0; x < cx; ++x)
        out[y * cx + x] = src->bits[(y * src->height / cy) * src->width + x * src->width / cx];
    if (index < 0) {
      result = ImageList_Add(list, fitted, nullptr);
    } else if (ImageList_Replace(list, index, fitted, nullptr)) {
      result = index;
    }
    DeleteObject(fitted);
  }
  // GetIconInfo made both bitmaps for this call, so they go whether or not the list took the
  // picture.
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  return result;
}

}  // namespace platform::win
