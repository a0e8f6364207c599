// The images page on Qt and a real X server (Xvfb when there is no
// display), against a test-server process: "Door inner panel left" with a
// selected hot spot, photographed into build/screens/ (also at twice the
// density when the run asks for it).
#include <gtest/gtest.h>

#include "velmora/pages/page_images.h"
#include "velmora/pages/qt_tests/hotspot_shot_check.h"
#include "velmora/shell/qt_tests/qt_test_support.h"

namespace {

using namespace shellqt;


using ImagesPageOnQt = PagesOnQtTest;

TEST_F(ImagesPageOnQt, DoorInnerPanelLeft) {
  auto* page = OpenEntity<velmora::TImagesPage>(1);  // "Door inner panel left"
  RunFor(600);
  ASSERT_NE(page->ImageMediator(), nullptr);
  page->ImageMediator()->SetSelectedWelds({12});
  RunFor(800);
  ASSERT_TRUE(page->ImageDisplay()->FullImageShown());
  // At twice the density this writes images-page-2x.png, checked to be twice the
  // 1x picture, each control (toolbar, tab strip, list panel) twice its 1x size.
  const QImage shot = PhotographLayout(Form->Handle(), "images-page.png");
  // The whole window: the tab strip's grey in its top-left corner, not the
  // screen's black around a window that did not fit.
  EXPECT_NE(shot.pixel(shot.width() / 2, 2) & 0xFFFFFFu, 0u);
  EXPECT_NE(shot.pixel(2, shot.height() - 3) & 0xFFFFFFu, 0u);
  // Weld 11's hot spot, unselected, at the window's density.
  ExpectHotSpotDrawnAtDensity(shot, Form->Handle(), *page->ImageDisplay(), 11);
  // At twice the density the tab strip, halved, looks as at 1x: thumbnails
  // of twice the size in tabs of twice the size.
  const QImage one(QString(VELMORA_SCREENS_DIR) + "/images-page.png");
  if (shot.width() > 1.5 * one.width() && !one.isNull()) {
    RECT tabs, window;
    GetWindowRect(page->ImageTabs()->Handle(), &tabs);
    GetWindowRect(Form->Handle(), &window);
    const QRect r(tabs.left - window.left, tabs.top - window.top, tabs.right - tabs.left, tabs.bottom - tabs.top);
    const QImage halved =
        shot.copy(r).scaled(r.width() / 2, r.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage at1x = one.copy(r.x() / 2, r.y() / 2, r.width() / 2, r.height() / 2);
    double sum = 0;
    for (int y = 0; y < halved.height(); ++y)
      for (int x = 0; x < halved.width(); ++x) sum += std::abs(qGray(halved.pixel(x, y)) - qGray(at1x.pixel(x, y)));
    EXPECT_LT(sum / (halved.width() * halved.height()), 8.0) << "the tab strip at 2x differs from the 1x one";
  }
  delete page;
}

}  // namespace

int main(int argc, char** argv) { return shellqt::RunTestsOnQt(argc, argv, "images_page_qt"); }
