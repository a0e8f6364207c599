// Drawing objects (pens, brushes, fonts, bitmaps), stock objects, memory
// DCs, object selection and the DC's drawing attributes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/win/win_gdi.h"
#include "platform/win/win_gdi_internal.h"
#include "platform/win/win_user.h"

namespace platform::win {

using namespace detail;

namespace {

// Pixel buffers of large bitmaps deleted lately, for the next ones. A
// double-buffered window makes a bitmap of its size for every paint and
// deletes it after; memory fresh from the system would be faulted in each
// time, which costs more than clearing memory already in use.
class TPixelPool {
 public:
  static constexpr size_t kMinPixels = 64 * 1024;         // 256 KB: smaller ones come from the heap cheaply
  // Also the limit for a single buffer: Give refuses one with more pixels than this, since it
  // would not fit even in an empty pool.
  static constexpr size_t kMaxPooledPixels = 16 << 20;    // 64 MB kept at most
  static constexpr size_t kMaxBuffers = 4;

  // Zeroed pixels, at least `count` of them; `capacity` gets how many.
  std::unique_ptr<uint32_t[], FreePixels> Take(size_t count, size_t& capacity) {
    // Requests below the threshold skip the lock and the search, because Give never keeps a buffer
    // that small.
    if (count >= kMinPixels) {
      std::unique_lock<std::mutex> lock(FLock);
      // The smallest that fits, and not more than twice too large.
      size_t best = FBuffers.size();
      // Best fit over all kept buffers. A request for 100000 pixels accepts capacities from 100000
      // to 200000 and takes the smallest of them, so a small bitmap does not tie up a huge buffer.
      for (size_t i = 0; i < FBuffers.size(); ++i)
        if (FBuffers[i].Capacity >= count && FBuffers[i].Capacity <= 2 * count &&
            (best == FBuffers.size() || FBuffers[i].Capacity < FBuffers[best].Capacity))
          best = i;
      if (best != FBuffers.size()) {
        TBuffer b = std::move(FBuffers[best]);
        FBuffers.erase(FBuffers.begin() + static_cast<std::ptrdiff_t>(best));
        FPooled -= b.Capacity;
        // The buffer is out of the pool and belongs to this call alone by now, so the slow
        // clearing can run without making other threads wait.
        lock.unlock();
        // Only the first `count` pixels are cleared. Those between `count` and the capacity still
        // hold an earlier bitmap's contents, so a bitmap must not read past its own width *
        // height.
        std::memset(b.Pixels.get(), 0, count * sizeof(uint32_t));
        capacity = b.Capacity;
        return std::move(b.Pixels);
      }
    }
    std::unique_ptr<uint32_t[], FreePixels> p(AllocatePixels(count), FreePixels{count});
    capacity = count;
    return p;
  }

  // Takes ownership in every case: a buffer that is too small or too large for the pool is freed
  // when the parameter goes out of scope. Pixels are kept as they are, since Take clears them on
  // reuse.
  void Give(std::unique_ptr<uint32_t[], FreePixels> pixels, size_t capacity) {
    if (!pixels || capacity < kMinPixels || capacity > kMaxPooledPixels) return;
    std::unique_ptr<uint32_t[], FreePixels> dropped;  // freed after the lock is let go
    std::lock_guard<std::mutex> lock(FLock);
    // The oldest go first when the pool is full.
    while (!FBuffers.empty() && (FBuffers.size() >= kMaxBuffers || FPooled + capacity > kMaxPooledPixels)) {
      FPooled -= FBuffers.front().Capacity;
      dropped = std::move(FBuffers.front().Pixels);
      FBuffers.erase(FBuffers.begin());
    }
    FBuffers.push_back({std::move(pixels), capacity});
    FPooled += capacity;
  }

 private:
  struct TBuffer {
    // Carries its own deleter, so a buffer can be freed correctly after passing through several
    // bitmaps.
    std::unique_ptr<uint32_t[], FreePixels> Pixels;
    // In pixels, as allocated. It can be larger than the bitmap that last used the buffer.
    size_t Capacity = 0;
  };
  // Guards FBuffers and FPooled, since bitmaps may be made and deleted on different threads.
  std::mutex FLock;
  // Oldest first: Give appends at the back and evicts from the front, and Take's erase keeps the
  // order of the rest.
  std::vector<TBuffer> FBuffers;
  // Sum of the Capacity of all entries in FBuffers; it must change together with the vector, or
  // the size limit in Give drifts.
  size_t FPooled = 0;
};

// Never destroyed: bitmaps may be deleted by static destructors.
TPixelPool& PixelPool() {
  static TPixelPool* pool = new TPixelPool();
  return *pool;
}

}  // namespace

namespace detail {

// Passes the allocated capacity and not width * height, so a reused buffer does not appear to
// shrink with each smaller bitmap. A bitmap without pixels of its own hands over null, which Give
// ignores.
BitmapObject::~BitmapObject() { PixelPool().Give(std::move(own), ownCapacity); }

}  // namespace detail

namespace detail {

// Checked downcast: a handle of another kind gives null just like an unknown one, so callers need
// a single null test before they use the object. PenOf and FontOf work the same way.
BitmapObject* Bmp(HGDIOBJ h) {
  GdiObject* o = Gdi(h);
  return o && o->kind == GdiKind::Bitmap ? static_cast<BitmapObject*>(o) : nullptr;
}

PenObject* PenOf(HGDIOBJ h) {
  GdiObject* o = Gdi(h);
  return o && o->kind == GdiKind::Pen ? static_cast<PenObject*>(o) : nullptr;
}

FontObject* FontOf(HGDIOBJ h) {
  GdiObject* o = Gdi(h);
  return o && o->kind == GdiKind::Font ? static_cast<FontObject*>(o) : nullptr;
}

// Converts from COLORREF order to the pixel order of the buffer. Windows get alpha 255, bitmaps
// alpha 0.
uint32_t Target::Color(COLORREF c) const {
  c &= 0xFFFFFF;  // GDI ignores the top byte; system colours are resolved by ColorToRGB before
  if (dc->monoTarget) {
    // A 1-bit bitmap takes the nearer of black and white.
    int lum = (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100;
    // Weighted by how bright each primary looks: pure green gives 255 * 59 / 100 = 150 and becomes
    // white, pure red gives 76 and becomes black.
    return lum >= 128 ? 0xFFFFFFu : 0u;
  }
  return dc->bitmapTarget ? RgbOf(c) : (0xFF000000u | RgbOf(c));
}

// Writes without any bounds check, so the area must already be clipped to the target, as
// Target::Area does. The value must be in stored form, from Color or Store.
void Target::Fill(const Region& area, uint32_t value) {
  // The first row of each rectangle is filled, the others copied from it (memcpy is the fastest store we have).
  for (const RECT& q : area.Rects()) {
    uint32_t* first = px + static_cast<size_t>(q.top) * w + q.left;
    size_t n = static_cast<size_t>(q.right - q.left);
    std::fill_n(first, n, value);
    for (LONG y = q.top + 1; y < q.bottom; ++y) std::memcpy(px + static_cast<size_t>(y) * w + q.left, first, n * 4);
  }
  Dirty(area.Box());
}

// Gives a target that tests false when the handle is no DC or the DC has no pixels; callers must
// test it before drawing.
Target OpenTarget(HDC hdc) {
  Target t;
  DCObject* dc = DC(hdc);
  if (!dc) return t;
  t.dc = dc;
  t.px = DCPixels(dc, &t.w, &t.h);
  // Cutting the clip down to the surface is what lets the drawing loops use At without checking
  // coordinates.
  if (t.px) t.clip = DCClip(dc).Intersect(Region(RECT{0, 0, t.w, t.h}));
  return t;
}

// Window classes and FillRect may pass a system colour index plus one in place of a brush handle,
// so the small value 6 means colour 5. The offset keeps index 0 apart from a null handle.
BrushObject* BrushOf(HBRUSH b, BrushObject* scratch) {
  uintptr_t v = reinterpret_cast<uintptr_t>(b);
  if (v > 0 && v <= COLOR_MENUBAR + 1) {
    // Only the colour is set, so the caller must hand in a fresh solid brush; a pattern or null
    // flag left in scratch would still take effect. The result lives no longer than scratch.
    scratch->color = GetSysColor(static_cast<int>(v - 1));
    return scratch;
  }
  GdiObject* o = Gdi(b);
  return o && o->kind == GdiKind::Brush ? static_cast<BrushObject*>(o) : nullptr;
}

// An empty slot in the DC state stands for the stock default, here and in SelectedPen and
// SelectedFont. SelectObject and GetCurrentObject must use the same defaults.
BrushObject* SelectedBrush(DCObject* dc) {
  GdiObject* o = Gdi(dc->st.brush ? dc->st.brush : GetStockObject(WHITE_BRUSH));
  return o && o->kind == GdiKind::Brush ? static_cast<BrushObject*>(o) : nullptr;
}

PenObject* SelectedPen(DCObject* dc) { return PenOf(dc->st.pen ? dc->st.pen : GetStockObject(BLACK_PEN)); }

FontObject* SelectedFont(DCObject* dc) { return FontOf(dc->st.font ? dc->st.font : GetStockObject(SYSTEM_FONT)); }

// Works on all 32 bits at once, alpha included, so callers have to repair the alpha byte of the
// result.
uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  switch (code) {
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    default: break;
  }
  // Bit k of the code is the result for pattern, source and destination bits (k >> 2, k >> 1, k) & 1.
  uint32_t r = 0;
  // Ors together the bit combinations whose code bit is set. For 0x5A these are k = 1, 3, 4 and 6:
  // the destination without the pattern or the pattern without the destination, whatever the
  // source, which is p ^ d.
  for (int k = 0; k < 8; ++k)
    if (code >> k & 1) r |= ((k & 4) ? p : ~p) & ((k & 2) ? s : ~s) & ((k & 1) ? d : ~d);
  return r;
}

// The area must be clipped beforehand, since pixels are written through At without a check. There
// is no source bitmap here, so raster operations see a source of 0.
void PaintArea(Target& t, const Region& area, BrushObject* brush, uint8_t rop) {
  if (!brush || brush->null || area.Empty()) return;
  // Odd bits of the code are the results for a destination bit of 1, even bits those for 0. If
  // each pair agrees, the destination has no influence: 0xF0 gives 0x50 on both sides, while 0x5A
  // gives 0x05 against 0x50 and must read each pixel.
  const bool needsDest = ((rop >> 1) & 0x55) != (rop & 0x55);
  if (brush->pattern.empty()) {
    uint32_t v = t.Color(brush->color);
    if (!needsDest) {
      // One value serves the whole area. Inverting operations also flip alpha: 0x0F turns a bitmap
      // colour's alpha 0 into 255, which the mask clears again, and a window colour's 255 into 0,
      // which Store makes opaque.
      t.Fill(area, rop == 0xF0 ? v : t.Store(Rop3(rop, v, 0, 0)) & (t.dc->bitmapTarget ? 0x00FFFFFFu : ~0u));
      return;
    }
    for (const RECT& q : area.Rects())
      for (LONG y = q.top; y < q.bottom; ++y)
        for (LONG x = q.left; x < q.right; ++x) {
          uint32_t& d = t.At(x, y);
          // The operation applies to the colour bits only. A bitmap pixel keeps the alpha it had,
          // a window pixel stays opaque.
          d = (Rop3(rop, v, 0, d) & 0xFFFFFF) | (t.dc->bitmapTarget ? (d & 0xFF000000u) : 0xFF000000u);
        }
    t.Dirty(area.Box());
    return;
  }
  // A pattern repeats from the DC's brush origin.
  uint32_t fg = t.Color(t.dc->st.textColor), bg = t.Color(t.dc->st.bkColor);
  // The origin is in pixel coordinates, so the pattern lines up across separate calls and does not
  // restart at each painted rectangle.
  POINT o{t.dc->st.devOrigin.x + t.dc->st.brushOrg.x, t.dc->st.devOrigin.y + t.dc->st.brushOrg.y};
  for (const RECT& q : area.Rects())
    for (LONG y = q.top; y < q.bottom; ++y)
      for (LONG x = q.left; x < q.right; ++x) {
        // Masking with 7 also wraps correctly to the left of and above the origin: an offset of -1
        // gives 7, where the % operator would give a negative index.
        uint32_t p = brush->pattern[((y - o.y) & 7) * 8 + ((x - o.x) & 7)];
        // A 1-bit pattern has no colours of its own: its set pixels take the DC's background
        // colour, its clear ones the text colour. Coloured pattern pixels are already in stored
        // order, so they go through Store and not Color; on a 1-bit target only exact white stays
        // white.
        uint32_t v =
            brush->monoPattern ? (p ? bg : fg) : t.Store(p & 0xFFFFFF) & (t.dc->bitmapTarget ? 0xFFFFFFu : ~0u);
        uint32_t& d = t.At(x, y);
        d = rop == 0xF0 ? v
                        : ((Rop3(rop, v, 0, d) & 0xFFFFFF) | (t.dc->bitmapTarget ? (d & 0xFF000000u) : 0xFF000000u));
      }
  t.Dirty(area.Box());
}

}  // namespace detail

// ---------------------------------------------------------------- pens, brushes, fonts

HPEN CreatePen(int style, int width, COLORREF color) {
  auto p = std::make_unique<PenObject>();
  // The low four bits hold the line style; the end cap and join flags above them are dropped.
  p->style = style & 0xF;
  p->width = std::max(0, width);
  p->color = color;
  return static_cast<HPEN>(AddGdi(std::move(p)));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  // For this style lbHatch carries a bitmap handle instead of a hatch number.
  if (lb->lbStyle == BS_PATTERN) return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
  auto b = std::make_unique<BrushObject>();
  b->color = lb->lbColor;
  b->null = lb->lbStyle == BS_NULL;
  return static_cast<HBRUSH>(AddGdi(std::move(b)));
}

// Copies the pixels, so the bitmap may be changed or deleted afterwards without affecting the
// brush.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  BitmapObject* bm = Bmp(bitmap);
  if (!bm || bm->width <= 0 || bm->height <= 0) return nullptr;
  auto b = std::make_unique<BrushObject>();
  b->pattern.resize(64);
  b->monoPattern = bm->bitsPixel == 1;
  // The brush is always 8 x 8. Smaller bitmaps are repeated into it, so a width of 3 gives columns
  // 0 1 2 0 1 2 0 1, and of larger ones only the top left corner is used.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      b->pattern[y * 8 + x] = bm->bits[static_cast<size_t>(y % bm->height) * bm->width + x % bm->width] & 0xFFFFFF;
  return static_cast<HBRUSH>(AddGdi(std::move(b)));
}

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf) return nullptr;
  auto f = std::make_unique<FontObject>();
  f->lf = *lf;
  // The caller's name may fill the whole array without a terminator, so the last element is forced
  // to zero.
  f->lf.lfFaceName[31] = 0;
  return static_cast<HFONT>(AddGdi(std::move(f)));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, const WCHAR* faceName) {
  LOGFONTW lf;
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = italic ? 1 : 0;
  lf.lfUnderline = underline ? 1 : 0;
  lf.lfStrikeOut = strikeOut ? 1 : 0;
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // Stops after 31 characters, since CreateFontIndirectW puts the terminator in the last element.
  // A null name copies nothing.
  for (int i = 0; faceName && faceName[i] && i < 31; ++i) lf.lfFaceName[i] = faceName[i];
  return CreateFontIndirectW(&lf);
}

// Index 20 is the 1x1 1-bit bitmap that a new memory DC holds.
static constexpr int kStockBitmap = 20;

// Makes each object on first request and returns the same handle from then on. Numbers without a
// stock object give null.
static HGDIOBJ StockObject(int index) {
  static std::mutex m;
  static HGDIOBJ objects[21] = {};
  if (index < 0 || index > kStockBitmap) return nullptr;
  // Held while the object is made, so that two threads cannot make the same one twice. The mutex
  // is not recursive: nothing in the switch may call StockObject or GetStockObject.
  std::lock_guard<std::mutex> g(m);
  if (objects[index]) return objects[index];
  auto brush = [](COLORREF c, bool null) {
    auto b = std::make_unique<BrushObject>();
    b->color = c;
    b->null = null;
    return AddGdi(std::move(b));
  };
  auto pen = [](COLORREF c, int style) {
    auto p = std::make_unique<PenObject>();
    p->color = c;
    p->style = style;
    return AddGdi(std::move(p));
  };
  HGDIOBJ h = nullptr;
  switch (index) {
    case WHITE_BRUSH: h = brush(RGB(255, 255, 255), false); break;
    case LTGRAY_BRUSH: h = brush(RGB(192, 192, 192), false); break;
    case GRAY_BRUSH: h = brush(RGB(128, 128, 128), false); break;
    case DKGRAY_BRUSH: h = brush(RGB(64, 64, 64), false); break;
    case BLACK_BRUSH: h = brush(0, false); break;
    case NULL_BRUSH: h = brush(0, true); break;
    case DC_BRUSH: h = brush(RGB(255, 255, 255), false); break;
    case WHITE_PEN: h = pen(RGB(255, 255, 255), PS_SOLID); break;
    case BLACK_PEN: h = pen(0, PS_SOLID); break;
    case DC_PEN: h = pen(0, PS_SOLID); break;
    case NULL_PEN: h = pen(0, PS_NULL); break;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT: {
      LOGFONTW lf = InterfaceLogFont();
      std::u16string mono = u"DejaVu Sans Mono";
      // Clears the whole name first, or the tail of a longer interface font name would remain
      // behind the new one.
      std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), 0);
      std::copy(mono.begin(), mono.end(), lf.lfFaceName);
      h = CreateFontIndirectW(&lf);
      break;
    }
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: {
      LOGFONTW lf = InterfaceLogFont();
      h = CreateFontIndirectW(&lf);
      break;
    }
    case kStockBitmap: {
      auto b = std::make_unique<BitmapObject>();
      b->width = b->height = 1;
      b->bitsPixel = 1;
      b->own = PixelPool().Take(1, b->ownCapacity);
      b->bits = b->own.get();
      h = AddGdi(std::move(b));
      break;
    }
    default: return nullptr;
  }
  Gdi(h)->stock = true;
  objects[index] = h;
  return h;
}

// Keeps the internal bitmap's index out of callers' reach; negative numbers are turned away by
// StockObject.
HGDIOBJ GetStockObject(int index) { return index < kStockBitmap ? StockObject(index) : nullptr; }

// ---------------------------------------------------------------- bitmaps

static HBITMAP NewBitmap(int width, int height, int bitsPixel, bool dib) {
  // The product is formed in 64 bits so that it cannot overflow before the test. The limit of 2^28
  // pixels also keeps width * height * 4 at 2^30 or less, which GetObjectW and GetDIBits compute
  // in an int.
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > (int64_t{1} << 28)) return nullptr;
  auto b = std::make_unique<BitmapObject>();
  b->width = width;
  b->height = height;
  b->bitsPixel = bitsPixel;
  b->dibSection = dib;
  b->own = PixelPool().Take(static_cast<size_t>(width) * height, b->ownCapacity);
  b->bits = b->own.get();
  return static_cast<HBITMAP>(AddGdi(std::move(b)));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
  if (bits) *bits = nullptr;
  if (!info || usage != DIB_RGB_COLORS) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // Only uncompressed 32-bit, top-down sections (negative height) are accepted, because the caller
  // gets a direct pointer to the pixels and these must already have the layout the drawing code
  // uses.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biBitCount != 32 || h.biCompression != BI_RGB || h.biHeight >= 0)
    return nullptr;
  HBITMAP b = NewBitmap(h.biWidth, -h.biHeight, 32, true);
  // The pointer is good only while the bitmap lives. After that a large buffer may go to the pool
  // and be handed to another bitmap.
  if (b && bits) *bits = Bmp(b)->bits;
  return b;
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  DCObject* dc = DC(hdc);
  if (!dc) return nullptr;
  // A new memory DC holds a 1-bit bitmap, so asking with it gives a 1-bit bitmap too. For a colour
  // one, callers must pass a window's DC or a memory DC with a colour bitmap selected.
  return NewBitmap(width, height, dc->monoTarget ? 1 : 32, false);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPixel, const void* bits) {
  if (planes != 1 || (bitsPixel != 1 && bitsPixel != 32)) return nullptr;
  HBITMAP h = NewBitmap(width, height, static_cast<int>(bitsPixel), false);
  if (!h || !bits) return h;
  BitmapObject* b = Bmp(h);
  if (bitsPixel == 32) {
    std::memcpy(b->bits, bits, static_cast<size_t>(width) * height * 4);
  } else {
    const auto* src = static_cast<const uint8_t*>(bits);
    // Source rows of 1-bit data are padded to 16 bits: a width of 16 takes 2 bytes, 17 takes 4.
    int stride = (width + 15) / 16 * 2;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        b->bits[static_cast<size_t>(y) * width + x] = (src[y * stride + x / 8] >> (7 - x % 8) & 1) ? 0xFFFFFFu : 0u;
  }
  return h;
}

// With a null buffer it returns the size needed. Otherwise it returns the bytes written, or 0 for
// an unknown handle or, except for fonts, a buffer that is too small.
int GetObjectW(HGDIOBJ object, int size, void* buffer) {
  GdiObject* o = Gdi(object);
  if (!o) return 0;
  switch (o->kind) {
    case GdiKind::Bitmap: {
      auto* b = static_cast<BitmapObject*>(o);
      BITMAP bm;
      bm.bmWidth = b->width;
      bm.bmHeight = b->height;
      bm.bmPlanes = 1;
      bm.bmBitsPixel = static_cast<WORD>(b->bitsPixel);
      // Describes rows as GDI callers expect them, padded to 16 bits for 1-bit bitmaps, although
      // the pixels in memory take four bytes each.
      bm.bmWidthBytes = b->bitsPixel == 1 ? (b->width + 15) / 16 * 2 : b->width * 4;
      bm.bmBits = b->dibSection ? b->bits : nullptr;
      if (!buffer) return b->dibSection ? sizeof(DIBSECTION) : sizeof(BITMAP);
      // A section answers with the longer structure only if the buffer has room for it; a caller
      // passing the size of BITMAP gets the plain part, with the pixel pointer in it.
      if (b->dibSection && size >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION ds;
        ds.dsBm = bm;
        ds.dsBmih.biWidth = b->width;
        ds.dsBmih.biHeight = -b->height;
        ds.dsBmih.biBitCount = 32;
        ds.dsBmih.biSizeImage = static_cast<DWORD>(b->width * b->height * 4);
        *static_cast<DIBSECTION*>(buffer) = ds;
        return sizeof(DIBSECTION);
      }
      if (size < static_cast<int>(sizeof(BITMAP))) return 0;
      *static_cast<BITMAP*>(buffer) = bm;
      return sizeof(BITMAP);
    }
    case GdiKind::Pen: {
      if (!buffer) return sizeof(LOGPEN);
      if (size < static_cast<int>(sizeof(LOGPEN))) return 0;
      auto* p = static_cast<PenObject*>(o);
      LOGPEN lp;
      lp.lopnStyle = static_cast<UINT>(p->style);
      lp.lopnWidth.x = p->width;
      lp.lopnColor = p->color;
      *static_cast<LOGPEN*>(buffer) = lp;
      return sizeof(LOGPEN);
    }
    case GdiKind::Brush: {
      if (!buffer) return sizeof(LOGBRUSH);
      if (size < static_cast<int>(sizeof(LOGBRUSH))) return 0;
      auto* b = static_cast<BrushObject*>(o);
      LOGBRUSH lb;
      lb.lbStyle = b->null ? BS_NULL : b->pattern.empty() ? BS_SOLID : BS_PATTERN;
      lb.lbColor = b->color;
      *static_cast<LOGBRUSH*>(buffer) = lb;
      return sizeof(LOGBRUSH);
    }
    case GdiKind::Font: {
      if (!buffer) return sizeof(LOGFONTW);
      // A font may be read in part: a shorter buffer gets the leading bytes of the LOGFONTW.
      int n = std::min<int>(size, sizeof(LOGFONTW));
      std::memcpy(buffer, &static_cast<FontObject*>(o)->lf, n);
      return n;
    }
    default: return 0;
  }
}

int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT) {
  BitmapObject* b = Bmp(bitmap);
  if (!b || !info) return 0;
  BITMAPINFOHEADER& h = info->bmiHeader;
  // Without a buffer the call is a query: it fills in the header so that the caller can allocate
  // memory and call again.
  if (!bits) {
    h.biWidth = b->width;
    h.biHeight = b->height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(b->bitsPixel);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(b->width * b->height * 4);
    return b->height;
  }
  // No conversion or scaling is done. Equal widths also mean that the rows of both sides have the
  // same length, so each can be copied whole.
  if (h.biBitCount != 32 || h.biWidth != b->width) return 0;
  bool topDown = h.biHeight < 0;
  int rows = std::min<int>(lines, std::abs(h.biHeight));
  auto* out = static_cast<uint32_t*>(bits);
  int done = 0;
  // Scan lines count from the bottom of the picture, as in a bottom-up DIB.
  for (int i = 0; i < rows; ++i) {
    int scan = static_cast<int>(start) + i;
    if (scan >= b->height) break;
    // With a height of 10 and start 2, a bottom-up request begins at stored row 7, a top-down one
    // at row 2.
    int srcRow = topDown ? scan : b->height - 1 - scan;
    std::memcpy(out + static_cast<size_t>(i) * b->width, b->bits + static_cast<size_t>(srcRow) * b->width,
                static_cast<size_t>(b->width) * 4);
    ++done;
  }
  return done;
}

DWORD GetObjectType(HGDIOBJ object) {
  GdiObject* o = Gdi(object);
  if (!o) return 0;
  switch (o->kind) {
    case GdiKind::Region: return OBJ_REGION;
    case GdiKind::Brush: return OBJ_BRUSH;
    case GdiKind::Pen: return OBJ_PEN;
    case GdiKind::Font: return OBJ_FONT;
    case GdiKind::Bitmap: return OBJ_BITMAP;
    // A memory DC holds a bitmap from its creation on, so this pointer tells the two kinds apart;
    // SelectObject relies on the same test.
    case GdiKind::DC: return static_cast<DCObject*>(o)->bitmap ? OBJ_MEMDC : OBJ_DC;
  }
  return 0;
}

// ---------------------------------------------------------------- device contexts

HDC CreateCompatibleDC(HDC) {
  HGDIOBJ stockBitmap = StockObject(kStockBitmap);
  BitmapObject* b = Bmp(stockBitmap);
  auto dc = std::make_unique<DCObject>();
  dc->bitmap = stockBitmap;
  dc->pixels = b->bits;
  dc->width = dc->height = 1;
  dc->system = Region(RECT{0, 0, 1, 1});
  // bitmapTarget stays set for the DC's life, while monoTarget follows the depth of whichever
  // bitmap is selected.
  dc->bitmapTarget = dc->monoTarget = true;
  b->selected++;
  return static_cast<HDC>(AddGdi(std::move(dc)));
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  DCObject* dc = DC(hdc);
  GdiObject* o = Gdi(object);
  if (!dc || !o) return nullptr;
  auto swap = [&](HGDIOBJ& slot, int stock) {
    // The first call returns the stock default rather than null, so that callers can tell success
    // from failure and can select the old object back later.
    HGDIOBJ old = slot ? slot : GetStockObject(stock);
    slot = object;
    return old;
  };
  switch (o->kind) {
    case GdiKind::Pen: return swap(dc->st.pen, BLACK_PEN);
    case GdiKind::Brush: return swap(dc->st.brush, WHITE_BRUSH);
    case GdiKind::Font: return swap(dc->st.font, SYSTEM_FONT);
    case GdiKind::Region:
      // This returns the region's complexity code dressed up as a handle, not a previous object,
      // so it must not be selected back.
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SelectClipRgn(hdc, static_cast<HRGN>(object))));
    case GdiKind::Bitmap: {
      auto* b = static_cast<BitmapObject*>(o);
      if (!dc->bitmap) return nullptr;  // only memory DCs hold bitmaps
      if (b->selected && object != dc->bitmap) return nullptr;
      HGDIOBJ old = dc->bitmap;
      // Lowered before the new bitmap's count is raised, so selecting the bitmap already held
      // leaves its count unchanged.
      if (BitmapObject* ob = Bmp(old)) ob->selected--;
      b->selected++;
      dc->bitmap = object;
      // The DC keeps its own copy of the pixel pointer, size, bounds and depth. They must all be
      // replaced together with the bitmap, or drawing would use the old buffer or its bounds.
      dc->pixels = b->bits;
      dc->width = b->width;
      dc->height = b->height;
      dc->system = Region(RECT{0, 0, b->width, b->height});
      dc->monoTarget = b->bitsPixel == 1;
      return old;
    }
    default: return nullptr;
  }
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  DCObject* dc = DC(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN: return dc->st.pen ? dc->st.pen : GetStockObject(BLACK_PEN);
    case OBJ_BRUSH: return dc->st.brush ? dc->st.brush : GetStockObject(WHITE_BRUSH);
    case OBJ_FONT: return dc->st.font ? dc->st.font : GetStockObject(SYSTEM_FONT);
    case OBJ_BITMAP: return dc->bitmap;
    default: return nullptr;
  }
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  DCObject* dc = DC(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->st.textColor;
  dc->st.textColor = color;
  return old;
}

COLORREF GetTextColor(HDC hdc) {
  DCObject* dc = DC(hdc);
  return dc ? dc->st.textColor : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  DCObject* dc = DC(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->st.bkColor;
  dc->st.bkColor = color;
  return old;
}

COLORREF GetBkColor(HDC hdc) {
  DCObject* dc = DC(hdc);
  return dc ? dc->st.bkColor : CLR_INVALID;
}

int SetBkMode(HDC hdc, int mode) {
  DCObject* dc = DC(hdc);
  // 0 is no valid mode, so it can report failure; the stretch mode and ROP2 setters do the same.
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int old = dc->st.bkMode;
  dc->st.bkMode = mode;
  return old;
}

int GetBkMode(HDC hdc) {
  DCObject* dc = DC(hdc);
  return dc ? dc->st.bkMode : 0;
}

int SetStretchBltMode(HDC hdc, int mode) {
  DCObject* dc = DC(hdc);
  if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  int old = dc->st.stretchMode;
  dc->st.stretchMode = mode;
  return old;
}

int GetStretchBltMode(HDC hdc) {
  DCObject* dc = DC(hdc);
  return dc ? dc->st.stretchMode : 0;
}

int SetROP2(HDC hdc, int mode) {
  DCObject* dc = DC(hdc);
  if (!dc || mode < 1 || mode > 16) return 0;
  int old = dc->st.rop2;
  dc->st.rop2 = mode;
  return old;
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old) {
  DCObject* dc = DC(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->st.vpOrg;
  dc->st.vpOrg = {x, y};
  return TRUE;
}

BOOL GetViewportOrgEx(HDC hdc, POINT* org) {
  DCObject* dc = DC(hdc);
  if (!dc || !org) return FALSE;
  *org = dc->st.vpOrg;
  return TRUE;
}

BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* old) {
  DCObject* dc = DC(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->st.vpOrg;
  dc->st.vpOrg.x += dx;
  dc->st.vpOrg.y += dy;
  return TRUE;
}

BOOL RectVisible(HDC hdc, const RECT* rect) {
  Target t = OpenTarget(hdc);
  if (!t || !rect) return FALSE;
  RECT r = *rect;
  // Callers may give the corners in either order, but the intersection test needs left <= right
  // and top <= bottom.
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return t.clip.Intersects(t.DevRect(r)) ? TRUE : FALSE;
}

int GetDeviceCaps(HDC hdc, int index) {
  // A null DC is allowed: it answers with the system's resolution and 32 bits per pixel.
  DCObject* dc = DC(hdc);
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: {
      // A window's DC answers for the window's screen; others for the primary one.
      UINT dpi = dc && dc->hwnd ? GetDpiForWindow(dc->hwnd) : 0;
      return static_cast<int>(dpi ? dpi : GetDpiForSystem());
    }
    case BITSPIXEL: return dc && dc->monoTarget ? 1 : 32;
    case PLANES: return 1;
    case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
    default: return 0;
  }
}

BOOL IsThemeActive() { return FALSE; }

COLORREF ColorToRGB(COLORREF color) {
  // A marked value carries a system colour index in its low byte. It must be resolved here before
  // drawing, since Target::Color drops the top byte and would take the index for a shade of red.
  if ((color & 0xFF000000u) == clSystemColor) return GetSysColor(static_cast<int>(color & 0xFF));
  return color & 0xFFFFFF;
}

}  // namespace platform::win
