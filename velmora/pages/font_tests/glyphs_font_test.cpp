// Signs that the interface face lacks come from an installed face that has
// them, measured and drawn alike: the weld grid's star in Nimbus Sans, the
// search results' arrow in a CJK face.
#include "platform/win/win_gdi.h"
#include "platform/win/win_user.h"
#include "velmora/controls/ctl_location_grid.h"
#include "velmora/pages/font_tests/other_fonts.h"
#include "velmora/pages/page_welds.h"
#include "velmora/pages/tests/settings_pages_fixture.h"
#include "velmora/services/dm_quick_collection.h"
#include "velmora/shell/ctl_search_pane.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"

namespace velmora::fonttest {
namespace {

using namespace platform::win;

class GlyphsFontTest : public OtherFontsTest {};

// The ink of a text drawn black on white in a 64-pixel square: its pixel
// count and bounding box, and whether its middle is inked (a missing
// glyph's box is hollow).
struct TInk {
  int Count = 0;
  RECT Box{64, 64, -1, -1};
  bool Middle = false;
  int Advance = 0;
};

TInk InkOf(const String& face, const String& text, int height) {
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = 64;
  bi.bmiHeader.biHeight = -64;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  RECT all{0, 0, 64, 64};
  HBRUSH white = CreateSolidBrush(0xFFFFFF);
  FillRect(dc, &all, white);
  DeleteObject(white);
  HFONT font = CreateFontW(-height, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, NONANTIALIASED_QUALITY, 0, face.c_str());
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, 0);
  TInk ink;
  SIZE size{0, 0};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ink.Advance = size.cx;
  RECT r{8, 8, 64, 64};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_NOPREFIX);
  const auto* px = static_cast<const uint32_t*>(bits);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if ((px[y * 64 + x] & 0xFFFFFF) == 0) {
        ++ink.Count;
        ink.Box = RECT{std::min<LONG>(ink.Box.left, x), std::min<LONG>(ink.Box.top, y),
                       std::max<LONG>(ink.Box.right, x), std::max<LONG>(ink.Box.bottom, y)};
      }
  if (ink.Count) {
    const int mx = (ink.Box.left + ink.Box.right) / 2, my = (ink.Box.top + ink.Box.bottom) / 2;
    for (int y = my - 1; y <= my + 1; ++y)
      for (int x = mx - 1; x <= mx + 1; ++x) ink.Middle |= (px[y * 64 + x] & 0xFFFFFF) == 0;
  }
  SelectObject(dc, oldFont);
  DeleteObject(font);
  SelectObject(dc, oldBitmap);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return ink;
}

TEST_F(GlyphsFontTest, SignsTheFaceLacksComeFromAFaceThatHasThem) {
  const struct {
    String Face, Text;
  } cases[] = {
      {kLatinFace, u"\u2605"},  // ★, the weld grid's quick-collection column
      {kCjkFace, u"\u2794"},    // ➔, a search result's parent
      {kLatinFace, u"\u2794"},
  };
  for (const auto& c : cases)
    for (const int height : {12, 24}) {
      SCOPED_TRACE(platform::rtl::StringToUtf8(c.Face + u" " + c.Text) + " " + std::to_string(height));
      const TInk ink = InkOf(c.Face, c.Text, height);
      EXPECT_GT(ink.Count, height) << "blank";
      EXPECT_TRUE(ink.Middle) << "a hollow box";
      // Measured as drawn: the ink lies within the advance.
      EXPECT_LE(ink.Box.right - ink.Box.left + 1, ink.Advance + 2);
    }
}

// With the URW fonts as the only faces, no face has the star: the weld
// grid draws its quick-collection mark as a picture, in the header and on a
// starred row, never blank, at 1x and 2x.
class UrwOnlyGlyphs : public velmora::testing::TSettingsPagesTest {
 protected:
  void SetUp() override {
    if (!UrwOnly()) GTEST_SKIP() << "for the run with the URW fonts only";
    velmora::testing::TSettingsPagesTest::SetUp();
  }
  void TearDown() override {
    if (!UrwOnly()) return;
    velmora::testing::TSettingsPagesTest::TearDown();
    UseInterfaceFont(kLatinFace, 96);
  }
  // Pixels of a window's client rectangle that are coloured, neither the
  // greys of the grid nor black or white text.
  static int Coloured(HWND h, const TRect& r) {
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) {
        const uint32_t c = ReadWindowPixel(h, x, y);
        const int red = c >> 16 & 0xFF, green = c >> 8 & 0xFF, blue = c & 0xFF;
        n += std::max({red, green, blue}) - std::min({red, green, blue}) > 60;
      }
    return n;
  }
};

TEST_F(UrwOnlyGlyphs, TheQuickCollectionStarIsAPictureWhereNoFaceHasIt) {
  {
    HDC dc = GetDC(nullptr);
    HFONT font = CreateFontW(-12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, kLatinFace.c_str());
    HGDIOBJ old = SelectObject(dc, font);
    ASSERT_FALSE(TextHasGlyphsW(dc, u"\u2605", 1)) << "a face has the star: the run must have the URW fonts only";
    EXPECT_TRUE(TextHasGlyphsW(dc, u"W-101", 5));
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
  }
  for (const int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    UseInterfaceFont(kLatinFace, dpi);
    StartMain();
    AddWeldsToQuickCollection({11});
    Page = velmora::testing::OpenMainViewEntityPage(Main.get(), TWeldsPage::Class(), 1);
    vcltest::Pump();
    auto* page = dynamic_cast<TWeldsPage*>(Page);
    ASSERT_NE(page, nullptr);
    TLocationGrid* grid = page->Grid();
    TLocationColumn* star = grid->ColumnByField(u"quick_collection");
    ASSERT_NE(star, nullptr);
    grid->Invalidate();
    UpdateWindow(grid->Handle());
    InvalidateRect(grid->HeaderWnd(), nullptr, TRUE);
    UpdateWindow(grid->HeaderWnd());
    const int left = star->DisplayLeft(), right = left + star->DisplayWidthValue();
    EXPECT_GT(Coloured(grid->HeaderWnd(), TRect{left, 0, right, grid->HeaderHeight()}), 8 * dpi / 96) << "the header";
    for (int i = 0; i < grid->ItemCount(); ++i) {
      TLocationRow* row = grid->Row(i);
      TRect r;
      if (row->Selected() || !grid->GetItemRect(row, r)) continue;
      // Content coordinates: the rows begin below the header.
      const int top = r.Top + grid->HeaderHeight(), bottom = r.Bottom + grid->HeaderHeight();
      const int coloured = Coloured(grid->Handle(), TRect{left, top, right, bottom});
      const bool starred = row->GetText(star) == QuickCollectionText(true);
      if (row->GetRowId() == 11) {
        EXPECT_TRUE(starred);
      }
      if (starred)
        EXPECT_GT(coloured, 8 * dpi / 96) << platform::rtl::StringToUtf8(row->GetRowName());
      else
        EXPECT_EQ(coloured, 0) << platform::rtl::StringToUtf8(row->GetRowName());
    }
    RemoveWeldsFromQuickCollection({11});
    Page = nullptr;
    Main.reset();
    vcltest::Pump();
  }
}

// The search results' arrow before what a match lies in: with no face
// that has it, the picture of the level above stands first in the line,
// before the parent's icon and name.
TEST(UrwOnlyArrow, TheSearchResultsArrowIsAPictureWhereNoFaceHasIt) {
  if (!UrwOnly()) GTEST_SKIP() << "for the run with the URW fonts only";
  UseInterfaceFont(kLatinFace, 96);
  BuildSharedImageLists(16);
  {
    platform::vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 800, 500);
    form.Show();
    auto* pane = new TSearchPane(&form, nullptr);
    pane->SetParent(&form);
    pane->SetAlign(platform::vcl::TAlign::alRight);
    pane->SetUserSize(380, 380);
    pane->UpdateSize();
    vcltest::Pump();
    pane->ShowMatches({{u"Weld", 11, 1, u"Door inner panel left", u"W-101", 0}});
    layout::TFlow* flow = pane->SearchResults()->Flow();
    ASSERT_EQ(flow->ItemCount(), 2);
    auto* parent = dynamic_cast<layout::TParagraph*>(flow->Items(1));
    ASSERT_NE(parent, nullptr);
    ASSERT_GT(parent->RunCount(), 0);
    auto* arrow = dynamic_cast<layout::TInlineImage*>(parent->Runs(0));
    ASSERT_NE(arrow, nullptr) << "the arrow is drawn as text no face has";
    EXPECT_EQ(arrow->ImageIndex(), SharedImageLists().ToolbarImagesSmall->FindIndex("level up"));
  }
  vcltest::Pump();
  FinalizeGlobals();
}

}  // namespace
}  // namespace velmora::fonttest
