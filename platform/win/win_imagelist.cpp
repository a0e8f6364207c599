// Image lists (see win_imagelist.h). Images lie side by side in one row of
// the list's bitmap; the bitmap grows by the list's growth step.
#include "platform/win/win_imagelist.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/win/win_gdi_internal.h"
#include "platform/win/win_user.h"

namespace platform::win {

using namespace detail;

namespace {

// Image i fills columns i * cx up to (i + 1) * cx of both strips. Slots from count to capacity are
// spare and may hold stale pixels. The list owns its bitmaps and deletes them with itself.
struct ImageList {
  int cx = 0, cy = 0, count = 0, capacity = 0, grow = 4;
  UINT flags = 0;
  COLORREF bk = CLR_NONE;
  HBITMAP image = nullptr;  // 32-bit DIB section, capacity x cx wide
  HBITMAP mask = nullptr;   // 1-bit, with ILC_MASK
  ~ImageList() {
    DeleteObject(image);
    if (mask) DeleteObject(mask);
  }
};

// Guards the table and the handle counter, not the lists' contents. L gives out a plain pointer
// after releasing the lock, so a list must not be destroyed or changed while another thread uses
// it.
std::mutex gListsLock;
std::unordered_map<HIMAGELIST, std::unique_ptr<ImageList>> gLists;
// Handles are counted up in steps of 4 and are not addresses; the first one given out is 0x70004.
uintptr_t gNextList = 0x70000;

ImageList* L(HIMAGELIST h) {
  std::lock_guard<std::mutex> g(gListsLock);
  auto it = gLists.find(h);
  return it == gLists.end() ? nullptr : it->second.get();
}

HBITMAP NewStrip(int w, int h) {
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = std::max(1, w);
  // The negative height makes the rows run top down, so row y starts at y * width in the pixel
  // array. At least one pixel each way is requested.
  bi.bmiHeader.biHeight = -std::max(1, h);
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  return CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
}

// Makes room for `needed` images, copying what is there.
bool Reserve(ImageList& l, int needed) {
  // Capacity doesn't shrink; a smaller request succeeds at once.
  if (needed <= l.capacity) return true;
  // Grows by at least one step: with capacity 4 and step 4, a request for 5 gives 8 and a request
  // for 12 gives 12.
  int cap = std::max(needed, l.capacity + std::max(1, l.grow));
  HBITMAP img = NewStrip(cap * l.cx, l.cy);
  // The old strips are still in place here, so a failed allocation leaves the list as it was.
  if (!img) return false;
  HBITMAP msk = nullptr;
  if (l.flags & ILC_MASK) msk = CreateBitmap(cap * l.cx, l.cy, 1, 1, nullptr);
  BitmapObject* ni = Bmp(img);
  // Copied row by row, because the wider strip starts its rows at different offsets.
  if (BitmapObject* oi = l.image ? Bmp(l.image) : nullptr)
    for (int y = 0; y < l.cy; ++y) std::memcpy(ni->bits + y * ni->width, oi->bits + y * oi->width, oi->width * 4);
  if (msk)
    if (BitmapObject* om = l.mask ? Bmp(l.mask) : nullptr) {
      BitmapObject* nm = Bmp(msk);
      // Mask pixels are also held as one 32-bit word each, although the bitmap is created with 1
      // bit per pixel; hence the factor 4.
      for (int y = 0; y < l.cy; ++y) std::memcpy(nm->bits + y * nm->width, om->bits + y * om->width, om->width * 4);
    }
  // Bitmap handles obtained earlier through ImageList_GetImageInfo end here, as do BitmapObject
  // pointers. Callers must fetch them after Reserve.
  if (l.image) DeleteObject(l.image);
  if (l.mask) DeleteObject(l.mask);
  l.image = img;
  l.mask = msk;
  l.capacity = cap;
  return true;
}

// Copies image `k` of `src` (and its mask) into slot `slot`.
void Store(ImageList& l, int slot, BitmapObject* src, int k, BitmapObject* srcMask, bool hasMaskColor,
           COLORREF maskColor) {
  BitmapObject* dst = Bmp(l.image);
  BitmapObject* dm = l.mask ? Bmp(l.mask) : nullptr;
  // A 32-bit source whose alpha bytes are all zero is taken to have no alpha channel; otherwise it
  // would draw as fully invisible. The scan covers this image's cell alone, so the choice is made
  // per image.
  bool anyAlpha = false;
  if (src->bitsPixel == 32)
    for (int y = 0; y < std::min(l.cy, src->height) && !anyAlpha; ++y)
      for (int x = 0; x < l.cx && k * l.cx + x < src->width; ++x)
        if (src->bits[y * src->width + k * l.cx + x] >> 24) {
          anyAlpha = true;
          break;
        }
  for (int y = 0; y < l.cy; ++y)
    for (int x = 0; x < l.cx; ++x) {
      int sx = k * l.cx + x;
      bool inside = sx < src->width && y < src->height;
      // A source smaller than the cell is padded: pixels beyond it become 0 and count as
      // transparent.
      uint32_t p = inside ? src->bits[y * src->width + sx] : 0;
      if (src->bitsPixel == 1) p &= 0xFFFFFF;
      bool transparent = false;
      // A mask colour takes precedence over a mask bitmap. In the bitmap, nonzero means
      // transparent, and source pixels that a smaller mask doesn't reach stay opaque.
      if (hasMaskColor)
        transparent = inside && (p & 0xFFFFFF) == RgbOf(maskColor & 0xFFFFFF);
      else if (srcMask)
        transparent =
            inside && sx < srcMask->width && y < srcMask->height && (srcMask->bits[y * srcMask->width + sx] & 0xFFFFFF);
      if (!inside) transparent = true;
      // Transparent pixels of a masked image are black, so that the mask and image combine.
      if (transparent && (hasMaskColor || srcMask)) p = 0;
      // Source alpha survives only in an ILC_COLOR32 list and only if the scan found some. In the
      // other cases alpha becomes 0 or 255 from the transparency test: an opaque 0x00336699 is
      // stored as 0xFF336699. The 0xFE mask drops the ILC_MASK bit before the depth is compared.
      if ((l.flags & 0xFE) == ILC_COLOR32 && !anyAlpha) p = (p & 0xFFFFFF) | (transparent ? 0 : 0xFF000000u);
      if ((l.flags & 0xFE) != ILC_COLOR32) p = (p & 0xFFFFFF) | (transparent ? 0 : 0xFF000000u);
      dst->bits[y * dst->width + slot * l.cx + x] = p;
      if (dm) dm->bits[y * dm->width + slot * l.cx + x] = transparent ? 0xFFFFFFu : 0u;
    }
}

int AddImages(HIMAGELIST h, HBITMAP image, HBITMAP mask, bool hasMaskColor, COLORREF maskColor) {
  ImageList* l = L(h);
  BitmapObject* src = Bmp(image);
  if (!l || !src) return -1;
  // A 70-pixel source with cx 16 gives 4 images and its last 6 columns are ignored. A source
  // narrower than cx still gives one, padded by Store.
  int n = std::max(1, src->width / l->cx);
  if (!Reserve(*l, l->count + n)) return -1;
  BitmapObject* sm = mask ? Bmp(mask) : nullptr;
  int first = l->count;
  for (int k = 0; k < n; ++k) Store(*l, first + k, src, k, sm, hasMaskColor, maskColor);
  // Raised after the pixels are in place; a failed Reserve returns earlier with the count
  // unchanged.
  l->count += n;
  return first;
}

// Premultiplies one channel as a packed multiply does: (c x a' + 127) / 256 with a' = a + a / 128.
inline uint32_t Premul(uint32_t c, uint32_t a) { return (c * (a + a / 128) + 127) >> 8; }

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
  // AddImages divides by cx, so zero must be refused here.
  if (cx <= 0 || cy <= 0) return nullptr;
  auto l = std::make_unique<ImageList>();
  l->cx = cx;
  l->cy = cy;
  l->flags = flags;
  l->grow = std::max(1, grow);
  // At least one slot is reserved before the list gets a handle, so the other functions can use
  // its image strip without a null check.
  if (!Reserve(*l, std::max(1, initial))) return nullptr;
  std::lock_guard<std::mutex> g(gListsLock);
  auto h = reinterpret_cast<HIMAGELIST>(gNextList += 4);
  gLists[h] = std::move(l);
  return h;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  // Declared before the guard and so destroyed after it: the bitmaps are deleted once the lock is
  // free.
  std::unique_ptr<ImageList> gone;
  std::lock_guard<std::mutex> g(gListsLock);
  auto it = gLists.find(list);
  if (it == gLists.end()) return FALSE;
  gone = std::move(it->second);
  gLists.erase(it);
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) {
  ImageList* l = L(list);
  return l ? l->count : 0;
}

BOOL ImageList_SetImageCount(HIMAGELIST list, UINT count) {
  ImageList* l = L(list);
  if (!l || !Reserve(*l, static_cast<int>(count))) return FALSE;
  BitmapObject* img = Bmp(l->image);
  BitmapObject* msk = l->mask ? Bmp(l->mask) : nullptr;
  // New slots are cleared because they may hold pixels of images removed earlier. Going from 2 to
  // 5 images clears slots 2, 3 and 4 to transparent. Lowering the count touches no pixels.
  for (int s = l->count; s < static_cast<int>(count); ++s)
    for (int y = 0; y < l->cy; ++y)
      for (int x = 0; x < l->cx; ++x) {
        img->bits[y * img->width + s * l->cx + x] = 0;
        if (msk) msk->bits[y * msk->width + s * l->cx + x] = 0xFFFFFF;
      }
  l->count = static_cast<int>(count);
  return TRUE;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  ImageList* l = L(list);
  if (!l || !cx || !cy) return FALSE;
  *cx = l->cx;
  *cy = l->cy;
  return TRUE;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) { return AddImages(list, image, mask, false, 0); }

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor) {
  return AddImages(list, image, nullptr, true, maskColor);
}

BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask) {
  ImageList* l = L(list);
  BitmapObject* src = Bmp(image);
  if (!l || !src || index < 0 || index >= l->count) return FALSE;
  // Only the first cell of the bitmap is used, even if it is wide enough for several images.
  Store(*l, index, src, 0, mask ? Bmp(mask) : nullptr, false, 0);
  return TRUE;
}

BOOL ImageList_Remove(HIMAGELIST list, int index) {
  ImageList* l = L(list);
  // Index -1 stands for all images. The strips are kept, so later additions can reuse the space.
  if (!l || index >= l->count || index < -1) return FALSE;
  if (index == -1) {
    l->count = 0;
    return TRUE;
  }
  // Image and mask shift together, or the remaining images would be drawn with their neighbours'
  // masks.
  for (HBITMAP hb : {l->image, l->mask}) {
    BitmapObject* b = hb ? Bmp(hb) : nullptr;
    if (!b) continue;
    for (int y = 0; y < l->cy; ++y) {
      uint32_t* row = b->bits + y * b->width;
      // The ranges can overlap, hence memmove. Removing image 1 of 5 with cx 16 moves 48 pixels
      // per row from column 32 to column 16, and the later images' indices drop by one.
      std::memmove(row + index * l->cx, row + (index + 1) * l->cx,
                   static_cast<size_t>(l->count - index - 1) * l->cx * 4);
    }
  }
  l->count--;
  return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color) {
  ImageList* l = L(list);
  if (!l) return CLR_NONE;
  COLORREF old = l->bk;
  // The stored pixels don't change; the colour takes effect when an image is drawn with
  // CLR_DEFAULT as its background.
  l->bk = color;
  return old;
}

COLORREF ImageList_GetBkColor(HIMAGELIST list) {
  ImageList* l = L(list);
  return l ? l->bk : CLR_NONE;
}

BOOL ImageList_GetImageInfo(HIMAGELIST list, int index, IMAGEINFO* info) {
  ImageList* l = L(list);
  if (!l || !info || index < 0 || index >= l->count) return FALSE;
  // The bitmaps still belong to the list, so the caller must not delete them. They are the whole
  // strips; rcImage picks the image, for index 2 and cx 16 columns 32 to 48.
  info->hbmImage = l->image;
  info->hbmMask = l->mask;
  info->rcImage = {index * l->cx, 0, (index + 1) * l->cx, l->cy};
  return TRUE;
}

BOOL ImageList_DrawIndirect(IMAGELISTDRAWPARAMS* p) {
  if (!p) return FALSE;
  ImageList* l = L(p->himl);
  if (!l || p->i < 0 || p->i >= l->count || !DC(p->hdcDst)) return FALSE;
  // The image's size, or the requested one where given: a larger request
  // reads on into the strip, as the system's drawing does.
  BitmapObject* img = Bmp(l->image);
  int w = p->cx > 0 ? p->cx : l->cx, h = p->cy > 0 ? p->cy : l->cy;
  int sx = p->i * l->cx + p->xBitmap, sy = p->yBitmap;
  if (sx < 0 || sy < 0) return FALSE;
  // Clipped to the strip, not to the image count, so a wide request can take in spare slots. If
  // nothing is left, the call succeeds without drawing.
  w = std::min(w, img->width - sx);
  h = std::min(h, img->height - sy);
  if (w <= 0 || h <= 0) return TRUE;
  BitmapObject* msk = l->mask ? Bmp(l->mask) : nullptr;
  const bool withMask = msk != nullptr;
  // The image as premultiplied ARGB, transparent where the mask says so.
  HBITMAP tmp = NewStrip(w, h);
  BitmapObject* t = Bmp(tmp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t px = img->bits[(sy + y) * img->width + sx + x];
      uint32_t a = px >> 24;
      if (p->fStyle & ILD_MASK) {
        // The mask itself: black where the image is, white where it is transparent.
        bool clear = withMask ? (msk->bits[(sy + y) * msk->width + sx + x] & 1) : a == 0;
        // Without a mask bitmap, zero alpha decides what is clear. The result is opaque black or
        // white and skips the premultiplying below.
        px = clear ? 0xFFFFFFFFu : 0xFF000000u;
        a = 255;
      } else if (withMask && (msk->bits[(sy + y) * msk->width + sx + x] & 1)) {
        px = 0;
        a = 0;
      }
      if (p->fStyle & ILD_MASK) {
        t->bits[y * w + x] = px;
        continue;
      }
      // Channel 200 at alpha 128 becomes (200 * 129 + 127) / 256 = 101. At alpha 255 the factor is
      // 256, so opaque colours come through exactly.
      uint32_t r = Premul(px >> 16 & 0xFF, a), g = Premul(px >> 8 & 0xFF, a), b = Premul(px & 0xFF, a);
      // Grey from weights of a quarter, a half and a quarter: 200, 100, 40 gives 50 + 50 + 10 =
      // 110. The inputs are premultiplied, so the grey can't exceed alpha either.
      if (p->fState & ILS_SATURATE) r = g = b = r / 4 + g / 2 + b / 4;
      t->bits[y * w + x] = a << 24 | r << 16 | g << 8 | b;
    }
  BYTE k = 255;
  // Frame is read as the opacity only if the caller's stated structure size reaches far enough;
  // otherwise the image is drawn at 255.
  if ((p->fState & ILS_ALPHA) && p->cbSize > 67) k = static_cast<BYTE>(p->Frame);
  // A blend toward the foreground colour: 25 % or 50 %.
  if ((p->fStyle & (ILD_BLEND25 | ILD_BLEND50)) && p->rgbFg != CLR_NONE && !(p->fStyle & ILD_MASK)) {
    COLORREF fg = (p->rgbFg == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : p->rgbFg) & 0xFFFFFF;
    bool half = p->fStyle & ILD_BLEND50;
    // The image keeps 127 or 63 parts of 256. The colour's share is scaled by alpha to stay
    // premultiplied: at 50 %, value 200 with colour 100 and alpha 255 gives 99 + 49 = 148. Alpha
    // itself is kept, so clear pixels stay clear.
    uint32_t keep = half ? 127 : 63;
    uint32_t fc[3] = {GetRValue(fg), GetGValue(fg), GetBValue(fg)};
    for (int i = 0; i < w * h; ++i) {
      uint32_t px = t->bits[i], a = px >> 24, out = px & 0xFF000000u;
      for (int c = 0; c < 3; ++c) {
        uint32_t v = px >> (16 - 8 * c) & 0xFF;
        uint32_t part = half ? fc[c] / 2 : fc[c] * 3 / 4;
        out |= std::min<uint32_t>(255, (v * keep >> 8) + (part * a >> 8)) << (16 - 8 * c);
      }
      t->bits[i] = out;
    }
  }
  // A background colour makes the image opaque over it.
  COLORREF bk = p->rgbBk == CLR_DEFAULT ? l->bk : p->rgbBk;
  if (bk != CLR_NONE && !(p->fStyle & (ILD_TRANSPARENT | ILD_MASK))) {
    uint32_t bc = RgbOf(bk & 0xFFFFFF);
    for (int i = 0; i < w * h; ++i) {
      uint32_t px = t->bits[i], a = px >> 24;
      // f is the image's share out of 256, from pixel alpha and overall opacity together. With k
      // at 255 it equals a, so alpha 128 mixes image and background half and half.
      uint32_t f = (a * (k + k / 128u) + 127) / 256, out = 0xFF000000u;
      for (int s = 0; s < 24; s += 8) {
        // The premultiplying is undone first because f applies alpha again. Zero alpha is handled
        // apart to avoid dividing by it.
        uint32_t unpremul = a ? std::min<uint32_t>(255, (px >> s & 0xFF) * 255 / a) : 0;
        out |= ((bc >> s & 0xFF) * (256 - f) + unpremul * f) / 256 << s;
      }
      t->bits[i] = out;
    }
    // The opacity is already mixed in; leaving k as it was would apply it a second time in
    // AlphaBlend.
    k = 255;
  }
  HDC mdc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mdc, tmp);
  BOOL ok;
  // The mask is copied as it is, so opacity and background have no effect on it.
  if (p->fStyle & ILD_MASK) {
    ok = BitBlt(p->hdcDst, p->x, p->y, w, h, mdc, 0, 0, SRCCOPY);
  } else {
    BLENDFUNCTION bf;
    bf.SourceConstantAlpha = k;
    // AC_SRC_ALPHA expects premultiplied pixels, which is why the copy was built that way.
    bf.AlphaFormat = AC_SRC_ALPHA;
    ok = AlphaBlend(p->hdcDst, p->x, p->y, w, h, mdc, 0, 0, w, h, bf);
  }
  // The bitmap must leave the device context before it is deleted, since GDI doesn't delete a
  // selected bitmap.
  SelectObject(mdc, old);
  DeleteDC(mdc);
  DeleteObject(tmp);
  return ok;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT style) {
  // Zero sizes select the list's own image size. CLR_DEFAULT selects the list's background colour
  // and, for blends, the system highlight colour.
  return ImageList_DrawEx(list, index, hdc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC hdc, int x, int y, int dx, int dy, COLORREF bk, COLORREF fg,
                      UINT style) {
  IMAGELISTDRAWPARAMS p;
  p.himl = list;
  p.i = index;
  p.hdcDst = hdc;
  p.x = x;
  p.y = y;
  p.cx = dx;
  p.cy = dy;
  p.rgbBk = bk;
  p.rgbFg = fg;
  p.fStyle = style;
  return ImageList_DrawIndirect(&p);
}

}  // namespace platform::win
