// The route page on Qt and a real X server (Xvfb when there is no display),
// against a test-server process: a route of "Door inner panel left" that
// goes from image 1 to image 2 and back, so that image 1 shows the stops'
// badges, a bowed arrow and the markers towards image 2; photographed into
// build/screens/ (also at twice the density when the run asks for it).
#include <gtest/gtest.h>

#include "velmora/pages/page_route.h"
#include "velmora/pages/qt_tests/hotspot_shot_check.h"
#include "velmora/services/ws_images.h"
#include "velmora/services/ws_route.h"
#include "velmora/services/ws_locations.h"
#include "velmora/shell/qt_tests/qt_test_support.h"

namespace {

using namespace shellqt;


class RoutePageOnQt : public PagesOnQtTest {
 protected:
  // A route of welds of part 1, its page shown at image 1.
  velmora::TRoutePage* ShowRoute(const platform::rtl::String& Name, const velmora::TLocations& Welds) {
    const int32_t id = velmora::CreateRoute(Name, u"qelt-steel", 1);
    velmora::TRouteItems items;
    velmora::AddRouteItems(id, Welds, std::vector<int32_t>(Welds.size(), 0), items, -1);
    auto* page = OpenEntity<velmora::TRoutePage>(id);
    RunFor(600);
    if (page->RouteMediator()) page->RouteMediator()->SetActiveImage(1);
    RunFor(800);
    return page;
  }
};

TEST_F(RoutePageOnQt, ArrowAndMarkers) {
  // W-101 and W-102 on image 1, W-103 on image 2, then back.
  auto* page = ShowRoute(u"Screens", {{11, velmora::ltWeld}, {12, velmora::ltWeld}, {13, velmora::ltWeld}});
  ASSERT_NE(page->RouteMediator(), nullptr);
  ASSERT_TRUE(page->ImageDisplay()->FullImageShown());
  EXPECT_EQ(page->RouteList()->ItemCount(), 3);
  // At twice the density this writes route-page-2x.png, each control twice
  // its 1x size; the stops' hot spots twice theirs.
  const QImage shot = PhotographLayout(Form->Handle(), "route-page.png");
  ExpectHotSpotDrawnAtDensity(shot, Form->Handle(), *page->ImageDisplay(), 12);
  delete page;
}

// A stop named with 255 characters: cut short with an ellipsis in the
// route list after its number, and its label on the picture fits the display.
TEST_F(RoutePageOnQt, ALongStopName) {
  velmora::UpdateLocationsField(velmora::ltWeld, {12}, u"name", platform::rtl::String(250, u'W') + u"-long");
  auto* page = ShowRoute(u"Long names", {{11, velmora::ltWeld}, {12, velmora::ltWeld}});
  ASSERT_NE(page->RouteMediator(), nullptr);
  ASSERT_TRUE(page->ImageDisplay()->FullImageShown());
  PhotographLayout(Form->Handle(), "route-page-long-name.png");
  delete page;
}

// Every stop's label, with its badge, lies on the picture as laid out at
// the display's last paint.
void ExpectLabelsOnThePicture(const velmora::TRouteDisplay& Display) {
  const velmora::TPoint picture = Display.ScaledPixmapSize();
  for (const velmora::THotSpotDisplay& d : Display.HotSpotDisplays()) {
    const velmora::TRect& r = d.Bounds.LabelBounds;
    EXPECT_TRUE(r.Left >= 0 && r.Top >= 0 && r.Right <= picture.X && r.Bottom <= picture.Y)
        << d.HotSpot.Location.Id << "'s label leaves the picture";
  }
}

// W-102's label at the picture's right edge: with its badge it stays on
// the picture, also in a window of 800 x 600, whose narrower picture the
// labels keep their size on.
TEST_F(RoutePageOnQt, LabelsAtThePicturesEdgeAndInASmallWindow) {
  velmora::TImagesWithThumbnails images;
  velmora::GetPartImages(1, images);
  velmora::THotSpots moved;
  for (const auto& image : images)
    for (velmora::THotSpot h : image->HotSpots())
      if (h.ImageId == 1 && h.Location.Id == 12 && h.Location.Kind == velmora::ltWeld) {
        h.LabelPos = {316, 40};
        h.TargetsPos = {{300, 100}};
        moved.push_back(h);
      }
  ASSERT_EQ(moved.size(), 1u);
  velmora::UpdateHotSpots(moved);
  auto* page = ShowRoute(u"Edges", {{11, velmora::ltWeld}, {12, velmora::ltWeld}});
  ASSERT_NE(page->RouteMediator(), nullptr);
  ASSERT_TRUE(page->ImageDisplay()->FullImageShown());
  Photograph(Form->Handle(), "route-page-right-edge.png");
  ExpectLabelsOnThePicture(*page->ImageDisplay());
  Form->SetBounds(Form->Left(), Form->Top(), Form->Width() * 800 / 1000, Form->Height() * 600 / 640);
  RunFor(800);
  Photograph(Form->Handle(), "route-page-800x600.png");
  ExpectLabelsOnThePicture(*page->ImageDisplay());
  delete page;
}

}  // namespace

int main(int argc, char** argv) { return shellqt::RunTestsOnQt(argc, argv, "route_page_qt"); }
