// The strip above the picture of the images page in Nimbus Sans and in a CJK
// face, at 1x, 1.5x and 2x: every button and its caption inside the strip.
#include "libs/uni/src/uni_barviewers.h"
#include "libs/uni/src/uni_barviews.h"
#include "libs/uni/src/uni_toolbar.h"
#include "velmora/pages/font_tests/other_fonts.h"
#include "velmora/pages/page_images.h"
#include "velmora/pages/tests/settings_pages_fixture.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/shell/view_main.h"

namespace velmora::fonttest {
namespace {

using vcltest::Pump;
using velmora::testing::TSettingsPagesTest;

class ImagesStripFontTest : public TSettingsPagesTest {
 protected:
  void TearDown() override {
    TSettingsPagesTest::TearDown();
    UseInterfaceFont(kLatinFace, 96);
  }
};

TEST_F(ImagesStripFontTest, EveryCaptionOfTheStripShowsWhole) {
  for (const String& face : {kLatinFace, kCjkFace})
    for (const int dpi : {96, 144, 192}) {
      SCOPED_TRACE(platform::rtl::StringToUtf8(face) + " at " + std::to_string(dpi));
      UseInterfaceFont(face, dpi);
      StartMain(u"inspector", u"Weld4ever");
      Main->SetBounds(0, 0, 1800, 1000);
      Pump();
      Main->FViewMain->NavTree()->SelectNode(TImagesPage::Class(), 1, 0);
      for (int i = 0; i < 3; ++i) Pump();
      auto* page = dynamic_cast<TImagesPage*>(velmora::testing::CurrentMainViewPage(Main.get()));
      ASSERT_NE(page, nullptr);
      uni::TUBToolbar* buttons = page->ImageTabButtons();
      TRect margins;
      buttons->View()->ContentMargins(margins);
      // The strip is as high as the buttons need in this face.
      EXPECT_GE(buttons->ClientHeight(), buttons->BaseSize().Y + margins.Top + margins.Bottom);
      int shown = 0;
      for (int i = 0; i < buttons->Items()->Count(); ++i) {
        uni::TUBItemViewer* v = buttons->View()->Find(buttons->Items()->Items(i));
        if (!v || !v->Show() || v->OffEdge()) continue;
        ++shown;
        EXPECT_GE(v->BoundsRect().Top, 0) << i;
        EXPECT_LE(v->BoundsRect().Bottom, buttons->ClientHeight()) << i;
        EXPECT_LE(v->BoundsRect().Right, buttons->ClientWidth()) << i;
      }
      EXPECT_EQ(shown, buttons->Items()->Count()) << "a wide window shows every button";
      Main.reset();
      Pump();
    }
}

}  // namespace
}  // namespace velmora::fonttest
