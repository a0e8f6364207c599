// Image lists: adding with alpha, masks and mask colours, counts, removal,
// and drawing with the ILD_ styles, ILS_ states and CLR_ colours.
#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/rtl_string.h"
#include "platform/win/tests/gdi_test_util.h"
#include "platform/win/win_imagelist.h"

using namespace gditest;

namespace {

// Two 2x2 images side by side.
struct Strip : Dib {
  Strip() : Dib(4, 2) {}
};

TEST(ImageList, AddCutsTheBitmapAndKeepsAlpha) {
  HIMAGELIST l = ImageList_Create(2, 2, ILC_COLOR32, 0, 4);
  Strip s;
  std::fill_n(s.px, 8, 0x80400000u);  // half-transparent, premultiplied red... stored as given
  s.px[2] = 0xFF00FF00u;
  EXPECT_EQ(ImageList_Add(l, s.bitmap, nullptr), 0);
  EXPECT_EQ(ImageList_Add(l, s.bitmap, nullptr), 2);
  EXPECT_EQ(ImageList_GetImageCount(l), 4);
  IMAGEINFO info;
  ASSERT_TRUE(ImageList_GetImageInfo(l, 1, &info));
  EXPECT_EQ(info.rcImage, (RECT{2, 0, 4, 2}));
  EXPECT_EQ(info.hbmMask, nullptr);
  DIBSECTION ds;
  ASSERT_EQ(GetObjectW(info.hbmImage, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 32);
  EXPECT_EQ(static_cast<uint32_t*>(ds.dsBm.bmBits)[2], 0xFF00FF00u);
  int cx = 0, cy = 0;
  ImageList_GetIconSize(l, &cx, &cy);
  EXPECT_EQ(cx, 2);
  EXPECT_TRUE(ImageList_Remove(l, 0));
  EXPECT_EQ(ImageList_GetImageCount(l), 3);
  EXPECT_TRUE(ImageList_Remove(l, -1));
  EXPECT_EQ(ImageList_GetImageCount(l), 0);
  ImageList_Destroy(l);
  EXPECT_EQ(ImageList_GetImageCount(l), 0);
  EXPECT_EQ(ImageList_Add(l, s.bitmap, nullptr), -1);
}

TEST(ImageList, DrawBlendsPerPixelAlphaAndConstantAlpha) {
  HIMAGELIST l = ImageList_Create(1, 1, ILC_COLOR32, 1, 1);
  Dib img(1, 1, 0x80FF0000u);  // red at alpha 128 (straight)
  ImageList_Add(l, img.bitmap, nullptr);
  Dib d(2, 1, 0xFF0000FFu);
  ASSERT_TRUE(ImageList_Draw(l, 0, d.dc, 0, 0, ILD_NORMAL));
  // Premultiplied red (255 x 129 + 127) >> 8 = 128, over blue x (255 - 128) / 255.
  EXPECT_EQ(d.At(0, 0), 0xFF80007Fu);
  EXPECT_EQ(d.At(1, 0), 0xFF0000FFu);
  IMAGELISTDRAWPARAMS p;
  p.himl = l;
  p.hdcDst = d.dc;
  p.x = 1;
  p.rgbBk = CLR_NONE;
  p.fState = ILS_ALPHA;
  p.Frame = 0;
  ASSERT_TRUE(ImageList_DrawIndirect(&p));
  EXPECT_EQ(d.At(1, 0), 0xFF0000FFu);  // alpha 0: nothing
  // A background colour makes the image opaque over it.
  Dib e(1, 1, 0);
  ImageList_DrawEx(l, 0, e.dc, 0, 0, 0, 0, RGB(0, 0, 255), CLR_NONE, ILD_NORMAL);
  EXPECT_EQ(e.Rgb(0, 0), 0x7F007Fu);  // (255 x 128) / 256 and (255 x 128) / 256
  ImageList_Destroy(l);
}

TEST(ImageList, DrawIndirectTakesTheRequestedSize) {
  // Two 2x1 images, red and green; a request 4 wide reads on into the next image.
  HIMAGELIST l = ImageList_Create(2, 1, ILC_COLOR32, 2, 1);
  Dib img(4, 1, 0xFFFF0000u);
  img.px[2] = img.px[3] = 0xFF00FF00u;
  ImageList_Add(l, img.bitmap, nullptr);
  Dib d(6, 1, 0xFF0000FFu);
  ASSERT_TRUE(ImageList_DrawEx(l, 0, d.dc, 0, 0, 4, 1, CLR_NONE, CLR_NONE, ILD_TRANSPARENT));
  EXPECT_EQ(d.Rgb(1, 0), 0xFF0000u);
  EXPECT_EQ(d.Rgb(2, 0), 0x00FF00u);
  EXPECT_EQ(d.Rgb(4, 0), 0x0000FFu);
  // A smaller request draws part of the image; one beyond the strip stops at its end.
  Dib e(6, 1, 0xFF0000FFu);
  ASSERT_TRUE(ImageList_DrawEx(l, 1, e.dc, 0, 0, 1, 1, CLR_NONE, CLR_NONE, ILD_TRANSPARENT));
  EXPECT_EQ(e.Rgb(0, 0), 0x00FF00u);
  EXPECT_EQ(e.Rgb(1, 0), 0x0000FFu);
  ASSERT_TRUE(ImageList_DrawEx(l, 1, e.dc, 0, 0, 6, 1, CLR_NONE, CLR_NONE, ILD_TRANSPARENT));
  EXPECT_EQ(e.Rgb(1, 0), 0x00FF00u);
  EXPECT_EQ(e.Rgb(2, 0), 0x0000FFu);
  // Saturate with the larger parameter block: grey, alpha kept.
  IMAGELISTDRAWPARAMS p;
  p.himl = l;
  p.hdcDst = e.dc;
  p.rgbBk = CLR_NONE;
  p.fState = ILS_SATURATE;
  ASSERT_TRUE(ImageList_DrawIndirect(&p));
  EXPECT_EQ(e.Rgb(0, 0), 0x3F3F3Fu);  // 255 / 4
  ImageList_Destroy(l);
}

TEST(ImageList, ImagesWithoutAlphaUseTheirMask) {
  // A bitmap drawn by GDI has alpha 0 everywhere: it counts as opaque.
  HIMAGELIST l = ImageList_Create(2, 1, ILC_COLOR32 | ILC_MASK, 1, 1);
  Dib img(2, 1);
  img.px[0] = 0x00FF0000;
  img.px[1] = 0x00FF00FF;  // magenta: the mask colour
  EXPECT_EQ(ImageList_AddMasked(l, img.bitmap, RGB(255, 0, 255)), 0);
  Dib d(2, 1, 0xFF00FF00u);
  ImageList_Draw(l, 0, d.dc, 0, 0, ILD_TRANSPARENT);
  EXPECT_EQ(d.Rgb(0, 0), 0xFF0000u);
  EXPECT_EQ(d.Rgb(1, 0), 0x00FF00u);
  Dib m(2, 1);
  ImageList_Draw(l, 0, m.dc, 0, 0, ILD_MASK);
  EXPECT_EQ(m.Rgb(0, 0), 0u);
  EXPECT_EQ(m.Rgb(1, 0), 0xFFFFFFu);
  IMAGEINFO info;
  ImageList_GetImageInfo(l, 0, &info);
  BITMAP bm;
  GetObjectW(info.hbmMask, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  // A 50 % blend toward the foreground colour.
  Dib s(1, 1, 0xFF000000u);
  ImageList_DrawEx(l, 0, s.dc, 0, 0, 1, 1, CLR_NONE, RGB(0, 0, 255), ILD_BLEND50);
  EXPECT_EQ(s.Rgb(0, 0), ((255 * 127 >> 8) << 16) | (127 * 255 >> 8));
  ImageList_Destroy(l);
}

}  // namespace

namespace {

std::u16string Data(const char* name) { return platform::rtl::Utf8ToString(std::string(VELMORA_TEST_DATA "/") + name); }

TEST(BitmapFiles, BmpFilesWrittenByImageMagick) {
  // 24 and 8 bits, bottom-up: three 4x4 squares, red, green and magenta.
  for (const char* file : {"strip24.bmp", "strip8.bmp"}) {
    auto bm = static_cast<HBITMAP>(LoadImageW(nullptr, Data(file).c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(bm, nullptr) << file;
    DIBSECTION ds;
    ASSERT_EQ(GetObjectW(bm, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidth, 12);
    EXPECT_EQ(ds.dsBm.bmHeight, 4);
    auto* px = static_cast<uint32_t*>(ds.dsBm.bmBits);
    EXPECT_EQ(px[0], 0xFFFF0000u) << file;
    EXPECT_EQ(px[4 + 12 * 3], 0xFF00FF00u) << file;
    EXPECT_EQ(px[11], 0xFFFF00FFu) << file;
    DeleteObject(bm);
  }
  // 32 bits with an alpha mask.
  auto a = static_cast<HBITMAP>(LoadImageW(nullptr, Data("alpha32.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(a, nullptr);
  DIBSECTION ds;
  GetObjectW(a, sizeof ds, &ds);
  uint32_t p = static_cast<uint32_t*>(ds.dsBm.bmBits)[0];
  EXPECT_EQ(p & 0xFFFFFF, 0x0000FFu);
  EXPECT_NEAR(static_cast<int>(p >> 24), 128, 1);
  DeleteObject(a);
  EXPECT_EQ(LoadImageW(nullptr, Data("missing.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
}

// Little-endian fields of a hand-made file.
void Put(std::vector<uint8_t>& o, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) o.push_back(static_cast<uint8_t>(v >> 8 * i));
}

TEST(BitmapFiles, RunLengthFilesAndOldHeadersAreReadAsWell) {
  // A 2x2 run-length file (8 bits, two palette colours): blue above red.
  std::vector<uint8_t> rle = {'B', 'M'};
  Put(rle, 14 + 40 + 8 + 10, 4);
  Put(rle, 0, 4);
  Put(rle, 14 + 40 + 8, 4);
  for (uint32_t v : {40u, 2u, 2u}) Put(rle, v, 4);
  Put(rle, 1, 2);
  Put(rle, 8, 2);
  for (uint32_t v : {1u /* run-length, 8 bits */, 10u, 0u, 0u, 2u, 0u}) Put(rle, v, 4);
  for (uint32_t c : {0x0000FFu, 0xFF0000u}) Put(rle, c, 4);  // blue, red (stored as B, G, R, 0)
  for (uint8_t b : {2, 1, 0, 0, 2, 0, 0, 0, 0, 1}) rle.push_back(b);
  // A packed bitmap with the old 12-byte header, as resources may hold: one
  // green and one white pixel at 24 bits.
  std::vector<uint8_t> core;
  Put(core, 12, 4);
  for (uint32_t v : {2u, 1u, 1u, 24u}) Put(core, v, 2);
  for (uint8_t b : {0, 255, 0, 255, 255, 255, 0, 0}) core.push_back(b);

  struct Case {
    const std::vector<uint8_t>& bytes;
    int w, h;
    std::vector<uint32_t> px;
  } cases[] = {{rle, 2, 2, {0xFF0000FFu, 0xFF0000FFu, 0xFFFF0000u, 0xFFFF0000u}},
               {core, 2, 1, {0xFF00FF00u, 0xFFFFFFFFu}}};
  for (const Case& c : cases) {
    HBITMAP bm = LoadBitmapFromBytes(c.bytes.data(), c.bytes.size());
    ASSERT_NE(bm, nullptr);
    DIBSECTION ds;
    ASSERT_EQ(GetObjectW(bm, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidth, c.w);
    EXPECT_EQ(ds.dsBm.bmHeight, c.h);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 32);
    auto* px = static_cast<uint32_t*>(ds.dsBm.bmBits);
    EXPECT_EQ(std::vector<uint32_t>(px, px + c.px.size()), c.px);
    DeleteObject(bm);
  }
  // What cannot be read gives no bitmap: cut short, or not a bitmap at all.
  EXPECT_EQ(LoadBitmapFromBytes(rle.data(), 30), nullptr);
  EXPECT_EQ(LoadBitmapFromBytes(core.data(), core.size() - 4), nullptr);
  const uint8_t text[] = "BM is not enough for a bitmap";
  EXPECT_EQ(LoadBitmapFromBytes(text, sizeof text), nullptr);
  EXPECT_EQ(LoadBitmapFromBytes(nullptr, 100), nullptr);
}

TEST(BitmapFiles, ImageListFromAFileWithAMaskColour) {
  HIMAGELIST l = ImageList_LoadImageW(nullptr, Data("strip24.bmp").c_str(), 4, 1, RGB(255, 0, 255), IMAGE_BITMAP,
                                      LR_LOADFROMFILE | LR_CREATEDIBSECTION);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(l), 3);
  Dib d(4, 4, 0xFF0000FFu);
  ImageList_Draw(l, 2, d.dc, 0, 0, ILD_TRANSPARENT);  // magenta: all transparent
  EXPECT_EQ(d.At(1, 1), 0xFF0000FFu);
  ImageList_Draw(l, 1, d.dc, 0, 0, ILD_TRANSPARENT);
  EXPECT_EQ(d.Rgb(1, 1), 0x00FF00u);
  ImageList_Destroy(l);
  EXPECT_EQ(ImageList_LoadImageW(nullptr, Data("missing.bmp").c_str(), 4, 1, CLR_NONE, IMAGE_BITMAP, LR_LOADFROMFILE),
            nullptr);
}

}  // namespace

#include "platform/win/win_cursors.h"

namespace {

TEST(Icons, StandardIconsDrawnAddedAndReadBack) {
  HICON warn = LoadIconW(nullptr, MAKEINTRESOURCEW(IDI_WARNING));
  ASSERT_NE(warn, nullptr);
  ICONINFO ii;
  ASSERT_TRUE(GetIconInfo(warn, &ii));
  BITMAP bm;
  GetObjectW(ii.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 32);
  auto* px = static_cast<uint32_t*>(bm.bmBits);
  EXPECT_EQ(px[0] >> 24, 0u);         // a corner outside the triangle: transparent
  uint32_t inside = px[26 * 32 + 8];  // low in the triangle, left of the mark: yellow
  EXPECT_EQ(inside >> 24, 255u);
  EXPECT_GT(inside >> 16 & 0xFF, 200u);
  EXPECT_LT(inside & 0xFF, 100u);
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  // Drawn with its alpha over the background, at another size too.
  Dib d(64, 64, 0xFF0000FFu);
  ASSERT_TRUE(DrawIconEx(d.dc, 0, 0, warn, 64, 64, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(d.At(0, 0), 0xFF0000FFu);
  EXPECT_GT(d.Rgb(16, 52) >> 16, 200u);
  SHSTOCKICONINFO si;
  ASSERT_EQ(SHGetStockIconInfo(SIID_ERROR, SHGSI_ICON | SHGSI_LARGEICON, &si), 0);
  HIMAGELIST l = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
  EXPECT_EQ(ImageList_AddIcon(l, si.hIcon), 0);
  EXPECT_EQ(ImageList_AddIcon(l, warn), 1);
  EXPECT_EQ(ImageList_GetImageCount(l), 2);
  ImageList_Destroy(l);
  EXPECT_TRUE(DestroyIcon(si.hIcon));
  // Standard icons are shared: loading again gives the same handle, and
  // DestroyIcon leaves it usable for everyone else who loaded it.
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(IDI_WARNING)), warn);
  EXPECT_TRUE(DestroyIcon(warn));
  EXPECT_TRUE(DrawIcon(d.dc, 0, 0, warn));
  // An icon of the program's own goes with DestroyIcon.
  const uint32_t red[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
  HICON own = CreateIconFromPixels(red, 2, 2);
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(DestroyIcon(own));
  EXPECT_FALSE(DrawIcon(d.dc, 0, 0, own));
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(12345)), nullptr);
}

}  // namespace
