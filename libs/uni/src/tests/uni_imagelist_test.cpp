#include "libs/uni/src/uni_imagelist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/rtl_string.h"
#include "platform/win/win_cursors.h"
#include "platform/win/win_gdi.h"

namespace uni {
namespace {

using namespace platform::win;

struct Dib {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* px = nullptr;
  int w, h;
  Dib(int width, int height, uint32_t fill) : w(width), h(height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    px = static_cast<uint32_t*>(bits);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
    std::fill_n(px, width * height, fill);
  }
  ~Dib() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  uint32_t Rgb(int x, int y) const { return px[y * w + x] & 0xFFFFFF; }
};

// Each channel of `got` (0xRRGGBB) within 1 of `want`.
::testing::AssertionResult Near(uint32_t got, uint32_t want) {
  for (int s = 0; s < 24; s += 8) {
    int a = got >> s & 0xFF, b = want >> s & 0xFF;
    if (std::abs(a - b) > 1)
      return ::testing::AssertionFailure() << std::hex << "got 0x" << got << ", want 0x" << want;
  }
  return ::testing::AssertionSuccess();
}

// A premultiplied source channel c at alpha a over d with the constant alpha k.
uint32_t Over(uint32_t c, uint32_t a, uint32_t d, uint32_t k) {
  double sc = c * k / 255.0, sa = a * k / 255.0;
  return static_cast<uint32_t>(sc + d * (255 - sa) / 255.0 + 0.5);
}
uint32_t Grey(uint32_t v) { return v << 16 | v << 8 | v; }

String Data(const char* name) { return platform::rtl::Utf8ToString(std::string(VELMORA_TEST_DATA "/") + name); }

// alpha_strip.bmp, written by ImageMagick as a 32-bit BMP with an alpha mask:
//   convert -size 32x16 xc:none -fill black -draw "rectangle 0,0 7,7" -fill white -draw "rectangle 8,0 15,7"
//     -fill "rgba(255,0,0,0.5)" -draw "rectangle 0,8 7,15" -fill "#00ff00" -draw "rectangle 16,0 31,15"
//     -define bmp:format=bmp4 BMP:alpha_strip.bmp
// Image 0: black and white squares on top, red at alpha 127 and a transparent
// square below; image 1: opaque green.
std::unique_ptr<TUniImageList> Strip() { return TUniImageList::CreateFromFile(Data("alpha_strip.bmp"), 16, CLR_NONE); }

TEST(UniImageListTest, NamesAndClear) {
  auto l = Strip();
  ASSERT_NE(l->Handle(), nullptr);
  EXPECT_EQ(l->ItemWidth(), 16);
  EXPECT_EQ(l->ItemHeight(), 16);
  EXPECT_EQ(l->ImageCount(), 2);
  l->RegisterName("weld", 1);
  l->RegisterName("bond", 0);
  l->RegisterName("weld", 0);
  EXPECT_EQ(l->FindIndex("weld"), 1);  // the first registration
  EXPECT_EQ(l->FindIndex("bond"), 0);
  EXPECT_EQ(l->FindIndex("Weld"), -1);
  EXPECT_EQ(l->FindIndex("rivet"), -1);
  // Clearing forgets the names with the images: no answer for an image that is gone.
  l->Clear();
  EXPECT_EQ(l->ImageCount(), 0);
  EXPECT_EQ(l->FindIndex("weld"), -1);
  platform::vcl::TBitmap bm;
  bm.SetSize(16, 16);
  EXPECT_EQ(l->AddBitmap(bm), 0);
  l->RegisterName("rivet", 0);
  EXPECT_EQ(l->FindIndex("rivet"), 0);
  EXPECT_EQ(l->FindIndex("bond"), -1);
}

// A pending fill runs once, before the first use of whatever kind, and its
// images and names come before anything added afterwards.
TEST(UniImageListTest, PendingImagesArriveOnFirstUse) {
  platform::vcl::TBitmap bm;
  bm.SetSize(16, 16);
  int runs = 0;
  auto pending = [&](TUniImageList& l) {
    l.SetPendingImages([&](TUniImageList& self) {
      ++runs;
      self.AddBitmap(bm);
      self.RegisterName("weld", self.AddBitmap(bm));
    });
  };
  Dib d(16, 16, 0xFF808080);
  const std::pair<const char*, std::function<void(TUniImageList&)>> firstUses[] = {
      {"ImageCount", [](TUniImageList& l) { EXPECT_EQ(l.ImageCount(), 2); }},
      {"FindIndex", [](TUniImageList& l) { EXPECT_EQ(l.FindIndex("weld"), 1); }},
      {"Handle", [](TUniImageList& l) { EXPECT_EQ(ImageList_GetImageCount(l.Handle()), 2); }},
      {"Draw", [&](TUniImageList& l) { EXPECT_TRUE(l.Draw(d.dc, 0, 0, 1, TUniImageAttributes{})); }},
      {"DrawWithReflection", [&](TUniImageList& l) { EXPECT_TRUE(l.DrawWithReflection(d.dc, 0, 0, 1)); }},
      {"AddBitmap", [&](TUniImageList& l) { EXPECT_EQ(l.AddBitmap(bm), 2); }},
      {"RegisterName", [](TUniImageList& l) { l.RegisterName("weld", 0); }},
  };
  for (const auto& [what, use] : firstUses) {
    SCOPED_TRACE(what);
    runs = 0;
    TUniImageList l(16, 16, ILC_COLOR32);
    pending(l);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(l.ItemWidth(), 16);  // the size needs no images
    use(l);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(l.FindIndex("weld"), 1);  // the fill's name registered first
    EXPECT_GE(l.ImageCount(), 2);
    EXPECT_EQ(runs, 1);
  }
  // Clearing drops a fill not yet run.
  runs = 0;
  TUniImageList l(16, 16, ILC_COLOR32);
  pending(l);
  l.Clear();
  EXPECT_EQ(l.ImageCount(), 0);
  EXPECT_EQ(runs, 0);
}

TEST(UniImageListTest, FromAResourceOfTheProgram) {
  auto l = TUniImageList::CreateFromResource(u"ALPHA_STRIP", 8, CLR_NONE);
  ASSERT_NE(l->Handle(), nullptr);
  EXPECT_EQ(l->ItemWidth(), 8);
  EXPECT_EQ(l->ImageCount(), 4);
  Dib d(8, 16, 0xFF808080);
  EXPECT_TRUE(l->Draw(d.dc, 0, 0, 1, TUniImageAttributes{}));
  EXPECT_EQ(d.Rgb(0, 0), 0xFFFFFFu);  // the white square is image 1 at this width
  EXPECT_EQ(TUniImageList::CreateFromResource(u"NO_SUCH_BITMAP", 8, CLR_NONE)->Handle(), nullptr);
}

TEST(UniImageListTest, WithoutAHandleEverythingIsNeutral) {
  auto l = TUniImageList::CreateFromFile(Data("missing.bmp"), 16, CLR_NONE);
  EXPECT_EQ(l->Handle(), nullptr);
  EXPECT_EQ(l->ItemWidth(), 16);
  EXPECT_EQ(l->ItemHeight(), 16);
  EXPECT_EQ(l->ImageCount(), 0);
  Dib d(20, 20, 0xFF808080);
  EXPECT_EQ(l->AddBitmap(d.bitmap), -1);
  EXPECT_FALSE(l->Draw(d.dc, 0, 0, 0, TUniImageAttributes{}));
  EXPECT_FALSE(l->DrawWithReflection(d.dc, 0, 0, 0));
  EXPECT_EQ(std::count(d.px, d.px + 400, 0xFF808080u), 400);
}

TEST(UniImageListTest, AddIconAndSharedHandles) {
  TUniImageList l(8, 8, ILC_COLOR32);
  const uint32_t red[64] = {};
  HICON icon = CreateIconFromPixels(red, 8, 8);
  EXPECT_EQ(l.AddIcon(icon), 0);
  EXPECT_EQ(l.AddIcon(icon), 1);
  DestroyIcon(icon);
  HIMAGELIST h = l.Handle();
  {
    auto shared = TUniImageList::CreateFromHandle(h, true);
    EXPECT_EQ(shared->ItemWidth(), 8);
    EXPECT_EQ(shared->ImageCount(), 2);
  }
  EXPECT_EQ(ImageList_GetImageCount(h), 2);  // the shared handle outlived its wrapper
}

struct Recorder : TUniImageListLink {
  using TUniImageListLink::TUniImageListLink;
  std::vector<TUniImageListChange> Changes;
  std::vector<std::string>* Order = nullptr;
  std::string Name;
  void NotifyChange(TUniImageListChange c) override {
    Changes.push_back(c);
    if (Order) Order->push_back(Name);
    TUniImageListLink::NotifyChange(c);
  }
};

TEST(UniImageListTest, LinksReportWhatChanged) {
  auto a = std::make_unique<TUniImageList>(16, 16, ILC_COLOR32);
  TUniImageList b(16, 16, ILC_COLOR32), big(24, 24, ILC_COLOR32);
  Recorder link(nullptr);
  int events = 0;
  link.OnChange = [&](TUniImageListLink* sender, TUniImageListChange) {
    EXPECT_EQ(sender, &link);
    ++events;
  };
  link.SetImageList(a.get());
  link.SetImageList(a.get());  // unchanged: nothing
  link.SetImageList(&b);
  link.SetImageList(&big);
  link.SetImageList(nullptr);
  link.SetImageList(a.get());
  EXPECT_EQ(link.Changes, (std::vector<TUniImageListChange>{uilInserted, uilReplacedSameSize, uilReplacedNewSize,
                                                            uilRemoved, uilInserted}));
  EXPECT_EQ(events, 5);
  // A list that dies first detaches its links, the last one first; a link
  // that died before is not told.
  std::vector<std::string> order;
  link.Order = &order;
  link.Name = "first";
  Recorder second(a.get()), third(a.get());
  second.Order = third.Order = &order;
  second.Name = "second";
  third.Name = "third";
  {
    Recorder gone(a.get());
    gone.Order = &order;
  }
  a.reset();
  EXPECT_EQ(order, (std::vector<std::string>{"third", "second", "first"}));
  EXPECT_EQ(link.ImageList(), nullptr);
  EXPECT_EQ(third.Changes, std::vector<TUniImageListChange>{uilRemoved});
  // A link made with a list is registered without a notice.
  Recorder made(&b);
  EXPECT_TRUE(made.Changes.empty());
  EXPECT_EQ(made.ImageList(), &b);
}

TEST(UniImageListTest, DrawsAtAnOpacity) {
  auto l = Strip();
  const uint32_t bg = 0x808080;
  Dib d(40, 20, 0xFF000000u | bg);
  TUniImageAttributes s;
  s.Param = 48;  // the painter's idle images: opacity 207
  EXPECT_TRUE(l->Draw(d.dc, 2, 2, 0, s));
  EXPECT_TRUE(Near(d.Rgb(2, 2), Grey(Over(0, 255, 0x80, 207))));        // black
  EXPECT_TRUE(Near(d.Rgb(12, 2), Grey(Over(255, 255, 0x80, 207))));     // white
  uint32_t red = (255 * 127 + 127) >> 8;                                // premultiplied at alpha 127
  EXPECT_TRUE(Near(d.Rgb(2, 12), (Over(red, 127, 0x80, 207) << 16 | (Grey(Over(0, 127, 0x80, 207)) & 0xFFFF))));
  EXPECT_EQ(d.Rgb(12, 12), bg);  // transparent
  EXPECT_EQ(d.Rgb(1, 1), bg);
  // Param 0: the system draws it, opaque where the image is.
  Dib e(20, 20, 0xFF000000u | bg);
  EXPECT_TRUE(l->Draw(e.dc, 0, 0, 0, TUniImageAttributes{}));
  EXPECT_EQ(e.Rgb(0, 0), 0u);
  EXPECT_EQ(e.Rgb(10, 0), 0xFFFFFFu);
  EXPECT_TRUE(Near(e.Rgb(0, 10), (Over(red, 127, 0x80, 255) << 16 | (Grey(Over(0, 127, 0x80, 255)) & 0xFFFF))));
  EXPECT_EQ(e.Rgb(10, 10), bg);
  // 300 is above any transparency: fully transparent, still drawn by the list.
  Dib f(20, 20, 0xFF000000u | bg);
  s.Param = 300;
  EXPECT_TRUE(l->Draw(f.dc, 0, 0, 1, s));
  EXPECT_EQ(f.Rgb(5, 5), bg);
}

TEST(UniImageListTest, MaskedImagesAreReadOverBlackAndWhite) {
  // A list with a mask: its alpha comes from drawing over black and over white.
  TUniImageList l(2, 1, ILC_COLOR32 | ILC_MASK);
  Dib img(2, 1, 0);
  img.px[0] = 0x00FF0000;
  img.px[1] = 0x00FF00FF;  // magenta: transparent
  ASSERT_EQ(ImageList_AddMasked(l.Handle(), img.bitmap, RGB(255, 0, 255)), 0);
  Dib d(2, 1, 0xFF0000FF);
  TUniImageAttributes s;
  s.Param = 128;
  EXPECT_TRUE(l.Draw(d.dc, 0, 0, 0, s));
  EXPECT_TRUE(Near(d.Rgb(0, 0), Over(255, 255, 0, 127) << 16 | Over(0, 255, 255, 127)));
  EXPECT_EQ(d.Rgb(1, 0), 0x0000FFu);
}

TEST(UniImageListTest, DisabledSilhouettes) {
  auto l = Strip();
  const uint32_t bg = 0xFFFFFF;
  TUniImageAttributes s;
  s.Effect = uieDisabled;
  s.Param = 0xFF0000FF;  // opaque blue
  {
    // Dark parts show, light parts fade: black is fully blue, white (luminance 253) almost vanishes.
    Dib d(20, 20, 0xFF000000u | bg);
    EXPECT_FALSE(l->Draw(d.dc, 0, 0, 0, s));
    EXPECT_EQ(d.Rgb(0, 0), 0x0000FFu);
    EXPECT_TRUE(Near(d.Rgb(10, 0), Over(0, 2, 255, 255) << 16 | Over(0, 2, 255, 255) << 8 | 255));
    // Red at alpha 127: coverage 127 - 127 / 4 = 96.
    EXPECT_TRUE(Near(d.Rgb(0, 10), Over(0, 96, 255, 255) << 16 | Over(0, 96, 255, 255) << 8 | 255));
    EXPECT_EQ(d.Rgb(10, 10), bg);
    EXPECT_EQ(d.Rgb(16, 16), bg);
  }
  {
    // Flat: coverage is the alpha, so the white square is blue too; a shadow
    // of alpha 0 draws nothing.
    s.Effect = uieFlatDisabled;
    s.ShadowARGB = 0x00FF0000;
    Dib d(20, 20, 0xFF000000u | bg);
    EXPECT_FALSE(l->Draw(d.dc, 0, 0, 0, s));
    EXPECT_EQ(d.Rgb(10, 0), 0x0000FFu);
    EXPECT_EQ(d.Rgb(16, 1), bg);
  }
  {
    // A shadow one pixel right and down, under the silhouette.
    s.ShadowARGB = 0xFFFF0000;
    Dib d(20, 20, 0xFF000000u | bg);
    l->Draw(d.dc, 0, 0, 0, s);
    EXPECT_EQ(d.Rgb(15, 0), 0x0000FFu);
    EXPECT_EQ(d.Rgb(16, 1), 0xFF0000u);
    EXPECT_EQ(d.Rgb(16, 0), bg);
  }
  {
    // Neither colour has alpha: nothing at all.
    s.Param = 0x000000FF;
    s.ShadowARGB = 0;
    Dib d(20, 20, 0xFF000000u | bg);
    EXPECT_FALSE(l->Draw(d.dc, 0, 0, 0, s));
    EXPECT_EQ(std::count(d.px, d.px + 400, 0xFF000000u | bg), 400);
  }
}

TEST(UniImageListTest, ReflectionFadesBelowTheImage) {
  auto l = Strip();
  const uint32_t bg = 0xFFFFFF;
  Dib d(20, 40, 0xFF000000u | bg);
  EXPECT_TRUE(l->DrawWithReflection(d.dc, 0, 0, 0));
  EXPECT_EQ(d.Rgb(0, 0), 0u);  // the image itself, opaque
  EXPECT_EQ(d.Rgb(0, 16), bg);  // two pixels of space
  EXPECT_EQ(d.Rgb(0, 17), bg);
  // Row 18 mirrors the image's bottom row (red at 127) at 71/256: c = 15 x 255 / 16 = 239.
  const uint32_t red = (255 * 127 + 127) >> 8, a = 127 * 71 >> 8, r = red * 71 >> 8;
  EXPECT_TRUE(Near(d.Rgb(0, 18), (Over(r, a, 255, 255) << 16 | (Grey(Over(0, a, 255, 255)) & 0xFFFF))));
  // Row 33 mirrors the top row (black) at strength 0: nothing; the transparent square reflects nothing either.
  EXPECT_EQ(d.Rgb(0, 33), bg);
  EXPECT_EQ(d.Rgb(10, 18), bg);
  // Row 26 mirrors row 7 (black): c = 7 x 255 / 16 = 111, strength 7 / 256.
  EXPECT_TRUE(Near(d.Rgb(0, 26), Grey(Over(0, 255 * 7 >> 8, 255, 255))));
  EXPECT_EQ(d.Rgb(0, 27), bg);  // row 6: c = 95, below the threshold
}

}  // namespace
}  // namespace uni
