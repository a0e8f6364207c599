/*
 * Gives a block of pixels its memory and its render context, and passes drawing on to the
 * render-context operations. The constructors fill RC with size, stride, bits and clip and record
 * in FFlags what the pixmap owns; the destructor releases only what those flags name. A null
 * RC.DataBits marks an empty pixmap. The device context of an owned DIB section is made when GetDC
 * first asks for it, from the origin and clip of that moment.
 */
#include "libs/g32/g32_pixmaps.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include "libs/g32/g32_base.h"
#include "libs/g32/g32_lines.h"
#include "libs/g32/g32_utils.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_pixel_memory.h"

namespace g32 {

namespace win = platform::win;

namespace {

// Rows start on a cache line, so that the wide kernels' loads and stores do
// not straddle two lines at every step, as they would from the C heap's
// 16-byte blocks. Large pixmaps (photos, whole screens) go to huge pages:
// one fault for each 2 MB instead of one for each 4 KB, and far fewer
// translation misses while a blend or a stretch streams through them.
constexpr size_t kPixmapRowAlignment = 64;

// Failure gives null on both routes, so the huge-page allocator's exception is caught here.
// ReleasePixmapPixels asks the same question with the same count to choose the matching way of
// freeing.
PARGBColor AllocatePixmapPixels(size_t count) {
  if (win::detail::PixelsInHugePages(count)) {
    try {
      return reinterpret_cast<PARGBColor>(win::detail::AllocatePixels(count));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  void* p = nullptr;
  if (posix_memalign(&p, kPixmapRowAlignment, count * sizeof(TARGBColor)) != 0) return nullptr;
  return static_cast<PARGBColor>(p);
}

void ReleasePixmapPixels(PARGBColor pixels, size_t count) {
  if (win::detail::PixelsInHugePages(count))
    win::detail::ReleasePixels(reinterpret_cast<uint32_t*>(pixels), count);
  else
    std::free(pixels);
}

}  // namespace

TG32Pixmap::TG32Pixmap(int32_t Width, int32_t Height) {
  RC.Width = Width < 0 ? 0 : Width;
  RC.Height = Height < 0 ? 0 : Height;
  if (RC.Width > 0 && RC.Height > 0) {
    // A size the memory cannot hold gives an empty pixmap, not an exception.
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(RC.Width)} * static_cast<uint32_t>(RC.Height) * 4;
    // Both sizes are below 2^31, so the byte count stays below 2^64 and cannot wrap before this
    // test.
    if (bytes <= PTRDIFF_MAX) RC.DataBits = AllocatePixmapPixels(static_cast<size_t>(bytes / 4));
    // Ownership is recorded only after the allocation succeeded. After a failure the size fields
    // keep the requested values while DataBits stays null.
    if (RC.DataBits) FFlags = 1 << pfOwnsMemory;
  }
  RC.RowStride = RC.Width;
  RC.ClipRect = {0, 0, RC.Width, RC.Height};
}

TG32Pixmap::TG32Pixmap(int32_t Width, int32_t Height, int32_t RowStride, PARGBColor Bits) {
  // FFlags stays 0 in this constructor, so the destructor leaves the caller's memory alone.
  if (Width < 0 || Height < 0 || RowStride < Width || Bits == nullptr) return;
  RC.Width = Width;
  RC.Height = Height;
  RC.RowStride = RowStride;
  RC.DataBits = Bits;
  RC.ClipRect = {0, 0, Width, Height};
}

// For a DIB section the delegated constructor gets width 0, so it allocates nothing but still
// stores the clamped height that the code below uses.
TG32Pixmap::TG32Pixmap(int32_t Width, int32_t Height, bool DibSection) : TG32Pixmap(DibSection ? 0 : Width, Height) {
  if (!DibSection) return;
  FFlags = (1 << pfOwnsDC) | (1 << pfOwnsBitmapHandle) | (1 << pfDIBSection);
  RC.Width = Width < 0 ? 0 : Width;
  RC.RowStride = RC.Width;
  RC.ClipRect = {0, 0, RC.Width, RC.Height};
  if (RC.Width == 0 || RC.Height == 0) return;
  win::BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(win::BITMAPINFOHEADER);
  info.bmiHeader.biWidth = RC.Width;
  // A negative height asks GDI for rows stored top-down.
  info.bmiHeader.biHeight = -RC.Height;
  info.bmiHeader.biPlanes = 1;
  // At four bytes a pixel a DIB row needs no padding, which is why RowStride can equal Width.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = win::BI_RGB;
  void* bits = nullptr;
  FBitmapHandle = win::CreateDIBSection(nullptr, &info, win::DIB_RGB_COLORS, &bits, nullptr, 0);
  if (FBitmapHandle && bits) {
    RC.DataBits = static_cast<PARGBColor>(bits);
    return;
  }
  // The ownership flags stay set after a failure; this does no harm because GetDC and the
  // destructor test the handles too.
  if (FBitmapHandle) win::DeleteObject(FBitmapHandle);
  FBitmapHandle = nullptr;
  RC.Width = RC.Height = RC.RowStride = 0;
  RC.ClipRect = {0, 0, 0, 0};
}

TG32Pixmap::TG32Pixmap(const win::BITMAPINFO* BMI, win::HDC BitmapDC, PARGBColor Bits) {
  if (!BMI || !Bits) return;
  const win::BITMAPINFOHEADER& h = BMI->bmiHeader;
  if (h.biSize < 40 || h.biPlanes != 1 || h.biCompression != win::BI_RGB || h.biBitCount != 32 || h.biWidth <= 0 ||
      h.biHeight >= 0)
    return;
  RC.Width = h.biWidth;
  RC.Height = -h.biHeight;
  RC.RowStride = RC.Width;
  RC.DataBits = Bits;
  RC.ClipRect = {0, 0, RC.Width, RC.Height};
  if (!BitmapDC) return;
  RC.DC = BitmapDC;
  win::POINT vp;
  if (win::GetViewportOrgEx(BitmapDC, &vp)) {
    // The signs flip because Origin is the logical coordinate of the first pixel: a viewport
    // origin of (10, 20) gives Origin (-10, -20), and the clip rectangle moves by the same amount.
    RC.Origin = {-vp.x, -vp.y};
    RectOffset(RC.ClipRect, -vp.x, -vp.y);
  }
  win::RECT box;
  if (win::GetClipBox(BitmapDC, &box) != win::ERROR_REGION) {
    // GetClipBox answers in logical coordinates, so the clip rectangle must have been moved by the
    // origin before this intersection.
    if (!RectIntersect(RC.ClipRect, RC.ClipRect, TRect{box.left, box.top, box.right, box.bottom}))
      RC.ClipRect = {0, 0, 0, 0};
  }
}

TG32Pixmap::~TG32Pixmap() {
  // The DC goes before the bitmap, because GDI does not delete a bitmap that is still selected
  // into a DC. A DC passed in by the caller is left alone, as pfOwnsDC is not set for it.
  if ((FFlags & (1 << pfOwnsDC)) && RC.DC) win::DeleteDC(RC.DC);
  // The count must equal the allocated one, so RC.Width and RC.Height of a pixmap that owns memory
  // must not be changed after construction.
  if (FFlags & (1 << pfOwnsMemory))
    ReleasePixmapPixels(RC.DataBits, size_t{static_cast<uint32_t>(RC.Width)} * static_cast<uint32_t>(RC.Height));
  if ((FFlags & (1 << pfOwnsBitmapHandle)) && FBitmapHandle) win::DeleteObject(FBitmapHandle);
}

win::HDC TG32Pixmap::GetDC() {
  if (!RC.DC && (FFlags & (1 << pfOwnsDC)) && FBitmapHandle) {
    RC.DC = win::CreateCompatibleDC(nullptr);
    if (RC.DC) {
      win::SelectObject(RC.DC, FBitmapHandle);
      // The viewport origin is set first because IntersectClipRect takes logical coordinates.
      win::SetViewportOrgEx(RC.DC, -RC.Origin.X, -RC.Origin.Y, nullptr);
      const TRect& c = RC.ClipRect;
      win::IntersectClipRect(RC.DC, c.Left, c.Top, c.Right, c.Bottom);
    }
  }
  return RC.DC;
}

void TG32Pixmap::ReleaseDC() {
  if (!(FFlags & (1 << pfOwnsDC)) || !RC.DC) return;
  win::DeleteDC(RC.DC);
  RC.DC = nullptr;
}

void TG32Pixmap::SetColorSpace(TColorSpace Value) {
  if (!Empty()) RC.ColorSpace = Value;
}

void TG32Pixmap::SetBlendMode(TBlendMode Value) {
  if (!Empty()) RC.BlendMode = Value;
}

void TG32Pixmap::SetOrigin(TPoint Value) {
  TPoint old;
  RenderContextSetOrigin(RC, Value.X, Value.Y, old);
}

TRect TG32Pixmap::GetContentRect() const { return RenderContextGetContentRect(RC); }
bool TG32Pixmap::IntersectClipRect(const TRect& R) { return RenderContextIntersectClipRect(RC, R); }
void TG32Pixmap::ResetClipRect() { RenderContextResetClipRect(RC); }

bool TG32Pixmap::RectVisible(const TRect& R) const {
  TRect overlap;
  return !RectIsEmpty(R) && !RectIsEmpty(RC.ClipRect) && RectIntersect(overlap, R, RC.ClipRect);
}

bool TG32Pixmap::GetPixel(int32_t X, int32_t Y, TARGBColor& ARGB) const {
  const TRect& c = RC.ClipRect;
  // Right and Bottom are exclusive, and ARGB is left untouched when the point is outside.
  if (Empty() || X < c.Left || X >= c.Right || Y < c.Top || Y >= c.Bottom) return false;
  ARGB = *PixelPtr(X, Y);
  return true;
}

bool TG32Pixmap::SetPixel(int32_t X, int32_t Y, TARGBColor ARGB) { return RenderContextSetPixel(RC, X, Y, ARGB); }
void TG32Pixmap::SetRect(const TRect& R, TARGBColor ARGB) { RenderContextSetRect(RC, R, ARGB); }
void TG32Pixmap::SetLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TARGBColor ARGB) {
  RenderContextSetLine(RC, X1, Y1, X2, Y2, ARGB);
}
void TG32Pixmap::DrawPixel(int32_t X, int32_t Y, TARGBColor ARGB) { RenderContextDrawPixel(RC, X, Y, ARGB); }
void TG32Pixmap::DrawLineHorz(int32_t X, int32_t Y, int32_t Count, TARGBColor ARGB) {
  RenderContextDrawLineHorz(RC, X, Y, Count, ARGB);
}
void TG32Pixmap::DrawLineVert(int32_t X, int32_t Y, int32_t Count, TARGBColor ARGB) {
  RenderContextDrawLineVert(RC, X, Y, Count, ARGB);
}
void TG32Pixmap::DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TARGBColor ARGB) {
  RenderContextDrawLine(RC, X1, Y1, X2, Y2, ARGB);
}
void TG32Pixmap::FillRect(const TRect& R, TARGBColor ARGB) { RenderContextFillRect(RC, R, ARGB); }
void TG32Pixmap::FrameRect(const TRect& R, TARGBColor ARGB) { RenderContextFrameRect(RC, R, ARGB); }

std::unique_ptr<TG32Pixmap> TG32Pixmap::Clone() const {
  const TRect content = GetContentRect();
  if (Empty() || RectIsEmpty(content)) return nullptr;
  auto copy = std::make_unique<TG32Pixmap>(content.Width(), content.Height());
  if (copy->Empty()) return nullptr;
  // Only the colour space and the pixels are carried over; blend mode, clip and origin are those
  // of a new pixmap.
  copy->SetColorSpace(RC.ColorSpace);
  RenderContextCopyRect(copy->RC, 0, 0, content, RC);
  return copy;
}

PARGBColor TG32Pixmap::PixelPtr(int32_t X, int32_t Y) const { return RenderContextPixelPtr(RC, X, Y); }

}  // namespace g32
