// Image lists and their links (see uni_imagelist.h).
#include "libs/uni/src/uni_imagelist.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "libs/uni/src/uni_utils.h"
#include "platform/win/win_cursors.h"
#include "platform/win/win_gdi.h"

namespace uni {

using namespace platform::win;

namespace {

// Premultiplies one channel as a packed multiply does: (c x a' + 127) / 256, a' = a + a / 128.
inline uint32_t Premul(uint32_t c, uint32_t a) { return (c * (a + a / 128) + 127) >> 8; }

// Keeps alpha and scales the colours by it. 0x80FF0000 has a = 128 and a' = 129, so red becomes
// (255 x 129 + 127) / 256 = 128 and the pixel 0x80800000. At alpha 255, a' is 256 and colours stay
// exact.
inline uint32_t PremulPixel(uint32_t p) {
  const uint32_t a = p >> 24;
  return a << 24 | Premul(p >> 16 & 0xFF, a) << 16 | Premul(p >> 8 & 0xFF, a) << 8 | Premul(p & 0xFF, a);
}

// A top-down 32-bit buffer of premultiplied ARGB pixels.
struct TPixels {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Data;
  // Unchecked: callers keep x and y inside Width and Height.
  uint32_t& At(int x, int y) { return Data[static_cast<size_t>(y) * Width + x]; }
};

// A 32-bit DIB section in a memory DC, filled with `fill`.
struct TBuffer {
  HDC DC = nullptr;
  HBITMAP Bitmap = nullptr;
  HGDIOBJ Old = nullptr;
  uint32_t* Bits = nullptr;
  // Bits is set last, so a failure at any step leaves it null for Ok to report, and the destructor
  // frees whatever was made.
  TBuffer(int w, int h, uint32_t fill) {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = w;
    // A negative height makes the rows top-down, the order of TPixels, so BlendPixels can copy the
    // whole block at once.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    Bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!Bitmap) return;
    DC = CreateCompatibleDC(nullptr);
    if (!DC) return;
    Old = SelectObject(DC, Bitmap);
    Bits = static_cast<uint32_t*>(bits);
    std::fill_n(Bits, static_cast<size_t>(w) * h, fill);
  }
  ~TBuffer() {
    if (DC) {
      // The bitmap has to be out of the DC first, as GDI does not delete a bitmap that is still
      // selected.
      SelectObject(DC, Old);
      DeleteDC(DC);
    }
    if (Bitmap) DeleteObject(Bitmap);
  }
  bool Ok() const { return Bits != nullptr; }
};

// Blends premultiplied pixels onto DC at (X, Y); false when no buffer could be made.
bool BlendPixels(HDC DC, int X, int Y, const TPixels& p, uint8_t ConstantAlpha) {
  // Nothing to draw counts as success, so callers do not fall back to plain drawing.
  if (p.Width <= 0 || p.Height <= 0) return true;
  TBuffer b(p.Width, p.Height, 0);
  if (!b.Ok()) return false;
  std::memcpy(b.Bits, p.Data.data(), p.Data.size() * 4);
  BLENDFUNCTION bf;
  // Multiplies the alpha of each pixel, which lets one copy serve every opacity.
  bf.SourceConstantAlpha = ConstantAlpha;
  bf.AlphaFormat = AC_SRC_ALPHA;
  AlphaBlend(DC, X, Y, p.Width, p.Height, b.DC, 0, 0, p.Width, p.Height, bf);
  return true;
}

// The image as premultiplied pixels. A 32-bit image without mask is copied;
// any other is drawn over black and over white and its alpha read from the
// difference. False when neither works.
bool PremultipliedCopy(HIMAGELIST list, int index, TPixels& out) {
  int cx = 0, cy = 0;
  if (!ImageList_GetIconSize(list, &cx, &cy) || cx <= 0 || cy <= 0) return false;
  IMAGEINFO info;
  if (!ImageList_GetImageInfo(list, index, &info)) return false;
  out.Width = cx;
  out.Height = cy;
  DIBSECTION ds;
  // GetObjectW fills a whole DIBSECTION just for DIB sections; for other bitmaps the size differs
  // and the image takes the drawing path below.
  if (!info.hbmMask && info.hbmImage && GetObjectW(info.hbmImage, sizeof ds, &ds) == static_cast<int>(sizeof ds) &&
      ds.dsBm.bmBitsPixel == 32 && ds.dsBm.bmBits) {
    const auto* bits = static_cast<const uint32_t*>(ds.dsBm.bmBits);
    const int bw = ds.dsBm.bmWidth, bh = ds.dsBm.bmHeight;
    const bool bottomUp = ds.dsBmih.biHeight > 0;
    // Starts transparent, so parts of the cell outside the bitmap stay that way.
    out.Data.assign(static_cast<size_t>(cx) * cy, 0);
    for (int y = 0; y < cy; ++y) {
      const int sy = info.rcImage.top + y;
      if (sy < 0 || sy >= bh) continue;
      // Bottom-up bitmaps store the last row first: with bh = 16, row 0 is found at 15. Rows of
      // 32-bit pixels have no padding, so bw pixels are one full row.
      const uint32_t* row = bits + static_cast<size_t>(bottomUp ? bh - 1 - sy : sy) * bw;
      for (int x = 0; x < cx; ++x) {
        const int sx = info.rcImage.left + x;
        if (sx >= 0 && sx < bw) out.At(x, y) = PremulPixel(row[sx]);
      }
    }
    return true;
  }
  // Over black a channel shows colour x alpha; over white it shows that plus 255 - alpha. The
  // difference of the two therefore yields the alpha, and the black picture is already
  // premultiplied.
  TBuffer black(cx, cy, 0xFF000000u), white(cx, cy, 0xFFFFFFFFu);
  if (!black.Ok() || !white.Ok()) return false;
  for (TBuffer* b : {&black, &white}) {
    IMAGELISTDRAWPARAMS p;
    p.himl = list;
    p.i = index;
    p.hdcDst = b->DC;
    p.rgbBk = CLR_NONE;
    p.rgbFg = CLR_NONE;
    p.fStyle = ILD_TRANSPARENT;
    if (!ImageList_DrawIndirect(&p)) return false;
  }
  out.Data.assign(static_cast<size_t>(cx) * cy, 0);
  for (size_t i = 0; i < out.Data.size(); ++i) {
    // The top byte is masked off because GDI drawing does not keep it meaningful.
    const uint32_t k = black.Bits[i] & 0xFFFFFF, w = white.Bits[i] & 0xFFFFFF;
    // The same over both backgrounds means opaque. Otherwise the lowest channel alone gives the
    // alpha: k = 64 and w = 191 differ by 127, so alpha is 255 - 127 = 128. Untouched backgrounds,
    // 0 and 255, mean fully transparent.
    if (k == w)
      out.Data[i] = 0xFF000000u | k;
    else if ((k & 0xFF) == 0 && (w & 0xFF) == 255)
      out.Data[i] = 0;
    else
      out.Data[i] = (255 - ((w & 0xFF) - (k & 0xFF))) << 24 | k;
  }
  return true;
}

// The silhouette of coverage values in the ARGB colour C, premultiplied.
TPixels Silhouette(const std::vector<uint8_t>& coverage, int w, int h, uint32_t C) {
  TPixels s;
  s.Width = w;
  s.Height = h;
  s.Data.assign(coverage.size(), 0);
  // Stretches alpha 255 to 256 so that an opaque colour keeps the coverage exactly; alpha 128
  // gives 129, and coverage 255 becomes 255 x 129 / 256 = 128.
  const uint32_t ca = C >> 24, scale = ca + ca / 128;
  for (size_t i = 0; i < coverage.size(); ++i) {
    const uint32_t a = coverage[i] * scale >> 8;
    s.Data[i] = a << 24 | Premul(C >> 16 & 0xFF, a) << 16 | Premul(C >> 8 & 0xFF, a) << 8 | Premul(C & 0xFF, a);
  }
  return s;
}

}  // namespace

// ------------------------------------------------------------------ TUniImageList

TUniImageList::TUniImageList(int AItemWidth, int AItemHeight, UINT Flags)
    : FHandle(ImageList_Create(AItemWidth, AItemHeight, Flags, 0, 4)), FItemWidth(AItemWidth),
      FItemHeight(AItemHeight) {}

// Without SharedHandle this object takes ownership and destroys the list in its destructor.
TUniImageList::TUniImageList(HIMAGELIST ImgList, bool SharedHandle) : FHandle(ImgList), FSharedHandle(SharedHandle) {
  ReadItemSize();
}

std::unique_ptr<TUniImageList> TUniImageList::CreateFromFile(const String& FileName, int IconWidth,
                                                             COLORREF ColorMask) {
  // Plain new, because std::make_unique cannot reach the private default constructor. That
  // constructor leaves FSharedHandle false, so the loaded list is destroyed with this object.
  std::unique_ptr<TUniImageList> l(new TUniImageList());
  l->FHandle = ImageList_LoadImageW(nullptr, FileName.c_str(), IconWidth, 1, ColorMask, IMAGE_BITMAP,
                                    LR_LOADFROMFILE | LR_CREATEDIBSECTION);
  l->ReadItemSize();
  return l;
}

std::unique_ptr<TUniImageList> TUniImageList::CreateFromResource(const String& ResourceName, int IconWidth,
                                                                 COLORREF ColorMask) {
  std::unique_ptr<TUniImageList> l(new TUniImageList());
  l->FHandle = ImageList_LoadImageW(nullptr, ResourceName.c_str(), IconWidth, 1, ColorMask, IMAGE_BITMAP,
                                    LR_SHARED | LR_CREATEDIBSECTION);
  l->ReadItemSize();
  return l;
}

std::unique_ptr<TUniImageList> TUniImageList::CreateFromHandle(HIMAGELIST ImgList, bool SharedHandle) {
  return std::make_unique<TUniImageList>(ImgList, SharedHandle);
}

TUniImageList::~TUniImageList() {
  // The vector is read afresh on each turn, because a handler may destroy other links, which then
  // take themselves out of FLinks. Each link is detached before it is told, so its handler sees a
  // null ImageList and may already set another one.
  while (!FLinks.empty()) {
    TUniImageListLink* link = FLinks.back();
    FLinks.pop_back();
    link->FImageList = nullptr;
    link->NotifyChange(uilRemoved);
  }
  // Comes after the notices, so the system list still exists while the handlers run.
  if (FHandle && !FSharedHandle) ImageList_Destroy(FHandle);
}

void TUniImageList::ReadItemSize() {
  int cx = 0, cy = 0;
  if (FHandle && ImageList_GetIconSize(FHandle, &cx, &cy)) {
    FItemWidth = cx;
    FItemHeight = cy;
  } else {
    // Covers a failed load as well, so layout code gets a usable size without checking the handle.
    FItemWidth = FItemHeight = 16;
  }
}

void TUniImageList::SetPendingImages(std::function<void(TUniImageList&)> Fill) { FPendingImages = std::move(Fill); }

void TUniImageList::RunPendingImagesNow() const {
  // Taken out first: the fill adds its images through this list.
  std::function<void(TUniImageList&)> fill = std::move(FPendingImages);
  // A moved-from std::function has no specified content; clearing it makes sure that calls made by
  // the fill do not start it again.
  FPendingImages = nullptr;
  fill(const_cast<TUniImageList&>(*this));
}

int TUniImageList::ImageCount() const {
  RunPendingImages();
  return FHandle ? ImageList_GetImageCount(FHandle) : 0;
}

int TUniImageList::AddBitmap(HBITMAP Bitmap, HBITMAP Mask) {
  // The pending fill goes first, so its images take the lower indexes and the index returned here
  // stays right.
  RunPendingImages();
  if (!FHandle) return -1;
  return ImageList_Add(FHandle, Bitmap, Mask);
}

int TUniImageList::AddIcon(HICON Icon) {
  RunPendingImages();
  if (!FHandle) return -1;
  if (ImageList_AddIcon(FHandle, Icon) < 0) return -1;
  // Icons are appended, so the new one is the last image.
  return ImageCount() - 1;
}

void TUniImageList::Clear() {
  // The names go with the images: otherwise FindIndex would answer images
  // that are gone, or others added at the same places later.
  FPendingImages = nullptr;
  if (FHandle) ImageList_SetImageCount(FHandle, 0);
  NameIndex.clear();
}

void TUniImageList::RegisterName(const std::string& Name, int ImageIndex) {
  // Names registered by the fill come first and so win over an equal name given here.
  RunPendingImages();
  NameIndex.push_back({Name, ImageIndex});
}

int TUniImageList::FindIndex(const std::string& Name) const {
  RunPendingImages();
  for (const TNameIndexEntry& e : NameIndex)
    if (e.Name == Name) return e.ImageIndex;
  return -1;
}

bool TUniImageList::DrawPlain(HDC DC, int X, int Y, int ImageIndex, UINT Style) {
  // A width and height of 0 draw the whole image, and CLR_NONE leaves the background unpainted.
  return ImageList_DrawEx(FHandle, ImageIndex, DC, X, Y, 0, 0, CLR_NONE, CLR_NONE, Style);
}

// Normal images go through a premultiplied copy when they need an opacity or the system lacks
// alpha support, and straight to the system otherwise. The disabled effects turn the copy into
// coverage values and blend one or two coloured silhouettes from them. If a copy or buffer cannot
// be made, the plain image is drawn instead.
bool TUniImageList::Draw(HDC DC, int X, int Y, int ImageIndex, const TUniImageAttributes& DrawStyle) {
  RunPendingImages();
  if (!FHandle) return false;
  TPixels copy;
  if (DrawStyle.Effect == uieNormal) {
    // Param is a transparency: 55 gives opacity 200, and anything from 256 up gives 0 rather than
    // a negative value.
    const int opacity = DrawStyle.Param < 256 ? 255 - static_cast<int>(DrawStyle.Param) : 0;
    // Older systems cannot draw 32-bit images with alpha themselves.
    bool own = opacity < 255;
    if (!own && !IsWinXPOrLater()) {
      IMAGEINFO info;
      BITMAP bm;
      own = ImageList_GetImageInfo(FHandle, ImageIndex, &info) &&
            GetObjectW(info.hbmImage, sizeof bm, &bm) == static_cast<int>(sizeof bm) && bm.bmBitsPixel == 32;
    }
    if (own && PremultipliedCopy(FHandle, ImageIndex, copy) &&
        BlendPixels(DC, X, Y, copy, static_cast<uint8_t>(opacity)))
      return true;
    return DrawPlain(DC, X, Y, ImageIndex, ILD_TRANSPARENT);
  }
  // The disabled effects: silhouettes in the colours that have any alpha.
  const bool main = DrawStyle.Param >> 24, shadow = DrawStyle.ShadowARGB >> 24;
  if (!main && !shadow) return false;
  if (!PremultipliedCopy(FHandle, ImageIndex, copy)) return DrawPlain(DC, X, Y, ImageIndex, ILD_TRANSPARENT);
  std::vector<uint8_t> coverage(copy.Data.size());
  for (size_t i = 0; i < copy.Data.size(); ++i) {
    const uint32_t p = copy.Data[i], a = p >> 24;
    // Coverage was initialised to 0, so transparent pixels stay out of the silhouette.
    if (a == 0) continue;
    if (DrawStyle.Effect == uieFlatDisabled) {
      coverage[i] = static_cast<uint8_t>(a);
    } else {
      // Dark parts of the image show, light parts fade.
      const int lum = static_cast<int>((p >> 16 & 0xFF) / 4 + (p >> 8 & 0xFF) / 2 + (p & 0xFF) / 4);
      // Colours are premultiplied, so brightness compares directly with alpha: opaque black gives
      // 255 - 0 = 255, opaque white 255 - (63 + 127 + 63) = 2. The clamp keeps a negative result
      // from wrapping to a high coverage.
      coverage[i] = static_cast<uint8_t>(std::max(0, static_cast<int>(a) - lum));
    }
  }
  bool drawn = true;
  // The shadow is blended first so that the main silhouette lies over it.
  if (shadow) drawn &= BlendPixels(DC, X + 1, Y + 1, Silhouette(coverage, copy.Width, copy.Height, DrawStyle.ShadowARGB), 255);
  if (main) drawn &= BlendPixels(DC, X, Y, Silhouette(coverage, copy.Width, copy.Height, DrawStyle.Param), 255);
  if (!drawn) return DrawPlain(DC, X, Y, ImageIndex, ILD_TRANSPARENT);
  return false;
}

bool TUniImageList::DrawWithReflection(HDC DC, int X, int Y, int ImageIndex) {
  RunPendingImages();
  if (!FHandle) return false;
  TPixels copy;
  if (!PremultipliedCopy(FHandle, ImageIndex, copy)) return DrawPlain(DC, X, Y, ImageIndex, ILD_NORMAL);
  const int h = copy.Height;
  TPixels mirror;
  mirror.Width = copy.Width;
  mirror.Height = h;
  mirror.Data.assign(copy.Data.size(), 0);
  for (int r = 0; r < h; ++r) {
    // Strength depends on the source row. With h = 16, rows 0 to 6 give c up to 95 and vanish, row
    // 7 gives c = 111 and s = 7, and row 15 gives c = 239 and s = 71, about 28 percent.
    const int c = r * 255 / h;
    const uint32_t s = c <= 96 ? 0 : static_cast<uint32_t>(c - 96) / 2;
    for (int x = 0; x < copy.Width; ++x) {
      const uint32_t p = copy.At(x, r);
      uint32_t q = 0;
      // Alpha is scaled along with the colours, which keeps the pixel premultiplied.
      for (int shift = 0; shift < 32; shift += 8) q |= ((p >> shift & 0xFF) * s >> 8) << shift;
      // Rows are flipped, so the strongest one, the image's bottom row, lies nearest the image.
      mirror.At(x, h - 1 - r) = q;
    }
  }
  if (!BlendPixels(DC, X, Y + h + 2, mirror, 255) || !BlendPixels(DC, X, Y, copy, 255))
    return DrawPlain(DC, X, Y, ImageIndex, ILD_NORMAL);
  return true;
}

// ------------------------------------------------------------------ TUniImageListLink

TUniImageListLink::TUniImageListLink(TUniImageList* AImageList) : FImageList(AImageList) {
  // Registers without a notice; OnChange cannot have been set yet.
  if (FImageList) FImageList->FLinks.push_back(this);
}

TUniImageListLink::~TUniImageListLink() {
  if (FImageList) {
    auto& links = FImageList->FLinks;
    // Without this the list's destructor would later write to and call a link that is gone.
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
  }
}

void TUniImageListLink::SetImageList(TUniImageList* Value) {
  // Setting the same list again causes no notice and no second entry in FLinks.
  if (Value == FImageList) return;
  TUniImageList* previous = FImageList;
  int oldWidth = 0, oldHeight = 0;
  if (previous) {
    oldWidth = previous->ItemWidth();
    oldHeight = previous->ItemHeight();
    auto& links = previous->FLinks;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
  }
  FImageList = Value;
  if (Value) Value->FLinks.push_back(this);
  TUniImageListChange change;
  if (!Value)
    change = uilRemoved;
  else if (!previous)
    change = uilInserted;
  else if (Value->ItemWidth() == oldWidth && Value->ItemHeight() == oldHeight)
    change = uilReplacedSameSize;
  else
    change = uilReplacedNewSize;
  // Comes last, when FImageList and both lists' FLinks agree, so a handler may read the new list
  // or call SetImageList again. Going from 16 x 16 to 32 x 32 reports uilReplacedNewSize.
  NotifyChange(change);
}

void TUniImageListLink::NotifyChange(TUniImageListChange Change) {
  if (OnChange) OnChange(this, Change);
}

}  // namespace uni
