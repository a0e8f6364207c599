// The images page on Qt and a real X server (Xvfb when there is no
// display), against a test-server process: "Door inner panel left" with a
// selected hot spot, photographed into build/screens/ (also at twice the
// density when the run asks for it).
#include <gtest/gtest.h>

#include "velmora/pages/page_images.h"
#include "velmora/shell/qt_tests/qt_test_support.h"

namespace {

using namespace shellqt;

// The page of part 1, as its node would give it.
class TPartOneImagesPage : public velmora::TImagesPage {
 public:
  TPartOneImagesPage() { FEntityId = 1; }
};

using ImagesPageOnQt = PagesOnQtTest;

TEST_F(ImagesPageOnQt, DoorInnerPanelLeft) {
  auto* page = new TPartOneImagesPage();
  page->Build();
  page->SetParent(Form);
  page->SetAlign(TAlign::alClient);
  page->Show();
  page->Populate();
  RunFor(600);
  ASSERT_NE(page->ImageMediator(), nullptr);
  page->ImageMediator()->SetSelectedWelds({12});
  RunFor(800);
  ASSERT_TRUE(page->ImageDisplay()->FullImageShown());
  // At twice the density this writes images-page-2x.png, checked to be twice the 1x picture.
  const QImage shot = Photograph(Form->Handle(), "images-page.png");
  // The whole window: the tab strip's grey in its top-left corner, not the
  // screen's black around a window that did not fit.
  EXPECT_NE(shot.pixel(shot.width() / 2, 2) & 0xFFFFFFu, 0u);
  EXPECT_NE(shot.pixel(2, shot.height() - 3) & 0xFFFFFFu, 0u);
  delete page;
}

}  // namespace

int main(int argc, char** argv) { return shellqt::RunTestsOnQt(argc, argv, "images_page_qt"); }
