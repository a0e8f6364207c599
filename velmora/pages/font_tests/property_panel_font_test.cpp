// The property panel of the weld page in Nimbus Sans and in a CJK face, in
// an 850-pixel window at 1x and a 1400-pixel one at 2x: the captions of
// neighbouring fields (front, middle, back) never run together.
#include "velmora/controls/ctl_location_property_panel.h"
#include "velmora/controls/prop_panes.h"
#include "velmora/pages/font_tests/other_fonts.h"
#include "velmora/pages/page_locations.h"
#include "velmora/pages/page_bonds.h"
#include "velmora/pages/page_welds.h"
#include "velmora/pages/tests/panel_number_fit.h"
#include "velmora/pages/tests/settings_pages_fixture.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/shell/view_main.h"

namespace velmora::fonttest {
namespace {

using velmora::testing::TSettingsPagesTest;
using vcltest::Pump;

class PropertyPanelFontTest : public TSettingsPagesTest {
 protected:
  void TearDown() override {
    TSettingsPagesTest::TearDown();
    UseInterfaceFont(kLatinFace, 96);
  }
};

TEST_F(PropertyPanelFontTest, NeighbouringCaptionsStandApart) {
  for (const String& face : {kLatinFace, kCjkFace})
    for (const auto& [dpi, width] : {std::pair{96, 850}, std::pair{192, 1400}}) {
      SCOPED_TRACE(platform::rtl::StringToUtf8(face) + " at " + std::to_string(dpi));
      UseInterfaceFont(face, dpi);
      StartMain(u"inspector", u"Weld4ever");
      Main->SetBounds(0, 0, width, 700 * dpi / 96);
      Pump();
      Main->FViewMain->NavTree()->SelectNode(TWeldsPage::Class(), 1, 0);
      for (int i = 0; i < 3; ++i) Pump();
      auto* page = dynamic_cast<TLocationPage*>(velmora::testing::CurrentMainViewPage(Main.get()));
      ASSERT_NE(page, nullptr);
      TPropCtl* sheet = page->PropertyPanel()->PropCtl();
      sheet->Update();
      int pairs = 0;
      for (int s = 0; s < sheet->SectionCount(); ++s)
        for (int b = 0; b < sheet->GetSection(s)->BlockCount(); ++b) {
          TPropBlock* block = sheet->GetSection(s)->Block(b);
          for (int i = 1; i < block->WidgetCount(); ++i) {
            TPropWidget *p = block->Widget(i - 1), *w = block->Widget(i);
            if (p->Caption().empty() || w->Caption().empty()) continue;
            ++pairs;
            // Each caption is centred over its field.
            const int end = p->ContentPos.X + (p->ContentWidth + p->LabelSize.X) / 2;
            const int start = w->ContentPos.X + (w->ContentWidth - w->LabelSize.X) / 2;
            EXPECT_GE(start - end, 3 * dpi / 96) << platform::rtl::StringToUtf8(p->Caption() + u" " + w->Caption());
          }
        }
      EXPECT_GE(pairs, 2);
      Main.reset();
      Pump();
    }
}

// In Nimbus Sans, whose digits are wider than the units the fields are
// given in: every numeric field is wide enough for the widest value of its
// range at 1x and 2x, in the narrow windows and with the search pane open.
TEST_F(PropertyPanelFontTest, EveryNumberShowsWhole) {
  for (const velmora::testing::TNarrowWindow& c : velmora::testing::kNarrowWindows) {
    SCOPED_TRACE(c.Name());
    UseInterfaceFont(kLatinFace, c.Dpi);
    StartMain(u"inspector", u"Weld4ever");
    Main->SetBounds(0, 0, c.Width, 700 * c.Dpi / 96);
    if (c.SearchPane) Main->FViewMain->ShowSearchPane();
    Pump();
    for (auto [pageClass, part] : {std::pair{TWeldsPage::Class(), 1}, std::pair{TBondsPage::Class(), 3}}) {
      SCOPED_TRACE(platform::rtl::StringToUtf8(pageClass->ClassName));
      Main->FViewMain->NavTree()->SelectNode(pageClass, part, 0);
      for (int i = 0; i < 3; ++i) Pump();
      auto* page = dynamic_cast<TLocationPage*>(velmora::testing::CurrentMainViewPage(Main.get()));
      ASSERT_NE(page, nullptr);
      int fields = 0;
      EXPECT_EQ(velmora::testing::CutNumbers(page->PropertyPanel()->PropCtl(), fields), std::vector<std::string>{});
      EXPECT_GE(fields, 4);
    }
    Main.reset();
    Pump();
  }
}

}  // namespace
}  // namespace velmora::fonttest
