#include "velmora/shell/layout_helper.h"

#include <gtest/gtest.h>

#include "libs/uni/src/uni_uigfx.h"
#include "platform/rtl/rtl_exception.h"

namespace velmora {
namespace {

using namespace layout;

TEST(LayoutHelperTest, ThumbnailSizes) {
  struct Case {
    int w, h, tw, th;
  };
  const Case cases[] = {{1000, 500, 76, 38}, {500, 1000, 26, 52}, {100, 100, 52, 52}, {0, 0, 52, 52},
                        {77, 52, 76, 51},    {150, 100, 76, 51}};
  for (const Case& c : cases) {
    std::unique_ptr<g32::TG32Pixmap> p;
    if (c.w > 0) p = std::make_unique<g32::TG32Pixmap>(c.w, c.h);
    const auto s = GetThumbnailSize(p.get());
    EXPECT_EQ(s.cx, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(s.cy, c.th) << c.w << "x" << c.h;
  }
  EXPECT_EQ(GetThumbnailSize(nullptr).cx, 52);
}

// In content laid out at twice the density a thumbnail and the room made
// for a title's icon are twice their 96-DPI sizes.
TEST(LayoutHelperTest, ThumbnailsAndTitleIconsFollowTheContentsDensity) {
  for (int ppi : {96, 192}) {
    TFlow flow;
    flow.PixelsPerInch = ppi;
    TParagraph* p = flow.CreateParagraph();
    auto* thumb = new TInlineThumbnail(p, 52, 76, std::make_unique<g32::TG32Pixmap>(100, 68));
    HDC dc = platform::win::GetDC(nullptr);
    int w = 0, a = 0, d = 0;
    thumb->Measure(dc, w, a, d);
    platform::win::ReleaseDC(nullptr, dc);
    EXPECT_EQ(w, 76 * ppi / 96) << ppi;
    EXPECT_EQ(a + d, 52 * ppi / 96) << ppi;
  }
}

// A title's text starts after its icon and a gap that grows with the
// content's density, whenever the content is laid out: built before its
// control knew the density or after.
TEST(LayoutHelperTest, ATitlesTextFollowsItsIconAtTheContentsDensity) {
  for (int ppi : {96, 192}) {
    TFlow flow;
    TParagraph* title = CreateTitleParagraph(&flow, u"Part");
    const int icon = 32 * ppi / 96;  // as the image lists are made for the screen
    SetTitleIconPrefix(title, icon);
    auto* image = new TInlineImage(title, icon, icon, true);
    (void)image;
    flow.PixelsPerInch = ppi;  // laid out at the density only now
    HDC dc = platform::win::GetDC(nullptr);
    flow.CalcMinMax(dc, true);
    flow.Layout(dc, 1000, 1000);
    platform::win::ReleaseDC(nullptr, dc);
    int textLeft = -1;
    for (const auto& b : title->Boxes)
      if (!b.Run->InPrefix) {
        textLeft = b.PosX;
        break;
      }
    EXPECT_EQ(textLeft, (32 + 10) * ppi / 96) << ppi << " DPI";
  }
}

TEST(LayoutHelperTest, BlocksAndButtons) {
  TFlow flow;
  flow.BkColor = 0xFFFFFF;
  TSimplePara* t = CreateTitleSimplePara(&flow, u"Parts");
  EXPECT_EQ(t->Font.Bold, 1);
  EXPECT_EQ(t->Font.Height, 200);
  EXPECT_EQ(t->SpaceAfter, 25);
  TParagraph* empty = CreateTitleParagraph(&flow, u"");
  EXPECT_EQ(empty->RunCount(), 0);
  TParagraph* h = CreateSectionHeader(&flow, u"Details");
  EXPECT_EQ(h->Frame.BottomEdge, (TLineDescriptor{0x555555, 1}));
  EXPECT_EQ(h->RunCount(), 1);
  TParagraph* box = CreateInfoBox(&flow, u"Note", 0x0000FF);
  EXPECT_EQ(box->BkColor, uni::BlendColors(0xFFFFFF, 0x0000FF, 200));
  EXPECT_EQ(box->Frame.LeftEdge, (TLineDescriptor{uni::BlendColors(0xFFFFFF, 0x0000FF, 35), 1}));
  // Buttons: minimum width 0 keeps the defaults; an unknown image name shows no image.
  TParagraph* p = flow.CreateParagraph();
  int clicks = 0;
  TInlineButton* plain = CreateInlineButton(p, u"Go", 0, [&](platform::vcl::TObject*) { ++clicks; });
  const TInlineButton defaults(p, u"x");
  EXPECT_EQ(plain->MinWidthDLU(), defaults.MinWidthDLU());
  EXPECT_EQ(plain->MaxWidthDLU(), defaults.MaxWidthDLU());
  ASSERT_NE(plain->Link(), nullptr);
  plain->Link()->Click();
  EXPECT_EQ(clicks, 1);
  uni::TUniImageList images(16, 16, 32);
  TInlineButton* img = CreateInlineImageButton(p, u"Add", &images, 40, "missing", nullptr);
  EXPECT_EQ(img->ImageIndex(), -1);
  EXPECT_EQ(img->MinWidthDLU(), 40);
  EXPECT_EQ(img->MaxWidthDLU(), 80);
  // A key/value row: the key right-aligned in bold with its padding.
  TTable* table = flow.CreateTable();
  TTableRow* row = CreateKeyValueRow(table->Body(), u"Name", u"Door", true);
  ASSERT_EQ(row->FCells.size(), 2u);
  EXPECT_EQ(row->FCells[0]->Padding.right, 5);
  auto* key = dynamic_cast<TSimplePara*>(row->FCells[0]->Items(0));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->Align, caFar);
  EXPECT_EQ(key->Font.Bold, 1);
  // A thumbnail of width 0 takes the picture's size; none is a programming error.
  auto* thumb = new TInlineThumbnail(p, 0, 0, std::make_unique<g32::TG32Pixmap>(30, 20));
  int w = 0, a = 0, d = 0;
  HDC dc = platform::win::GetDC(nullptr);
  thumb->Measure(dc, w, a, d);
  platform::win::ReleaseDC(nullptr, dc);
  EXPECT_EQ(w, 30);
  EXPECT_EQ(a + d, 20);
  EXPECT_THROW(new TInlineThumbnail(p, 10, 10, nullptr), platform::rtl::EAssertionFailed);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(LayoutHelperTest, ThumbnailPaintsAFramedScaledPicture) {
  auto pic = std::make_unique<g32::TG32Pixmap>(100, 50);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) pic->SetPixel(x, y, 0xFF2040C0u);
  TFlow flow;
  TParagraph* p = flow.CreateParagraph();
  auto* thumb = new TInlineThumbnail(p, 38, 76, std::move(pic));
  platform::win::BITMAPINFO bi{};
  bi.bmiHeader.biSize = 40;
  bi.bmiHeader.biWidth = 80;
  bi.bmiHeader.biHeight = -44;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  auto bm = platform::win::CreateDIBSection(nullptr, &bi, platform::win::DIB_RGB_COLORS, &bits, nullptr, 0);
  auto dc = platform::win::CreateCompatibleDC(nullptr);
  auto old = platform::win::SelectObject(dc, bm);
  std::fill_n(static_cast<uint32_t*>(bits), 80 * 44, 0xFFFFFFFFu);
  thumb->Paint(dc, platform::win::RECT{0, 0, 76, 38});
  auto at = [&](int x, int y) { return static_cast<uint32_t*>(bits)[y * 80 + x] & 0xFFFFFF; };
  EXPECT_EQ(at(0, 10), 0xFFFFFFu);  // 1 px left free at the sides
  EXPECT_EQ(at(1, 10), 0xD0D0D0u);  // the frame
  EXPECT_EQ(at(10, 2), 0xD0D0D0u);  // 2 px free at the top
  EXPECT_EQ(at(38, 19), 0x2040C0u);  // the picture inside
  EXPECT_EQ(at(38, 36), 0xFFFFFFu);  // 2 px free at the bottom
  platform::win::SelectObject(dc, old);
  platform::win::DeleteDC(dc);
  platform::win::DeleteObject(bm);
}

}  // namespace
}  // namespace velmora
