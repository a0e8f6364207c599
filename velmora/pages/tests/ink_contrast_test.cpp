// Text drawn on the pages' grey panels reads, at 96 and at 192 DPI: in every
// list and section box of the route, images and users pages, each item's
// caption, each section's heading and the text of an empty box reach 4.5:1
// against the colour they are drawn on (white on the panels' mid grey made
// 2.6:1).
#include <gtest/gtest.h>

#include <functional>

#include "libs/uni/src/uni_listbox.h"
#include "libs/uni/src/uni_sectionbox.h"
#include "libs/uni/src/uni_uigfx.h"
#include "velmora/pages/page_images.h"
#include "velmora/pages/page_route.h"
#include "velmora/pages/page_users.h"
#include "velmora/pages/tests/settings_pages_fixture.h"
#include "velmora/services/ws_route.h"

namespace velmora {
namespace {

using namespace velmora::testing;
using platform::vcl::TWinControl;

// The inkiest pixel of a client rectangle against Back, as a contrast ratio.
double InkiestIn(HWND h, const TRect& R, COLORREF Back) {
  RECT c;
  GetClientRect(h, &c);
  double best = 1.0;
  for (int y = std::max(R.Top, 0); y < std::min<int>(R.Bottom, c.bottom); ++y)
    for (int x = std::max(R.Left, 0); x < std::min<int>(R.Right, c.right); ++x) {
      const uint32_t px = ReadWindowPixel(h, x, y);  // 0xRRGGBB
      best = std::max(best, uni::ContrastRatio(RGB(px >> 16 & 0xFF, px >> 8 & 0xFF, px & 0xFF), Back));
    }
  return best;
}

void ForEachItemBox(TWinControl* Parent, const std::function<void(uni::TCustomUniItemBox*)>& Each) {
  for (int i = 0; i < Parent->ControlCount(); ++i) {
    auto* w = dynamic_cast<TWinControl*>(Parent->Controls(i));
    if (!w || !w->Visible()) continue;
    if (auto* box = dynamic_cast<uni::TCustomUniItemBox*>(w)) Each(box);
    ForEachItemBox(w, Each);
  }
}

// What a box draws on its own colours, measured where it draws it: the
// text of an empty box, the captions of the items nothing selects (right
// of the item's picture, whose square is the item's height) and the
// sections' headings.
void ExpectBoxReads(uni::TCustomUniItemBox* Box, const std::string& Name) {
  SCOPED_TRACE(Name);
  HWND h = Box->Handle();
  InvalidateRect(h, nullptr, TRUE);
  UpdateWindow(h);
  HDC dc = GetDC(h);
  const COLORREF box = Box->GetPaintColor(dc, 1), item = Box->GetPaintColor(dc, 2);
  ReleaseDC(h, dc);
  int measured = 0;
  if (Box->ItemCount() == 0 && !Box->EmptyText().empty()) {
    EXPECT_GE(InkiestIn(h, TRect{0, 0, Box->ClientWidth(), Box->ClientHeight()}, box), 4.5) << "the empty text";
    ++measured;
  }
  if (auto* list = dynamic_cast<uni::TUniListBox*>(Box)) {
    for (int i = 0; i < list->ItemCount(); ++i) {
      TRect r;
      uni::TUniListBoxItem* it = list->GetItem(i);
      if (it->Selected() || !list->GetItemRect(it, r) || r.Bottom <= 0 || r.Top >= list->ClientHeight()) continue;
      r.Left += r.Bottom - r.Top;
      EXPECT_GE(InkiestIn(h, r, item), 4.5) << "item " << platform::rtl::StringToUtf8(it->Caption());
      ++measured;
    }
  }
  if (auto* sections = dynamic_cast<uni::TUniSectionBox*>(Box)) {
    for (int i = 0; i < sections->SectionCount(); ++i) {
      uni::TUniSection* s = sections->GetSection(i);
      TRect r;
      if (!sections->GetSectionRect(s, r) || s->DisplayHeaderHeight <= 0) continue;
      r.Bottom = r.Top + s->DisplayHeaderHeight;
      EXPECT_GE(InkiestIn(h, r, box), 4.5) << "heading " << platform::rtl::StringToUtf8(s->Caption());
      ++measured;
    }
  }
  EXPECT_GT(measured, 0) << "nothing to read";
}

class InkContrastTest : public TSettingsPagesTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    platform::win::Headless()->SetDpi(GetParam());
    TSettingsPagesTest::SetUp();
  }
  void TearDown() override {
    TSettingsPagesTest::TearDown();
    platform::win::Headless()->SetDpi(96);
  }
};

TEST_P(InkContrastTest, TextOnThePagesGreyPanelsReads) {
  StartMain();
  // A route without stops shows its list's empty text.
  const int32_t empty = CreateRoute(u"No stops yet", u"qelt-steel", 1);
  struct TCase {
    const char* Name;
    TPageClass Class;
    int32_t Entity;  // 0: a page of its own
  };
  const TCase cases[] = {
      {"route", TRoutePage::Class(), 1},
      {"empty route", TRoutePage::Class(), empty},
      {"images", TImagesPage::Class(), 1},
      {"users", TUsersPage::Class(), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Page = c.Entity ? OpenMainViewEntityPage(Main.get(), c.Class, c.Entity) : OpenMainViewPage(Main.get(), c.Class);
    Pump();
    ASSERT_NE(Page, nullptr);
    int boxes = 0;
    ForEachItemBox(Page, [&](uni::TCustomUniItemBox* box) {
      ExpectBoxReads(box, platform::rtl::StringToUtf8(box->ClassName()) + " " + std::to_string(++boxes));
    });
    EXPECT_GT(boxes, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Densities, InkContrastTest, ::testing::Values(96, 192));

}  // namespace
}  // namespace velmora
